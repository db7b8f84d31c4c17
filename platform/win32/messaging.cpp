// Window classes, windows, per-thread message queues, sent and posted messages.
//
// One lock guards every class, window and queue. A message sent to a window of another thread
// waits in that thread's queue until the thread calls PeekMessageW, GetMessageW or SendMessageW;
// the sender meanwhile handles messages sent to its own windows, as on Windows.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "messaging_internal.h"
#include "pelorin_build_settings.h"
#include "win32_device_test_controls.h"
#include "win_base.h"
#include "win_user.h"

namespace {

// Declared ahead because a sent message points back at the queue of the thread that waits for it.
struct ThreadQueue;

// One cross-thread send, shared by the sender and the target queue; finish writes result and done
// under the registry lock, and the sender reads them under the same lock.
struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    // Holds whatever lParam points into, such as a WM_COPYDATA copy, for as long as the target
    // queue or the sender still references the message.
    std::shared_ptr<void> payload;
    std::shared_ptr<ThreadQueue> sender;  // null: nobody waits
    LRESULT result = 0;
    bool done = false;
};

// Created lazily per thread by myQueueLocked; changed is notified when something is posted or sent
// to it, or when a message this thread sent has been answered.
struct ThreadQueue {
    DWORD thread = 0;
    bool alive = true;
    std::condition_variable changed;
    // Kept in arrival order; peekLocked takes the first entry that passes the filter.
    std::deque<MSG> posted;
    // Messages from other threads to this thread's windows, handled front to back by deliverSent.
    std::deque<std::shared_ptr<SentMessage>> sent;
};

struct WindowClass {
    std::wstring name;
    WNDPROC proc;
    HINSTANCE instance;
    ATOM atom;
    // Count of live windows of this class; UnregisterClassW refuses while it is above zero.
    int windows = 0;
};

// The queue is the creating thread's: only that thread may destroy the window, and cross-thread
// sends to it run on that thread.
struct Window {
    HWND handle;
    std::wstring className;
    std::wstring title;
    WNDPROC proc;
    std::shared_ptr<ThreadQueue> queue;
    bool topLevel;
    bool messageOnly;
    HWND parent;  // null for top-level and message-only windows
    LONG_PTR userData = 0;
};

struct Registry {
    std::mutex mutex;
    std::map<uintptr_t, Window> windows;  // by handle value: creation order
    std::vector<WindowClass> classes;
    // Weak, so the registry never keeps a queue alive; the entry is erased when the thread ends.
    std::map<DWORD, std::weak_ptr<ThreadQueue>> queues;  // by thread
    // Low part of each handle; it grows by 4 per window, so every new handle sorts after all
    // earlier ones.
    uintptr_t nextWindow = 0x10010;
    // Each entry makes exactly one later creation of that class fail, then is removed.
    std::vector<std::pair<std::wstring, DWORD>> failingCreations;  // class, error (tests)
    int messageOnlyWindows = 0;
    // Atoms are handed out in increasing order and never reused, even after a class is
    // unregistered.
    ATOM nextAtom = 0xC000;
};

// Built once on first call and never deleted, so QueueHolder destructors running at thread exit
// can still take the lock.
Registry& registry() {
    static Registry* r = new Registry();  // outlives every thread and static
    return *r;
}

void endThread(const std::shared_ptr<ThreadQueue>& queue);
bool endThreadLocked(const std::shared_ptr<ThreadQueue>& queue);

// Its destructor runs at thread exit: it forgets the thread's windows and answers what was still
// sent to them, with test hooks around the clean-up.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) {
            win32::messagingHook(win32test::MessagingPoint::threadCleanUpBegins);
            endThread(queue);
            win32::messagingHook(win32test::MessagingPoint::threadCleanUpEnds);
        }
    }
};
// Empty until the thread first touches messaging, so threads that never do have nothing to clean
// up.
thread_local QueueHolder threadQueue;

// Caller holds the registry lock.
std::shared_ptr<ThreadQueue> myQueueLocked() {
    // Registering the new queue in queues is what lets PostThreadMessageW reach this thread; a
    // stale entry for a reused thread id is overwritten.
    if (!threadQueue.queue) {
        threadQueue.queue = std::make_shared<ThreadQueue>();
        threadQueue.queue->thread = GetCurrentThreadId();
        registry().queues[threadQueue.queue->thread] = threadQueue.queue;
    }
    return threadQueue.queue;
}

