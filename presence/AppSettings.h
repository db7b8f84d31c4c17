#pragma once
// The settings a program holds: the record, whether it passed the check, the document it was
// read from, and data.bin's reader and writer.

#include <cstddef>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "SavedSettings.h"

class AppSettings : public SavedSettings {
public:
    // The programs differ when data.bin is missing: the service stops, the wizard starts afresh.
    enum class Program { service, wizard };
    // What the program does once a valid record was checked and clamped.
    using FollowUp = std::function<void()>;

    explicit AppSettings(Program program, FollowUp followUp = {});
    void setFollowUp(FollowUp followUp) { this->followUp = std::move(followUp); }

    // Reads data.bin from the data folder and, when it holds a record, runs validateSettings.
    void loadSettings();
    // Checks the record, sets `configured`, clamps the minutes and runs the follow-up.
    void validateSettings();
    // Writes the record into settingsDoc and settingsDoc to data.bin; false when that failed.
    bool saveSettings();

    bool configured = false;
    nlohmann::json settingsDoc;  // null until a file was read

private:
    Program program;
    FollowUp followUp;
};

// The name of the settings file in the data folder.
inline constexpr char kSettingsFileName[] = "data.bin";
// data.bin holds a few hundred bytes. Its reader takes only a regular file of at most this many
// bytes, so that a FIFO, a device or a huge file can neither hang a program nor exhaust its
// memory; its writer stores no more, so that every file written can be read.
inline constexpr size_t kMaxSettingsBytes = 65536;

// Reads data.bin's unscrambled text; false with a reason (possibly empty) when it cannot be read.
bool readSettingsFile(const std::string& path, std::string& text, std::string& error);
// Scrambles the text and puts it in the file's place in one step (a file of its own, readable
// and writable by its owner only, flushed to disk and renamed over it). False with a reason,
// and the file untouched, when that fails or the stored bytes would pass kMaxSettingsBytes.
bool writeSettingsFile(const std::string& path, const std::string& text, std::string& error);
