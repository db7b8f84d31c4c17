// Message-only windows found and reached with WM_COPYDATA from other threads and processes.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "win32_device_test_controls.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

struct Received {
    std::string text;
    ULONG_PTR id;
    const void* where;
};
std::mutex receivedLock;
std::vector<Received> received;

LRESULT CALLBACK copyDataProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        std::lock_guard<std::mutex> lock(receivedLock);
        received.push_back({std::string(static_cast<const char*>(data->lpData), data->cbData),
                            data->dwData, data->lpData});
        return 7;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<Received> receivedNow() {
    std::lock_guard<std::mutex> lock(receivedLock);
    return received;
}

// Reads `size` bytes, each part arriving within `timeoutMs`.
bool answerWithin(int fd, void* data, size_t size, int timeoutMs) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        pollfd p{fd, POLLIN, 0};
        ssize_t n = poll(&p, 1, timeoutMs) == 1 ? read(fd, at, size) : -1;
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// What the listener answers a send.
struct Answer {
    uint32_t delivered;
    int64_t result;
} __attribute__((packed));

HWND messageOnlyWindow(LPCWSTR className, LPCWSTR title) {
    return CreateWindowExW(0, className, title, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
}

// A thread with one message-only window, pumped every few milliseconds until the object goes.
class WindowThread {
public:
    explicit WindowThread(LPCWSTR title) {
        std::promise<HWND> made;
        thread_ = std::thread([&] {
            HWND w = messageOnlyWindow(L"RemoteMessagingTest", title);
            made.set_value(w);
            while (!stop_) {
                MSG m;
                while (PeekMessageW(&m, w, 0, 0, PM_REMOVE)) {
                    DispatchMessageW(&m);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            DestroyWindow(w);
        });
        window = made.get_future().get();
    }
    ~WindowThread() {
        stop_ = true;
        thread_.join();
    }
    HWND window;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class RemoteMessagingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { folder = win32test::shareMessageOnlyWindows(); }
    void SetUp() override {
        WNDCLASSW c{};
        c.lpfnWndProc = copyDataProc;
        c.lpszClassName = L"RemoteMessagingTest";
        atom = RegisterClassW(&c);
        ASSERT_NE(atom, 0);
        std::lock_guard<std::mutex> lock(receivedLock);
        received.clear();
    }
    void TearDown() override {
        win32test::setMessagingHook(nullptr);
        EXPECT_EQ(win32test::liveWindows(), 0);
        EXPECT_TRUE(UnregisterClassW(L"RemoteMessagingTest", nullptr));
    }
    std::string socketPath() const {
        return folder + "/" + std::to_string(GetCurrentProcessId()) + ".sock";
    }
    // The probe's answer to a WM_COPYDATA it sent to the first window of the class, or of the
    // class and title with a time-out.
    static std::string probe(const std::string& className, const std::string& id,
                             const std::string& text, const std::string& title = "",
                             int timeoutMs = 0) {
        std::vector<std::string> args = {WIN32_PROBE, "copydata", className, id, text};
        if (!title.empty()) {
            args.push_back(title);
            args.push_back(std::to_string(timeoutMs));
        }
        childprocess::ChildProcess child(args, childprocess::pipedOutput());
        child.finish();
        return child.output();
    }
    // A connection to this process's listener.
    int connectToListener() const {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, socketPath().c_str());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }
    // A connection to this process's listener on which a WM_COPYDATA of one byte for `window`
    // was sent, as another process sends it.
    int sendOneByte(HWND window, char byte) const {
        int fd = connectToListener();
        const uint32_t kind = 2;
        const uint64_t header[3] = {reinterpret_cast<uintptr_t>(window), 0, 3};
        const uint32_t size = 1;
        EXPECT_EQ(write(fd, &kind, 4), 4);
        EXPECT_EQ(write(fd, header, sizeof header), 24);
        EXPECT_EQ(write(fd, &size, 4), 4);
        EXPECT_EQ(write(fd, &byte, 1), 1);
        return fd;
    }

    static std::string folder;
    ATOM atom = 0;
};
std::string RemoteMessagingTest::folder;

TEST_F(RemoteMessagingTest, FindWindowExWithHwndMessageFindsMessageOnlyWindowsInTurn) {
    HWND first = messageOnlyWindow(L"RemoteMessagingTest", L"one");
    HWND second = messageOnlyWindow(L"RemoteMessagingTest", L"two");
    HWND top = CreateWindowExW(0, L"RemoteMessagingTest", L"one", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10,
                               nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(FindWindowW(L"RemoteMessagingTest", L"one"), top);
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, L"RemoteMessagingTest", nullptr), top);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"remotemessagingtest", nullptr), first);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, first, L"RemoteMessagingTest", nullptr), second);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, second, L"RemoteMessagingTest", nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, MAKEINTRESOURCEW(atom), L"TWO"), second);
    EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, L"OtherClass", nullptr), nullptr);
    DestroyWindow(first);
    DestroyWindow(second);
    DestroyWindow(top);
}