// The pointer refers into the map and stays valid only until that window is erased, so use it only
// while holding the lock.
Window* findLocked(HWND window) {
    auto it = registry().windows.find(reinterpret_cast<uintptr_t>(window));
    return it == registry().windows.end() ? nullptr : &it->second;
}

// Folds through towlower, so the result follows the current C locale.
wchar_t fold(wchar_t c) {
    return static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
}

// Compares case-insensitively; strings of different length never match, and two empty strings do.
bool sameText(const std::wstring& a, const std::wstring& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](wchar_t x, wchar_t y) { return fold(x) == fold(y); });
}

// A null instance means the executable's module, so registering with null and looking up with
// GetModuleHandleW(nullptr) find the same class.
HINSTANCE moduleOf(HINSTANCE instance) {
    return instance ? instance : static_cast<HINSTANCE>(GetModuleHandleW(nullptr));
}

// A pointer value below 0x10000 is read as an integer atom, not as a string.
bool isAtom(LPCWSTR name) {
    return reinterpret_cast<uintptr_t>(name) < 0x10000;
}

WindowClass* findClassLocked(LPCWSTR name, HINSTANCE instance) {
    for (auto& c : registry().classes) {
        bool match = isAtom(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))
                                  : sameText(c.name, name);
        // The first class matching both the name (or atom) and the module wins; a class of the
        // same name under another module never matches.
        if (match && c.instance == moduleOf(instance)) {
            return &c;
        }
    }
    return nullptr;
}

// Windows keep the class name, not its atom, so an atom is first turned into its class name; an
// atom of no registered class matches nothing.
bool sameClass(const Window& w, LPCWSTR name) {
    if (!isAtom(name)) {
        return sameText(w.className, name);
    }
    for (const auto& c : registry().classes) {
        if (c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name))) {
            return sameText(c.name, w.className);
        }
    }
    return false;
}

// The first window after `after` in handle order among the top-level ones (parent null), the
// message-only ones (HWND_MESSAGE) or the children of `parent`, whose class and name match
// (null matches any). The caller holds the lock.
HWND findAfterLocked(HWND parent, HWND after, LPCWSTR className, LPCWSTR windowName) {
    auto& windows = registry().windows;
    // upper_bound starts strictly after `after`; a null `after` starts at the first window, so
    // passing the last result resumes the search.
    for (auto it = windows.upper_bound(reinterpret_cast<uintptr_t>(after)); it != windows.end();
         ++it) {
        const Window& w = it->second;
        // HWND_MESSAGE selects only message-only windows, null selects top-level windows that are
        // not message-only, any other value selects that window's direct children.
        bool placed = parent == HWND_MESSAGE ? w.messageOnly
                      : parent == nullptr    ? w.topLevel && !w.messageOnly
                                             : w.parent == parent;
        if (placed && (!className || sameClass(w, className)) &&
            (!windowName || sameText(w.title, windowName))) {
            return w.handle;
        }
    }
    return nullptr;
}

// The caller holds the lock; a message whose sender gave up, or that nobody waits for, is marked
// done without waking anyone.
void finish(const std::shared_ptr<SentMessage>& m, LRESULT result) {
    m->result = result;
    m->done = true;
    if (m->sender) {
        m->sender->changed.notify_all();
    }
}

// Removes the window and answers what still waits for it; the caller holds the lock.
void forgetWindowLocked(HWND handle) {
    Window* w = findLocked(handle);
    if (!w) {
        return;
    }
    // Copied before the erase, since w dangles once the map entry is gone.
    auto queue = w->queue;
    registry().messageOnlyWindows -= w->messageOnly ? 1 : 0;
    for (auto& c : registry().classes) {
        if (sameText(c.name, w->className)) {
            --c.windows;
        }
    }
    registry().windows.erase(reinterpret_cast<uintptr_t>(handle));
    // Senders still waiting for this window get 0 and stop waiting.
    for (auto it = queue->sent.begin(); it != queue->sent.end();) {
        if ((*it)->window == handle) {
            finish(*it, 0);
            it = queue->sent.erase(it);
        } else {
            ++it;
        }
    }
    // Posted messages for the window are dropped, so they are never dispatched to a handle that no
    // longer exists.
    queue->posted.erase(std::remove_if(queue->posted.begin(), queue->posted.end(),
                                       [&](const MSG& m) { return m.hwnd == handle; }),
                        queue->posted.end());
}

