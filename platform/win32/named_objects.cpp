// The folder of named objects shared between processes: WIN32_STANDIN_OBJECTS when set (the test
// build only), else the folder beside the camera-sim socket of PELORIN_CAMERA_SIM, so that the
// processes of one simulated machine share them.

#include "named_objects.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "pelorin_build_settings.h"
#include "win32_test_controls.h"
#include "win32_text.h"
#include "win_base.h"

namespace {

struct Folder {
    std::mutex lock;
    std::string path;
    bool known = false;
    std::string made;  // the temporary folder of shareNamedObjects, removed at exit
};

Folder& folderState() {
    static Folder* instance = new Folder;  // outlives every thread and static
    return *instance;
}

void removeOurFolder() {
    Folder& f = folderState();
    std::lock_guard<std::mutex> lock(f.lock);
    std::error_code ignored;
    std::filesystem::remove_all(f.made, ignored);
}

int failWith(DWORD error) {
    SetLastError(error);
    return -1;
}

void appendEscaped(std::string& out, unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_') {
        out += static_cast<char>(c);
    } else {
        out += '%';
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
}

}  // namespace

namespace win32 {

std::string namedObjectsFolder() {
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

int openNamedObjectsFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return failWith(namedObjectError(errno));
    }
    // O_NOFOLLOW: a link in place of the folder is refused, not followed.
    const int folder = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        const bool notAFolder = errno == ELOOP || errno == ENOTDIR;
        return failWith(notAFolder ? ERROR_ACCESS_DENIED : namedObjectError(errno));
    }
    struct stat status {};
    if (fstat(folder, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(folder);
        return failWith(ERROR_ACCESS_DENIED);
    }
    return folder;
}

int openNamedObjectFile(int folder, const std::string& name) {
    // O_NONBLOCK: a FIFO in place of the file must not hold the open up.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int file = openat(folder, name.c_str(), flags | O_CREAT | O_EXCL, 0600);
    const bool made = file >= 0;
    if (file < 0 && errno == EEXIST) {
        file = openat(folder, name.c_str(), flags);
    }
    if (file < 0) {
        return failWith(errno == ELOOP ? ERROR_ACCESS_DENIED : namedObjectError(errno));
    }
    if (made) {
        fchmod(file, 0600);  // whatever the umask took away
    }
    struct stat status {};
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
        (status.st_mode & 07777) != 0600) {
        close(file);
        return failWith(ERROR_ACCESS_DENIED);
    }
    return file;
}

std::string namedObjectFileName(const std::wstring& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // A unit that is no character alone may be the first half of a surrogate pair.
        std::optional<std::string> utf8 = toUtf8Exact(name.data() + i, 1);
        if (!utf8 && i + 1 < name.size() && (utf8 = toUtf8Exact(name.data() + i, 2))) {
            ++i;
        }
        if (utf8) {
            for (unsigned char c : *utf8) {
                appendEscaped(out, c);
            }
        } else {
            char unit[16];
            std::snprintf(unit, sizeof unit, "%%u%08X", static_cast<unsigned>(name[i]));
            out += unit;
        }
    }
    if (out.size() > 200) {
        uint64_t hash = 1469598103934665603ull;  // FNV-1a
        for (unsigned char c : out) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        char tail[24];
        std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
        out = out.substr(0, 180) + tail;
    }
    return out;
}

DWORD namedObjectError(int error) {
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

}  // namespace win32

namespace win32test {

std::string shareNamedObjects() {
    Folder& f = folderState();
    std::lock_guard<std::mutex> lock(f.lock);
    if (!f.made.empty()) {
        return f.made;
    }
    char pattern[] = "/tmp/pelorin-objects-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        return "";
    }
    f.path = f.made = pattern;
    f.known = true;
#if PELORIN_TEST_HOOKS
    setenv("WIN32_STANDIN_OBJECTS", pattern, 1);  // for the child processes of the test
#endif
    std::atexit(removeOurFolder);
    return f.made;
}

void shareNamedObjectsThrough(const std::string& folder) {
    Folder& f = folderState();
    std::lock_guard<std::mutex> lock(f.lock);
    f.path = folder;
    f.known = true;
}

}  // namespace win32test
