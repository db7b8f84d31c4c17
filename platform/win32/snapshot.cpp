// Process snapshots: one entry per numeric folder of /proc. With WIN32_STANDIN_PROCESS_SCOPE
// set (read by the test build only), only the processes started with the same value are listed, so
// that test runs sharing a machine do not see each other's programs (the process list is otherwise
// machine-wide).

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "pelorin_build_settings.h"
#include "tlhelp32.h"
#include "win32_handles.h"
#include "win32_text.h"

namespace {

struct ProcessInfo {
    DWORD id;
    DWORD parentId;
    DWORD threads;
    std::wstring exeFile;
};

std::string executableName(const std::string& folder) {
    char target[4096];
    ssize_t length = readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (length > 0) {
        std::string path(target, static_cast<size_t>(length));
        const std::string deleted = " (deleted)";
        if (path.size() > deleted.size() &&
            path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0) {
            path.resize(path.size() - deleted.size());
        }
        return path.substr(path.find_last_of('/') + 1);
    }
    std::ifstream comm(folder + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Whether the process was started with `entry` ("NAME=value") in its environment. Processes
// of other users cannot be read and are outside every scope.
bool startedWith(const std::string& folder, const std::string& entry) {
    std::ifstream environment(folder + "/environ", std::ios::binary);
    std::string item;
    while (std::getline(environment, item, '\0')) {
        if (item == entry) {
            return true;
        }
    }
    return false;
}

// Parent and thread count from the status file; false when the process has gone.
bool readStatus(const std::string& folder, DWORD& parentId, DWORD& threads) {
    std::ifstream status(folder + "/status");
    if (!status) {
        return false;
    }
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 5, "PPid:") == 0) {
            parentId = static_cast<DWORD>(std::strtoul(line.c_str() + 5, nullptr, 10));
        } else if (line.compare(0, 8, "Threads:") == 0) {
            threads = static_cast<DWORD>(std::strtoul(line.c_str() + 8, nullptr, 10));
        }
    }
    return true;
}

// "WIN32_STANDIN_PROCESS_SCOPE=<value>" when the tests set a scope, else empty. Only the test
// build reads it: whoever sets an installed program's environment must not hide a process from it.
std::string processScopeEntry() {
#if PELORIN_TEST_HOOKS
    const char* scope = std::getenv("WIN32_STANDIN_PROCESS_SCOPE");
    if (scope != nullptr && *scope != '\0') {
        return std::string("WIN32_STANDIN_PROCESS_SCOPE=") + scope;
    }
#endif
    return {};
}

std::vector<ProcessInfo> runningProcesses() {
    std::vector<ProcessInfo> processes;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return processes;
    }
    const std::string scopeEntry = processScopeEntry();
    while (dirent* item = readdir(proc)) {
        const char* name = item->d_name;
        char* end = nullptr;
        unsigned long id = std::strtoul(name, &end, 10);
        if (*name < '0' || *name > '9' || *end != '\0') {
            continue;
        }
        std::string folder = std::string("/proc/") + name;
        ProcessInfo info{static_cast<DWORD>(id), 0, 0, {}};
        if (!readStatus(folder, info.parentId, info.threads)) {
            continue;
        }
        if (!scopeEntry.empty() && !startedWith(folder, scopeEntry)) {
            continue;
        }
        info.exeFile = win32::fromUtf8(executableName(folder));
        if (info.exeFile.size() >= MAX_PATH) {
            info.exeFile.resize(MAX_PATH - 1);
        }
        processes.push_back(std::move(info));
    }
    closedir(proc);
    return processes;
}

class ProcessSnapshot : public win32::KernelObject {
public:
    explicit ProcessSnapshot(std::vector<ProcessInfo> processes)
        : processes_(std::move(processes)) {}

    // Fills the entry at `restart ? 0 : next`; false at the end of the list.
    bool nextEntry(bool restart, PROCESSENTRY32W& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (restart) {
            next_ = 0;
        }
        if (next_ >= processes_.size()) {
            return false;
        }
        const ProcessInfo& info = processes_[next_++];
        DWORD size = entry.dwSize;
        entry = PROCESSENTRY32W{};
        entry.dwSize = size;
        entry.th32ProcessID = info.id;
        entry.th32ParentProcessID = info.parentId;
        entry.cntThreads = info.threads;
        entry.pcPriClassBase = 8;  // normal priority
        info.exeFile.copy(entry.szExeFile, MAX_PATH - 1);
        entry.szExeFile[info.exeFile.size()] = L'\0';
        return true;
    }

private:
    std::mutex mutex_;
    std::vector<ProcessInfo> processes_;
    size_t next_ = 0;
};

BOOL walk(HANDLE snapshot, LPPROCESSENTRY32W entry, bool restart) {
    auto object = win32::handleObjectAs<ProcessSnapshot>(snapshot);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (entry == nullptr || entry->dwSize < sizeof(PROCESSENTRY32W)) {
        SetLastError(ERROR_BAD_LENGTH);
        return FALSE;
    }
    if (!object->nextEntry(restart, *entry)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

}  // namespace

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD) {
    std::vector<ProcessInfo> processes;
    if (flags & TH32CS_SNAPPROCESS) {
        processes = runningProcesses();
    }
    return win32::makeHandle(std::make_shared<ProcessSnapshot>(std::move(processes)));
}

BOOL Process32FirstW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return walk(snapshot, entry, true);
}

BOOL Process32NextW(HANDLE snapshot, LPPROCESSENTRY32W entry) {
    return walk(snapshot, entry, false);
}
