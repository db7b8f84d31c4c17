#pragma once
// A configured wizard on the own account's record (room Harbour), with a second account the
// portal knows: its own credentials, token and rooms.

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppSettings.h"
#include "wizard_fixture.h"

inline const char* const kOtherClientId = "other-account-client-0123456789abcdefghijk";
inline const std::string kOtherSecret = std::string(128, 's');
inline const char* const kOtherToken = "Tk9otherAccountToken0123456789";

// The own account's rooms (Attic, Harbour); the other account has a Harbour of its own.
inline const nlohmann::json kOwnRooms = {
    {{"name", "Attic"}, {"email", "attic@rooms.pelorin.test"}},
    {{"name", "Harbour"}, {"email", "harbour@rooms.pelorin.test"}}};
inline const nlohmann::json kOtherAccountRooms = {
    {{"name", "Annex"}, {"email", "annex@other.test"}},
    {{"name", "Harbour"}, {"email", "harbour@other.test"}}};

inline SavedSettings ownRecord() {
    SavedSettings s;
    s.clientID = portal_test::kClientId;
    s.secret = portal_test::kSecret;
    s.roomId = "harbour@rooms.pelorin.test";
    s.roomName = "Harbour";
    s.autoBookMinutes = 4;
    s.autoReleaseMinutes = 6;
    return s;
}

// The names the room list offers.
inline std::vector<std::string> offered(ofApp& app) {
    std::vector<std::string> labels;
    for (int i = 0; i < app.roomList->getNumItems(); ++i) {
        labels.push_back(app.roomList->get(i)->getLabel());
    }
    return labels;
}

inline void typeCredentials(ofApp& app, const std::string& id, const std::string& secret) {
    app.clientIdInput->setText(id);
    app.secretInput->setText(secret);
}

class WizardOnOwnRecord : public WizardWithPortal {
protected:
    void SetUp() override {
        WizardWithPortal::SetUp();
        run.beforeSetup = [] {
            nlohmann::json doc;
            putSettings(doc, ownRecord());
            std::string error;
            ASSERT_TRUE(writeSettingsFile(kSettingsFileName, settingsText(doc), error)) << error;
        };
    }
    // The portal knows the other account with these rooms.
    void addOtherAccount(const nlohmann::json& rooms) {
        portal->setAccounts({{{"client_id", kOtherClientId},
                              {"secret", kOtherSecret},
                              {"token", kOtherToken},
                              {"rooms", rooms}}});
    }
    std::filesystem::path dataBin() const {
        return std::filesystem::path(run.dataFolder) / kSettingsFileName;
    }
    std::string readSettingsBytes() const {
        std::ifstream in(dataBin(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A save puts a new file in data.bin's place, also when it writes the same bytes.
    ino_t dataBinInode() const {
        struct stat st {};
        return stat(dataBin().c_str(), &st) == 0 ? st.st_ino : 0;
    }
    // data.bin holds exactly this record.
    void expectSaved(const SavedSettings& expected) const {
        std::string text, error;
        ASSERT_TRUE(readSettingsFile(dataBin().string(), text, error)) << error;
        nlohmann::json doc;
        putSettings(doc, expected);
        EXPECT_EQ(text, settingsText(doc));
    }
};
