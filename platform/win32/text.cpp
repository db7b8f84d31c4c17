// WideCharToMultiByte and MultiByteToWideChar for UTF-8 (also the ANSI code page, which is
// UTF-8 here).

#include <utf8cpp/utf8.h>

#include <climits>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "win32_text.h"
#include "win_base.h"

namespace {

// Put in place of each unconvertible wide unit and of each maximal ill-formed UTF-8 subsequence.
constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Any other code page makes both conversions fail with ERROR_INVALID_PARAMETER.
bool usableCodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == CP_ACP;
}

// Wide text to UTF-8 with a surrogate pair joined; `replace` puts U+FFFD in place of anything else
// that is no Unicode scalar value, else such a value fails the whole conversion.
bool convertToUtf8(const wchar_t* text, size_t length, bool replace, std::string& out) {
    out.clear();
    // Each wide unit gives at least one byte, so the input length is a lower bound; appends grow
    // past it.
    out.reserve(length);
    auto sink = std::back_inserter(out);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        // A high surrogate joins only a low one right after it: 0xD83D, 0xDE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate stays as it is and is caught below.
        if (isHighSurrogate(c) && i + 1 < length &&
            isLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
            // The pre-increment consumes the low surrogate so the loop does not visit it again.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[++i]) - 0xDC00);
        }
        try {
            utf8::append(c, sink);
        } catch (const utf8::invalid_code_point&) {
            if (!replace) {
                // Failure leaves no partial text in out.
                out.clear();
                return false;
            }
            utf8::append(kReplacement, sink);
        }
    }
    return true;
}

bool isTrailingByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Length of the maximal ill-formed subsequence at `it`: the lead and trailing bytes of a sequence
// cut short, when trailing bytes could still have made it well-formed; else one byte.
size_t illFormedLength(const char* it, const char* end) {
    // Counts the lead byte and up to three trailing bytes after it, stopping at end.
    size_t cut = 1;
    while (cut < 4 && it + cut != end && isTrailingByte(it[cut])) {
        ++cut;
    }
    std::string start(it, cut);
    // Pads the cut bytes with 0x80 up to four bytes; if a padding is valid they are one truncated
    // sequence. E2 82 then 'A' gives E2 82 80, valid, so 2 bytes are skipped; C0 80 never becomes
    // valid, so 1.
    for (size_t more = 1; cut > 1 && cut + more <= 4; ++more) {
        start += '\x80';
        if (utf8::is_valid(start.begin(), start.end())) {
            return cut;
        }
    }
    // A lone trailing byte, an impossible lead or a full four-byte invalid sequence is skipped one
    // byte at a time.
    return 1;
}

}  // namespace

namespace win32 {

std::string toUtf8(const wchar_t* text, size_t length) {
    std::string out;
    convertToUtf8(text, length, true, out);
    return out;
}

std::optional<std::string> toUtf8Exact(const wchar_t* text, size_t length) {
    std::string out;
    if (!convertToUtf8(text, length, false, out)) {
        return std::nullopt;
    }
    return out;
}

// Each maximal ill-formed subsequence becomes one U+FFFD; decoding goes on after it.
std::wstring fromUtf8(const char* text, size_t length) {
    std::wstring out;
    out.reserve(length);
    const char* it = text;
    const char* end = text + length;
    while (it != end) {
        try {
            out += static_cast<wchar_t>(utf8::next(it, end));
        } catch (const utf8::exception&) {
            // Skipping at least one byte keeps the loop moving; each skipped run gives exactly one
            // U+FFFD.
            it += illFormedLength(it, end);
            out += static_cast<wchar_t>(kReplacement);
        }
    }
    return out;
}

}  // namespace win32

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR narrow,
                        int narrowLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
    // defaultChar and usedDefaultChar are refused; a length of -1 means a null-terminated input.
    if (!usableCodePage(codePage) || defaultChar != nullptr || usedDefaultChar != nullptr ||
        wide == nullptr || wideLength == 0 || wideLength < -1 || narrowLength < 0 ||
        (narrowLength > 0 && narrow == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminator is converted too: L"ab" gives length 3 and the 3 bytes "ab\0".
    size_t length = wideLength == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideLength);
    std::string converted = win32::toUtf8(wide, length);
    if (converted.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(converted.size());
    // A zero buffer size asks only for the size needed; nothing is written.
    if (narrowLength == 0) {
        return needed;
    }
    // A short buffer gets nothing, not a truncated text.
    if (narrowLength < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // No terminator is added: the output ends with one only if the counted input held one.
    std::memcpy(narrow, converted.data(), converted.size());
    return needed;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR narrow, int narrowLength, LPWSTR wide,
                        int wideLength) {
    if (!usableCodePage(codePage) || narrow == nullptr || narrowLength == 0 || narrowLength < -1 ||
        wideLength < 0 || (wideLength > 0 && wide == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // With -1 the terminating zero byte is included and comes out as a zero wide character.
    size_t length =
        narrowLength == -1 ? std::strlen(narrow) + 1 : static_cast<size_t>(narrowLength);
    std::wstring converted = win32::fromUtf8(narrow, length);
    if (converted.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(converted.size());
    if (wideLength == 0) {
        return needed;
    }
    if (wideLength < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::wmemcpy(wide, converted.data(), converted.size());
    return needed;
}
