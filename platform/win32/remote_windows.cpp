// Message-only windows of other processes.
//
// Windows delivers WM_COPYDATA to a window of any process, and FindWindowExW with HWND_MESSAGE
// finds message-only windows of every process. Here, when the environment variable
// WIN32_STANDIN_WINDOWS names a folder, a process listens on the Unix socket "<folder>/<pid>.sock"
// while it has message-only windows. A window handle carries its process's id, so a handle alone
// says which socket to ask. FindWindowExW with HWND_MESSAGE asks every socket in the folder for
// its first matching window after the given one; SendMessageW or SendMessageTimeoutW with
// WM_COPYDATA sends the record and its data to the owner's socket. The listener answers a find
// itself, without waiting for any window, and hands a send to a worker for the window's thread,
// which passes a copy to the window like a message from another thread of that process and
// answers with the window procedure's result. As on Windows, a thread that does not pump holds
// up only the messages for its own windows: at most 16 of them wait, further ones are refused at
// once. Only WM_COPYDATA crosses processes; a thread waiting for another process's answer does
// not handle messages sent to its own windows meanwhile. Peers of another user, malformed or
// oversized requests and peers slower than 5 s are dropped. Without the variable a process sees
// only its own windows.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "messaging_internal.h"
#include "win32_test_controls.h"
#include "win_base.h"

namespace {

constexpr uint32_t kFindRequest = 1;
constexpr uint32_t kSendRequest = 2;
constexpr uint32_t kNoName = 0xFFFFFFFFu;
constexpr uint32_t kMaxNameUnits = 4096;
constexpr uint32_t kMaxDataBytes = 16u << 20;
constexpr int kPeerMs = 5000;
constexpr size_t kMaxWaitingPerThread = 16;

using Clock = std::chrono::steady_clock;

// Reads and writes on a socket until done, the deadline (if any) passes, or `wake` is readable.
class Channel {
public:
    Channel(int fd, int wake, int timeoutMs)
        : fd_(fd),
          wake_(wake),
          limited_(timeoutMs >= 0),
          deadline_(Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) {}

    bool read(void* data, size_t size) {
        auto* at = static_cast<char*>(data);
        return whole(POLLIN, size, [&](size_t left) {
            ssize_t n = recv(fd_, at, left, MSG_DONTWAIT);
            at += n > 0 ? n : 0;
            return n;
        });
    }
    bool write(const void* data, size_t size) {
        const auto* at = static_cast<const char*>(data);
        return whole(POLLOUT, size, [&](size_t left) {
            ssize_t n = send(fd_, at, left, MSG_DONTWAIT | MSG_NOSIGNAL);
            at += n > 0 ? n : 0;
            return n;
        });
    }
    template <class T>
    bool read(T& value) {
        return read(&value, sizeof value);
    }
    template <class T>
    bool write(const T& value) {
        return write(&value, sizeof value);
    }
    bool timedOut() const { return timedOut_; }

private:
    // Repeats `step` (one recv or send of at most the bytes left) until `size` bytes are done.
    template <class Step>
    bool whole(short events, size_t size, Step step) {
        while (size > 0) {
            if (!ready(events)) {
                return false;
            }
            ssize_t n = step(size);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    bool ready(short events) {
        for (;;) {
            int waitMs = -1;
            if (limited_) {
                auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
                if (left.count() <= 0) {
                    timedOut_ = true;
                    return false;
                }
                waitMs = static_cast<int>(left.count());
            }
            pollfd fds[2] = {{fd_, events, 0}, {wake_, POLLIN, 0}};
            int n = poll(fds, wake_ >= 0 ? 2 : 1, waitMs);
            if (n < 0 && errno != EINTR) {
                return false;
            }
            if (n > 0) {
                return wake_ < 0 || fds[1].revents == 0;
            }
        }
    }

    int fd_;
    int wake_;
    bool limited_;
    Clock::time_point deadline_;
    bool timedOut_ = false;
};

bool sameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == geteuid();
}

bool writeName(Channel& channel, LPCWSTR name) {
    if (name == nullptr) {
        return channel.write(kNoName);
    }
    std::vector<uint32_t> units;
    for (const wchar_t* at = name; *at != 0; ++at) {
        units.push_back(static_cast<uint32_t>(*at));
    }
    if (units.size() > kMaxNameUnits) {
        return false;
    }
    uint32_t count = static_cast<uint32_t>(units.size());
    return channel.write(count) && channel.write(units.data(), count * sizeof(uint32_t));
}

// A name, or `present` false for none.
bool readName(Channel& channel, bool* present, std::wstring* name) {
    uint32_t count = 0;
    if (!channel.read(count)) {
        return false;
    }
    *present = count != kNoName;
    if (!*present) {
        return true;
    }
    if (count > kMaxNameUnits) {
        return false;
    }
    std::vector<uint32_t> units(count);
    if (!channel.read(units.data(), count * sizeof(uint32_t))) {
        return false;
    }
    for (uint32_t unit : units) {
        if (unit == 0) {
            return false;
        }
        name->push_back(static_cast<wchar_t>(unit));
    }
    return true;
}

void serveFind(Channel& channel) {
    uint64_t after = 0;
    bool hasClass = false, hasTitle = false;
    std::wstring className, title;
    if (!channel.read(after) || !readName(channel, &hasClass, &className) ||
        !readName(channel, &hasTitle, &title)) {
        return;
    }
    HWND found = win32::findMessageOnlyWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(after)),
                                              hasClass ? className.c_str() : nullptr,
                                              hasTitle ? title.c_str() : nullptr);
    channel.write(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(found)));
}

