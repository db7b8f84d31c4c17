// WideCharToMultiByte and MultiByteToWideChar for UTF-8 (also the ANSI code page, which is
// UTF-8 here).

#include <climits>
#include <cstring>
#include <cwchar>

#include "win32_text.h"
#include "win_base.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isHighSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

bool usableCodePage(UINT codePage) {
    return codePage == CP_UTF8 || codePage == CP_ACP;
}

}  // namespace

namespace win32 {

std::string toUtf8(const wchar_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        if (isHighSurrogate(c) && i + 1 < length &&
            isLowSurrogate(static_cast<uint32_t>(text[i + 1]))) {
            uint32_t low = static_cast<uint32_t>(text[++i]);
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            c = kReplacement;
        }
        appendUtf8(out, c);
    }
    return out;
}

// Each maximal ill-formed subsequence becomes one U+FFFD; decoding goes on after it.
std::wstring fromUtf8(const char* text, size_t length) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    std::wstring out;
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out += static_cast<wchar_t>(lead);
            ++i;
            continue;
        }
        int trailing;
        unsigned char low = 0x80, high = 0xBF;  // range of the first trailing byte
        char32_t c;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            c = lead & 0x0F;
            if (lead == 0xE0)
                low = 0xA0;
            if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            c = lead & 0x07;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F;
        } else {
            out += static_cast<wchar_t>(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        int taken = 0;
        while (taken < trailing && j < length) {
            unsigned char b = bytes[j];
            if (b < low || b > high) {
                break;
            }
            c = (c << 6) | (b & 0x3F);
            ++j;
            ++taken;
            low = 0x80;
            high = 0xBF;
        }
        out += static_cast<wchar_t>(taken == trailing ? c : kReplacement);
        i = j;
    }
    return out;
}

}  // namespace win32

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLength, LPSTR narrow,
                        int narrowLength, LPCSTR defaultChar, LPBOOL usedDefaultChar) {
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
    size_t length = wideLength == -1 ? std::wcslen(wide) + 1 : static_cast<size_t>(wideLength);
    std::string converted = win32::toUtf8(wide, length);
    if (converted.size() > static_cast<size_t>(INT_MAX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    int needed = static_cast<int>(converted.size());
    if (narrowLength == 0) {
        return needed;
    }
    if (narrowLength < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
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
