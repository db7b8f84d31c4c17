/*
 * Checks per-thread and locking behaviour: the last-error value, re-entrant critical sections,
 * counted COM initialisation, and zeroed LocalAlloc blocks. Per-thread state is observed from a
 * second std::thread, which the test joins before it reads the results.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "win32_test_controls.h"
#include "windows.h"

namespace {

TEST(LastErrorTest, IsKeptPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    // Starts at 1, so reading 0 shows that the new thread's own last error begins at
    // ERROR_SUCCESS.
    DWORD seenByOther = 1;
    std::thread other([&] {
        seenByOther = GetLastError();
        SetLastError(ERROR_INVALID_HANDLE);
    });
    other.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

class CriticalSectionTest : public ::testing::Test {
protected:
    void SetUp() override { InitializeCriticalSection(&section_); }
    void TearDown() override { DeleteCriticalSection(&section_); }
    // Tries from a new thread, leaves again at once if it got in, and joins before returning, so
    // the section is as it was and entered is read only after the write.
    bool otherThreadCanEnter() {
        bool entered = false;
        std::thread other([&] {
            entered = TryEnterCriticalSection(&section_);
            if (entered) {
                LeaveCriticalSection(&section_);
            }
        });
        other.join();
        return entered;
    }
    CRITICAL_SECTION section_;
};

TEST_F(CriticalSectionTest, OwnerMayEnterAgainAndOthersWaitUntilTheLastLeave) {
    EnterCriticalSection(&section_);
    EnterCriticalSection(&section_);
    // TryEnter by the owner adds a third level of ownership: after two leaves the section is still
    // held, and only the third leave frees it.
    EXPECT_TRUE(TryEnterCriticalSection(&section_));
    EXPECT_FALSE(otherThreadCanEnter());
    LeaveCriticalSection(&section_);
    LeaveCriticalSection(&section_);
    EXPECT_FALSE(otherThreadCanEnter());
    LeaveCriticalSection(&section_);
    EXPECT_TRUE(otherThreadCanEnter());
}

TEST_F(CriticalSectionTest, ExcludesOtherThreads) {
    long counter = 0;  // plain on purpose: only the section protects it
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Four threads of 20000 increments each give 80000 only if no read-then-write pair
            // overlaps another.
            for (int i = 0; i < 20000; ++i) {
                EnterCriticalSection(&section_);
                long seen = counter;
                counter = seen + 1;
                LeaveCriticalSection(&section_);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(counter, 80000);
}

// Each case runs on a fresh thread, whose COM state starts uninitialised.
TEST(ComInitTest, IsRecordedPerThread) {
    std::thread first([] {
        EXPECT_FALSE(win32test::comInitializedOnThisThread());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_TRUE(win32test::comInitializedOnThisThread());
        EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        // A change of concurrency model is refused with RPC_E_CHANGED_MODE and is not counted,
        // which leaves three counted calls.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);

        std::thread second([] {
            // The nested thread starts uninitialised and may choose the multithreaded model even
            // though its parent is apartment-threaded.
            EXPECT_FALSE(win32test::comInitializedOnThisThread());
            EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
            EXPECT_TRUE(win32test::comInitializedOnThisThread());
        });
        second.join();

        // Three successful calls need three CoUninitialize calls.
        CoUninitialize();
        CoUninitialize();
        EXPECT_TRUE(win32test::comInitializedOnThisThread());
        CoUninitialize();
        EXPECT_FALSE(win32test::comInitializedOnThisThread());
        // Once the count is back to zero, the thread may choose a different model.
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        CoUninitialize();
    });
    first.join();
}

TEST(MemoryTest, LocalAllocWithZeroInitClearsTheBlock) {
    // LPTR requests a fixed, zero-initialised block, and LocalFree returns null on success.
    auto* bytes = static_cast<unsigned char*>(LocalAlloc(LPTR, 64));
    ASSERT_NE(bytes, nullptr);
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(bytes[i], 0) << i;
    }
    EXPECT_EQ(LocalFree(bytes), nullptr);
    void* task = CoTaskMemAlloc(16);
    ASSERT_NE(task, nullptr);
    CoTaskMemFree(task);
    // Freeing null must be accepted.
    CoTaskMemFree(nullptr);
}

}  // namespace
