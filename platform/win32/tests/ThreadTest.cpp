/*
 * Checks thread handles: waits with and without timeouts, exit codes, closing, several waiters,
 * and the rule that a thread is signalled only after its end-of-thread clean-up. Most tests hold
 * the routine at a Gate that the test opens with set_value, so the thread is known to be running
 * until then.
 */
#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32_test_controls.h"
#include "windows.h"

namespace {

// A thread routine that waits for its gate to open and returns 42.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::atomic<bool> ran{false};
    std::atomic<DWORD> threadId{0};
};

DWORD WINAPI waitForGate(LPVOID parameter) {
    auto* gate = static_cast<Gate*>(parameter);
    // Recorded before waiting, so the test can match it against the id that CreateThread returned.
    gate->threadId = GetCurrentThreadId();
    gate->opened.wait();
    gate->ran = true;
    return 42;
}

TEST(ThreadTest, WaitTimesOutWhileRunningAndSucceedsAtTheEnd) {
    Gate gate;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, waitForGate, &gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);

    // A 0 timeout only polls, and the 50 ms wait must also time out while the gate is closed.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(thread, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    // STILL_ACTIVE is the exit code while the routine has not returned.
    EXPECT_EQ(code, STILL_ACTIVE);

    gate.open.set_value();
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(gate.ran);
    EXPECT_EQ(gate.threadId.load(), id);
    EXPECT_NE(id, GetCurrentThreadId());
    ASSERT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 42u);
    // An ended thread stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(ThreadTest, ClosedHandleIsInvalid) {
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(CloseHandle(thread));

    SetLastError(0);
    // After the close, each call given the old handle fails with ERROR_INVALID_HANDLE, and so do
    // null and INVALID_HANDLE_VALUE.
    EXPECT_FALSE(CloseHandle(thread));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
}

TEST(ThreadTest, ClosingTheHandleOfARunningThreadLetsItFinish) {
    // The count rises by one with the new thread and falls back at once on closing, while the
    // thread is still held at the gate.
    size_t handlesBefore = win32test::openHandleCount();
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, waitForGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(win32test::openHandleCount(), handlesBefore + 1);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(win32test::openHandleCount(), handlesBefore);

    gate.open.set_value();
    // With no handle left to wait on, ran is polled up to 500 times at 2 ms, about one second in
    // all.
    for (int i = 0; i < 500 && !gate.ran; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(gate.ran);
}

TEST(ThreadTest, SeveralThreadsMayWaitForOneThread) {
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 0, waitForGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    std::vector<std::future<DWORD>> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each waiter runs on its own thread, and the handle is closed only after all three have
        // returned WAIT_OBJECT_0.
        waiters.push_back(std::async(std::launch::async,
                                     [thread] { return WaitForSingleObject(thread, INFINITE); }));
    }
    gate.open.set_value();
    for (auto& waiter : waiters) {
        EXPECT_EQ(waiter.get(), WAIT_OBJECT_0);
    }
    EXPECT_TRUE(CloseHandle(thread));
}

// Written by a thread's end-of-thread clean-up, read by the thread that waited for its end:
// plain, so that ThreadSanitizer sees a wait that returns before the clean-up has run.
bool cleanedUp = false;

struct SlowCleanUp {
    ~SlowCleanUp() {
        // Gives a wait that ends too early the time to be seen.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        cleanedUp = true;
    }
};

DWORD WINAPI endWithSlowCleanUp(LPVOID) {
    // A block-scope thread_local is built when this line runs and destroyed at the end of the
    // thread, after the routine has returned 7.
    thread_local SlowCleanUp cleanUp;
    (void)cleanUp;
    return 7;
}

TEST(ThreadTest, AThreadIsSignalledOnlyAfterItsEndOfThreadCleanUp) {
    // Both an infinite and a finite wait must return only after the destructor has set cleanedUp.
    for (DWORD milliseconds : {INFINITE, DWORD{5000}}) {
        // Reset each round, since the first round leaves it true.
        cleanedUp = false;
        HANDLE thread = CreateThread(nullptr, 0, endWithSlowCleanUp, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        ASSERT_EQ(WaitForSingleObject(thread, milliseconds), WAIT_OBJECT_0);
        EXPECT_TRUE(cleanedUp) << "wait " << milliseconds;
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        EXPECT_TRUE(CloseHandle(thread));
    }
}

TEST(ThreadTest, NullRoutineFails) {
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