TEST_F(RemoteMessagingTest, AnotherThreadsWindowGetsACopyThatOutlivesAGivenUpSend) {
    HWND mine = messageOnlyWindow(L"RemoteMessagingTest", L"");
    char text[] = "first";
    std::thread sender([&] {
        COPYDATASTRUCT data{5, 5, text};
        DWORD_PTR result = 0;
        // Nobody pumps yet: the sender gives up, and then its data changes.
        EXPECT_EQ(SendMessageTimeoutW(mine, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                      SMTO_NORMAL, 20, &result),
                  0);
        std::memcpy(text, "later", 5);
    });
    sender.join();
    MSG m;
    PeekMessageW(&m, mine, 0, 0, PM_REMOVE);
    auto seen = receivedNow();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "first");
    EXPECT_EQ(seen[0].id, 5u);
    EXPECT_NE(seen[0].where, static_cast<const void*>(text));
    DestroyWindow(mine);
}

TEST_F(RemoteMessagingTest, AnotherProcessFindsTheWindowAndSendsItData) {
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    {
        WindowThread owner(L"listening");
        EXPECT_TRUE(std::filesystem::exists(socketPath()));
        EXPECT_EQ(probe("RemoteMessagingTest", "33", "face data"), "result 7\n");
        auto seen = receivedNow();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, "face data");
        EXPECT_EQ(seen[0].id, 33u);
        EXPECT_EQ(probe("NoSuchClass", "33", "x"), "none 0\n");
    }
    // The last message-only window has gone, and with it the socket.
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    EXPECT_EQ(probe("RemoteMessagingTest", "33", "x"), "none 0\n");
}

