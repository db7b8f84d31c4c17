// The wizard's token and room requests against the local test portal.
#include <gtest/gtest.h>

#include "PortalFixture.h"
#include "wizard_harness.h"

namespace {

using portal_test::kClientId;
using portal_test::kSecret;
using portal_test::PortalFixture;

// The list widget's labels, in the order the widget holds them.
std::vector<std::string> itemLabels(ofApp& app) {
    std::vector<std::string> labels;
    for (int i = 0; i < app.roomList->getNumItems(); ++i) {
        labels.push_back(app.roomList->get(i)->getLabel());
    }
    return labels;
}

// Each test is skipped, with the reason, when the local portal cannot run here.
class WizardPortal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!PortalFixture::usable(&why)) {
            GTEST_SKIP() << why;
        }
        portal = std::make_unique<PortalFixture>();
    }
    std::unique_ptr<PortalFixture> portal;
};

TEST_F(WizardPortal, TokenRequestSendsTheInputsExactlyAndLogsNoStatus) {
    WizardRun run;
    // Verbose mode keeps the log lines, which are checked at the end of the test.
    run.verbose = true;
    struct Attempt {
        std::string id;
        bool granted;
        std::string storedId;
        std::string token;
        bool portalOk;
    };
    std::vector<Attempt> attempts;
    // A trailing blank is kept (and refused); then the account's own credentials.
    for (std::string id : {std::string(kClientId) + " ", std::string(kClientId)}) {
        run.once([id, &attempts](ofApp& app) {
            app.clientIdInput->setText(id);
            app.secretInput->setText(kSecret);
            bool granted = app.requestToken();
            attempts.push_back(
                {id, granted, app.settings.clientID, app.portal.accessToken, app.portal.portalOk});
        });
    }
    ASSERT_TRUE(run.run());

    ASSERT_EQ(attempts.size(), 2u);
    EXPECT_FALSE(attempts[0].granted);
    // The refused id, blank included, is still stored in the settings exactly as typed.
    EXPECT_EQ(attempts[0].storedId, attempts[0].id);
    EXPECT_EQ(attempts[0].token, "");
    EXPECT_FALSE(attempts[0].portalOk);
    EXPECT_TRUE(attempts[1].granted);
    EXPECT_EQ(attempts[1].token, portal_test::kToken);
    EXPECT_TRUE(attempts[1].portalOk);
    auto requests = portal->requests();
    ASSERT_EQ(requests.size(), 2u);
    // Both requests went to the token path, each with exactly the id typed for it.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(requests[i].path, "/api/token/");
        EXPECT_EQ(requests[i].header("Authorization"), basicAuthorization(attempts[i].id, kSecret));
    }
    EXPECT_EQ(run.logCount("[notice ] SENDING TOKEN REQUEST"), 2);
    EXPECT_EQ(run.logCount("[ error ] CREDENTIALS NOT AUTHORISED"), 1);
    // No log line may mention a status or contain the secret.
    for (const std::string& line : run.logLines()) {
        EXPECT_EQ(line.find("STATUS"), std::string::npos) << line;
        EXPECT_EQ(line.find(kSecret), std::string::npos) << "the secret was logged";
    }
}

TEST_F(WizardPortal, RoomListsMergeIntoTheWidgetAndAFailedRefillKeepsTheItems) {
    WizardRun run;
    struct Seen {
        bool ok;
        std::vector<std::string> items;
        int32_t selected;
        std::string chooser;
        bool portalOk;
    };
    std::vector<Seen> seen;
    auto request = [&seen](ofApp& app) {
        bool ok = app.requestRooms();
        seen.push_back({ok, itemLabels(app), app.selectedRoom, app.roomDropdown->getLabel(),
                        app.portal.portalOk});
    };
    // The widget sorts these as Alpha, Gamma.
    portal->setRooms({{{"name", "Gamma"}, {"email", "gamma-1@rooms"}},
                      {{"name", "Alpha"}, {"email", "alpha@rooms"}}});
    run.once([](ofApp& app) {
        app.clientIdInput->setText(kClientId);
        app.secretInput->setText(kSecret);
        ASSERT_TRUE(app.requestToken());
    });
    run.once(request);
    run.once([this](ofApp& app) {
        // Gamma is chosen at index 1, and its label is set by hand. The refill below must move the
        // choice without touching that label.
        app.selectedRoom = 1;
        app.roomDropdown->setLabel("Gamma");
        // Gamma comes back with another e-mail and Beta is new, so the merge gives Alpha, Beta,
        // Gamma and the choice moves to 2.
        portal->setRooms({{{"name", "Gamma"}, {"email", "gamma-2@rooms"}},
                          {{"name", "Beta"}, {"email", "beta@rooms"}}});
    });
    run.once(request);
    // A 500 on devices makes the third request fail. The items from the second request must
    // remain.
    run.once([this](ofApp&) { portal->setBehaviour("devices", {{"status", 500}}); });
    run.once(request);
    std::vector<RoomResource> rooms;
    // The merged rooms are copied out inside the run, while the app still exists.
    run.once([&rooms](ofApp& app) { rooms = app.portal.rooms; });
    ASSERT_TRUE(run.run());

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(seen[0].ok);
    EXPECT_EQ(seen[0].items, (std::vector<std::string>{"Alpha", "Gamma"}));
    EXPECT_TRUE(seen[1].ok);
    EXPECT_EQ(seen[1].items, (std::vector<std::string>{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(seen[1].selected, 2);  // the choice follows Gamma; the chooser is left alone
    EXPECT_EQ(seen[1].chooser, "Gamma");
    EXPECT_FALSE(seen[2].ok);
    EXPECT_FALSE(seen[2].portalOk);
    EXPECT_EQ(seen[2].items, seen[1].items);
    ASSERT_EQ(rooms.size(), 3u);
    EXPECT_EQ(rooms[2].name, "Gamma");
    EXPECT_EQ(rooms[2].email, "gamma-1@rooms");  // the first e-mail stays
}

}  // namespace
