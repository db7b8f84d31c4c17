#pragma once
// What the explorer runs the wizard in: the local portal with two accounts, the in-process
// camera, the fake sc's folder and a data folder, and what it reads back of them after a step:
// the texts drawn, the saves of data.bin, the sc calls and the error lines of the log.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PortalFixture.h"
#include "PortalMessages.h"
#include "SavedSettings.h"
#include "explorer.h"

namespace explore {

struct Account {
    std::string clientID;
    std::string secret;
    std::vector<RoomResource> rooms;  // sorted by name, as the wizard keeps them
};

// The first account (the portal's test account), the second one (with a room of the first's
// name under another e-mail identifier) and credentials the portal does not know.
const Account& accountA();
const Account& accountB();
const Account& unknownAccount();
// The account these credentials belong to, if the portal knows them.
const Account* accountOf(const std::string& clientID, const std::string& secret);

// data.bin of the configured starts: the first account's Harbour, with members of its own.
SavedSettings recordOnFile();
extern const nlohmann::json kMembersOnFile;
// The command line's settings: the second account's.
SavedSettings commandLineRecord();

struct DrawnText {
    std::string text;
    float x, y;
    int color;
};

class World {
public:
    World();
    ~World();

    // A fresh machine, portal behaviour, sc folder and data folder with the start's data.bin.
    void reset(Start start);
    // The conditions of a step, and their end after it (data.bin back as it was).
    void apply(const Env& env, bool atStart);
    void heal();

    // Texts drawn since the last clear.
    std::vector<DrawnText> drawn;

    // data.bin's saves (renames into its place) since the last call.
    int takeSaves();
    size_t scCalls() const;
    // The error lines of output.log written since the last call, without their timestamps.
    std::vector<std::string> takeErrorLines();
    // data.bin's document, when it holds one.
    std::optional<nlohmann::json> onFile() const;

private:
    void portalBehaviour(const std::string& endpoint, const nlohmann::json& behaviour);

    std::unique_ptr<portal_test::PortalFixture> portal;
    nlohmann::json behaviours = nlohmann::json::object();
    std::filesystem::path dataFolder;
    std::filesystem::path scFolder;
    int watch = -1;
    std::string camera;  // the plugged camera's name, once plugged
    bool cameraIn = false;
    bool dataBinHidden = false;
    std::optional<std::string> hiddenBytes;
    size_t logOffset = 0;
};

}  // namespace explore