TEST_F(RemoteMessagingTest, ALeftOverHandleOfAnotherProcessIsInvalid) {
    HWND gone =
        reinterpret_cast<HWND>((static_cast<uintptr_t>(GetCurrentProcessId() + 1) << 32) | 0x10010);
    char text[] = "x";
    COPYDATASTRUCT data{1, 1, text};
    EXPECT_EQ(SendMessageW(gone, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Requests that end early or claim too much are dropped; the next peer is still served.
TEST_F(RemoteMessagingTest, MalformedRequestsAreDroppedAndTheListenerGoesOn) {
    WindowThread owner(L"listening");
    struct Garbage {
        const char* what;
        std::vector<uint32_t> words;
    };
    const Garbage cases[] = {
        {"nothing", {}},
        {"unknown kind", {9, 0, 0}},
        {"find cut short", {1, 0}},
        {"name too long", {1, 0, 0, 1u << 30}},
        {"name with a zero", {1, 0, 0, 1, 0, 0xFFFFFFFFu}},
        {"data too large", {2, 0, 0, 0, 0, 0, 0, 0xFFFFFFFFu}},
        {"data cut short", {2, 0, 0, 0, 0, 0, 0, 100, 1}},
    };
    for (const Garbage& g : cases) {
        SCOPED_TRACE(g.what);
        int fd = connectToListener();
        ASSERT_EQ(write(fd, g.words.data(), g.words.size() * 4),
                  static_cast<ssize_t>(g.words.size() * 4));
        shutdown(fd, SHUT_WR);
        char answer[16];
        EXPECT_LE(read(fd, answer, sizeof answer), 0);  // closed without an answer
        close(fd);
    }
    EXPECT_EQ(probe("RemoteMessagingTest", "1", "still here"), "result 7\n");
    EXPECT_EQ(receivedNow().size(), 1u);
}

// A window that is not pumped holds up only the messages for its own thread: while one waits
// for it, another process still finds a window and reaches a pumped window of another thread.
TEST_F(RemoteMessagingTest, AWindowThatIsNotPumpedHoldsUpOnlyItsOwnThreadsMessages) {
    HWND quiet = messageOnlyWindow(L"RemoteMessagingTest", L"Quiet");  // pumped at the end
    WindowThread live(L"Live");
    EXPECT_EQ(probe("RemoteMessagingTest", "1", "waits", "Quiet", 100),
              "none " + std::to_string(ERROR_TIMEOUT) + "\n");
    ASSERT_EQ(probe("RemoteMessagingTest", "2", "arrives", "Live", 3000), "result 7\n");
    auto seen = receivedNow();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "arrives");

    // Many more sends for the quiet thread: a few wait, the rest are refused at once, so that a
    // thread that never pumps cannot make the listener keep any number of them.
    std::vector<int> peers;
    for (int i = 0; i < 24; ++i) {
        peers.push_back(sendOneByte(quiet, 'x'));
    }
    // The listener serves its peers in turn: once a find is answered, every send before it was
    // read, and each refused one answered.
    int finder = connectToListener();
    const uint32_t find[5] = {1, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};  // after 0, any class and name
    ASSERT_EQ(write(finder, find, sizeof find), 20);
    uint64_t found = 0;
    ASSERT_TRUE(answerWithin(finder, &found, sizeof found, 5000));
    EXPECT_EQ(reinterpret_cast<HWND>(found), quiet);
    close(finder);
    // An answer is there: refused ("not delivered"); none yet: waiting for the window.
    std::vector<int> waiting;
    for (int fd : peers) {
        Answer a{9, 9};
        if (answerWithin(fd, &a, sizeof a, 0)) {
            EXPECT_EQ(a.delivered, 0u);
            close(fd);
        } else {
            waiting.push_back(fd);
        }
    }
    // Sixteen wait for the thread: the given-up "waits" that its worker holds, and 15 of these.
    EXPECT_EQ(waiting.size(), 15u);
    // Pumped, the thread gets them one after the other: "waits", then these.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (receivedNow().size() < 2 + waiting.size() && std::chrono::steady_clock::now() < limit) {
        MSG m;
        PeekMessageW(&m, quiet, 0, 0, PM_REMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(receivedNow().size(), 2 + waiting.size());
    for (int fd : waiting) {
        Answer a{9, 9};
        EXPECT_TRUE(answerWithin(fd, &a, sizeof a, 5000));
        EXPECT_EQ(a.delivered, 1u);
        EXPECT_EQ(a.result, 7);
        close(fd);
    }
    DestroyWindow(quiet);
}

// The listener's worker for a thread ends, and while its end is held the listener, serving the
// next send, joins it; then the last message-only window goes, and the worker's end goes on
// before DestroyWindow publishes the change. The worker's end must not wait for the listener,
// which waits for it.
TEST_F(RemoteMessagingTest, AWorkersEndNeverWaitsForTheListenerThatJoinsIt) {
    struct Order {
        std::mutex mutex;
        std::condition_variable changed;
        std::thread::id worker;
        bool workerEnding = false, listenerJoining = false, released = false, workerEnded = false;
        // True when `flag` was set in time; a deadlock shows as false, not as a hang.
        bool waitFor(std::unique_lock<std::mutex>& lock, const bool& flag) {
            return changed.wait_for(lock, std::chrono::seconds(5), [&] { return flag; });
        }
        void set(bool& flag) {
            flag = true;
            changed.notify_all();
        }
    };
    auto order = std::make_shared<Order>();  // outlives the test should a thread stay stuck
    HWND window = messageOnlyWindow(L"RemoteMessagingTest", L"");
    win32test::setMessagingHook([order](win32test::MessagingPoint point) {
        std::unique_lock<std::mutex> lock(order->mutex);
        switch (point) {
            case win32test::MessagingPoint::threadCleanUpBegins:
                if (!order->workerEnding) {  // only the first worker's end is held
                    order->worker = std::this_thread::get_id();
                    order->set(order->workerEnding);
                    order->waitFor(lock, order->released);
                }
                return;
            case win32test::MessagingPoint::threadCleanUpEnds:
                if (std::this_thread::get_id() == order->worker) {
                    order->set(order->workerEnded);
                }
                return;
            case win32test::MessagingPoint::joiningEndedWorkers:
                order->set(order->listenerJoining);
                return;
            case win32test::MessagingPoint::windowForgotten:
                order->set(order->released);
                order->waitFor(lock, order->workerEnded);
                return;
            case win32test::MessagingPoint::deviceNotificationRegistered:
                return;
        }
    });

    int first = sendOneByte(window, 'a');
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (receivedNow().empty() && std::chrono::steady_clock::now() < limit) {
        MSG m;
        PeekMessageW(&m, window, 0, 0, PM_REMOVE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Answer a{9, 9};
    ASSERT_TRUE(answerWithin(first, &a, sizeof a, 5000));
    EXPECT_EQ(a.delivered, 1u);
    EXPECT_EQ(a.result, 7);
    close(first);
    {
        std::unique_lock<std::mutex> lock(order->mutex);
        ASSERT_TRUE(order->waitFor(lock, order->workerEnding));
    }
    int second = sendOneByte(window, 'b');
    {
        std::unique_lock<std::mutex> lock(order->mutex);
        ASSERT_TRUE(order->waitFor(lock, order->listenerJoining));
    }
    EXPECT_TRUE(DestroyWindow(window));
    {
        std::lock_guard<std::mutex> lock(order->mutex);
        EXPECT_TRUE(order->workerEnded) << "the worker's end waited for the listener";
    }
    EXPECT_TRUE(answerWithin(second, &a, sizeof a, 5000));
    close(second);
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
}

}  // namespace
