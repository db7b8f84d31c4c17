// pelorin-write-settings <data.bin path>: reads the six settings as one JSON object from standard
// input ({"cid": ..., "cs": ..., "rid": ..., "rn": ..., "te": n, "tf": n}) and writes them to the
// file exactly as the wizard saves them. The values never appear on the command line or in the
// output, since they hold the client secret.

#include <iostream>
#include <iterator>
#include <string>

#include "AppSettings.h"
#include "SavedSettings.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: pelorin-write-settings <data.bin path> < settings.json\n";
        return 2;
    }
    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    SavedSettings settings;
    nlohmann::json doc;
    std::string error;
    if (!parseSettingsText(input, doc, settings, error)) {
        std::cerr << "pelorin-write-settings: not a settings object: " << error << "\n";
        return 1;
    }
    try {
        putSettings(doc, settings);
        if (!writeSettingsFile(argv[1], settingsText(doc), error)) {
            std::cerr << "pelorin-write-settings: " << error << "\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "pelorin-write-settings: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