// Only the end of a thread that had message-only windows changes what other processes see. The
// listener for them joins its ended workers, which own no windows: their ends must never be the
// one that stops the listener, which would wait for the listener while it waits for them.
void endThread(const std::shared_ptr<ThreadQueue>& queue) {
    // endThreadLocked takes and drops the lock itself, so publishing runs without the messaging
    // lock, as publishMessageOnlyWindows requires.
    if (endThreadLocked(queue)) {
        win32::publishMessageOnlyWindows();
    }
}

// True when message-only windows went with the thread.
bool endThreadLocked(const std::shared_ptr<ThreadQueue>& queue) {
    // Takes the lock itself despite its name.
    std::lock_guard<std::mutex> lock(registry().mutex);
    bool hadMessageOnly = false;
    queue->alive = false;
    // From here on PostThreadMessageW to this thread fails.
    registry().queues.erase(queue->thread);
    // Handles are gathered first because forgetWindowLocked erases from the map being walked.
    std::vector<HWND> owned;
    for (auto& w : registry().windows) {
        if (w.second.queue == queue) {
            owned.push_back(w.second.handle);
            hadMessageOnly = hadMessageOnly || w.second.messageOnly;
        }
    }
    for (HWND h : owned) {
        forgetWindowLocked(h);
    }
    // Anything still sent to this thread is answered with 0 so no sender blocks on a thread that
    // has ended.
    for (auto& m : queue->sent) {
        finish(m, 0);
    }
    queue->sent.clear();
    return hadMessageOnly;
}

// The procedure is copied under the lock and called without it, so it can call back into
// messaging; the mutex is not recursive. An unknown window yields 0.
LRESULT callProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        Window* w = findLocked(window);
        if (w) {
            proc = w->proc;
        }
    }
    return proc ? proc(window, message, wParam, lParam) : 0;
}

// Handles every message other threads sent to this thread's windows; lock held on entry and exit.
void deliverSent(std::unique_lock<std::mutex>& lock, const std::shared_ptr<ThreadQueue>& queue) {
    // The message is popped before the lock drops, so nothing else takes it; sends that arrive
    // while a procedure runs are handled by the same loop.
    while (!queue->sent.empty()) {
        auto m = queue->sent.front();
        queue->sent.pop_front();
        lock.unlock();
        LRESULT result = callProc(m->window, m->message, m->wParam, m->lParam);
        lock.lock();
        finish(m, result);
    }
}

bool matches(const MSG& m, HWND window, UINT low, UINT high) {
    // A filter of -1 admits only thread messages (null hwnd), null admits every message, any other
    // handle only its own.
    if (window == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1))) {
        if (m.hwnd != nullptr) {
            return false;
        }
    } else if (window != nullptr && m.hwnd != window) {
        return false;
    }
    // Both bounds 0 admit every message; otherwise the range is inclusive, so low 5 and high 3
    // admit none.
    return (low == 0 && high == 0) || (m.message >= low && m.message <= high);
}

bool peekLocked(std::unique_lock<std::mutex>& lock, LPMSG message, HWND window, UINT low, UINT high,
                bool remove) {
    auto queue = myQueueLocked();
    // Sent messages are always handled before posted ones are looked at, even when nothing posted
    // matches.
    deliverSent(lock, queue);
    for (auto it = queue->posted.begin(); it != queue->posted.end(); ++it) {
        if (matches(*it, window, low, high)) {
            *message = *it;
            // Without removal the message stays in place and the next peek returns it again.
            if (remove) {
                queue->posted.erase(it);
            }
            return true;
        }
    }
    return false;
}

// The caller holds the lock; the notify wakes a GetMessageW blocked on this queue. Posting itself
// never fails.
bool post(const std::shared_ptr<ThreadQueue>& queue, HWND window, UINT message, WPARAM wParam,
          LPARAM lParam) {
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = GetTickCount();
    queue->posted.push_back(m);
    queue->changed.notify_all();
    return true;
}

}  // namespace

