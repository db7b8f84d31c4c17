/*
 * Holds file bytes in ofBuffer and moves them between files under the data folder and memory with
 * POSIX open, read and write. Text mode turns CR LF into LF on reading and LF into CR LF on
 * writing, so text written and read back in text mode comes out as it went in; binary mode keeps
 * bytes as stored. Failures come back as an empty buffer or false, with no exception. ofFile and
 * ofFilePath split paths at '/' and check existence with stat.
 */
#include "ofFileUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "kit_fd_write.h"
#include "ofUtils.h"

ofBuffer::ofBuffer(const char* data, std::size_t size) {
    set(data, size);
}

ofBuffer::ofBuffer(const std::string& text) {
    set(text);
}

// Replaces the whole content; a size of 0 leaves the buffer empty.
void ofBuffer::set(const char* data, std::size_t size) {
    bytes.assign(data, data + size);
}

void ofBuffer::set(const std::string& text) {
    bytes.assign(text.begin(), text.end());
}

void ofBuffer::append(const char* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
}

void ofBuffer::append(const std::string& text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

void ofBuffer::clear() {
    bytes.clear();
}

// Valid until the next set, append or clear that reallocates; for an empty buffer it may be null.
char* ofBuffer::getData() {
    return bytes.data();
}

const char* ofBuffer::getData() const {
    return bytes.data();
}

// A copy of every byte, zero bytes included.
std::string ofBuffer::getText() const {
    return std::string(bytes.begin(), bytes.end());
}

std::size_t ofBuffer::size() const {
    return bytes.size();
}

ofBuffer::operator std::string() const {
    return getText();
}

ofBuffer& ofBuffer::operator=(const std::string& text) {
    set(text);
    return *this;
}

namespace {

// Appends the whole file to out; EINTR is retried, and any other read error returns false with out
// partly filled, which the caller throws away.
bool readAll(int fd, std::string& out) {
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            return true;
        }
        out.append(chunk, static_cast<size_t>(got));
    }
}

// CR LF -> LF; a CR not followed by LF stays.
std::string fromTextMode(const std::string& stored) {
    std::string text;
    text.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        // Example: "a\r\nb\rc\r" becomes "a\nb\rc\r"; the lone CR and the final CR stay because no
        // LF follows them.
        if (stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n') {
            continue;
        }
        text += stored[i];
    }
    return text;
}

// LF -> CR LF; nothing else changes.
std::string toTextMode(const char* data, size_t size) {
    std::string stored;
    // An eighth extra is only a first guess; more line feeds just grow the string.
    stored.reserve(size + size / 8);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n') {
            stored += '\r';
        }
        stored += data[i];
    }
    return stored;
}

}  // namespace

ofBuffer ofBufferFromFile(const std::string& path, bool binary) {
    ofBuffer buffer;
    // O_CLOEXEC keeps the descriptor from leaking into child processes.
    int fd = ::open(ofToDataPath(path, true).c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file and a failed read both give an empty buffer, so callers cannot tell them
    // apart from an empty file.
    if (fd < 0) {
        return buffer;
    }
    std::string stored;
    bool ok = readAll(fd, stored);
    ::close(fd);
    if (!ok) {
        return buffer;
    }
    buffer.set(binary ? stored : fromTextMode(stored));
    return buffer;
}

bool ofBufferToFile(const std::string& path, const ofBuffer& buffer, bool binary) {
    // An existing file is truncated first; a new one gets mode 0666 less the process umask.
    int fd =
        ::open(ofToDataPath(path, true).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    bool ok = binary ? kit::writeAll(fd, buffer.getText())
                     : kit::writeAll(fd, toTextMode(buffer.getData(), buffer.size()));
    // close runs first, even after a failed write, and the result is false if either step failed.
    ok = ::close(fd) == 0 && ok;
    return ok;
}

// Mode and binary are ignored; the path is resolved against the data folder once, here.
ofFile::ofFile(const std::string& path, Mode /*mode*/, bool /*binary*/)
    : givenPath(path), absolutePath(ofToDataPath(path, true)) {}

bool ofFile::exists() const {
    struct stat info {};
    // An empty resolved path counts as missing without a stat; stat follows links, and a directory
    // counts as existing.
    return !absolutePath.empty() && ::stat(absolutePath.c_str(), &info) == 0;
}

std::string ofFile::path() const {
    return givenPath;
}

std::string ofFile::getAbsolutePath() const {
    return absolutePath;
}

std::string ofFile::getFileName() const {
    return ofFilePath::getFileName(absolutePath);
}

bool ofFile::doesFileExist(const std::string& path, bool bRelativeToData) {
    std::string resolved = bRelativeToData ? ofToDataPath(path, true) : path;
    struct stat info {};
    return !resolved.empty() && ::stat(resolved.c_str(), &info) == 0;
}

std::string ofFilePath::getCurrentExePath() {
    char target[PATH_MAX];
    // readlink does not null-terminate, so the returned length bounds the string; a longer path is
    // cut at PATH_MAX - 1 bytes.
    ssize_t length = ::readlink("/proc/self/exe", target, sizeof target - 1);
    if (length <= 0) {
        return {};
    }
    return std::string(target, static_cast<size_t>(length));
}

std::string ofFilePath::getCurrentExeDir() {
    // An empty or unreadable exe path gives an empty directory.
    return getEnclosingDirectory(getCurrentExePath());
}

// Example: ("data", "a.png") gives "data/a.png", ("data/", "a.png") adds no second slash, ("data",
// "/tmp/a") gives "/tmp/a" because an absolute second part wins, and an empty first part returns
// the second unchanged.
std::string ofFilePath::join(const std::string& path1, const std::string& path2) {
    if (path1.empty() || (!path2.empty() && path2[0] == '/')) {
        return path2;
    }
    return path1.back() == '/' ? path1 + path2 : path1 + "/" + path2;
}

std::string ofFilePath::getFileName(const std::string& path) {
    // Example: "a/b/c.txt" gives "c.txt", and a path ending in '/' gives "".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part, ending with '/' ("" for a bare name).
std::string ofFilePath::getEnclosingDirectory(const std::string& path) {
    // Example: "a/b/c.txt" gives "a/b/", and "/x" gives "/".
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}
