#pragma once
// The kit's one way to put bytes into a file descriptor: all of them, or false.

#include <unistd.h>

#include <cerrno>
#include <string>

namespace kit {

inline bool writeAll(int fd, const std::string& bytes) {
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace kit
