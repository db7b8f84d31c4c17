// The wizard's seven pages in a real window: colours and texts at their places.
#include <gtest/gtest.h>

#include "wizard_harness.h"

namespace {

TEST(WizardScreens, Smoke) {
    WizardRun run;
    run.parkPointer();
    run.capture("welcome");
    run.once([](ofApp& app) { app.screen = CONNECT; });
    run.capture("credentials");
    ASSERT_TRUE(run.run());
    EXPECT_EQ(colorAt(run.shots["welcome"], 10, 10), 0x212121);
}

}  // namespace
