#include "AppSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "ofAppRunner.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

bool readSettingsFile(const std::string& path, std::string& text, std::string& error) {
    std::string full = ofToDataPath(path, true);
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool isFolder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    close(fd);
    if (isFolder) {
        error = std::strerror(EISDIR);
        return false;
    }
    ofBuffer buffer = ofBufferFromFile(full, false);  // text mode: CR LF becomes LF
    text = scrambleSettings(std::string(buffer.getData(), buffer.size()));
    return true;
}

bool writeSettingsFile(const std::string& path, const std::string& text, std::string& error) {
    std::string full = ofToDataPath(path, true);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path(), ec);
    // The file holds the secret: make it owner-only before anything is written into it.
    int fd = open(full.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || fchmod(fd, 0600) != 0) {
        error = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    close(fd);
    if (!ofBufferToFile(full, ofBuffer(scrambleSettings(text)), false)) {  // LF becomes CR LF
        error = "cannot write " + full;
        return false;
    }
    return true;
}

AppSettings::AppSettings(Program program, FollowUp followUp)
    : program(program), followUp(std::move(followUp)) {}

void AppSettings::loadSettings() {
    ofLogNotice() << ofGetTimestampString() << " CHECKING FOR SAVED SETTINGS";
    if (!ofFile::doesFileExist(kSettingsFileName)) {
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
