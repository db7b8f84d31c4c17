// Mutexes: CreateMutexW, ReleaseMutex and the waits on them, recursive for the owning thread and
// abandoned when their owner ends without releasing them, as on Windows.
//
// A named mutex is shared by every process whose named objects live in the same folder
// (named_objects.h); without one, the name is known to this process alone. In the folder, one file
// per name holds a robust, process-shared pthread mutex; the kernel marks it abandoned when its
// owner dies, a thread or a whole process. Each process that has the name open holds a read lock on
// the file's first byte, so the first one to open it (it alone gets a write lock) makes the mutex
// afresh: a file left by processes that all ended holds no state that matters.

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "named_objects.h"
#include "win32_handles.h"
#include "win32_test_controls.h"
#include "win32_text.h"
#include "win_base.h"

namespace {

constexpr uint32_t kMagic = 0x4D555458;  // "MUTX": the mutex in the file is made
constexpr size_t kFileSize = 4096;

// The mutex and who owns it: the owner's kernel thread id (0: nobody), read by any thread, and
// how often it waited, touched by the owner alone. A release by another thread is refused
// without unlocking, which the robust mutex would refuse too, but only after a sanitizer saw an
// unlock of a mutex that thread does not hold.
struct MutexState {
    pthread_mutex_t mutex;
    std::atomic<uint32_t> magic;
    std::atomic<pid_t> owner;
    uint32_t depth;
};
static_assert(sizeof(MutexState) <= kFileSize, "the mutex fits its file");
static_assert(std::atomic<pid_t>::is_always_lock_free, "processes share the owner field");

std::atomic<size_t> waitingThreads{0};

bool initialise(MutexState* state, bool shared) {
    state->owner.store(0);
    state->depth = 0;
    pthread_mutexattr_t attributes;
    if (pthread_mutexattr_init(&attributes) != 0) {
        return false;
    }
    bool made = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE) == 0 &&
                pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST) == 0 &&
                pthread_mutexattr_setpshared(
                    &attributes, shared ? PTHREAD_PROCESS_SHARED : PTHREAD_PROCESS_PRIVATE) == 0 &&
                pthread_mutex_init(&state->mutex, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
    return made;
}

// What a mutex still owned by a thread of this process keeps when its last handle closes: a
// thread's robust list runs through the mutex, so its memory must stay until the process ends.
struct KeptMutexes {
    std::mutex lock;
    std::vector<void*> memory;
    std::vector<int> files;
};

KeptMutexes& kept() {
    static KeptMutexes* instance = new KeptMutexes;  // outlives every thread and static
    return *instance;
}

// pthread_mutex_clocklock until the steady `deadline`: a step of the wall clock neither
// lengthens nor shortens the wait. The thread sanitizer does not follow that call, so it is told
// of it as of a timed lock.
int lockBefore(pthread_mutex_t* mutex, std::chrono::steady_clock::time_point deadline) {
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    const timespec limit{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    static_assert(std::chrono::steady_clock::is_steady, "the steady clock is CLOCK_MONOTONIC");
#if defined(__SANITIZE_THREAD__)
    __tsan_mutex_pre_lock(mutex, __tsan_mutex_try_lock);
#endif
    const int result = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &limit);
#if defined(__SANITIZE_THREAD__)
    const bool taken = result == 0 || result == EOWNERDEAD;
    __tsan_mutex_post_lock(mutex,
                           __tsan_mutex_try_lock | (taken ? 0 : __tsan_mutex_try_lock_failed), 0);
#endif
    return result;
}

class MutexObject;

// The names this process has open, each with one object.
struct NameTable {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<MutexObject>> objects;
};

NameTable& names() {
    static NameTable* instance = new NameTable;  // outlives every thread and static
    return *instance;
}

