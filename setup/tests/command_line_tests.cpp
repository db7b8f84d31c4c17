// The wizard's command line: which elements fill which of the seven values.
#include <gtest/gtest.h>

#include <climits>

#include "command_line.h"
#include "shellapi.h"
#include "wizard_values.h"

namespace {

// The seven values takeArguments fills, compared as a whole, so one row checks every field at
// once.
struct Values {
    std::string clientID, secret, roomName, roomId;
    int32_t book, release;
    bool verbose;
};

bool operator==(const Values& a, const Values& b) {
    return a.clientID == b.clientID && a.secret == b.secret && a.roomName == b.roomName &&
           a.roomId == b.roomId && a.book == b.book && a.release == b.release &&
           a.verbose == b.verbose;
}

std::ostream& operator<<(std::ostream& out, const Values& v) {
    return out << "{" << v.clientID << ", " << v.secret << ", " << v.roomName << ", " << v.roomId
               << ", " << v.book << ", " << v.release << ", " << v.verbose << "}";
}

// Resets the globals to empty, zero and false before each row, so a row that leaves a value unset
// cannot inherit the previous row's. The line is split by CommandLineToArgvW, so quoting follows
// its rules: "Big Room" is one element, and element 0 is the program name.
Values take(const std::wstring& commandLine) {
    argClientID = argSecret = argRoomName = argRoomId = "";
    argAutoBookMinutes = argAutoReleaseMinutes = 0;
    verboseLogging = false;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(commandLine.c_str(), &count);
    EXPECT_NE(arguments, nullptr);
    takeArguments(count, arguments);
    LocalFree(arguments);
    return {argClientID,           argSecret,     argRoomName, argRoomId, argAutoBookMinutes,
            argAutoReleaseMinutes, verboseLogging};
}

struct Row {
    const char* what;
    std::wstring line;
    Values values;
};

// As the rows show, five arguments fill nothing and six fill all six values. A lone d or f sets
// only verbose, and D does not, so the letter is case-sensitive. Minutes: a leading blank is read,
// 7.9 becomes 7, a word becomes 0, and overflow clamps to the int32 limits.
TEST(CommandLine, FillsTheSevenValuesByTheirRules) {
    const Values none = {"", "", "", "", 0, 0, false};
    // An unpaired surrogate empties only the element that holds it; as a seventh element it leaves
    // verbose false while the six values still fill.
    const Row rows[] = {
        {"no arguments", L"Pelorin", none},
        {"only d", L"Pelorin d", {"", "", "", "", 0, 0, true}},
        {"only f", L"Pelorin f", {"", "", "", "", 0, 0, true}},
        {"D is not d", L"Pelorin D", none},
        {"five", L"Pelorin id secret Room room@x 5", none},
        {"six",
         L"Pelorin id secret Room room@x 5 9",
         {"id", "secret", "Room", "room@x", 5, 9, false}},
        {"six, the sixth d",
         L"Pelorin id secret Room room@x 5 d",
         {"id", "secret", "Room", "room@x", 5, 0, true}},
        {"seven with f",
         L"Pelorin id secret \"Big Room\" room@x 5 9 f",
         {"id", "secret", "Big Room", "room@x", 5, 9, true}},
        {"seven, last not d",
         L"Pelorin id secret Room room@x 5 9 x",
         {"id", "secret", "Room", "room@x", 5, 9, false}},
        {"an empty first",
         L"Pelorin \"\" secret Room room@x 5 9",
         {"", "secret", "Room", "room@x", 5, 9, false}},
        {"minutes with a blank, a fraction",
         L"Pelorin id s R r \" 12\" 7.9",
         {"id", "s", "R", "r", 12, 7, false}},
        {"negative minutes and a word",
         L"Pelorin id s R r -3 many",
         {"id", "s", "R", "r", -3, 0, false}},
        {"huge minutes",
         L"Pelorin id s R r 99999999999999 -99999999999999",
         {"id", "s", "R", "r", INT32_MAX, INT32_MIN, false}},
        {"non-ASCII and a surrogate pair",
         L"Pelorin id s \"Sal\u00e9 \U0001F3E2\" r 1 2",
         {"id", "s", "Sal\xc3\xa9 \xf0\x9f\x8f\xa2", "r", 1, 2, false}},
        {"an unpaired surrogate",
         std::wstring(L"Pelorin id s R") + wchar_t(0xD800) + L"x r 1 2",
         {"id", "s", "", "r", 1, 2, false}},
        {"an unpaired surrogate last",
         std::wstring(L"Pelorin id s R r 1 2 ") + wchar_t(0xDC00),
         {"id", "s", "R", "r", 1, 2, false}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(take(row.line), row.values) << row.what;
    }
}

// On success the output is replaced, and an empty input gives an empty output.
TEST(Utf8Converter, ConvertsWholeTextsOrNothing) {
    std::string out = "before";
    EXPECT_TRUE(utf8Converter.toBytes(L"", out));
    EXPECT_EQ(out, "");
    // A pair given as two UTF-16 units becomes one four-byte sequence.
    EXPECT_TRUE(utf8Converter.toBytes(std::wstring{wchar_t(0xD83C), wchar_t(0xDFE2)}, out));
    EXPECT_EQ(out, "\xf0\x9f\x8f\xa2");
    // A lone high unit at the end, a lone low unit first, and two high units in a row.
    for (const std::wstring& bad :
         {std::wstring{L'a', wchar_t(0xD800)}, std::wstring{wchar_t(0xDC00), L'b'},
          std::wstring{L'a', wchar_t(0xD800), wchar_t(0xD800), L'b'},
          std::wstring{wchar_t(0x110000)}}) {
        // Reset before each bad text, so any partial write on failure would show.
        out = "kept";
        EXPECT_FALSE(utf8Converter.toBytes(bad, out));
        EXPECT_EQ(out, "kept");
    }
}

}  // namespace
