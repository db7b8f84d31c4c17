#pragma once
// UTF-8 <-> wide text (utfcpp underneath), for the stand-in and for programs that convert wide
// texts themselves. Wide texts hold code points; a UTF-16 surrogate pair is joined, anything else
// that is no Unicode scalar value (a lone surrogate, a value above U+10FFFF) becomes U+FFFD, as
// does every maximal ill-formed UTF-8 subsequence.

#include <cstddef>
#include <optional>
#include <string>

namespace win32 {

std::string toUtf8(const wchar_t* text, size_t length);
std::wstring fromUtf8(const char* text, size_t length);

// The same conversion with no replacement: nullopt when the text holds anything that is no
// Unicode scalar value and no surrogate pair (an unpaired surrogate, a value above U+10FFFF).
std::optional<std::string> toUtf8Exact(const wchar_t* text, size_t length);

inline std::string toUtf8(const std::wstring& text) {
    return toUtf8(text.data(), text.size());
}
inline std::wstring fromUtf8(const std::string& text) {
    return fromUtf8(text.data(), text.size());
}
inline std::optional<std::string> toUtf8Exact(const std::wstring& text) {
    return toUtf8Exact(text.data(), text.size());
}

}  // namespace win32
