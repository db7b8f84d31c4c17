#include "ofLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "kit_fd_write.h"
#include "ofKitTestControls.h"
#include "ofUtils.h"
#include "pelorin_build_settings.h"

namespace {

std::atomic<int> globalLevel{OF_LOG_NOTICE};

// Module thresholds are rare; the flag keeps the common path free of the lock.
std::atomic<bool> anyModuleLevel{false};
std::mutex moduleLevelsMutex;
std::map<std::string, ofLogLevel> moduleLevels;

// A log file that would pass this is renamed to one older file beside it, "<name>.1" (replacing
// the one before), and a new file is begun: a lasting failure on an unattended computer cannot
// fill its disk, and the two files together stay under twice the bound.
constexpr off_t kFileBoundBytes = 10 * 1024 * 1024;

// The channel: the console, or one file descriptor opened for appending. One lock covers the
// whole write of a line, so lines of different threads never mix, and a line is never split
// between two files.
std::mutex channelMutex;
int fileDescriptor = -1;
std::string filePath;
off_t fileBytes = 0;
off_t fileBound = kFileBoundBytes;
bool movedAside = false;  // the file written was renamed to "<name>.1" and the new one not opened
std::function<bool()> newFileOpenHook;  // tests only

// OFKIT_TEST_LOG_BYTES: a small bound for the tests; the build to install has none.
off_t fileBoundBytes() {
#if PELORIN_TEST_HOOKS
    const char* text = std::getenv("OFKIT_TEST_LOG_BYTES");
    if (text != nullptr && *text != '\0') {
        char* end = nullptr;
        long long bound = std::strtoll(text, &end, 10);
        if (*end == '\0' && bound > 0) {
            return static_cast<off_t>(bound);
        }
    }
#endif
    return kFileBoundBytes;
}

// The file opened for appending, readable and writable by its owner only (also when an earlier
// run left it open to others: logs may hold what a peer answered); -1 when it cannot be.
int openLogFile(const std::string& path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (append ? 0 : O_TRUNC);
    int fd = ::open(path.c_str(), flags, 0600);
    if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

off_t sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : 0;
}

// Called with the lock held before `bytes` more go to the file. When the rename or the new file
// fails, the lines go on to the file there is, and the next line tries again. A new file that
// cannot be opened (no descriptor left) puts the full one back under its name; should that fail
// too, `movedAside` remembers that the file written is "<name>.1" already, so that the next try
// only opens the new one.
void rotateBefore(size_t bytes) {
    if (fileBytes == 0 || fileBytes + static_cast<off_t>(bytes) <= fileBound) {
        return;
    }
    const std::string older = filePath + ".1";
    if (!movedAside) {
        if (::rename(filePath.c_str(), older.c_str()) != 0) {
            return;
        }
        movedAside = true;
    }
    int fd = (!newFileOpenHook || newFileOpenHook()) ? openLogFile(filePath, true) : -1;
    if (fd < 0) {
        movedAside = ::rename(older.c_str(), filePath.c_str()) != 0;
        return;
    }
    ::close(fileDescriptor);
    fileDescriptor = fd;
    fileBytes = sizeOf(fd);
    movedAside = false;
}

void writeFileLocked(const std::string& bytes) {
    rotateBefore(bytes.size());
    kit::writeAll(fileDescriptor, bytes);
    fileBytes += static_cast<off_t>(bytes.size());
}

void writeLine(ofLogLevel level, const std::string& line) {
    std::lock_guard<std::mutex> lock(channelMutex);
    if (fileDescriptor >= 0) {
        writeFileLocked(line);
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
    int fd = openLogFile(resolved, append);
    {
        std::lock_guard<std::mutex> lock(channelMutex);
        closeFileLocked();
        fileDescriptor = fd;
        if (fd >= 0) {
            filePath = resolved;
            fileBytes = sizeOf(fd);
            movedAside = false;
            fileBound = fileBoundBytes();
            writeFileLocked("\n\n--------------------------------------- " +
                            ofGetTimestampString() + "\n");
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

namespace ofkittest {

void setLogFileOpenHook(std::function<bool()> hook) {
    std::lock_guard<std::mutex> lock(channelMutex);
    newFileOpenHook = PELORIN_TEST_HOOKS ? std::move(hook) : nullptr;
}

}  // namespace ofkittest
