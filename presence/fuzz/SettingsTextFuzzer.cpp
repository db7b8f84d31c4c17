// libFuzzer entry: the unscrambled text of data.bin.
#include <cstddef>
#include <cstdint>
#include <string>

#include "SavedSettings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nlohmann::json doc;
    SavedSettings settings;
    std::string error;
    // Only a crash or an escaping exception counts; the result, the error text and the filled
    // values are dropped.
    parseSettingsText(std::string(reinterpret_cast<const char*>(data), size), doc, settings, error);
    return 0;
}
