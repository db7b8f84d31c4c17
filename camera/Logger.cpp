#include "Logger.h"

#include <cstdarg>
#include <cstdio>

void Logger::print(const char* text) {
    std::fputs(text, stdout);
}

void Logger::log(Logger* logger, int level, const char* format, ...) {
    if (logger == nullptr || level > logger->level) {
        return;
    }
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    logger->print(buffer);
}
