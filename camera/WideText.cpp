#include "WideText.h"

#include <climits>

#include "windows.h"

std::string wideToNarrow(const std::wstring& wide) {
    if (wide.empty() || wide.size() > static_cast<size_t>(INT_MAX)) {
        return std::string();
    }
    int wideLength = static_cast<int>(wide.size());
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
