#include "SavedSettings.h"

#include <cmath>
#include <limits>
#include <sstream>

#include "pelorin_build_settings.h"

namespace {

constexpr char kKey[] = PELORIN_SCRAMBLE_KEY;
static_assert(sizeof(kKey) == 17, "the scrambling key has 16 characters");

// The library's integer conversion (a fraction truncated, a boolean as 0 or 1), saturated at
// the ends of the 32-bit range instead of converting out-of-range numbers with undefined results.
int32_t toInt32(const nlohmann::json& value) {
    constexpr auto lo = std::numeric_limits<int32_t>::min();
    constexpr auto hi = std::numeric_limits<int32_t>::max();
    if (value.is_number_float()) {
        double d = std::trunc(value.get<double>());
        return d <= lo ? lo : d >= hi ? hi : static_cast<int32_t>(d);
    }
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        return u >= static_cast<uint64_t>(hi) ? hi : static_cast<int32_t>(u);
    }
    if (value.is_number_integer()) {
        auto i = value.get<int64_t>();
        return i <= lo ? lo : i >= hi ? hi : static_cast<int32_t>(i);
    }
    return value.get<int32_t>();  // booleans; anything else throws the library's type_error
}

// A parse error names the text it last read; that may be part of the secret, so it is cut off.
std::string describe(const nlohmann::json::exception& e) {
    std::string text = e.what();
    auto excerpt = text.find("; last read:");
    if (excerpt != std::string::npos) {
        text.erase(excerpt);
    }
    return text;
}

}  // namespace

std::string scrambleSettings(const std::string& text) {
    std::string out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        auto k = static_cast<unsigned char>(~static_cast<unsigned char>(kKey[i % 16]));
        out[i] = static_cast<char>(static_cast<unsigned char>(text[i]) ^ k);
    }
    return out;
}

void putSettings(nlohmann::json& doc, const SavedSettings& settings) {
    doc["cid"] = settings.clientID;
    doc["cs"] = settings.secret;
    doc["rid"] = settings.roomId;
    doc["rn"] = settings.roomName;
    doc["te"] = settings.autoReleaseMinutes;
    doc["tf"] = settings.autoBookMinutes;
}

std::string settingsText(const nlohmann::json& doc) {
    return doc.dump();
}

bool parseSettingsText(const std::string& text, nlohmann::json& doc, SavedSettings& settings,
                       std::string& error) {
    try {
        std::istringstream in(text);
        nlohmann::json parsed;
        in >> parsed;        // reads the first value only
        SavedSettings read;  // at() refuses a document that is not an object
        read.clientID = parsed.at("cid").get<std::string>();
        read.secret = parsed.at("cs").get<std::string>();
        read.roomId = parsed.at("rid").get<std::string>();
        read.roomName = parsed.at("rn").get<std::string>();
        read.autoReleaseMinutes = toInt32(parsed.at("te"));
        read.autoBookMinutes = toInt32(parsed.at("tf"));
        settings = std::move(read);
        doc = std::move(parsed);
        return true;
    } catch (const nlohmann::json::exception& e) {
        error = describe(e);
        return false;
    }
}
