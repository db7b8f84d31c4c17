// The portal client's room list belongs to the credentials whose token read it: lists read with
// one set of credentials merge, a list read with others takes the place of the old one.

#include <gtest/gtest.h>

#include <memory>

#include "PortalClient.h"
#include "PortalFixture.h"
#include "TestData.h"

using nlohmann::json;
using portal_test::PortalFixture;

namespace {

struct Credentials {
    std::string clientID, secret;
};
const Credentials kOwn{portal_test::kClientId, portal_test::kSecret};
const Credentials kOther{"other-account-client-0123456789abcdefghijk", std::string(128, 's')};
const Credentials kOwnIdOtherSecret{portal_test::kClientId, std::string(128, 's')};

// A token request with these credentials and, when granted, a room list request.
struct Step {
    const Credentials* credentials;
    bool granted;
    json rooms;  // what the portal lists
};

class RoomListCredentials : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        std::string why;
        if (!PortalFixture::usable(&why)) {
            GTEST_SKIP() << why;
        }
        portal = std::make_unique<PortalFixture>();
    }
    std::unique_ptr<PortalFixture> portal;
    ofURLFileLoader urlLoader;
    SavedSettings settings;
};

json room(const std::string& name, const std::string& email) {
    return {{"name", name}, {"email", email}};
}

TEST_F(RoomListCredentials, OneSetOfCredentialsMergesAndAnotherStartsAFreshList) {
    const struct {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> rooms;  // "name=email"
        const Credentials* owner;        // whose rooms they are
    } rows[] = {
        {"one account twice",
         {{&kOwn, true, {room("Gamma", "g1"), room("Alpha", "a")}},
          {&kOwn, true, {room("Beta", "b"), room("Gamma", "g2")}}},
         {"Alpha=a", "Beta=b", "Gamma=g1"},
         &kOwn},
        {"another account",
         {{&kOwn, true, {room("Alpha", "a"), room("Gamma", "g1")}},
          {&kOther, true, {room("Beta", "b")}}},
         {"Beta=b"},
         &kOther},
        {"the first account again",
         {{&kOwn, true, {room("Alpha", "a")}},
          {&kOther, true, {room("Beta", "b")}},
          {&kOwn, true, {room("Gamma", "g1")}}},
         {"Gamma=g1"},
         &kOwn},
        {"the same client ID with another secret",
         {{&kOwn, true, {room("Alpha", "a")}}, {&kOwnIdOtherSecret, true, {room("Beta", "b")}}},
         {"Beta=b"},
         &kOwnIdOtherSecret},
        {"a refused token reads nothing",
         {{&kOwn, true, {room("Alpha", "a")}}, {&kOther, false, {room("Beta", "b")}}},
         {"Alpha=a"},
         &kOwn},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        PortalClient client(urlLoader, settings, PortalClient::StatusLine::logged);
        for (const Step& step : row.steps) {
            settings.clientID = step.credentials->clientID;
            settings.secret = step.credentials->secret;
            if (step.granted && step.credentials != &kOwn) {
                portal->queueBehaviour("token", {{"skip_auth", true}});
            }
            portal->setRooms(step.rooms);
            ASSERT_EQ(client.requestToken(), step.granted);
            if (step.granted) {
                ASSERT_TRUE(client.requestRooms());
            }
        }
        std::vector<std::string> names;
        for (const RoomResource& r : client.rooms) {
            names.push_back(r.name + "=" + r.email);
        }
        EXPECT_EQ(names, row.rooms);
        const Credentials* all[] = {&kOwn, &kOther, &kOwnIdOtherSecret};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(client.roomsBelongTo(all[i]->clientID, all[i]->secret), all[i] == row.owner)
                << "credentials " << i;
        }
    }
}

}  // namespace
