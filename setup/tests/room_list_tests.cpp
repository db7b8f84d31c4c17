// The room step offers only rooms read with the credentials its SAVE writes: rooms of other
// credentials (command-line ones that gave way to data.bin, ones whose save failed) are neither
// offered nor saved, and a room step without a list of its own asks the portal for one; a
// failure to get it, retried, ends on the room step. A list of other credentials leaves no room
// picked.
#include <gtest/gtest.h>

#include <filesystem>

#include "account_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using portal_test::kClientId;
using portal_test::kSecret;

namespace {

// Another account the portal is told to accept, whose token reads the rooms set: Annex, which
// sorts first.
const json kOtherRooms = {{{"name", "Annex"}, {"email", "annex@other.test"}}};
// The other account's list holding the room in force too: an account change to it saves at once.
const json kOtherRoomsWithHarbour = {
    {{"name", "Annex"}, {"email", "annex@other.test"}},
    {{"name", "Harbour"}, {"email", "harbour@rooms.pelorin.test"}}};

class WizardRoomList : public WizardOnOwnRecord {
protected:
    // The other account's next token request is granted.
    void acceptOtherAccount() { portal->queueBehaviour("token", {{"skip_auth", true}}); }
    // data.bin holds the own record with the room Attic.
    void expectAtticSaved() const {
        SavedSettings expected = ownRecord();
        expected.roomId = "attic@rooms.pelorin.test";
        expected.roomName = "Attic";
        expectSaved(expected);
    }
    // The status screen drawn after the SAVE; opening the room step again asks for nothing.
    void seeStatusScreen(std::string& roomShown) {
        run.frames(1);
        run.once([this, &roomShown](ofApp& app) {
            EXPECT_EQ(app.screen, DONE);
            roomShown = app.roomLabel->getLabel();
            const size_t requests = portal->requests().size();
            app.mousePressed(60, 180, 0);
            EXPECT_EQ(app.screen, SELECT_ROOM);
            EXPECT_EQ(portal->requests().size(), requests);
            back(app);
        });
    }
    // Runs the wizard: the room step offered the own rooms only, and its SAVE of the first one
    // reached data.bin and the status screen; request `tokenRequest` was the room step's own.
    void runExpectingOwnRoomsOnly(const std::vector<std::string>& shown, size_t tokenRequest) {
        std::string roomShown;
        seeStatusScreen(roomShown);
        ASSERT_TRUE(run.run());
        EXPECT_EQ(shown, (std::vector<std::string>{"Attic", "Harbour"}));
        expectAtticSaved();
        EXPECT_EQ(roomShown, "Attic");
        expectOwnTokenRequestAt(tokenRequest);
    }
    // The request the room step made for its list carried the own credentials.
    void expectOwnTokenRequestAt(size_t index) const {
        auto requests = portal->requests();
        ASSERT_EQ(requests.size(), index + 2);
        EXPECT_EQ(requests[index].path, "/api/token/");
        EXPECT_EQ(requests[index].header("Authorization"), basicAuthorization(kClientId, kSecret));
        EXPECT_EQ(requests[index + 1].path, "/api/v1.0/devices/");
    }
};

TEST_F(WizardRoomList, CommandLineCredentialsThatGaveWayToDataBinLeaveNoRoomToOffer) {
    SavedSettings given = ownRecord();
    given.clientID = kOtherClientId;
    given.secret = kOtherSecret;
    given.roomName = "Annex";
    given.roomId = "annex@other.test";
    CommandLine arguments(given);
    acceptOtherAccount();
    portal->setRooms(kOtherRooms);  // no camera: the start saves nothing
    std::vector<std::string> shown;
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        ASSERT_EQ(app.settings.clientID, kClientId) << "data.bin's record is in force";
        portal->setRooms(kOwnRooms);
        plugCamera();
        app.mousePressed(300, 285, 0);  // "Connect a different room"
        ASSERT_EQ(app.screen, SELECT_ROOM);
        shown = offered(app);
        pick(app, 0);
        next(app);  // SAVE
    });
    runExpectingOwnRoomsOnly(shown, 2);  // after the start's token and rooms of the command line's
}

