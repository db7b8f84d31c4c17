/*
 * Checks the UTF-8 conversions in both directions: exact output sizes, the replacement of
 * ill-formed input with U+FFFD, buffer-size and argument errors with their last-error values, and
 * a round trip of every scalar value. A size query with a null buffer comes before each real
 * conversion, and the two results must agree. toUtf8Exact and toUtf8 from win32_text.h are checked
 * against the same inputs.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "win32_text.h"
#include "windows.h"

namespace {

// Puts each value into one wchar_t with no encoding, so lone surrogates and values beyond U+10FFFF
// can be built.
std::wstring codePoints(std::initializer_list<uint32_t> values) {
    std::wstring text;
    for (uint32_t v : values) {
        text += static_cast<wchar_t>(v);
    }
    return text;
}

struct WideCase {
    const char* name;
    std::wstring wide;
    int wideLength;  // -1: NUL-terminated
    std::string narrow;
};

TEST(WideCharToMultiByteTest, ConvertsCodePointsToUtf8) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string fffd = "\xef\xbf\xbd";
    // wchar_t holds a whole code point here, as the four-byte case shows with length 2 for two
    // characters, yet a high and a low surrogate in a row are still joined into one character. A
    // unit that cannot be encoded, including a pair cut short by the length, becomes one U+FFFD.
    const WideCase cases[] = {
        {"ascii", L"abc", 3, "abc"},
        {"terminated counts the NUL", L"abc", -1, std::string("abc\0", 4)},
        {"part of a text", L"abcdef", 2, "ab"},
        {"two bytes", L"\u00e9\u07ff", 2, "\xc3\xa9\xdf\xbf"},
        {"three bytes", L"\u0800\u20ac\uffff", 3, "\xe0\xa0\x80\xe2\x82\xac\xef\xbf\xbf"},
        {"four bytes", L"\U00010000\U0010FFFF", 2, "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
        {"surrogate pair", codePoints({0xD83D, 0xDE00}), 2, "\xf0\x9f\x98\x80"},
        {"lone high surrogate", codePoints({0xD800, 'a'}), 2, fffd + "a"},
        {"lone low surrogate", codePoints({'a', 0xDFFF}), 2, "a" + fffd},
        {"pair cut by the length", codePoints({0xD83D, 0xDE00}), 1, fffd},
        {"beyond U+10FFFF", codePoints({0x110000}), 1, fffd},
        {"negative value", codePoints({0xFFFFFFFFu}), 1, fffd},
        {"embedded NUL", std::wstring(L"a\0b", 3), 3, std::string("a\0b", 3)},
    };
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A null buffer with size 0 asks only for the byte count.
        int needed = WideCharToMultiByte(CP_UTF8, 0, c.wide.c_str(), c.wideLength, nullptr, 0,
                                         nullptr, nullptr);
        ASSERT_EQ(needed, static_cast<int>(c.narrow.size()));
        // Four extra '#' bytes show that only the written bytes change and nothing past them.
        std::string out(static_cast<size_t>(needed) + 4, '#');
        int written = WideCharToMultiByte(CP_UTF8, 0, c.wide.c_str(), c.wideLength, &out[0],
                                          static_cast<int>(out.size()), nullptr, nullptr);
        ASSERT_EQ(written, needed);
        EXPECT_EQ(out.substr(0, static_cast<size_t>(written)), c.narrow);
        EXPECT_EQ(out.substr(static_cast<size_t>(written)), "####");
    }
}

TEST(WideCharToMultiByteTest, TooSmallBufferFailsWithoutWriting) {
    char out[4] = {'#', '#', '#', '#'};
    SetLastError(0);
    // Two euro signs need 6 bytes but only 4 are given, so the call must fail and leave no partial
    // output.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"\u20ac\u20ac", 2, out, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::string(out, 4), "####");
}

TEST(WideCharToMultiByteTest, RejectsBadArguments) {
    char out[8];
    char defaultChar = '?';
    BOOL usedDefault = FALSE;
    struct Case {
        const char* name;
        UINT codePage;
        DWORD flags;
        LPCWSTR wide;
        int wideLength;
        int outLength;
        LPCSTR defaultChar;
        LPBOOL usedDefault;
        DWORD error;
    };
    // Each case differs from a valid call in one argument: a zero length, a null text, a length
    // below -1, a code page other than UTF-8, a default character or used-default flag (neither is
    // allowed with UTF-8), or an unknown flag.
    const Case cases[] = {
        {"empty length", CP_UTF8, 0, L"a", 0, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"null text", CP_UTF8, 0, nullptr, 1, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"bad length", CP_UTF8, 0, L"a", -2, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"other code page", 1252, 0, L"a", 1, 8, nullptr, nullptr, ERROR_INVALID_PARAMETER},
        {"default char", CP_UTF8, 0, L"a", 1, 8, &defaultChar, nullptr, ERROR_INVALID_PARAMETER},
        {"used default", CP_UTF8, 0, L"a", 1, 8, nullptr, &usedDefault, ERROR_INVALID_PARAMETER},
        {"flags", CP_UTF8, 0x400, L"a", 1, 8, nullptr, nullptr, ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(c.codePage, c.flags, c.wide, c.wideLength, out, c.outLength,
                                      c.defaultChar, c.usedDefault),
                  0);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

struct NarrowCase {
    const char* name;
    std::string narrow;
    int narrowLength;
    std::wstring wide;
};

TEST(MultiByteToWideCharTest, DecodesUtf8AndReplacesIllFormedSequences) {
    const wchar_t r = 0xFFFD;
    // Ill-formed input gets one U+FFFD per maximal subpart. E2 82 is a valid start cut short by
    // 'b', so it gets one replacement. E0 80 is not a valid start, since 80 cannot follow E0, so
    // E0 and 80 are replaced separately. C1 and F5 never start a sequence, so each of their bytes
    // is replaced alone.
    const NarrowCase cases[] = {
        {"ascii", "abc", 3, L"abc"},
        {"terminated counts the NUL", "abc", -1, std::wstring(L"abc\0", 4)},
        {"all lengths", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 9, L"\u00e9\u20ac\U0001F600"},
        {"overlong two bytes", "\xc0\x80", 2, {r, r}},
        {"overlong three bytes", "\xe0\x80\x80", 3, {r, r, r}},
        {"encoded surrogate", "\xed\xa0\x80", 3, {r, r, r}},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", 4, {r, r, r, r}},
        {"cut sequence",
         "a\xe2\x82"
         "b",
         4,
         {L'a', r, L'b'}},
        {"cut at the end", "a\xf0\x9f\x98", 4, {L'a', r}},
        {"stray trailing byte",
         "\x80"
         "a",
         2,
         {r, L'a'}},
        {"invalid byte", "\xff\xfe", 2, {r, r}},
        {"overlong start cut short",
         "\xe0\x80"
         "A",
         3,
         {r, r, L'A'}},
        {"surrogate start cut short", "\xed\xa0", 2, {r, r}},
        {"four bytes cut twice",
         "\xf0\x9f"
         "\xf0\x9f\x98",
         5,
         {r, r}},
        {"lead bytes that never start a sequence",
         "\xc1\xbf\xf5\x80\x80\x80",
         6,
         {r, r, r, r, r, r}},
        {"replacement between good characters",
         "\xc3\xa9\x80\xe2\x82\xac",
         6,
         {L'\u00e9', r, L'\u20ac'}},
    };
    for (const NarrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        int needed = MultiByteToWideChar(CP_UTF8, 0, c.narrow.c_str(), c.narrowLength, nullptr, 0);
        ASSERT_EQ(needed, static_cast<int>(c.wide.size()));
        // A buffer of exactly the needed size must be enough.
        std::wstring out(static_cast<size_t>(needed), L'#');
        ASSERT_EQ(
            MultiByteToWideChar(CP_UTF8, 0, c.narrow.c_str(), c.narrowLength, &out[0], needed),
            needed);
        EXPECT_EQ(out, c.wide);
    }
}

TEST(MultiByteToWideCharTest, EveryScalarValueSurvivesTheRoundTrip) {
    std::wstring all;
    // Skips NUL and the 2048 surrogate values, leaving 1112063 characters.
    for (uint32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            all += static_cast<wchar_t>(c);
        }
    }
    int length = static_cast<int>(all.size());
    int bytes = WideCharToMultiByte(CP_UTF8, 0, all.c_str(), length, nullptr, 0, nullptr, nullptr);
    ASSERT_GT(bytes, 0);
    std::string narrow(static_cast<size_t>(bytes), '\0');
    ASSERT_EQ(
        WideCharToMultiByte(CP_UTF8, 0, all.c_str(), length, &narrow[0], bytes, nullptr, nullptr),
        bytes);
    std::wstring back(all.size(), L'\0');
    // Decoding back must give the same count of characters, which shows that no value was replaced
    // or split.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, narrow.c_str(), bytes, &back[0], length), length);
    // EXPECT_TRUE prints no strings on failure, unlike EXPECT_EQ, which would print over a million
    // characters on each side.
    EXPECT_TRUE(back == all);
}

TEST(ExactUtf8Test, FailsWhereTheReplacingConversionWouldReplace) {
    struct Case {
        const char* name;
        std::wstring wide;
        std::optional<std::string> narrow;
    };
    // Input counts as exact only when no unit would be replaced. Empty input gives an empty
    // string, not nullopt, and a low surrogate followed by a high one is two lone halves.
    const Case cases[] = {
        {"empty", L"", std::string()},
        {"all lengths", L"a\u00e9\u20ac\U0001F600",
         std::string("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")},
        {"surrogate pair", codePoints({'d', 0xD83D, 0xDE00}), std::string("d\xf0\x9f\x98\x80")},
        {"embedded NUL", std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
        {"lone high surrogate", codePoints({'a', 0xD800, 'b'}), std::nullopt},
        {"high surrogate at the end", codePoints({'a', 0xDBFF}), std::nullopt},
        {"lone low surrogate", codePoints({0xDC00, 'a'}), std::nullopt},
        {"pair in the wrong order", codePoints({0xDE00, 0xD83D}), std::nullopt},
        {"beyond U+10FFFF", codePoints({'a', 0x110000}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(win32::toUtf8Exact(c.wide), c.narrow);
        if (c.narrow) {
            // Where the exact conversion succeeds, the replacing one must produce the same bytes.
            EXPECT_EQ(win32::toUtf8(c.wide), *c.narrow);
        }
    }
}

TEST(MultiByteToWideCharTest, TooSmallBufferAndBadArgumentsFail) {
    wchar_t out[2];
    SetLastError(0);
    // Three characters do not fit in two units; a zero length and a null text are invalid
    // arguments.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, nullptr, -1, out, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
