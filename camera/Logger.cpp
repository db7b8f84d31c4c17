/*
 * Sends formatted messages through the logger's virtual print, so a subclass can redirect them; a
 * null logger or a level above the logger's drops the message before formatting.
 */
#include "Logger.h"

#include "TextOut.h"

void Logger::print(const char* text) {
    writeText(text);
}

void Logger::log(Logger* logger, int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vlog(logger, level, format, args);
    va_end(args);
}

void Logger::vlog(Logger* logger, int level, const char* format, va_list args) {
    if (logger == nullptr || level > logger->level) {
        return;
    }
    logger->print(vformatText(kTextBufferSize, format, args).c_str());
}
