// OutputDebugString (kept for tests, written to standard error) and the program's module.

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <deque>
#include <mutex>

#include "win32_test_controls.h"
#include "win32_text.h"
#include "win_base.h"

namespace {

// The latest texts only, so that a long-running program does not grow without bound.
constexpr size_t kKeptTexts = 4096;

struct DebugLog {
    std::mutex mutex;
    std::deque<std::string> texts;
};

DebugLog& debugLog() {
    static DebugLog* log = new DebugLog;
    return *log;
}

void keep(std::string text) {
    DebugLog& log = debugLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    std::fputs(text.c_str(), stderr);
    if (text.empty() || text.back() != '\n') {
        std::fputc('\n', stderr);
    }
    log.texts.push_back(std::move(text));
    if (log.texts.size() > kKeptTexts) {
        log.texts.pop_front();
    }
}

char programModule;

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
    if (text != nullptr) {
        keep(win32::toUtf8(text, std::wcslen(text)));
    }
}

void OutputDebugStringA(LPCSTR text) {
    if (text != nullptr) {
        keep(text);
    }
}

// Only the program's own module (null name) is known.
HMODULE GetModuleHandleW(LPCWSTR moduleName) {
    if (moduleName != nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return &programModule;
}

namespace win32test {

std::vector<std::string> debugOutput() {
    DebugLog& log = debugLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    return {log.texts.begin(), log.texts.end()};
}

void clearDebugOutput() {
    DebugLog& log = debugLog();
    std::lock_guard<std::mutex> lock(log.mutex);
    log.texts.clear();
}

}  // namespace win32test