class MutexObject : public win32::KernelObject {
public:
    // A mutex of this process alone (unnamed, or named without a shared folder).
    static std::shared_ptr<MutexObject> makePrivate(const std::string& key) {
        auto state = std::make_unique<MutexState>();
        if (!initialise(state.get(), false)) {
            return nullptr;
        }
        auto object = std::shared_ptr<MutexObject>(new MutexObject(key));
        object->state_ = state.release();
        return object;
    }
    // The mutex of the file `key` in the shared folder; `existed` tells whether another process
    // had it open. Null with the last error set when the folder or the file cannot be used.
    static std::shared_ptr<MutexObject> openShared(const std::string& key,
                                                   const std::string& folder, bool* existed);

    ~MutexObject() override {
        if (!key_.empty()) {
            NameTable& table = names();
            std::lock_guard<std::mutex> lock(table.lock);
            auto it = table.objects.find(key_);
            if (it != table.objects.end() && it->second.expired()) {
                table.objects.erase(it);  // not one made for the name since
            }
        }
        if (ownedHere_.load()) {
            std::lock_guard<std::mutex> lock(kept().lock);
            kept().memory.push_back(state_);
            if (file_ >= 0) {
                kept().files.push_back(file_);
            }
            return;
        }
        if (file_ >= 0) {
            // Never pthread_mutex_destroy: other processes may still use it.
            munmap(state_, kFileSize);
            close(file_);  // drops the read lock
        } else if (state_ != nullptr) {
            pthread_mutex_destroy(&state_->mutex);
            delete state_;
        }
    }

    bool waitable() const override { return true; }
    const std::string& key() const { return key_; }

    DWORD wait(std::optional<std::chrono::steady_clock::time_point> deadline) override {
        int result;
        if (!deadline) {
            ++waitingThreads;
            result = pthread_mutex_lock(&state_->mutex);
            --waitingThreads;
        } else if ((result = pthread_mutex_trylock(&state_->mutex)) != EBUSY ||
                   *deadline <= std::chrono::steady_clock::now()) {
            // Taken at once, or only a test of the state. Trying first also finds an owner that
            // died before the wait, which the thread sanitizer follows only through a try or a
            // plain lock.
        } else {
            ++waitingThreads;
            result = lockBefore(&state_->mutex, *deadline);
            --waitingThreads;
        }
        switch (result) {
            case 0:
                owned();
                return WAIT_OBJECT_0;
            case EOWNERDEAD:
                pthread_mutex_consistent(&state_->mutex);
                state_->owner.store(0);  // the dead owner's
                owned();
                return WAIT_ABANDONED;
            case EBUSY:
            case ETIMEDOUT:
                return WAIT_TIMEOUT;
            case EAGAIN:
                SetLastError(ERROR_TOO_MANY_POSTS);  // the owner's recursion limit
                return WAIT_FAILED;
            default:
                SetLastError(ERROR_INVALID_HANDLE);
                return WAIT_FAILED;
        }
    }

    // False when the calling thread does not own the mutex.
    bool release() {
        if (state_->owner.load() != gettid()) {
            return false;
        }
        if (--state_->depth == 0) {
            state_->owner.store(0);
            ownedHere_.store(false);
        }
        pthread_mutex_unlock(&state_->mutex);
        return true;
    }

private:
    static std::shared_ptr<MutexObject> openFileIn(int folder, const std::string& key,
                                                   bool* existed);

    void owned() {
        if (state_->owner.load() == gettid()) {
            ++state_->depth;
        } else {
            state_->owner.store(gettid());
            state_->depth = 1;
            ownedHere_.store(true);
        }
    }

    explicit MutexObject(std::string key) : key_(std::move(key)) {}

    std::string key_;
    MutexState* state_ = nullptr;
    int file_ = -1;
    // Whether a thread of this process owns the mutex. One whose owner died owns it anew, so
    // what the dead owner held is no longer counted.
    std::atomic<bool> ownedHere_{false};
};

