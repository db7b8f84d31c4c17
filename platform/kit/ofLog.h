#pragma once
// The kit's log: leveled messages, one line each, to the console or to a file of the data folder.

#include <optional>
#include <sstream>
#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT,
};

// Messages below the threshold are dropped. A module's own threshold, once set, replaces the
// global one for that module.
void ofSetLogLevel(ofLogLevel level);
void ofSetLogLevel(const std::string& module, ofLogLevel level);
ofLogLevel ofGetLogLevel();
ofLogLevel ofGetLogLevel(const std::string& module);

// The level word; padded to seven characters as in the log lines when pad is true.
std::string ofGetLogLevelName(ofLogLevel level, bool pad = false);

// Sends every following line to the file (resolved like ofToDataPath), appending when asked,
// else replacing the file. Each opening writes two empty lines and a dashed line with the time.
void ofLogToFile(const std::string& path, bool append = false);
void ofLogToConsole();

// One log line, written when the object dies:
//   "[" level word "] " [module ": "] text "\n"
class ofLog {
public:
    ofLog();
    explicit ofLog(ofLogLevel level);
    ofLog(ofLogLevel level, const std::string& message);
    virtual ~ofLog();

    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;

    template <class T>
    ofLog& operator<<(const T& value) {
        if (message) {
            *message << value;
        }
        return *this;
    }
    ofLog& operator<<(std::ostream& (*manipulator)(std::ostream&)) {
        if (message) {
            manipulator(*message);
        }
        return *this;
    }

protected:
    ofLog(ofLogLevel level, const std::string& module, const std::string& message);

private:
    ofLogLevel level;
    std::string module;
    // Only made for a message that passes the threshold.
    std::optional<std::ostringstream> message;
};

// Level-named forms: the single argument is the module; a second one is the message.
class ofLogVerbose : public ofLog {
public:
    explicit ofLogVerbose(const std::string& module = "");
    ofLogVerbose(const std::string& module, const std::string& message);
};
class ofLogNotice : public ofLog {
public:
    explicit ofLogNotice(const std::string& module = "");
    ofLogNotice(const std::string& module, const std::string& message);
};
class ofLogWarning : public ofLog {
public:
    explicit ofLogWarning(const std::string& module = "");
    ofLogWarning(const std::string& module, const std::string& message);
};
class ofLogError : public ofLog {
public:
    explicit ofLogError(const std::string& module = "");
    ofLogError(const std::string& module, const std::string& message);
};
class ofLogFatalError : public ofLog {
public:
    explicit ofLogFatalError(const std::string& module = "");
    ofLogFatalError(const std::string& module, const std::string& message);
};