namespace win32 {

bool sendMessageKeeping(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        std::shared_ptr<void> payload, UINT timeoutMs, LRESULT* result) {
    std::unique_lock<std::mutex> lock(registry().mutex);
    Window* w = findLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto me = myQueueLocked();
    // A send to one of the caller's own windows calls the procedure directly, without queueing.
    if (w->queue == me) {
        lock.unlock();
        LRESULT r = callProc(window, message, wParam, lParam);
        if (result) {
            *result = r;
        }
        return true;
    }
    auto m = std::make_shared<SentMessage>();
    m->window = window;
    m->message = message;
    m->wParam = wParam;
    m->lParam = lParam;
    m->payload = std::move(payload);
    m->sender = me;
    // The target thread sees the message at its next PeekMessageW, GetMessageW or SendMessageW, or
    // when its GetMessageW wakes from the notify.
    w->queue->sent.push_back(m);
    w->queue->changed.notify_all();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m->done) {
        // Handling sends to this thread while waiting keeps two threads that send to each other
        // from blocking forever.
        deliverSent(lock, me);
        if (m->done) {
            break;
        }
        // INFINITE waits with no deadline; the deadline computed above is then never used.
        if (timeoutMs == INFINITE) {
            me->changed.wait(lock);
        } else if (me->changed.wait_until(lock, deadline) == std::cv_status::timeout && !m->done) {
            m->sender = nullptr;  // the window handles it later, with the payload still alive
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
    }
    // On success the result is always the target procedure's return value; a window destroyed
    // meanwhile answers 0.
    if (result) {
        *result = m->result;
    }
    return true;
}

// Only this process's message-only windows; FindWindowExW adds other processes' ones.
HWND findMessageOnlyWindow(HWND after, LPCWSTR className, LPCWSTR windowName) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return findAfterLocked(HWND_MESSAGE, after, className, windowName);
}

bool isMessageOnlyWindow(HWND window) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    Window* w = findLocked(window);
    return w && w->messageOnly;
}

int messageOnlyWindowCount() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return registry().messageOnlyWindows;
}

namespace {
// Separate from the registry lock: the hook is copied under this mutex and run after it is
// released, so a hook may replace the hook or call into messaging.
std::mutex hookMutex;
std::shared_ptr<const std::function<void(win32test::MessagingPoint)>> hook;
}  // namespace

void messagingHook(win32test::MessagingPoint point) {
#if PELORIN_TEST_HOOKS
    // With test hooks compiled in, the shared copy keeps the function alive even if
    // setMessagingHook replaces it while it runs.
    std::shared_ptr<const std::function<void(win32test::MessagingPoint)>> current;
    {
        std::lock_guard<std::mutex> lock(hookMutex);
        current = hook;
    }
    if (current) {
        (*current)(point);
    }
#else
    (void)point;
#endif
}

std::vector<HWND> topLevelWindows() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    std::vector<HWND> result;
    // Walking the map by handle value gives creation order.
    for (auto& w : registry().windows) {
        if (w.second.topLevel && !w.second.messageOnly) {
            result.push_back(w.second.handle);
        }
    }
    return result;
}

}  // namespace win32