// A WM_COPYDATA from another process on its way to the window; `client` is the peer's
// connection, answered and closed once the window has handled the message.
struct Delivery {
    int client = -1;
    HWND target = nullptr;
    WPARAM wParam = 0;
    std::shared_ptr<win32::CopiedData> copy;
};

void answer(int client, uint32_t delivered, LRESULT result) {
    Channel channel(client, -1, kPeerMs);
    channel.write(delivered) && channel.write(static_cast<int64_t>(result));
    close(client);
}

// Sends from other processes, in order per thread of their windows; each thread's are delivered
// by a worker of its own, which runs while messages wait for that thread.
class Deliveries {
public:
    // False when too many messages wait for the thread already, or no worker could start.
    bool add(DWORD thread, Delivery delivery) {
        std::vector<std::thread> ended;
        bool added = true;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended.swap(ended_);
            auto waiting = waiting_.find(thread);
            if (waiting != waiting_.end()) {
                added = waiting->second.size() < kMaxWaitingPerThread;
                if (added) {
                    waiting->second.push_back(std::move(delivery));
                }
            } else {
                waiting_[thread].push_back(std::move(delivery));
                try {
                    workers_[thread] = std::thread(&Deliveries::work, this, thread);
                } catch (const std::system_error&) {
                    waiting_.erase(thread);
                    workers_.erase(thread);
                    added = false;
                }
            }
        }
        if (!ended.empty()) {
            win32::messagingHook(win32test::MessagingPoint::joiningEndedWorkers);
        }
        joinAll(ended);
        return added;
    }

    // Waits until every worker has ended. Called once no message-only window is left, so that
    // every message still waiting fails at once; never on a worker, whose end publishes nothing.
    void finish() {
        std::vector<std::thread> ended;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            allEnded_.wait(lock, [this] { return workers_.empty(); });
            ended.swap(ended_);
        }
        joinAll(ended);
    }

private:
    static void joinAll(std::vector<std::thread>& workers) {
        for (std::thread& worker : workers) {
            worker.join();
        }
    }

    // The message being delivered stays first in the thread's queue until it is answered, so
    // that it counts against the bound.
    void work(DWORD thread) {
        for (bool answered = false;; answered = true) {
            Delivery delivery;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                auto waiting = waiting_.find(thread);
                if (answered) {
                    waiting->second.pop_front();
                }
                if (waiting->second.empty()) {
                    waiting_.erase(waiting);
                    auto self = workers_.find(thread);
                    ended_.push_back(std::move(self->second));  // joined by the next add
                    workers_.erase(self);
                    allEnded_.notify_all();
                    return;
                }
                delivery = std::move(waiting->second.front());
            }
            LRESULT result = 0;
            uint32_t delivered =
                win32::isMessageOnlyWindow(delivery.target) &&
                win32::sendMessageKeeping(delivery.target, WM_COPYDATA, delivery.wParam,
                                          reinterpret_cast<LPARAM>(&delivery.copy->header),
                                          delivery.copy, INFINITE, &result);
            answer(delivery.client, delivered, result);
        }
    }

    std::mutex mutex_;
    std::condition_variable allEnded_;
    std::map<DWORD, std::deque<Delivery>> waiting_;  // an entry while the thread's worker runs
    std::map<DWORD, std::thread> workers_;
    std::vector<std::thread> ended_;
};

