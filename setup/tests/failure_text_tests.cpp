// A save that fails, or a service that cannot be restarted after it, keeps the step open and
// says so below the step, in red like the wizard's other failures, until the next successful
// action; read back from the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "wizard_fixture.h"

namespace fs = std::filesystem;
using portal_test::kClientId;
using portal_test::kSecret;

namespace {

const int kAlert = 0xFF0909;
const int kWhite = 0xFFFFFF;
const char* const kNotSaved = "The settings could not be saved.";
const char* const kNotRestarted = "The service could not be restarted.";
// Where such a text is drawn, and room around it.
const PixelBox kTextRow = {250, 494, 520, 516};

enum class Failing { save, restart };
enum class Step { firstRunThresholds, account, room, thresholds };

struct FailedSave {
    const char* what;
    Step step;
    Failing failing;
};

std::ostream& operator<<(std::ostream& out, const FailedSave& f) {
    return out << f.what;
}

class WizardFailedSave : public WizardWithPortal, public ::testing::WithParamInterface<FailedSave> {
protected:
    fs::path dataBin() const { return fs::path(run.dataFolder) / "data.bin"; }
    void fail(Failing failing) {
        if (failing == Failing::save) {
            fs::remove_all(dataBin());
            fs::create_directory(dataBin());  // no file can take its place
        } else {
            std::ofstream(record / "start.rc") << 1;  // sc cannot start the service
        }
    }
    void heal() {
        if (fs::is_directory(dataBin())) {
            fs::remove_all(dataBin());
        }
        fs::remove(record / "start.rc");
    }
    // Opens the step with an edit to save: a first run goes there; a configured wizard, as
    // after a finished first run, opens it from the home menu.
    static void openStep(ofApp& app, Step step) {
        if (step == Step::firstRunThresholds) {
            next(app);
            app.clientIdInput->setText(kClientId);
            app.secretInput->setText(kSecret);
            next(app);
            pick(app, 0);
            next(app);
            return;
        }
        if (!app.settings.configured) {
            configure(app);
        }
        switch (step) {
            case Step::account:
                app.mousePressed(60, 140, 0);
                break;
            case Step::room:
                app.mousePressed(60, 180, 0);
                pick(app, 1);
                break;
            default:
                app.mousePressed(60, 220, 0);
                app.bookSlider->setValue(9, true);
                break;
        }
    }
};

// The red ink in the text row: its box, or an empty width when there is none.
ofRectangle redInk(const ofPixels& shot) {
    return inkBox(shot, kTextRow, kAlert, kWhite);
}

TEST_P(WizardFailedSave, KeepsTheStepAndSaysWhatFailedUntilTheNextSuccess) {
    const FailedSave& f = GetParam();
    plugCamera();
    const WizardScreen stepScreen = f.step == Step::account ? CONNECT
                                    : f.step == Step::room  ? SELECT_ROOM
                                                            : CONFIGURE;
    WizardScreen afterFailure = -1, afterSuccess = -1;
    ofRectangle expected;
    run.parkPointer();
    run.once([&](ofApp& app) {
        openStep(app, f.step);
        ASSERT_EQ(app.screen, stepScreen);
        fail(f.failing);
        next(app);
        afterFailure = app.screen;
        expected = app.smallFont.getStringBoundingBox(
            f.failing == Failing::save ? kNotSaved : kNotRestarted, 256, 510);
    });
    run.capture("failed-save");
    run.once([&](ofApp& app) {
        heal();
        next(app);  // the same step saved
        afterSuccess = app.screen;
    });
    run.capture("saved");
    run.once([&](ofApp& app) {
        if (app.settings.configured) {
            openStep(app, f.step);  // the step again, from the status screen
        }
    });
    run.capture("step-again");
    ASSERT_TRUE(run.run());

    EXPECT_EQ(afterFailure, stepScreen) << "the step stays open";
    ofRectangle found = redInk(run.shots["failed-save"]);
    EXPECT_NEAR(found.x, expected.x, 2) << "the text's left";
    EXPECT_NEAR(found.getRight(), expected.getRight(), 2) << "the text's right";
    EXPECT_NEAR(found.y, expected.y, 2) << "the text's top";
    EXPECT_NEAR(found.getBottom(), expected.getBottom(), 2) << "the text's bottom";
    EXPECT_EQ(afterSuccess, DONE);
    EXPECT_EQ(redInk(run.shots["saved"]).width, 0) << "a page that says done shows no failure";
    EXPECT_EQ(redInk(run.shots["step-again"]).width, 0) << "the failure is not shown again";
}

INSTANTIATE_TEST_SUITE_P(
    Steps, WizardFailedSave,
    ::testing::Values(FailedSave{"first_run_not_saved", Step::firstRunThresholds, Failing::save},
                      FailedSave{"first_run_not_restarted", Step::firstRunThresholds,
                                 Failing::restart},
                      FailedSave{"account_not_saved", Step::account, Failing::save},
                      FailedSave{"account_not_restarted", Step::account, Failing::restart},
                      FailedSave{"room_not_saved", Step::room, Failing::save},
                      FailedSave{"room_not_restarted", Step::room, Failing::restart},
                      FailedSave{"thresholds_not_saved", Step::thresholds, Failing::save},
                      FailedSave{"thresholds_not_restarted", Step::thresholds, Failing::restart}),
    [](const ::testing::TestParamInfo<FailedSave>& info) { return info.param.what; });

}  // namespace
