#pragma once
// The settings record both programs hold, and the text form it takes in data.bin.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

struct SavedSettings {
    std::string clientID;            // "cid"
    std::string secret;              // "cs"
    std::string roomId;              // "rid": the room's e-mail identifier
    std::string roomName;            // "rn"
    int32_t autoReleaseMinutes = 1;  // "te"
    int32_t autoBookMinutes = 1;     // "tf"

    // Long enough credentials and a chosen room.
    bool isValid() const {
        return clientID.size() >= 40 && secret.size() >= 128 && !roomId.empty() &&
               !roomName.empty();
    }
};

// XORs every byte with the inverted bits of the build's 16-byte key; its own inverse.
std::string scrambleSettings(const std::string& text);

// Writes the six values into `doc` (made an object when it is null), keeping its other members.
void putSettings(nlohmann::json& doc, const SavedSettings& settings);

// The document as data.bin's plain text: compact JSON, keys in byte order, UTF-8 as is.
// Throws the JSON library's type_error for text that is not UTF-8.
std::string settingsText(const nlohmann::json& doc);

// Parses the first JSON value of the unscrambled text (anything after it is ignored) and takes
// the six values out of it. On success fills `doc` and `settings`; on failure changes neither
// and puts a description into `error` that holds no part of the text.
bool parseSettingsText(const std::string& text, nlohmann::json& doc, SavedSettings& settings,
                       std::string& error);