// Reads a send and hands it on to the window's thread, which answers the client; a request that
// cannot be read is dropped, one that cannot be delivered is answered at once.
void serveSend(Channel& channel, int client, Deliveries& deliveries) {
    uint64_t window = 0, wParam = 0, id = 0;
    uint32_t size = 0;
    if (!channel.read(window) || !channel.read(wParam) || !channel.read(id) ||
        !channel.read(size) || size > kMaxDataBytes) {
        close(client);
        return;
    }
    auto copy = win32::copyData(static_cast<ULONG_PTR>(id), nullptr, size);
    if (size > 0 && !channel.read(copy->bytes.data(), size)) {
        close(client);
        return;
    }
    HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(window));
    // Only published windows: a window that is not message-only may belong to a thread that
    // waits for this listener to stop.
    DWORD thread =
        win32::isMessageOnlyWindow(target) ? GetWindowThreadProcessId(target, nullptr) : 0;
    if (thread == 0 ||
        !deliveries.add(thread, Delivery{client, target, static_cast<WPARAM>(wParam), copy})) {
        answer(client, 0, 0);
    }
}

struct Listener {
    int socket = -1;
    int wake[2] = {-1, -1};
    std::string path;
    std::thread thread;
    Deliveries deliveries;
};

void serve(Listener* listener) {
    const int listening = listener->socket;
    const int wake = listener->wake[0];
    for (;;) {
        pollfd fds[2] = {{listening, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;  // EINTR
        }
        if (fds[1].revents != 0) {
            return;
        }
        int client = accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno != EAGAIN && errno != EINTR && errno != ECONNABORTED) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors
            }
            continue;
        }
        Channel channel(client, wake, kPeerMs);
        uint32_t kind = 0;
        if (!sameUser(client) || !channel.read(kind)) {
            kind = 0;
        }
        if (kind == kSendRequest) {
            serveSend(channel, client, listener->deliveries);  // hands the client on
            continue;
        }
        if (kind == kFindRequest) {
            serveFind(channel);
        }
        close(client);
    }
}

struct Publication {
    std::mutex mutex;
    bool folderKnown = false;
    std::string folder;
    bool folderIsOurs = false;
    std::unique_ptr<Listener> listener;
};

Publication& publication() {
    static Publication* p = new Publication();  // outlives every thread and static
    return *p;
}

// Caller holds the publication's lock.
const std::string& folderLocked() {
    Publication& p = publication();
    if (!p.folderKnown) {
        const char* value = std::getenv("WIN32_STANDIN_WINDOWS");
        p.folder = value != nullptr ? value : "";
        p.folderKnown = true;
    }
    return p.folder;
}

std::string folder() {
    std::lock_guard<std::mutex> lock(publication().mutex);
    return folderLocked();
}

std::string socketPath(const std::string& folder, DWORD process) {
    return folder + "/" + std::to_string(process) + ".sock";
}

bool fillAddress(const std::string& path, sockaddr_un* address) {
    if (path.size() >= sizeof address->sun_path) {
        return false;
    }
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::unique_ptr<Listener> startListener(const std::string& folder) {
    auto listener = std::make_unique<Listener>();
    listener->path = socketPath(folder, GetCurrentProcessId());
    sockaddr_un address;
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        std::fprintf(stderr, "WIN32_STANDIN_WINDOWS: cannot make %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return nullptr;
    }
    if (!fillAddress(listener->path, &address)) {
        std::fprintf(stderr, "WIN32_STANDIN_WINDOWS: path too long: %s\n", listener->path.c_str());
        return nullptr;
    }
    listener->socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    unlink(listener->path.c_str());  // left by an ended process of the same id
    if (listener->socket < 0 ||
        bind(listener->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener->socket, 16) != 0 || pipe2(listener->wake, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "WIN32_STANDIN_WINDOWS: cannot listen on %s: %s\n",
                     listener->path.c_str(), std::strerror(errno));
        if (listener->socket >= 0) {
            close(listener->socket);
        }
        unlink(listener->path.c_str());
        return nullptr;
    }
    listener->thread = std::thread(serve, listener.get());
    return listener;
}

void stopListener(std::unique_ptr<Listener> listener) {
    char wake = 1;
    while (::write(listener->wake[1], &wake, 1) < 0 && errno == EINTR) {
    }
    listener->thread.join();
    listener->deliveries.finish();
    close(listener->socket);
    close(listener->wake[0]);
    close(listener->wake[1]);
}

void removeOurFolder() {
    Publication& p = publication();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.listener) {
        unlink(p.listener->path.c_str());
    }
    rmdir(p.folder.c_str());
}

