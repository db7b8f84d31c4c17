// Mutexes: ownership and recursion, abandonment, one mutex per name in a process and between
// processes.

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "child_process.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

// What another thread's wait of `ms` gives; it releases what it took.
DWORD otherThreadWaits(HANDLE mutex, DWORD ms = 0) {
    DWORD result = WAIT_FAILED;
    std::thread other([&] {
        result = WaitForSingleObject(mutex, ms);
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            ReleaseMutex(mutex);
        }
    });
    other.join();
    return result;
}

// Waits in real time until `count` threads of this process wait for a mutex.
bool waitForWaiters(size_t count) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (win32test::threadsWaitingForMutexes() < count) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(MutexTest, TheOwnerMayWaitAgainAndReleasesAsOftenAsItWaited) {
    HANDLE m = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(m, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(otherThreadWaits(m), WAIT_TIMEOUT);
    EXPECT_EQ(otherThreadWaits(m, 40), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherThreadWaits(m), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherThreadWaits(m), WAIT_OBJECT_0);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    EXPECT_TRUE(CloseHandle(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(MutexTest, AnInitialOwnerHoldsItUntilItReleasesIt) {
    HANDLE m = CreateMutexW(nullptr, TRUE, L"MutexTest initial owner");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(otherThreadWaits(m), WAIT_TIMEOUT);
    // Opening the name again does not make its caller an owner a second time.
    HANDLE again = CreateMutexW(nullptr, TRUE, L"MutexTest initial owner");
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(otherThreadWaits(again), WAIT_OBJECT_0);
    CloseHandle(again);
    CloseHandle(m);
}

TEST(MutexTest, AWaitingThreadTakesItWhenTheOwnerReleasesIt) {
    HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        result = WaitForSingleObject(m, 60000);
        ReleaseMutex(m);
    });
    ASSERT_TRUE(waitForWaiters(1));
    EXPECT_TRUE(ReleaseMutex(m));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(win32test::threadsWaitingForMutexes(), 0u);
    CloseHandle(m);
}

// The next wait, with a time limit or without, owns it and is told; the one after that is an
// ordinary one.
TEST(MutexTest, AThreadThatEndsOwningItAbandonsIt) {
    for (DWORD limit : {DWORD{5000}, INFINITE, DWORD{0}}) {
        SCOPED_TRACE(limit);
        HANDLE m = CreateMutexW(nullptr, FALSE, L"MutexTest abandoned");
        std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
        EXPECT_EQ(WaitForSingleObject(m, limit), WAIT_ABANDONED);
        EXPECT_EQ(otherThreadWaits(m), WAIT_TIMEOUT);
        EXPECT_TRUE(ReleaseMutex(m));
        EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(m));
        CloseHandle(m);
    }
}

TEST(MutexTest, OneNameIsOneMutexInTheProcess) {
    struct Case {
        const wchar_t* first;
        const wchar_t* second;
        bool same;
    };
    const Case cases[] = {
        {L"MutexTest name", L"MutexTest name", true},
        {L"Local\\MutexTest name", L"MutexTest name", true},
        {L"Global\\MutexTest name", L"MutexTest name", false},
        {L"MutexTest name", L"mutextest name", false},  // case counts
        {L"MutexTest a/b", L"MutexTest a%2Fb", false},
        {L"MutexTest \u00e9", L"MutexTest %C3%A9", false},
        // Units that are no character stay themselves, apart from each other and from U+FFFD.
        {L"MutexTest \xD800", L"MutexTest \xDC00", false},
        {L"MutexTest \xD800", L"MutexTest \uFFFD", false},
        {L"MutexTest \xD800", L"MutexTest %u0000D800", false},
        {L"MutexTest \xDBFF\xDFFF", L"MutexTest \xDBFF", false},
        // A surrogate pair is the character it stands for, as on Windows.
        {L"MutexTest \xD83D\xDE00", L"MutexTest \U0001F600", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(&c - cases));
        HANDLE a = CreateMutexW(nullptr, FALSE, c.first);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
        HANDLE b = CreateMutexW(nullptr, FALSE, c.second);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(GetLastError(), c.same ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
        EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
        EXPECT_EQ(otherThreadWaits(b), c.same ? WAIT_TIMEOUT : WAIT_OBJECT_0);
        EXPECT_TRUE(ReleaseMutex(a));
        CloseHandle(a);
        CloseHandle(b);
    }
    // Once its last handle is closed, a name is made anew.
    HANDLE again = CreateMutexW(nullptr, FALSE, L"MutexTest name");
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
}

TEST(MutexTest, LongNamesStayApartAndBadNamesAreRefused) {
    // Beyond the length a file name may have: the two differ only in their last character.
    std::wstring longName(MAX_PATH - 1, L'\u00e9');
    HANDLE a = CreateMutexW(nullptr, TRUE, (longName + L"1").c_str());
    HANDLE b = CreateMutexW(nullptr, FALSE, (longName + L"2").c_str());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_EQ(otherThreadWaits(b), WAIT_OBJECT_0);
    ReleaseMutex(a);
    CloseHandle(a);
    CloseHandle(b);

    struct Case {
        std::wstring name;
        DWORD error;
    };
    const Case cases[] = {
        {L"MutexTest\\inner", ERROR_PATH_NOT_FOUND},
        {L"Global\\MutexTest\\inner", ERROR_PATH_NOT_FOUND},
        {std::wstring(MAX_PATH + 1, L'x'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateMutexW(nullptr, FALSE, c.name.c_str()), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

// Open descriptors of this process, and its mappings of files in `folder`.
size_t openDescriptors() {
    return static_cast<size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}
size_t mappingsIn(const std::string& folder) {
    std::ifstream maps("/proc/self/maps");
    size_t count = 0;
    for (std::string line; std::getline(maps, line);) {
        count += line.find(folder + "/") != std::string::npos ? 1 : 0;
    }
    return count;
}

// A thread of this process that ends owning a mutex takes nothing with it: its holds go when
// the mutex is taken after it, so the last close frees the mutex as for any other.
TEST(MutexAbandonedTest, AMutexTakenAfterADeadOwnerIsFreedByItsLastClose) {
    const std::string folder = win32test::shareNamedObjects();
    ASSERT_NE(folder, "");
    for (const wchar_t* name :
         {L"Global\\MutexTest rounds", static_cast<const wchar_t*>(nullptr)}) {
        SCOPED_TRACE(name != nullptr ? "named" : "unnamed");
        const size_t descriptors = openDescriptors();
        for (int round = 0; round < 100; ++round) {
            HANDLE m = CreateMutexW(nullptr, FALSE, name);
            ASSERT_NE(m, nullptr);
            std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
            ASSERT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
            ASSERT_TRUE(ReleaseMutex(m));
            ASSERT_TRUE(CloseHandle(m));
        }
        EXPECT_EQ(openDescriptors(), descriptors);
        EXPECT_EQ(mappingsIn(folder), 0u);
    }
}

// A win32_probe process that opens a named mutex and waits for it or releases it when told.
class MutexProbe {
public:
    explicit MutexProbe(const char* name) : child_({WIN32_PROBE, "mutex", name}, options()) {}
    std::string line() { return child_.readLine(std::chrono::seconds(30)); }
    bool tell(const char* command) {
        const std::string text = std::string(command) + "\n";
        return write(child_.inputPipe(), text.data(), text.size()) ==
               static_cast<ssize_t>(text.size());
    }
    std::string ask(const char* command) { return tell(command) ? line() : "not written"; }
    void kill() { child_.kill9(); }

private:
    static childprocess::ChildOptions options() {
        childprocess::ChildOptions o = childprocess::pipedOutput();
        o.pipeInput = true;
        return o;
    }
    childprocess::ChildProcess child_;
};

class MutexBetweenProcessesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(win32test::shareNamedObjects(), ""); }
};

TEST_F(MutexBetweenProcessesTest, AMutexOwnedByAnotherProcessIsWaitedFor) {
    HANDLE m = CreateMutexW(nullptr, FALSE, L"Global\\MutexTest shared");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    MutexProbe probe("Global\\MutexTest shared");
    EXPECT_EQ(probe.line(), "open 183");  // ERROR_ALREADY_EXISTS
    ASSERT_EQ(probe.ask("wait"), "wait 0");
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);

    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        result = WaitForSingleObject(m, INFINITE);
        ReleaseMutex(m);
    });
    ASSERT_TRUE(waitForWaiters(1));
    EXPECT_EQ(probe.ask("release"), "release 1");
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    // A thread of this process owns it now, not the other process; the other process gets it
    // once released here.
    ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_EQ(probe.ask("release"), "release 0");
    probe.tell("wait");
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(probe.line(), "wait 0");
    CloseHandle(m);
}

TEST_F(MutexBetweenProcessesTest, AProcessThatDiesOwningItAbandonsIt) {
    HANDLE m = CreateMutexW(nullptr, FALSE, L"Global\\MutexTest dies");
    ASSERT_NE(m, nullptr);
    {
        MutexProbe probe("Global\\MutexTest dies");
        EXPECT_EQ(probe.line(), "open 183");
        ASSERT_EQ(probe.ask("wait"), "wait 0");
        probe.kill();
    }
    EXPECT_EQ(WaitForSingleObject(m, 10000), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);

    // No process has the name open any more: the next one makes it afresh, owned by nobody.
    MutexProbe fresh("Global\\MutexTest dies");
    EXPECT_EQ(fresh.line(), "open 0");
    EXPECT_EQ(fresh.ask("wait"), "wait 0");
}

}  // namespace
