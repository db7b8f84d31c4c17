/*
 * Writes unit files so that their target path never shows a partial file: the content goes to a
 * hidden temporary file in the target's folder, is flushed with fsync, and is then put in place.
 * createFile puts it in place with link, which refuses an existing target, and replaceFile uses
 * rename, which overwrites. Every function returns 0 or an errno value. readUnit reads a whole
 * file up to a size cap, and makeFolder accepts a folder that already exists.
 */
#include "unit_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace sc {

namespace {

// Writes a temporary file beside `path`; 0 and its name, or the errno.
int writeTemporary(const std::string& path, const std::string& content, std::string& temporary) {
    // For "units/a.service" the pattern becomes "units/.a.service.XXXXXX", and a path with no
    // slash uses ".". The file has to be in the target's folder because link and rename only work
    // within one filesystem.
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = folder + "/." + base + ".XXXXXX";
    // mkostemp replaces the X's in place, so it needs a writable, NUL-terminated copy rather than
    // the string's own data.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    temporary = name.data();
    // mkostemp creates the file with mode 0600; fchmod widens it to 0644 so the installed unit can
    // be read by everyone.
    int error = fchmod(fd, 0644) == 0 ? 0 : errno;
    size_t done = 0;
    // write may accept fewer bytes than asked, so the loop continues from `done`; EINTR just
    // retries.
    while (error == 0 && done < content.size()) {
        ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno != EINTR) {
            error = errno;
        } else if (written > 0) {
            done += static_cast<size_t>(written);
        }
    }
    // The content must be on disk before a name points to it, or a crash could leave an empty or
    // short unit at the target path.
    if (error == 0 && fsync(fd) != 0) {
        error = errno;
    }
    if (close(fd) != 0 && error == 0) {
        error = errno;
    }
    // On failure the temporary file is removed, so only a 0 return leaves a file named by
    // `temporary`.
    if (error != 0) {
        unlink(temporary.c_str());
    }
    return error;
}

}  // namespace

int createFile(const std::string& path, const std::string& content) {
    std::string temporary;
    int error = writeTemporary(path, content, temporary);
    if (error != 0) {
        return error;
    }
    // link() puts it in place only when nothing is there yet.
    error = link(temporary.c_str(), path.c_str()) == 0 ? 0 : errno;
    // After link both names refer to one file, so dropping the temporary name leaves just `path`;
    // if link failed, this removes the file completely.
    unlink(temporary.c_str());
    return error;
}

int replaceFile(const std::string& path, const std::string& content) {
    std::string temporary;
    int error = writeTemporary(path, content, temporary);
    if (error != 0) {
        return error;
    }
    // rename swaps the target in one step, so a reader sees either the old unit or the new one.
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        error = errno;
        unlink(temporary.c_str());
    }
    return error;
}

int readUnit(const std::string& path, std::string& content) {
    // Far more than any unit sc writes; a bigger file is not one of them.
    constexpr size_t kLongestUnit = 1 << 20;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    content.clear();
    char buffer[4096];
    int error = 0;
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        // The check runs before appending: with 1,046,000 bytes held, a read of 4096 would pass
        // 1,048,576, so the result is EFBIG and `content` keeps what was read so far.
        if (content.size() + static_cast<size_t>(got) > kLongestUnit) {
            error = EFBIG;
            break;
        }
        content.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
    return error;
}

int makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0755) == 0) {
        return 0;
    }
    int error = errno;
    struct stat info;
    if (error == EEXIST && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
        return 0;
    }
    // EEXIST with something other than a folder at the path is reported as ENOTDIR.
    return error == EEXIST ? ENOTDIR : error;
}

}  // namespace sc