// Only string class names are accepted; a duplicate name within the same module, differing only in
// case, is refused.
ATOM RegisterClassExW(const WNDCLASSEXW* c) {
    if (!c || c->cbSize != sizeof(WNDCLASSEXW) || !c->lpfnWndProc || !c->lpszClassName ||
        isAtom(c->lpszClassName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (findClassLocked(c->lpszClassName, c->hInstance)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    ATOM atom = registry().nextAtom++;
    registry().classes.push_back(
        {c->lpszClassName, c->lpfnWndProc, moduleOf(c->hInstance), atom, 0});
    return atom;
}

// Fields WNDCLASSW lacks, such as the small icon, stay zero.
ATOM RegisterClassW(const WNDCLASSW* c) {
    if (!c) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof ex;
    ex.style = c->style;
    ex.lpfnWndProc = c->lpfnWndProc;
    ex.hInstance = c->hInstance;
    ex.hIcon = c->hIcon;
    ex.hCursor = c->hCursor;
    ex.hbrBackground = c->hbrBackground;
    ex.lpszMenuName = c->lpszMenuName;
    ex.lpszClassName = c->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    // The class is found by name or atom within the module; a null name never matches.
    WindowClass* c = className ? findClassLocked(className, instance) : nullptr;
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (c->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    auto& all = registry().classes;
    // Erased by index derived from the pointer; c is invalid after this line.
    all.erase(all.begin() + (c - all.data()));
    return TRUE;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    // Registration happens under the lock; publishing and the creation messages come after it is
    // released, since procedures may call back into messaging.
    HWND handle;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        WindowClass* c = className ? findClassLocked(className, instance) : nullptr;
        if (!c) {
            SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
            return nullptr;
        }
        // Failure injection: two entries for the same class make its next two creations fail with
        // their errors, in the order they were added.
        auto& failing = registry().failingCreations;
        auto failure = std::find_if(failing.begin(), failing.end(),
                                    [&](const auto& f) { return sameText(f.first, c->name); });
        if (failure != failing.end()) {
            const DWORD error = failure->second;
            failing.erase(failure);
            SetLastError(error);
            return nullptr;
        }
        bool messageOnly = parent == HWND_MESSAGE;
        // A real parent must be a live window of this process; HWND_MESSAGE and null need no
        // check.
        if (parent && !messageOnly && !findLocked(parent)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // The process's id in the upper half makes a handle unique among processes.
        handle = reinterpret_cast<HWND>(win32::processHandleBits(GetCurrentProcessId()) |
                                        registry().nextWindow);
        // From the first value, handles grow 0x10010, 0x10014, 0x10018 under the process bits.
        registry().nextWindow += 4;
        Window w{handle,
                 c->name,
                 windowName ? windowName : L"",
                 c->proc,
                 myQueueLocked(),
                 parent == nullptr,
                 messageOnly,
                 messageOnly ? nullptr : parent};
        registry().windows.emplace(reinterpret_cast<uintptr_t>(handle), w);
        ++c->windows;
        registry().messageOnlyWindows += messageOnly ? 1 : 0;
    }
    if (parent == HWND_MESSAGE) {
        win32::publishMessageOnlyWindows();
    }
    // Lives on this stack frame, so lParam of WM_NCCREATE and WM_CREATE is valid only during those
    // two calls.
    CREATESTRUCTW create{};
    create.lpCreateParams = param;
    create.hInstance = instance;
    create.hMenu = menu;
    create.hwndParent = parent;
    create.cx = width;
    create.cy = height;
    create.x = x;
    create.y = y;
    create.style = static_cast<LONG>(style);
    create.lpszName = windowName;
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    LPARAM cs = reinterpret_cast<LPARAM>(&create);
    // WM_NCCREATE returning 0 or WM_CREATE returning -1 destroys the window again, which sends
    // WM_DESTROY and WM_NCDESTROY, and returns null.
    if (!callProc(handle, WM_NCCREATE, 0, cs) || callProc(handle, WM_CREATE, 0, cs) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_SUCCESS);
        return nullptr;
    }
    return handle;
}

BOOL DestroyWindow(HWND window) {
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        Window* w = findLocked(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Only the creating thread may destroy a window; myQueueLocked may create a queue for the
        // caller just to compare.
        if (w->queue != myQueueLocked()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    // Both messages go out before the window is forgotten, so procedures can still query it while
    // handling them.
    callProc(window, WM_DESTROY, 0, 0);
    callProc(window, WM_NCDESTROY, 0, 0);
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        forgetWindowLocked(window);
    }
    win32::messagingHook(win32test::MessagingPoint::windowForgotten);
    // Published on every destroy, message-only or not, after all locks are dropped.
    win32::publishMessageOnlyWindows();
    return TRUE;
}

BOOL IsWindow(HWND window) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    return findLocked(window) != nullptr;
}

// Searches top-level windows from the first; a miss clears the last error rather than leaving an
// older one.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    HWND found = findAfterLocked(nullptr, nullptr, className, windowName);
    if (!found) {
        SetLastError(ERROR_SUCCESS);
    }
    return found;
}

HWND FindWindowExW(HWND parent, HWND childAfter, LPCWSTR className, LPCWSTR windowName) {
    HWND found;
    {
        std::lock_guard<std::mutex> lock(registry().mutex);
        found = findAfterLocked(parent, childAfter, className, windowName);
    }
    if (parent == HWND_MESSAGE) {
        HWND remote = win32::findRemoteMessageOnlyWindow(childAfter, className, windowName);
        // The smaller handle value wins, so the combined search keeps handle order across
        // processes; handles carry the process id in their upper bits.
        if (remote && (!found || remote < found)) {
            found = remote;
        }
    }
    if (!found) {
        SetLastError(ERROR_SUCCESS);
    }
    return found;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    Window* w = findLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId) {
        *processId = GetCurrentProcessId();
    }
    return w->queue->thread;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    Window* w = findLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old;
    // Only user data and the window procedure can be changed; a null procedure is refused.
    if (index == GWLP_USERDATA) {
        old = w->userData;
        w->userData = value;
    } else if (index == GWLP_WNDPROC && value) {
        old = reinterpret_cast<LONG_PTR>(w->proc);
        // The new procedure takes effect on the next callProc, including for messages already
        // queued.
        w->proc = reinterpret_cast<WNDPROC>(value);
    } else {
        SetLastError(1413);  // ERROR_INVALID_INDEX
        return 0;
    }
    return old;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    Window* w = findLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (index == GWLP_USERDATA) {
        return w->userData;
    }
    if (index == GWLP_WNDPROC) {
        return reinterpret_cast<LONG_PTR>(w->proc);
    }
    SetLastError(1413);
    return 0;
}

LONG SetWindowLongW(HWND window, int index, LONG value) {
    // The 32-bit forms support only user data; values come back truncated to LONG.
    if (index != GWL_USERDATA) {
        SetLastError(1413);
        return 0;
    }
    return static_cast<LONG>(SetWindowLongPtrW(window, index, value));
}

LONG GetWindowLongW(HWND window, int index) {
    if (index != GWL_USERDATA) {
        SetLastError(1413);
        return 0;
    }
    return static_cast<LONG>(GetWindowLongPtrW(window, index));
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT low, UINT high, UINT removeFlags) {
    // A null message fails without setting the last error; PM_REMOVE is the only flag honoured.
    if (!message) {
        return FALSE;
    }
    std::unique_lock<std::mutex> lock(registry().mutex);
    return peekLocked(lock, message, window, low, high, (removeFlags & PM_REMOVE) != 0) ? TRUE
                                                                                        : FALSE;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT low, UINT high) {
    if (!message) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    std::unique_lock<std::mutex> lock(registry().mutex);
    // The filter window must exist unless it is null or -1; an invalid one fails with -1.
    if (window && window != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)) &&
        !findLocked(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    auto queue = myQueueLocked();
    // Each wake re-peeks, so spurious wakes are harmless and sends arriving while blocked are
    // delivered inside the peek.
    while (!peekLocked(lock, message, window, low, high, true)) {
        queue->changed.wait(lock);
    }
    // WM_QUIT is removed from the queue and reported as 0; every other message as 1.
    return message->message == WM_QUIT ? 0 : 1;
}

// No translation happens, so WM_CHAR is never generated.
BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

LRESULT DispatchMessageW(const MSG* message) {
    // Thread messages, with a null hwnd, are not dispatched and yield 0.
    if (!message || !message->hwnd) {
        return 0;
    }
    return callProc(message->hwnd, message->message, message->wParam, message->lParam);
}

namespace {

// WM_COPYDATA reaches the window as a copy of the sender's data that stays valid while the
// window handles it, also when the sender has stopped waiting; windows of other processes are
// reached through their process.
bool sendCopying(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                 LRESULT* result) {
    if (message != WM_COPYDATA) {
        return win32::sendMessageKeeping(window, message, wParam, lParam, nullptr, timeoutMs,
                                         result);
    }
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // A zero-size block may have null data; a non-zero size with null data is refused.
    if (!data || (data->cbData > 0 && !data->lpData)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // A window handle of another process is reached through that process.
    if (win32::processOfHandle(window) != GetCurrentProcessId()) {
        return win32::sendRemoteCopyData(window, wParam, *data, timeoutMs, result);
    }
    // lParam points at the copy's own header, and the copy rides along as the payload, so it
    // outlives a sender that times out.
    auto copy = win32::copyData(data->dwData, data->lpData, data->cbData);
    return win32::sendMessageKeeping(window, WM_COPYDATA, wParam,
                                     reinterpret_cast<LPARAM>(&copy->header), copy, timeoutMs,
                                     result);
}

}  // namespace

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    // Failure leaves the result at 0.
    sendCopying(window, message, wParam, lParam, INFINITE, &result);
    return result;
}

// The flags argument is ignored; on failure it returns 0 with the last error set by the send.
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT,
                            UINT timeoutMs, PDWORD_PTR result) {
    LRESULT r = 0;
    if (!sendCopying(window, message, wParam, lParam, timeoutMs, &r)) {
        return 0;
    }
    if (result) {
        *result = static_cast<DWORD_PTR>(r);
    }
    return 1;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_COPYDATA carries a pointer that must stay valid while it is handled, so it can only be
    // sent.
    if (message == WM_COPYDATA) {
        SetLastError(ERROR_MESSAGE_SYNC_ONLY);
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(registry().mutex);
    if (!window) {
        // A null window posts a thread message to the caller's own queue.
        return post(myQueueLocked(), nullptr, message, wParam, lParam);
    }
    Window* w = findLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return post(w->queue, window, message, wParam, lParam);
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    auto me = myQueueLocked();
    // The caller's own thread is always reachable because myQueueLocked has just made sure its
    // queue exists.
    if (me->thread == threadId) {
        return post(me, nullptr, message, wParam, lParam);
    }
    auto it = registry().queues.find(threadId);
    if (it != registry().queues.end()) {
        // A thread that never touched messaging, or has ended, has no live queue and the post
        // fails.
        if (auto queue = it->second.lock()) {
            return post(queue, nullptr, message, wParam, lParam);
        }
    }
    SetLastError(1444);  // ERROR_INVALID_THREAD_ID
    return FALSE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    // The exit code travels in wParam; GetMessageW then returns 0.
    post(myQueueLocked(), nullptr, WM_QUIT, static_cast<WPARAM>(exitCode), 0);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
    switch (message) {
        case WM_NCCREATE:
            return TRUE;
        case WM_CLOSE:
            // WM_CLOSE destroys the window on the calling thread, which fails for a window of
            // another thread.
            DestroyWindow(window);
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_DEVICECHANGE:
            return TRUE;
        default:
            return 0;
    }
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
    // The address of this static is the handle; only the exact IDC_ARROW pointer is recognised.
    static int arrow;
    if (name == IDC_ARROW) {
        return &arrow;
    }
    SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
    return nullptr;
}

HICON LoadIconW(HINSTANCE, LPCWSTR name) {
    // Programs carry their icons as numbered resources; each number gets one handle.
    static std::mutex mutex;
    // Each unique_ptr gives its number a stable, distinct address, so repeated loads of one number
    // return the same handle.
    static std::map<uintptr_t, std::unique_ptr<int>> icons;
    // String resource names are refused; only numbered ones get handles.
    if (!isAtom(name)) {
        SetLastError(1814);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(mutex);
    auto& icon = icons[reinterpret_cast<uintptr_t>(name)];
    if (!icon) {
        icon = std::make_unique<int>(0);
    }
    return icon.get();
}

namespace win32test {

int liveWindows() {
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Counts every live window of this process, message-only and child windows included.
    return static_cast<int>(registry().windows.size());
}

void setMessagingHook(std::function<void(MessagingPoint)> next) {
    // With test hooks compiled out the stored hook is always null, so messagingHook never calls
    // anything.
    auto made = next && PELORIN_TEST_HOOKS
                    ? std::make_shared<const std::function<void(MessagingPoint)>>(std::move(next))
                    : nullptr;
    std::lock_guard<std::mutex> lock(win32::hookMutex);
    win32::hook = std::move(made);
}

void failNextWindowOfClass(const wchar_t* className, DWORD error) {
    std::lock_guard<std::mutex> lock(registry().mutex);
    // Consumed by the next CreateWindowExW of a class whose name matches case-insensitively.
    registry().failingCreations.push_back({className, error});
}

}  // namespace win32test
