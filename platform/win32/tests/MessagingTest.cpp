// Window classes, message-only windows, and messages between threads.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "win32_device_test_controls.h"
#include "windows.h"

namespace {

// Holds the last WM_COPYDATA seen, as dwData * 1000 + cbData; dwData 33 with 12 bytes gives 33012.
// It is atomic because pumping threads write it while the main thread reads it.
std::atomic<int> copyDataSeen{0};

// WM_COPYDATA records its data and answers 7, and WM_USER answers wParam + 1. These fixed answers
// let the senders check which procedure handled their message.
LRESULT CALLBACK recordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        auto* data = reinterpret_cast<COPYDATASTRUCT*>(lParam);
        copyDataSeen = static_cast<int>(data->dwData * 1000 + data->cbData);
        return 7;
    }
    if (message == WM_USER) {
        return static_cast<LRESULT>(wParam + 1);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Answers as recordingProc does, a WM_USER only once the function in the window's user data
// has returned.
LRESULT CALLBACK answerAfterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The user data is null until a test stores a std::function pointer there. Until then this
    // procedure answers exactly as recordingProc does.
    auto* before =
        reinterpret_cast<const std::function<void()>*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_USER && before != nullptr) {
        (*before)();
    }
    return recordingProc(window, message, wParam, lParam);
}

// The class is registered before each test and unregistered after it. TearDown also expects the
// live window count to be back where SetUp found it, so every test must destroy its windows; a
// window left over would also make the unregister fail.
class MessagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW c{};
        c.lpfnWndProc = recordingProc;
        c.lpszClassName = L"MessagingTestClass";
        ASSERT_NE(RegisterClassW(&c), 0);
        windowsBefore = win32test::liveWindows();
    }
    void TearDown() override {
        EXPECT_EQ(win32test::liveWindows(), windowsBefore);
        EXPECT_TRUE(UnregisterClassW(L"MessagingTestClass", nullptr));
    }
    int windowsBefore = 0;
};

TEST_F(MessagingTest, ClassesAreRegisteredOnceAndNotRemovedWhileInUse) {
    WNDCLASSW c{};
    c.lpfnWndProc = recordingProc;
    c.lpszClassName = L"messagingtestCLASS";
    // Class names are compared without regard to case, so this differently cased name counts as
    // already registered.
    EXPECT_EQ(RegisterClassW(&c), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    HWND w = CreateWindowExW(0, L"MessagingTestClass", L"w", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    // A class cannot be unregistered while a window of it exists. Once the window is gone, a
    // second DestroyWindow fails with ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_FALSE(UnregisterClassW(L"MessagingTestClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(
        CreateWindowExW(0, L"NoSuchClass", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);
    EXPECT_FALSE(UnregisterClassW(L"NoSuchClass", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST_F(MessagingTest, FindWindowSeesTopLevelWindowsButNotMessageOnlyOnes) {
    HWND top = CreateWindowExW(0, L"MessagingTestClass", L"Hidden_1", WS_OVERLAPPEDWINDOW, 0, 0,
                               100, 100, nullptr, nullptr, nullptr, nullptr);
    // With HWND_MESSAGE as parent the window is message-only, and FindWindowW skips it even when
    // class and title match. For top-level windows, class and title are matched without regard to
    // case.
    HWND hidden = CreateWindowExW(0, L"MessagingTestClass", L"Quiet", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(top, nullptr);
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(FindWindowW(L"MessagingTestClass", L"Hidden_1"), top);
    EXPECT_EQ(FindWindowW(L"MESSAGINGTESTCLASS", L"hidden_1"), top);
    EXPECT_EQ(FindWindowW(nullptr, L"Hidden_1"), top);
    EXPECT_EQ(FindWindowW(L"MessagingTestClass", L"Quiet"), nullptr);
    EXPECT_EQ(FindWindowW(L"MessagingTestClass", L"Hidden_0"), nullptr);
    DestroyWindow(top);
    EXPECT_EQ(FindWindowW(L"MessagingTestClass", L"Hidden_1"), nullptr);
    DestroyWindow(hidden);
}

TEST_F(MessagingTest, UserDataHoldsAPointer) {
    HWND w = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
    int object = 0;
    // Each Set call returns the previous value: 0 for a new window. The 32-bit SetWindowLongW
    // returns the stored pointer cut to a LONG.
    EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object)), 0);
    EXPECT_EQ(reinterpret_cast<int*>(GetWindowLongPtrW(w, GWLP_USERDATA)), &object);
    EXPECT_EQ(SetWindowLongW(w, GWL_USERDATA, 42),
              static_cast<LONG>(reinterpret_cast<LONG_PTR>(&object)));
    EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), 42);
    DestroyWindow(w);
    // After DestroyWindow, reads give 0 and set ERROR_INVALID_WINDOW_HANDLE.
    EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessagingTest, PeekMessageTakesOnlyTheGivenWindowsMessages) {
    HWND a = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
    HWND b = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
    EXPECT_TRUE(PostMessageW(a, WM_USER, 1, 0));
    EXPECT_TRUE(PostMessageW(b, WM_USER, 2, 0));
    MSG m;
    // The window filter hides a's message while b is read. PM_NOREMOVE leaves b's message in place
    // for the PM_REMOVE that follows.
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.wParam, 2u);
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessageW(&m, b, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageW(&m, a, 0, 0, PM_REMOVE));
    // a's message carries wParam 1, so recordingProc answers 2. After it the queue is empty for
    // every window.
    EXPECT_EQ(DispatchMessageW(&m), 2);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    DestroyWindow(b);
}

