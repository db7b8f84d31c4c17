#pragma once
// The library's one formatter and one writer: every text it prints goes to standard output
// through here, and every text it formats for a log or a callback is formatted here.

#include <cstdarg>
#include <cstddef>
#include <string>

// The buffer of the level-filtered logs and of the texts handed to callbacks.
constexpr size_t kTextBufferSize = 1024;

// Formats printf-style into a buffer of `bufferSize` bytes, so that a longer text is cut to
// bufferSize - 1 characters; 0 keeps the whole text. The text ends at its first NUL.
std::string vformatText(size_t bufferSize, const char* format, va_list args);
std::string formatText(size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes the text unchanged to standard output; it is never used as a format.
void writeText(const char* text);

// The whole formatted text to standard output, as printf writes it.
void printText(const char* format, ...) __attribute__((format(printf, 1, 2)));
