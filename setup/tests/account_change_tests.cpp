// The page that shows the room step's failure keeps standing in for the room step until it is
// left.
#include <gtest/gtest.h>

#include <filesystem>

#include "account_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;
using portal_test::kClientId;
using portal_test::kSecret;

namespace {

class WizardAccountChange : public WizardOnOwnRecord {
protected:
    void SetUp() override {
        WizardOnOwnRecord::SetUp();
        plugCamera();
        portal->setRooms(kOwnRooms);
        portal->queueBehaviour("devices", {{"status", 500}});  // the start reads no list
    }
};

// The room step's list or token fails; another client ID typed on the page that shows it is
// refused; the own one typed back and retried goes on to the room step and saves nothing.
struct RefusedChange {
    const char* what;
    const char* endpoint;
    int status;
    WizardError error;
    bool byReturn;
};

std::ostream& operator<<(std::ostream& out, const RefusedChange& c) {
    return out << c.what;
}

class WizardRefusedChange : public WizardAccountChange,
                            public ::testing::WithParamInterface<RefusedChange> {};

TEST_P(WizardRefusedChange, LeavesThePageStandingInForTheRoomStep) {
    const RefusedChange& c = GetParam();
    run.once([&](ofApp& app) {
        ASSERT_EQ(app.screen, DONE);
        const std::string before = readSettingsBytes();
        const ino_t file = dataBinInode();
        fs::remove(record / "calls");
        auto retry = [&] { c.byReturn ? key(app, 13) : next(app); };
        portal->queueBehaviour(c.endpoint, {{"status", c.status}});
        app.mousePressed(60, 180, 0);  // menu "Room"
        ASSERT_EQ(app.wizardError, c.error);
        typeCredentials(app, "refused-client-0123456789abcdefghijklmnopqrstuv", kSecret);
        retry();
        ASSERT_EQ(app.screen, CONNECT);
        ASSERT_EQ(app.wizardError, TOKEN_FAILED);
        typeCredentials(app, kClientId, kSecret);
        retry();  // the portal answers
        EXPECT_EQ(readSettingsBytes(), before);
        EXPECT_EQ(dataBinInode(), file) << "data.bin saved again";
        EXPECT_EQ(scCalls(), 0u) << "the service restarted";
        EXPECT_EQ(app.screen, SELECT_ROOM);
        EXPECT_EQ(app.roomDropdown->getLabel(), "Harbour");
        EXPECT_EQ(app.selectedRoom, 1);
    });
    ASSERT_TRUE(run.run());
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WizardRefusedChange,
    ::testing::Values(RefusedChange{"rooms_failed", "devices", 500, ROOMS_FAILED, false},
                      RefusedChange{"token_refused_by_return", "token", 401, TOKEN_FAILED, true}),
    [](const ::testing::TestParamInfo<RefusedChange>& info) { return info.param.what; });

}  // namespace
