#pragma once
// Sends the kit's log to a fresh file for one test and reads its message lines back.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ofLog.h"

class CapturedLog {
public:
    explicit CapturedLog(ofLogLevel threshold = OF_LOG_VERBOSE) {
        char pattern[] = "/tmp/pelorin-wrapper-log-XXXXXX";
        folder = mkdtemp(pattern);
        ofSetLogLevel(threshold);
        ofLogToFile(folder + "/test.log", false);
    }
    ~CapturedLog() {
        ofLogToConsole();
        std::filesystem::remove_all(folder);
    }
    // The message lines, each without its timestamp: "[level  ] text".
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::ifstream file(folder + "/test.log");
        std::string line;
        while (std::getline(file, line)) {
            if (line.empty() || line[0] != '[')
                continue;
            result.push_back(stripTimestamp(line));
        }
        return result;
    }
    int countOf(const std::string& expected) const {
        int n = 0;
        for (const auto& line : lines())
            n += line == expected;
        return n;
    }

private:
    // "[notice ] 2026-12-15-03-40-00-123 ofxZazuVive: ..." -> "[notice ] ofxZazuVive: ..."
    static std::string stripTimestamp(const std::string& line) {
        const size_t close = line.find("] ");
        if (close == std::string::npos)
            return line;
        const size_t blank = line.find(' ', close + 2);
        if (blank == std::string::npos)
            return line;
        return line.substr(0, close + 2) + line.substr(blank + 1);
    }

    std::string folder;
};
