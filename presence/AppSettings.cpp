#include "AppSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "ofAppRunner.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {

// At most `limit` + 1 bytes of the file; false with errno set when a read fails.
bool readBounded(int fd, size_t limit, std::string& bytes) {
    char chunk[4096];
    while (bytes.size() <= limit) {
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return got == 0;
        }
        bytes.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

}  // namespace

bool readSettingsFile(const std::string& path, std::string& text, std::string& error) {
    std::string full = ofToDataPath(path, true);
    // Non-blocking, so that opening a FIFO does not wait for a writer.
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string stored;
    const std::string tooLarge = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        error = "not a regular file";
    } else if (static_cast<uintmax_t>(st.st_size) > kMaxSettingsBytes) {
        error = tooLarge;
    } else if (!readBounded(fd, kMaxSettingsBytes, stored)) {
        error = std::strerror(errno);
    } else if (stored.size() > kMaxSettingsBytes) {
        error = tooLarge;  // it grew while it was read
    }
    close(fd);
    if (!error.empty()) {
        return false;
    }
    // Text mode: CR LF becomes LF; any other CR stays.
    std::string unstored;
    unstored.reserve(stored.size());
    for (size_t i = 0; i < stored.size(); ++i) {
        if (!(stored[i] == '\r' && i + 1 < stored.size() && stored[i + 1] == '\n')) {
            unstored += stored[i];
        }
    }
    text = scrambleSettings(unstored);
    return true;
}

namespace {

bool writeAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

// Text mode as the file is stored: each LF written as CR LF.
std::string textModeBytes(const std::string& text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    for (char c : text) {
        if (c == '\n') {
            bytes += '\r';
        }
        bytes += c;
    }
    return bytes;
}

}  // namespace

bool writeSettingsFile(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    // What the reader would refuse is not written: the old file stays.
    const std::string bytes = textModeBytes(scrambleSettings(text));
    if (bytes.size() > kMaxSettingsBytes) {
        error = "larger than " + std::to_string(kMaxSettingsBytes) + " bytes";
        return false;
    }
    fs::path full = ofToDataPath(path, true);
    std::error_code ec;
    fs::create_directories(full.parent_path(), ec);
    // The new text goes into a file of its own beside data.bin, owner-only before anything is
    // written into it (it holds the secret), reaches the disk, and then takes data.bin's place
    // in one step: a reader sees the old file or the new one, never a part.
    std::string temporary = (full.parent_path() / (full.filename().string() + ".XXXXXX")).string();
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    bool written = fchmod(fd, 0600) == 0 && writeAll(fd, bytes) && fsync(fd) == 0;
    int writeErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        writeErrno = errno;
    }
    if (!written || rename(temporary.c_str(), full.c_str()) != 0) {
        error = std::strerror(written ? errno : writeErrno);
        unlink(temporary.c_str());
        return false;
    }
    int folder = open(full.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);  // the rename itself reaches the disk
        close(folder);
    }
    return true;
}

AppSettings::AppSettings(Program program, FollowUp followUp)
    : program(program), followUp(std::move(followUp)) {}

namespace {

// Only a name that leads nowhere is a missing file. One that cannot be followed (a loop of
// symbolic links) is there but unreadable: its read fails with the reason.
bool settingsFileMissing() {
    struct stat st {};
    return stat(ofToDataPath(kSettingsFileName, true).c_str(), &st) != 0 &&
           (errno == ENOENT || errno == ENOTDIR);
}

}  // namespace

void AppSettings::loadSettings() {
    ofLogNotice() << ofGetTimestampString() << " CHECKING FOR SAVED SETTINGS";
    if (settingsFileMissing()) {
        if (program == Program::service) {
            ofLogError() << ofGetTimestampString() << " SETTINGS NOT FOUND";
            ofLogError() << ofGetTimestampString() << " PLEASE RUN Pelorin";
            ofLogError() << ofGetTimestampString() << " SERVICE STOPPING";
            ofExit(0);
        } else {
            ofLogNotice() << ofGetTimestampString() << " SETTINGS NOT FOUND";
        }
        return;
    }
    ofLogNotice() << ofGetTimestampString() << " LOADING SETTINGS";
    std::string text;
    std::string error;
    settingsDoc = nullptr;
    SavedSettings& record = *this;
    if (!readSettingsFile(kSettingsFileName, text, error) ||
        !parseSettingsText(text, settingsDoc, record, error)) {
        settingsDoc = nullptr;
        if (error.empty()) {
            ofLogError() << ofGetTimestampString() << " ERROR LOADING data.bin";
        } else {
            ofLogError() << ofGetTimestampString() << " ERROR LOADING data.bin: " << error;
        }
        return;
    }
    validateSettings();
}

void AppSettings::validateSettings() {
    if (isValid()) {
        configured = true;
        ofLogNotice() << ofGetTimestampString() << " LOADED: clientID & secret seem valid";
    }
    if (!configured) {
        return;
    }
    autoReleaseMinutes = std::clamp(autoReleaseMinutes, 1, 15);
    autoBookMinutes = std::clamp(autoBookMinutes, 1, 15);
    if (followUp) {
        followUp();
    }
}

bool AppSettings::saveSettings() {
    std::string error;
    try {
        putSettings(settingsDoc, *this);
        if (writeSettingsFile(kSettingsFileName, settingsText(settingsDoc), error)) {
            ofLogNotice() << ofGetTimestampString() << " SETTINGS SAVED";
            return true;
        }
    } catch (const std::exception& e) {
        error = e.what();
    }
    if (error.empty()) {
        ofLogError() << ofGetTimestampString() << " ERROR SAVINGg data.bin";
    } else {
        ofLogError() << ofGetTimestampString() << " ERROR SAVING data.bin: " << error;
    }
    return false;
}