int connectTo(const std::string& path) {
    sockaddr_un address;
    if (!fillAddress(path, &address)) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !sameUser(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Ids of the other processes that publish windows in the folder.
std::vector<DWORD> publishingProcesses(const std::string& folder) {
    std::vector<DWORD> result;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return result;
    }
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        unsigned long id = std::strtoul(entry->d_name, &end, 10);
        if (entry->d_name[0] >= '0' && entry->d_name[0] <= '9' && std::strcmp(end, ".sock") == 0 &&
            id != 0 && id <= UINT32_MAX && id != GetCurrentProcessId()) {
            result.push_back(static_cast<DWORD>(id));
        }
    }
    closedir(dir);
    return result;
}

}  // namespace

namespace win32 {

std::shared_ptr<CopiedData> copyData(ULONG_PTR id, const void* data, DWORD size) {
    auto copy = std::make_shared<CopiedData>();
    copy->bytes.resize(size);
    if (data != nullptr && size > 0) {
        std::memcpy(copy->bytes.data(), data, size);
    }
    copy->header.dwData = id;
    copy->header.cbData = size;
    copy->header.lpData = size > 0 ? copy->bytes.data() : nullptr;
    return copy;
}

void publishMessageOnlyWindows() {
    Publication& p = publication();
    std::unique_ptr<Listener> ended;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        const std::string& folder = folderLocked();
        if (folder.empty()) {
            return;
        }
        const bool wanted = messageOnlyWindowCount() > 0;
        if (wanted && !p.listener) {
            p.listener = startListener(folder);
        } else if (!wanted && p.listener) {
            // A new listener may bind the path at once; this one is joined outside the lock,
            // since it may be handing a message to a thread that waits for the lock.
            unlink(p.listener->path.c_str());
            ended = std::move(p.listener);
        }
    }
    if (ended) {
        stopListener(std::move(ended));
    }
}

HWND findRemoteMessageOnlyWindow(HWND after, LPCWSTR className, LPCWSTR windowName) {
    const std::string where = folder();
    if (where.empty() ||
        (className != nullptr && reinterpret_cast<uintptr_t>(className) < 0x10000)) {
        return nullptr;  // class atoms are this process's own
    }
    uint64_t best = 0;
    for (DWORD process : publishingProcesses(where)) {
        int fd = connectTo(socketPath(where, process));
        if (fd < 0) {
            continue;
        }
        Channel channel(fd, -1, kPeerMs);
        uint64_t found = 0;
        if (channel.write(kFindRequest) &&
            channel.write(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(after))) &&
            writeName(channel, className) && writeName(channel, windowName) &&
            channel.read(found) && found != 0 &&
            processOfHandle(reinterpret_cast<HWND>(static_cast<uintptr_t>(found))) == process &&
            (best == 0 || found < best)) {
            best = found;
        }
        close(fd);
    }
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(best));
}

bool sendRemoteCopyData(HWND window, WPARAM wParam, const COPYDATASTRUCT& data, UINT timeoutMs,
                        LRESULT* result) {
    const std::string where = folder();
    int fd = where.empty() ? -1 : connectTo(socketPath(where, processOfHandle(window)));
    if (fd < 0) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    Channel channel(fd, -1,
                    timeoutMs >= static_cast<UINT>(INT_MAX) ? -1 : static_cast<int>(timeoutMs));
    uint32_t delivered = 0;
    int64_t answer = 0;
    bool done = channel.write(kSendRequest) &&
                channel.write(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(window))) &&
                channel.write(static_cast<uint64_t>(wParam)) &&
                channel.write(static_cast<uint64_t>(data.dwData)) && channel.write(data.cbData) &&
                (data.cbData == 0 || channel.write(data.lpData, data.cbData)) &&
                channel.read(delivered) && channel.read(answer);
    close(fd);
    if (!done || delivered == 0) {
        SetLastError(channel.timedOut() ? ERROR_TIMEOUT : ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    if (result != nullptr) {
        *result = static_cast<LRESULT>(answer);
    }
    return true;
}

}  // namespace win32

namespace win32test {

std::string shareMessageOnlyWindows() {
    Publication& p = publication();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (p.folderIsOurs) {
        return p.folder;
    }
    char pattern[] = "/tmp/pelorin-windows-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return "";
    }
    p.folder = pattern;
    p.folderKnown = true;
    p.folderIsOurs = true;
    setenv("WIN32_STANDIN_WINDOWS", pattern, 1);
    std::atexit(removeOurFolder);
    return p.folder;
}

}  // namespace win32test
