/*
 * Checks process listing through toolhelp snapshots against programs started by the NamedProcess
 * helper. allEntries walks a snapshot with Process32FirstW and then Process32NextW until one
 * returns FALSE, and listed takes a fresh snapshot on each call. The scope variable decides which
 * processes a snapshot shows. ProcessScope sets it in this process, and each child is started with
 * its own value or with it removed. A non-empty value lists only the children started with that
 * same value, and an empty one lists all of them. The remaining tests cover the end of a walk,
 * restarting it, and the size and handle checks.
 */
#include <cstdlib>
#include <cwctype>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "named_process.h"
#include "tlhelp32.h"
#include "windows.h"

namespace {

// Each character goes through towlower, so "RudSample.EXE" becomes "rudsample.exe" and the
// comparison ignores case.
std::wstring lowerCase(const wchar_t* text) {
    std::wstring out;
    for (; *text != L'\0'; ++text) {
        out += static_cast<wchar_t>(std::towlower(static_cast<wint_t>(*text)));
    }
    return out;
}

// dwSize must be set before the first call, since a smaller size is refused with ERROR_BAD_LENGTH.
// Starting from Process32FirstW each time lets a second walk of the same snapshot begin over. Each
// entry is copied into the vector by value.
std::vector<PROCESSENTRY32W> allEntries(HANDLE snapshot) {
    std::vector<PROCESSENTRY32W> entries;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        entries.push_back(entry);
    }
    return entries;
}

using Environment = std::map<std::string, std::optional<std::string>>;

TEST(ProcessSnapshotTest, FindsARunningProgramByItsExecutableName) {
    NamedProcess program("RudSample.EXE");
    ASSERT_GT(program.pid(), 0);
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    std::vector<PROCESSENTRY32W> entries = allEntries(snapshot);
    // A walk that runs out leaves ERROR_NO_MORE_FILES behind.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(CloseHandle(snapshot));

    // Other tests of this build may run a program of the same name at the same time: this
    // test's own is the one with its process id.
    const PROCESSENTRY32W* found = nullptr;
    const PROCESSENTRY32W* self = nullptr;
    for (const PROCESSENTRY32W& entry : entries) {
        if (lowerCase(entry.szExeFile) == L"rudsample.exe" &&
            entry.th32ProcessID == static_cast<DWORD>(program.pid())) {
            found = &entry;
        }
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            self = &entry;
        }
    }
    ASSERT_NE(found, nullptr);
    // The listed name keeps its case, even though the search ignored it.
    EXPECT_EQ(std::wstring(found->szExeFile), L"RudSample.EXE");
    // The child's parent is this test process, which must itself be listed as "win32_tests".
    EXPECT_EQ(found->th32ParentProcessID, GetCurrentProcessId());
    EXPECT_GE(found->cntThreads, 1u);
    EXPECT_EQ(found->dwSize, sizeof(PROCESSENTRY32W));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(std::wstring(self->szExeFile), L"win32_tests");
}

// A new snapshot on each call reflects the processes and the scope variable as they are now. Once
// an entry matches, found stays true.
bool listed(pid_t pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    bool found = false;
    for (const PROCESSENTRY32W& entry : allEntries(snapshot)) {
        found = found || entry.th32ProcessID == static_cast<DWORD>(pid);
    }
    CloseHandle(snapshot);
    return found;
}

// The tests' scope keeps a process whose environment is not yet readable out of the list: a
// program a test has started is listed from the moment it has started, every time.
TEST(ProcessSnapshotTest, AStartedProgramIsListedAtOnce) {
    // A hundred rounds, to catch a short moment after start in which the child could be missing.
    for (int round = 0; round < 100; ++round) {
        NamedProcess program("RudSample.EXE");
        ASSERT_TRUE(program.running());
        ASSERT_TRUE(listed(program.pid())) << "round " << round;
    }
}

// Restores the test's own scope variable when it ends.
class ProcessScope {
public:
    // The old value, or its absence, is saved before being overwritten. The destructor puts back
    // exactly that, unsetting the variable if it was unset, so later tests see the environment
    // unchanged.
    explicit ProcessScope(const char* value) {
        const char* old = getenv(kName);
        if (old != nullptr) {
            saved_ = old;
        }
        setenv(kName, value, 1);
    }
    ~ProcessScope() {
        if (saved_) {
            setenv(kName, saved_->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }
    // The same name is passed to the children, so this process's value and theirs are compared on
    // one variable.
    static constexpr const char* kName = "WIN32_STANDIN_PROCESS_SCOPE";

private:
    std::optional<std::string> saved_;
};

TEST(ProcessSnapshotTest, AScopeListsOnlyTheProcessesStartedInIt) {
    NamedProcess inside("RudSample.EXE", Environment{{ProcessScope::kName, "run-a"}});
    NamedProcess outside("RudSample.EXE", Environment{{ProcessScope::kName, "run-b"}});
    // nullopt starts this child with the variable removed.
    NamedProcess unscoped("RudSample.EXE", Environment{{ProcessScope::kName, std::nullopt}});
    {
        // Only the child started with the same value "run-a" may be listed.
        ProcessScope scope("run-a");
        EXPECT_TRUE(listed(inside.pid()));
        EXPECT_FALSE(listed(outside.pid()));
        EXPECT_FALSE(listed(unscoped.pid()));
    }
    {
        // An empty value lists every process, the unscoped one included.
        ProcessScope scope("");
        EXPECT_TRUE(listed(inside.pid()));
        EXPECT_TRUE(listed(outside.pid()));
        EXPECT_TRUE(listed(unscoped.pid()));
    }
}

TEST(ProcessSnapshotTest, WalkEndsAndCanStartAgain) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    std::vector<PROCESSENTRY32W> first = allEntries(snapshot);
    ASSERT_FALSE(first.empty());

    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // Cleared, so that ERROR_NO_MORE_FILES must come from this extra call after the end.
    SetLastError(0);
    EXPECT_FALSE(Process32NextW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);

    // The snapshot does not change; Process32FirstW starts over.
    std::vector<PROCESSENTRY32W> second = allEntries(snapshot);
    ASSERT_EQ(second.size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(second[i].th32ProcessID, first[i].th32ProcessID);
        EXPECT_EQ(std::wstring(second[i].szExeFile), std::wstring(first[i].szExeFile));
    }
    EXPECT_TRUE(CloseHandle(snapshot));
}

TEST(ProcessSnapshotTest, ChecksTheEntrySizeAndTheHandle) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32W entry{};
    // One byte short is refused with ERROR_BAD_LENGTH, and a null entry is refused too.
    entry.dwSize = sizeof entry - 1;
    SetLastError(0);
    EXPECT_FALSE(Process32FirstW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);
    EXPECT_FALSE(Process32FirstW(snapshot, nullptr));

    entry.dwSize = sizeof entry;
    EXPECT_TRUE(Process32FirstW(snapshot, &entry));
    EXPECT_TRUE(CloseHandle(snapshot));
    SetLastError(0);
    // Once the snapshot is closed, its handle is refused with ERROR_INVALID_HANDLE.
    EXPECT_FALSE(Process32NextW(snapshot, &entry));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // A snapshot is no waitable object.
    HANDLE other = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_FAILED);
    EXPECT_TRUE(CloseHandle(other));
}

}  // namespace
