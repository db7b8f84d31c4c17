// The portal client's room list belongs to the credentials whose token read it: lists read with
// one set of credentials merge, a list read with others takes the place of the old one.

#include <gtest/gtest.h>

#include <memory>

#include "PortalClientFixture.h"

using nlohmann::json;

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

json room(const std::string& name, const std::string& email) {
    return {{"name", name}, {"email", email}};
}

TEST_F(PortalClientTest, OneSetOfCredentialsMergesAndAnotherStartsAFreshList) {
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
        portalClient.reset();  // a client of its own
        for (const Step& step : row.steps) {
            settings.clientID = step.credentials->clientID;
            settings.secret = step.credentials->secret;
            if (step.granted && step.credentials != &kOwn) {
                portal->queueBehaviour("token", {{"skip_auth", true}});
            }
            portal->setRooms(step.rooms);
            ASSERT_EQ(client().requestToken(), step.granted);
            if (step.granted) {
                ASSERT_TRUE(client().requestRooms());
            }
        }
        EXPECT_EQ(roomNames(client().rooms), row.rooms);
        const Credentials* all[] = {&kOwn, &kOther, &kOwnIdOtherSecret};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(client().roomsBelongTo(all[i]->clientID, all[i]->secret), all[i] == row.owner)
                << "credentials " << i;
        }
    }
}

}  // namespace