TEST_F(WizardRoomList, CredentialsWhoseSaveFailedLeaveNoRoomToOffer) {
    plugCamera();
    portal->setRooms(kOwnRooms);  // the start saves the own record again
    std::vector<std::string> shown;
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        app.mousePressed(60, 140, 0);  // "Tavro account"
        app.clientIdInput->setText(kOtherClientId);
        app.secretInput->setText(kOtherSecret);
        acceptOtherAccount();
        portal->setRooms(kOtherRoomsWithHarbour);
        fs::remove(dataBin());
        fs::create_directory(dataBin());
        next(app);  // SAVE: token and rooms granted, the save fails
        ASSERT_EQ(app.screen, CONNECT);
        ASSERT_EQ(app.wizardError, NONE);
        fs::remove_all(dataBin());
        back(app);  // CANCEL: the own credentials are back
        ASSERT_EQ(app.settings.clientID, kClientId);
        portal->setRooms(kOwnRooms);
        app.mousePressed(60, 180, 0);  // menu "Room"
        ASSERT_EQ(app.screen, SELECT_ROOM);
        shown = offered(app);
        pick(app, 0);
        next(app);  // SAVE
    });
    runExpectingOwnRoomsOnly(shown, 4);  // after the start's two and the other account's two
}

TEST_F(WizardRoomList, ARoomStepThatCannotGetItsListShowsTheFailureOnTheAccountStep) {
    plugCamera();
    portal->queueBehaviour("devices", {{"status", 500}});  // the start reads no list
    const struct {
        const char* what;
        const char* endpoint;
        WizardError error;
    } rows[] = {
        {"token refused", "token", TOKEN_FAILED},
        {"room list failed", "devices", ROOMS_FAILED},
    };
    std::string before;
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        before = readSettingsBytes();
        fs::remove(record / "calls");  // the start's save and installation
        for (const auto& row : rows) {
            SCOPED_TRACE(row.what);
            app.clientIdInput->setText("typed before");
            portal->queueBehaviour(row.endpoint,
                                   {{"status", row.error == TOKEN_FAILED ? 401 : 500}});
            app.mousePressed(60, 180, 0);  // menu "Room"
            EXPECT_EQ(app.screen, CONNECT);
            EXPECT_EQ(app.wizardError, row.error);
            EXPECT_EQ(app.clientIdInput->getText(), kClientId) << "the credentials asked with";
            back(app);
            EXPECT_EQ(app.screen, DONE);
        }
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(readSettingsBytes(), before);
    EXPECT_EQ(scCalls(), 0u) << "nothing saved, the service left alone";
}

// How the room step's own request for its list fails, and how the page it leaves is retried.
struct RoomStepFailure {
    const char* what;
    const char* endpoint;
    int status;
    WizardError error;
    bool byReturn;        // Return instead of the button
    size_t tokenRequest;  // the position of the retry's own token request
};

std::ostream& operator<<(std::ostream& out, const RoomStepFailure& f) {
    return out << f.what;
}

class WizardRoomStepRetry : public WizardRoomList,
                            public ::testing::WithParamInterface<RoomStepFailure> {};

TEST_P(WizardRoomStepRetry, RetriedWithTheSameCredentialsEndsOnTheRoomStepWithoutASave) {
    const RoomStepFailure& failure = GetParam();
    plugCamera();
    portal->setRooms(kOwnRooms);
    portal->queueBehaviour("devices", {{"status", 500}});  // the start reads no list
    std::vector<std::string> shown;
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        const std::string before = readSettingsBytes();
        const ino_t file = dataBinInode();
        fs::remove(record / "calls");  // the start's save and installation
        auto retry = [&] { failure.byReturn ? key(app, 13) : next(app); };
        portal->queueBehaviour(failure.endpoint, {{"status", failure.status}});
        portal->queueBehaviour(failure.endpoint, {{"status", failure.status}});
        app.mousePressed(60, 180, 0);  // menu "Room"
        ASSERT_EQ(app.screen, CONNECT);
        ASSERT_EQ(app.wizardError, failure.error);
        retry();  // the portal fails again
        EXPECT_EQ(app.screen, CONNECT);
        EXPECT_EQ(app.wizardError, failure.error);
        retry();  // the portal answers
        EXPECT_EQ(readSettingsBytes(), before);
        EXPECT_EQ(dataBinInode(), file) << "data.bin saved again";
        EXPECT_EQ(scCalls(), 0u) << "the service left alone until the room step's SAVE";
        ASSERT_EQ(app.screen, SELECT_ROOM);
        EXPECT_EQ(app.wizardError, NONE);
        EXPECT_EQ(app.roomDropdown->getLabel(), "Harbour") << "the room in force";
        EXPECT_EQ(app.selectedRoom, 1);
        shown = offered(app);
        pick(app, 0);
        next(app);  // SAVE
        EXPECT_EQ(scCalls(), 5u);
    });
    runExpectingOwnRoomsOnly(shown, failure.tokenRequest);
}

