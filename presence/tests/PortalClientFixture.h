#pragma once
// A portal client for the test's settings against the local HTTPS portal, certificate and
// host-name checks on.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PortalClient.h"
#include "PortalFixture.h"
#include "TestData.h"
#include "ofKitTestControls.h"
#include "ofLog.h"

// "name=email" of each room, in order.
inline std::vector<std::string> roomNames(const std::vector<RoomResource>& rooms) {
    std::vector<std::string> out;
    for (const auto& r : rooms) {
        out.push_back(r.name + "=" + r.email);
    }
    return out;
}

class PortalClientTest : public DataFolderTest {
protected:
    void SetUp() override {
        DataFolderTest::SetUp();
        std::string why;
        if (!portal_test::PortalFixture::usable(&why)) {
            GTEST_SKIP() << why;
        }
        portal = std::make_unique<portal_test::PortalFixture>();
        settings.clientID = portal_test::kClientId;
        settings.secret = portal_test::kSecret;
        settings.roomId = "harbour@rooms.pelorin.test";
        settings.roomName = "Harbour";
    }
    void TearDown() override {
        ofkittest::setCABundle("");
        DataFolderTest::TearDown();
    }

    PortalClient& client(PortalClient::StatusLine line = PortalClient::StatusLine::logged) {
        if (!portalClient) {
            portalClient = std::make_unique<PortalClient>(urlLoader, settings, line);
        }
        return *portalClient;
    }
    void withToken() {
        ASSERT_TRUE(client().requestToken());
        ofLogToFile("test.log", false);  // the checks below look at the later lines only
    }

    std::unique_ptr<portal_test::PortalFixture> portal;
    ofURLFileLoader urlLoader;
    SavedSettings settings;
    std::unique_ptr<PortalClient> portalClient;
};
