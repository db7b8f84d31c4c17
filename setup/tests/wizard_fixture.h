#pragma once
// A wizard run with the local portal, the in-process machine (no camera until a test plugs one)
// and a record folder for the fake sc that lies beside the test program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "PortalFixture.h"
#include "machine.h"
#include "wizard_actions.h"
#include "wizard_harness.h"

class WizardWithPortal : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!portal_test::PortalFixture::usable(&why)) {
            GTEST_SKIP() << why;
        }
        portal = std::make_unique<portal_test::PortalFixture>();
        devicestest::machine().reset();
        char pattern[] = "/tmp/pelorin-fake-sc-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        record = pattern;
        setenv("FAKE_SC_DIR", pattern, 1);
        std::ofstream(record / "query.states") << "1\n";  // a stopped service
    }
    void TearDown() override {
        devicestest::machine().reset();
        unsetenv("FAKE_SC_DIR");
        std::filesystem::remove_all(record);
    }
    // The lines of a file in the record folder ("calls": one per sc call).
    std::vector<std::string> lines(const std::string& name) const {
        std::vector<std::string> out;
        std::ifstream in(record / name);
        for (std::string l; std::getline(in, l);) {
            out.push_back(l);
        }
        return out;
    }
    size_t scCalls() const { return lines("calls").size(); }
    // A simulated camera for the wizard to find.
    static void plugCamera() { devicestest::machine().plugCamera(devices::CameraSpec()); }
    // Makes the wizard configured with the portal's first room, as after a finished first run.
    static void configure(ofApp& app) {
        app.clientIdInput->setText(portal_test::kClientId);
        app.secretInput->setText(portal_test::kSecret);
        ASSERT_TRUE(app.requestToken());
        ASSERT_TRUE(app.requestRooms());
        app.settings.roomId = app.portal.rooms[0].email;
        app.settings.roomName = app.portal.rooms[0].name;
        app.settings.configured = true;
        app.record = app.settings;
        app.screen = DONE;
    }

    WizardRun run;
    std::unique_ptr<portal_test::PortalFixture> portal;
    std::filesystem::path record;
};