// The start's token and failed list come first; then each failure and the retry's own two.
INSTANTIATE_TEST_SUITE_P(
    Failures, WizardRoomStepRetry,
    ::testing::Values(RoomStepFailure{"rooms_failed", "devices", 500, ROOMS_FAILED, false, 6},
                      RoomStepFailure{"token_refused", "token", 401, TOKEN_FAILED, true, 4}),
    [](const ::testing::TestParamInfo<RoomStepFailure>& info) { return info.param.what; });

// The account step's own SAVE after the room step's refused token: with other credentials typed
// on that page (whose list holds the room in force), or once the page was left and the account
// step opened from the menu.
struct AccountChange {
    const char* what;
    bool otherCredentials;
    bool cancelFirst;
};

std::ostream& operator<<(std::ostream& out, const AccountChange& c) {
    return out << c.what;
}

class WizardRoomStepAccountChange : public WizardRoomList,
                                    public ::testing::WithParamInterface<AccountChange> {};

TEST_P(WizardRoomStepAccountChange, SavesAndInstallsAsTheAccountStepDoes) {
    const AccountChange& change = GetParam();
    plugCamera();
    portal->setRooms(kOwnRooms);
    portal->queueBehaviour("devices", {{"status", 500}});  // the start reads no list
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        fs::remove(record / "calls");
        portal->queueBehaviour("token", {{"status", 401}});
        app.mousePressed(60, 180, 0);  // menu "Room"
        ASSERT_EQ(app.wizardError, TOKEN_FAILED);
        if (change.cancelFirst) {
            back(app);
            app.mousePressed(60, 140, 0);  // menu "Tavro account"
            ASSERT_EQ(app.screen, CONNECT);
        }
        if (change.otherCredentials) {
            app.clientIdInput->setText(kOtherClientId);
            app.secretInput->setText(kOtherSecret);
            acceptOtherAccount();
            portal->setRooms(kOtherRoomsWithHarbour);
        }
        next(app);  // SAVE
        EXPECT_EQ(app.screen, DONE);
        EXPECT_EQ(scCalls(), 5u);
    });
    ASSERT_TRUE(run.run());
    std::string text, error;
    ASSERT_TRUE(readSettingsFile(dataBin().string(), text, error)) << error;
    SavedSettings expected = ownRecord();
    if (change.otherCredentials) {
        expected.clientID = kOtherClientId;
        expected.secret = kOtherSecret;
    }
    json doc;
    putSettings(doc, expected);
    EXPECT_EQ(text, settingsText(doc));
}

INSTANTIATE_TEST_SUITE_P(AfterARefusedToken, WizardRoomStepAccountChange,
                         ::testing::Values(AccountChange{"other_credentials", true, false},
                                           AccountChange{"account_step_after_cancel", false, true}),
                         [](const ::testing::TestParamInfo<AccountChange>& info) {
                             return info.param.what;
                         });

TEST_F(WizardRoomList, AListOfOtherCredentialsLeavesNoRoomPicked) {
    run.beforeSetup = {};  // a first run
    plugCamera();
    portal->setRooms(kOwnRooms);
    std::string chooser;
    int32_t selected = 0;
    SavedSettings picked;
    run.once([&](ofApp& app) {
        next(app);
        app.clientIdInput->setText(kClientId);
        app.secretInput->setText(kSecret);
        next(app);     // Attic, Harbour
        pick(app, 1);  // Harbour
        next(app);
        ASSERT_EQ(app.screen, CONFIGURE);
        back(app);
        back(app);  // the account step again, with another account
        app.clientIdInput->setText(kOtherClientId);
        app.secretInput->setText(kOtherSecret);
        acceptOtherAccount();
        portal->setRooms(kOtherRooms);
        next(app);  // Annex alone
        ASSERT_EQ(app.screen, SELECT_ROOM);
        ASSERT_EQ(offered(app), std::vector<std::string>{"Annex"});
        chooser = app.roomDropdown->getLabel();
        selected = app.selectedRoom;
        pick(app, 0);
        next(app);
        EXPECT_EQ(app.screen, CONFIGURE);
        picked = app.settings;
    });
    ASSERT_TRUE(run.run());
    EXPECT_EQ(chooser, "Select a room");
    EXPECT_EQ(selected, -1);
    EXPECT_EQ(picked.roomName, "Annex");
    EXPECT_EQ(picked.roomId, "annex@other.test");
}

}  // namespace