// As on Windows, whose WM_COPYDATA data lives on the sender's stack: it can only be sent.
TEST_F(MessagingTest, WmCopyDataCannotBePosted) {
    HWND w = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
    char payload[] = "data";
    COPYDATASTRUCT data{33, sizeof payload, payload};
    // The post is refused with ERROR_MESSAGE_SYNC_ONLY both for a window and for the thread's own
    // queue (null target). Nothing reaches the queue.
    for (HWND target : {w, static_cast<HWND>(nullptr)}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(PostMessageW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
        EXPECT_EQ(GetLastError(), ERROR_MESSAGE_SYNC_ONLY);
    }
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(w);
}

// A thread that owns a message-only window and pumps it the way the camera library's threads do.
class PumpingThread {
public:
    // The window is made on the pumping thread, so that thread owns it. `made` lives on the
    // constructor's stack; the thread uses it only before future.get returns, and the constructor
    // returns only once `window` is valid.
    PumpingThread() {
        std::promise<HWND> made;
        auto future = made.get_future();
        thread_ = std::thread([this, &made] {
            HWND w = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                     nullptr, nullptr, nullptr);
            made.set_value(w);
            while (!stop_) {
                MSG m;
                if (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) {
                    TranslateMessage(&m);
                    DispatchMessageW(&m);
                }
                // A pause sleeps 100 ms once, then clears itself. This delays the handling of
                // whatever was sent meanwhile.
                if (pausing_) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    pausing_ = false;
                }
                // Sleep(1) on each turn keeps the polling loop from spinning.
                Sleep(1);
            }
            if (destroyAtEnd_) {
                DestroyWindow(w);
            }
        });
        window = future.get();
    }
    ~PumpingThread() { stop(); }
    // `destroyAtEnd_` is set before `stop_`, so the thread reads the chosen value when it leaves
    // its loop. Passing false lets the thread end with its window alive. The destructor calls stop
    // again, which joins only if the thread is still joinable.
    void stop(bool destroy = true) {
        destroyAtEnd_ = destroy;
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void pause() { pausing_ = true; }
    HWND window;

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> pausing_{false};
    std::atomic<bool> destroyAtEnd_{true};
    std::thread thread_;
};

