/*
 * Formats printf-style text into a std::string, through a stack buffer or a heap buffer when more
 * room is needed, and writes text to standard output.
 */
#include "TextOut.h"

#include <cstdio>
#include <vector>

std::string vformatText(size_t bufferSize, const char* format, va_list args) {
    if (bufferSize == 0) {
        // vsnprintf consumes a va_list, so the length is measured on a copy and args stays usable
        // for the real formatting.
        va_list measure;
        va_copy(measure, args);
        const int length = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (length < 0) {
            return std::string();
        }
        bufferSize = static_cast<size_t>(length) + 1;
    }
    // The usual log-sized text is formatted on the stack.
    char local[kTextBufferSize];
    std::vector<char> large;
    char* buffer = local;
    if (bufferSize > sizeof(local)) {
        large.resize(bufferSize);
        buffer = large.data();
    }
    if (std::vsnprintf(buffer, bufferSize, format, args) < 0) {
        return std::string();
    }
    // Copies up to the first NUL, which vsnprintf always writes within bufferSize.
    return std::string(buffer);
}

std::string formatText(size_t bufferSize, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformatText(bufferSize, format, args);
    va_end(args);
    return text;
}

void writeText(const char* text) {
    std::fputs(text, stdout);
}

void printText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const std::string text = vformatText(0, format, args);
    va_end(args);
    writeText(text.c_str());
}
