#include "WideText.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    std::wstring wide;
    std::string narrow;
};

TEST(WideTextTest, ConvertsToUtf8) {
    const Case cases[] = {
        {L"", ""},
        {L"USB\\VID_2BD9&PID_0011", "USB\\VID_2BD9&PID_0011"},
        {L"Caf\u00e9 \u00dcbung",
         "Caf\xc3\xa9 \xc3\x9c"
         "bung"},
        {L"\u20ac\u65e5\u672c", "\xe2\x82\xac\xe6\x97\xa5\xe6\x9c\xac"},
        {L"\U0001F600", "\xf0\x9f\x98\x80"},
        // A UTF-16 surrogate pair gives the same character as its code point.
        {std::wstring{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)},
         "\xf0\x9f\x98\x80"},
        // An embedded NUL is part of the text.
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wideToNarrow(c.wide), c.narrow);
    }
}

TEST(WideTextTest, LoneSurrogateBecomesReplacementCharacter) {
    std::wstring wide{L'x', static_cast<wchar_t>(0xDC00), L'y'};
    EXPECT_EQ(wideToNarrow(wide), "x\xef\xbf\xbdy");
}

}  // namespace