bool lockFirstByte(int file, short type, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    while (fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return true;
}

std::shared_ptr<MutexObject> MutexObject::openShared(const std::string& key,
                                                     const std::string& folderPath, bool* existed) {
    const int folder = win32::openNamedObjectsFolder(folderPath);
    if (folder < 0) {
        return nullptr;
    }
    std::shared_ptr<MutexObject> object = openFileIn(folder, key, existed);
    close(folder);
    return object;
}

std::shared_ptr<MutexObject> MutexObject::openFileIn(int folder, const std::string& key,
                                                     bool* existed) {
    // A file whose first opener died before it had made the mutex is made again by the next
    // first opener; a few tries cover a process that dies while others open the name.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int file = win32::openNamedObjectFile(folder, key);
        if (file < 0) {
            return nullptr;
        }
        const bool first = lockFirstByte(file, F_WRLCK, false);
        if (!first && !lockFirstByte(file, F_RDLCK, true)) {
            SetLastError(win32::namedObjectError(errno));
            close(file);
            return nullptr;
        }
        if (first && ftruncate(file, kFileSize) != 0) {
            SetLastError(win32::namedObjectError(errno));
            close(file);
            return nullptr;
        }
        struct stat status {};
        void* memory = MAP_FAILED;
        if (fstat(file, &status) == 0 && static_cast<size_t>(status.st_size) >= kFileSize) {
            memory = mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        }
        if (memory == MAP_FAILED) {
            const int error = errno;
            close(file);
            if (first) {
                SetLastError(win32::namedObjectError(error));
                return nullptr;
            }
            continue;
        }
        auto* state = static_cast<MutexState*>(memory);
        if (first) {
            state->magic.store(0);
            if (!initialise(state, true)) {
                munmap(memory, kFileSize);
                close(file);
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            state->magic.store(kMagic);
            lockFirstByte(file, F_RDLCK, false);  // a downgrade: never refused
        } else if (state->magic.load() != kMagic) {
            munmap(memory, kFileSize);
            close(file);
            continue;
        }
        auto object = std::shared_ptr<MutexObject>(new MutexObject(key));
        object->state_ = state;
        object->file_ = file;
        *existed = !first;
        return object;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

}  // namespace

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
    std::shared_ptr<MutexObject> object;
    bool existed = false;
    if (name == nullptr || *name == L'\0') {
        object = MutexObject::makePrivate("");
        if (!object) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
    } else {
        std::wstring wide(name);
        if (wide.size() > MAX_PATH) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        // The global namespace and the one session there is.
        std::string space = "l-";
        for (const wchar_t* prefix : {L"Global\\", L"Local\\"}) {
            const std::wstring p(prefix);
            if (wide.compare(0, p.size(), p) == 0) {
                space = p == L"Global\\" ? "g-" : "l-";
                wide.erase(0, p.size());
                break;
            }
        }
        if (wide.find(L'\\') != std::wstring::npos) {
            SetLastError(ERROR_PATH_NOT_FOUND);
            return nullptr;
        }
        const std::string key = "mutex-" + space + win32::namedObjectFileName(wide);
        NameTable& table = names();
        std::lock_guard<std::mutex> lock(table.lock);
        object = table.objects[key].lock();
        existed = object != nullptr;
        if (!object) {
            const std::string folder = win32::namedObjectsFolder();
            if (folder.empty()) {
                object = MutexObject::makePrivate(key);
                if (!object) {
                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                }
            } else {
                object = MutexObject::openShared(key, folder, &existed);
            }
            if (!object) {
                table.objects.erase(key);
                return nullptr;
            }
            table.objects[key] = object;
        }
    }
    if (initialOwner && !existed) {
        object->wait(std::nullopt);
    }
    HANDLE handle = win32::makeHandle(object);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE mutex) {
    auto object = win32::handleObjectAs<MutexObject>(mutex);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!object->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

namespace win32test {

size_t threadsWaitingForMutexes() {
    return waitingThreads.load();
}

}  // namespace win32test
