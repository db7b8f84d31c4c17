#include "ofLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>

#include "kit_fd_write.h"
#include "ofUtils.h"

namespace {

std::atomic<int> globalLevel{OF_LOG_NOTICE};

// Module thresholds are rare; the flag keeps the common path free of the lock.
std::atomic<bool> anyModuleLevel{false};
std::mutex moduleLevelsMutex;
std::map<std::string, ofLogLevel> moduleLevels;

// The channel: the console, or one file descriptor opened for appending. One lock covers the
// whole write of a line, so lines of different threads never mix.
std::mutex channelMutex;
int fileDescriptor = -1;

void writeLine(ofLogLevel level, const std::string& line) {
    std::lock_guard<std::mutex> lock(channelMutex);
    if (fileDescriptor >= 0) {
        kit::writeAll(fileDescriptor, line);
        return;
    }
    FILE* console = level >= OF_LOG_ERROR ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), console);
    std::fflush(console);
}

void closeFileLocked() {
    if (fileDescriptor >= 0) {
        ::close(fileDescriptor);
        fileDescriptor = -1;
    }
}

bool isEnabled(ofLogLevel level, const std::string& module) {
    if (level >= OF_LOG_SILENT) {
        return false;
    }
    return level >= ofGetLogLevel(module);
}

}  // namespace

void ofSetLogLevel(ofLogLevel level) {
    globalLevel = level;
}

void ofSetLogLevel(const std::string& module, ofLogLevel level) {
    std::lock_guard<std::mutex> lock(moduleLevelsMutex);
    moduleLevels[module] = level;
    anyModuleLevel = true;
}

ofLogLevel ofGetLogLevel() {
    return static_cast<ofLogLevel>(globalLevel.load());
}

ofLogLevel ofGetLogLevel(const std::string& module) {
    if (!module.empty() && anyModuleLevel) {
        std::lock_guard<std::mutex> lock(moduleLevelsMutex);
        auto found = moduleLevels.find(module);
        if (found != moduleLevels.end()) {
            return found->second;
        }
    }
    return ofGetLogLevel();
}

std::string ofGetLogLevelName(ofLogLevel level, bool pad) {
    switch (level) {
        case OF_LOG_VERBOSE:
            return "verbose";
        case OF_LOG_NOTICE:
            return pad ? "notice " : "notice";
        case OF_LOG_WARNING:
            return "warning";
        case OF_LOG_ERROR:
            return pad ? " error " : "error";
        case OF_LOG_FATAL_ERROR:
            return pad ? " fatal " : "fatal";
        case OF_LOG_SILENT:
            return pad ? "silent " : "silent";
    }
    return "";
}

void ofLogToFile(const std::string& path, bool append) {
    std::string resolved = ofToDataPath(path, true);
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (append ? 0 : O_TRUNC);
    // Logs may hold what a peer answered: readable and writable by their owner only, also when
    // an earlier run left the file open to others.
    int fd = ::open(resolved.c_str(), flags, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        fd = -1;
    }
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        closeFileLocked();
        fileDescriptor = fd;
        if (fd >= 0) {
            kit::writeAll(
                fd, "\n\n--------------------------------------- " + ofGetTimestampString() + "\n");
        }
    }
    if (fd < 0) {
        ofLogError("ofLogToFile") << "cannot open \"" << resolved << "\"; logging to the console";
    }
}

void ofLogToConsole() {
    std::lock_guard<std::mutex> lock(channelMutex);
    closeFileLocked();
}

ofLog::ofLog() : ofLog(OF_LOG_NOTICE, "", "") {}

ofLog::ofLog(ofLogLevel level) : ofLog(level, "", "") {}

ofLog::ofLog(ofLogLevel level, const std::string& message) : ofLog(level, "", message) {}

ofLog::ofLog(ofLogLevel level, const std::string& module, const std::string& text) : level(level) {
    if (isEnabled(level, module)) {
        this->module = module;
        message.emplace();
        *message << text;
    }
}

ofLog::~ofLog() {
    if (!message) {
        return;
    }
    std::string line = "[" + ofGetLogLevelName(level, true) + "] ";
    if (!module.empty()) {
        line += module + ": ";
    }
    line += message->str();
    line += '\n';
    writeLine(level, line);
}

#define OF_LOG_LEVEL_CLASS(Name, Level)                                 \
    Name::Name(const std::string& module) : ofLog(Level, module, "") {} \
    Name::Name(const std::string& module, const std::string& message)   \
        : ofLog(Level, module, message) {}

OF_LOG_LEVEL_CLASS(ofLogVerbose, OF_LOG_VERBOSE)
OF_LOG_LEVEL_CLASS(ofLogNotice, OF_LOG_NOTICE)
OF_LOG_LEVEL_CLASS(ofLogWarning, OF_LOG_WARNING)
OF_LOG_LEVEL_CLASS(ofLogError, OF_LOG_ERROR)
OF_LOG_LEVEL_CLASS(ofLogFatalError, OF_LOG_FATAL_ERROR)
