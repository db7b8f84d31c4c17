/*
 * Converts wide Windows text to UTF-8 and fetches the system's message text for an error code.
 * Each function returns an empty string instead of failing.
 */
#include "WideText.h"

#include <climits>

#include "windows.h"

std::string wideToNarrow(const std::wstring& wide) {
    // WideCharToMultiByte takes its lengths as int, so longer inputs cannot be passed to it.
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) {
        return std::string();
    }
    int wideLength = static_cast<int>(wide.size());
    // The first call has no buffer and only measures. The explicit length means no terminating NUL
    // is counted.
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return std::string();
    }
    std::string narrow(static_cast<size_t>(length), '\0');
    int written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, &narrow[0], length,
                                      nullptr, nullptr);
    if (written <= 0) {
        return std::string();
    }
    narrow.resize(static_cast<size_t>(written));
    return narrow;
}

std::string systemErrorText(DWORD error) {
    LPSTR text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPSTR>(&text),
        0, nullptr);
    std::string result;
    if (text != nullptr) {
        // The system allocated this text, so it must be returned with LocalFree. length does not
        // include the terminator.
        result.assign(text, length);
        LocalFree(text);
    }
    return result;
}
