#pragma once
// UTF-8 <-> wide text for the stand-in's own use. Wide texts hold code points; a UTF-16
// surrogate pair is joined, anything else that is no Unicode scalar value (a lone surrogate, a
// value above U+10FFFF) becomes U+FFFD, as does every ill-formed UTF-8 sequence.

#include <cstddef>
#include <string>

namespace win32 {

std::string toUtf8(const wchar_t* text, size_t length);
std::wstring fromUtf8(const char* text, size_t length);

inline std::string toUtf8(const std::wstring& text) {
    return toUtf8(text.data(), text.size());
}
inline std::wstring fromUtf8(const std::string& text) {
    return fromUtf8(text.data(), text.size());
}

}  // namespace win32