TEST_F(MessagingTest, SendMessageWaitsUntilTheOwningThreadHandledIt) {
    PumpingThread owner;
    // The pause begins after this reading, whenever the owner sees it.
    auto start = std::chrono::steady_clock::now();
    owner.pause();
    char payload[12] = "hello";
    COPYDATASTRUCT data{33, sizeof payload, payload};
    // Both sends return only after the owner has handled them. sizeof payload is 12, so
    // copyDataSeen becomes 33 * 1000 + 12. The 50 ms floor is below the 100 ms pause, leaving room
    // for the pause to start late.
    EXPECT_EQ(SendMessageW(owner.window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 7);
    EXPECT_EQ(copyDataSeen, 33012);
    EXPECT_EQ(SendMessageW(owner.window, WM_USER, 41, 0), 42);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    // DestroyWindow belongs to the owning thread.
    EXPECT_FALSE(DestroyWindow(owner.window));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(MessagingTest, SendingToAWindowWhoseThreadEndedReturnsAtOnce) {
    PumpingThread owner;
    HWND w = owner.window;
    owner.stop(false);  // the thread ends with its window still there: Windows destroys it
    EXPECT_FALSE(IsWindow(w));
    // The send returns 0 at once with ERROR_INVALID_WINDOW_HANDLE; it does not wait for a thread
    // that no longer exists.
    EXPECT_EQ(SendMessageW(w, WM_USER, 1, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(MessagingTest, SendersHandleMessagesSentToThemWhileWaiting) {
    // The main thread sends to the first thread, which answers once the other thread's send to
    // the main thread has been answered: only a sender that handles what is sent to it while it
    // waits gets its answer, however late the other thread comes.
    std::promise<LRESULT> otherAnswered;
    std::shared_future<LRESULT> otherAnswer = otherAnswered.get_future().share();
    // The wait is bounded at 10 s, so an implementation that does not handle messages while
    // sending makes the check below fail instead of hanging.
    const std::function<void()> waitForTheOther = [otherAnswer] {
        otherAnswer.wait_for(std::chrono::seconds(10));
    };
    PumpingThread first;
    // The user data is stored before the procedure is swapped in, so answerAfterProc finds the
    // function on the first WM_USER.
    SetWindowLongPtrW(first.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&waitForTheOther));
    SetWindowLongPtrW(first.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(answerAfterProc));
    HWND mine = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
    std::thread other([&] { otherAnswered.set_value(SendMessageW(mine, WM_USER, 9, 0)); });
    EXPECT_EQ(SendMessageW(first.window, WM_USER, 1, 0), 2);
    EXPECT_EQ(otherAnswer.wait_for(std::chrono::seconds(0)), std::future_status::ready)
        << "the other thread's message was not handled while the main thread waited";
    DestroyWindow(mine);  // answers the other thread, should its message still wait
    other.join();
    // The other thread sent wParam 9, so recordingProc on `mine` answers 10.
    EXPECT_EQ(otherAnswer.get(), 10);
}

TEST_F(MessagingTest, SendTimeoutGivesUpOnAThreadThatDoesNotPump) {
    HWND mine = CreateWindowExW(0, L"MessagingTestClass", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
    DWORD_PTR result = 5;
    std::thread other([&] {
        // The main thread never pumps, so the send times out after 30 ms with ERROR_TIMEOUT and
        // leaves `result` at its initial 5.
        EXPECT_EQ(SendMessageTimeoutW(mine, WM_USER, 1, 0, SMTO_NORMAL, 30, &result), 0);
        EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
    });
    other.join();
    EXPECT_EQ(result, 5u);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, mine, 0, 0, PM_REMOVE));  // the late message is handled here
    DestroyWindow(mine);
}

TEST_F(MessagingTest, GetMessageWaitsForAPostAndEndsOnQuit) {
    std::promise<DWORD> id;
    std::thread worker([&] {
        MSG m;
        // The queue is made before the thread ID is published, so PostThreadMessageW has a queue
        // to post to. GetMessageW returns 1 for WM_USER and 0 for WM_QUIT, which ends the thread.
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue
        id.set_value(GetCurrentThreadId());
        ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
        EXPECT_EQ(m.message, WM_USER);
        EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);
    });
    DWORD thread = id.get_future().get();
    EXPECT_TRUE(PostThreadMessageW(thread, WM_USER, 0, 0));
    EXPECT_TRUE(PostThreadMessageW(thread, WM_QUIT, 0, 0));
    worker.join();
}

}  // namespace
