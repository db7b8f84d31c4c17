#pragma once
// Numeric-level logger of the device back ends and the camera manager:
// 0 errors, 1 information, 2 debug.

#include <cstdarg>

class Logger {
public:
    explicit Logger(int level = 1) : level(level) {}

    // Writes the text unchanged to standard output.
    virtual void print(const char* text);

    // Formats the message into a 1024-byte buffer and hands it to the logger's print when its
    // level is not above the logger's level.
    static void log(Logger* logger, int level, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    static void vlog(Logger* logger, int level, const char* format, va_list args);

    int level;
};
