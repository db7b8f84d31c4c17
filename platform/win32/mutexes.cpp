// Mutexes: CreateMutexW, ReleaseMutex and the waits on them, recursive for the owning thread and
// abandoned when their owner ends without releasing them, as on Windows.
//
// A named mutex is shared by every process whose named objects live in the same folder:
// WIN32_STANDIN_OBJECTS when set, else the folder beside the camera-sim socket of
// PELORIN_CAMERA_SIM (the processes of one simulated machine), else none, and the name is known
// to this process alone. In the folder, one file per name holds a robust, process-shared pthread
// mutex; the kernel marks it abandoned when its owner dies, a thread or a whole process. Each
// process that has the name open holds a read lock on the file's first byte, so the first one to
// open it (it alone gets a write lock) makes the mutex afresh: a file left by processes that
// all ended holds no state that matters.

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pelorin_build_settings.h"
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
    // The mutex of a file in the shared folder; `existed` tells whether another process had it
    // open. Null with the last error set when the file cannot be used.
    static std::shared_ptr<MutexObject> openShared(const std::string& key, const std::string& path,
                                                   bool* existed);

    ~MutexObject() override {
        if (!key_.empty()) {
            NameTable& table = names();
            std::lock_guard<std::mutex> lock(table.lock);
            auto it = table.objects.find(key_);
            if (it != table.objects.end() && it->second.expired()) {
                table.objects.erase(it);  // not one made for the name since
            }
        }
        if (holds_.load() > 0) {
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
            // died before the wait, which the thread sanitizer's timed lock would not count as
            // taken.
        } else {
            // The lock's time limit is on the real-time clock; the deadline is steady.
            auto left = *deadline - std::chrono::steady_clock::now();
            auto end = std::chrono::system_clock::now() +
                       std::chrono::duration_cast<std::chrono::system_clock::duration>(left);
            auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch());
            timespec limit{static_cast<time_t>(ns.count() / 1000000000),
                           static_cast<long>(ns.count() % 1000000000)};
            ++waitingThreads;
            result = pthread_mutex_timedlock(&state_->mutex, &limit);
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
        }
        pthread_mutex_unlock(&state_->mutex);
        --holds_;
        return true;
    }

private:
    void owned() {
        if (state_->owner.load() == gettid()) {
            ++state_->depth;
        } else {
            state_->owner.store(gettid());
            state_->depth = 1;
        }
        ++holds_;
    }

    explicit MutexObject(std::string key) : key_(std::move(key)) {}

    std::string key_;
    MutexState* state_ = nullptr;
    int file_ = -1;
    // Successful waits not yet released by threads of this process.
    std::atomic<int> holds_{0};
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

DWORD errorOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOMEM:
        case EMFILE:
        case ENFILE:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_PATH_NOT_FOUND;
    }
}

std::shared_ptr<MutexObject> MutexObject::openShared(const std::string& key,
                                                     const std::string& path, bool* existed) {
    // A file whose first opener died before it had made the mutex is made again by the next
    // first opener; a few tries cover a process that dies while others open the name.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0) {
            SetLastError(errorOf(errno));
            return nullptr;
        }
        const bool first = lockFirstByte(file, F_WRLCK, false);
        if (!first && !lockFirstByte(file, F_RDLCK, true)) {
            SetLastError(errorOf(errno));
            close(file);
            return nullptr;
        }
        if (first && ftruncate(file, kFileSize) != 0) {
            SetLastError(errorOf(errno));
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
                SetLastError(errorOf(error));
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

struct Folder {
    std::mutex lock;
    std::string path;
    bool known = false;
    bool ours = false;
};

Folder& folderState() {
    static Folder* instance = new Folder;  // outlives every thread and static
    return *instance;
}

// The folder of names shared with other processes; empty when there is none.
std::string sharedFolder() {
    Folder& f = folderState();
    std::lock_guard<std::mutex> lock(f.lock);
    if (!f.known) {
        // Only the test build reads WIN32_STANDIN_OBJECTS: whoever sets an installed program's
        // environment must not part it from the other programs of its camera.
#if PELORIN_TEST_HOOKS
        const char* objects = std::getenv("WIN32_STANDIN_OBJECTS");
#else
        const char* objects = nullptr;
#endif
        const char* simulator = std::getenv("PELORIN_CAMERA_SIM");
        if (objects != nullptr && *objects != '\0') {
            f.path = objects;
        } else if (simulator != nullptr && *simulator != '\0') {
            f.path = std::string(simulator) + ".objects";
        }
        f.known = true;
    }
    return f.path;
}

void removeOurFolder() {
    Folder& f = folderState();
    std::lock_guard<std::mutex> lock(f.lock);
    std::error_code ignored;
    std::filesystem::remove_all(f.path, ignored);
}

// A name as a file name: letters, digits, '-' and '_' as they are, every other byte as %XX;
// a long one keeps its start and a hash of the whole.
std::string fileNameOf(const std::string& name) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    if (out.size() > 200) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : name) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, 180) + tail;
    }
    return out;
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
        const std::string key = "mutex-" + space + fileNameOf(win32::toUtf8(wide));
        NameTable& table = names();
        std::lock_guard<std::mutex> lock(table.lock);
        object = table.objects[key].lock();
        existed = object != nullptr;
        if (!object) {
            const std::string folder = sharedFolder();
            if (folder.empty()) {
                object = MutexObject::makePrivate(key);
                if (!object) {
                    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                }
            } else if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
                SetLastError(errorOf(errno));
            } else {
                object = MutexObject::openShared(key, folder + "/" + key, &existed);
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

std::string shareNamedObjects() {
    Folder& f = folderState();
    std::lock_guard<std::mutex> lock(f.lock);
    if (f.ours) {
        return f.path;
    }
    char pattern[] = "/tmp/pelorin-objects-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return "";
    }
    f.path = pattern;
    f.known = true;
    f.ours = true;
#if PELORIN_TEST_HOOKS
    setenv("WIN32_STANDIN_OBJECTS", pattern, 1);  // for the child processes of the test
#endif
    std::atexit(removeOurFolder);
    return f.path;
}

}  // namespace win32test
