// The validity check, the clamping of the minutes, the program's follow-up and the service's
// stop when it has no settings file.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "AppSettings.h"
#include "TestData.h"
#include "ofAppNoWindow.h"
#include "ofAppRunner.h"

using ::testing::ElementsAre;
using ::testing::Pair;

namespace {

// Only the lengths of the id and secret matter to the check, so they are filled with 'c' and 's'.
SavedSettings record(size_t idLength, size_t secretLength, std::string roomId, std::string roomName,
                     int32_t release, int32_t book) {
    SavedSettings s;
    s.clientID = std::string(idLength, 'c');
    s.secret = std::string(secretLength, 's');
    s.roomId = std::move(roomId);
    s.roomName = std::move(roomName);
    s.autoReleaseMinutes = release;
    s.autoBookMinutes = book;
    return s;
}

}  // namespace

class ValidateSettingsTest : public DataFolderTest {};

TEST_F(ValidateSettingsTest, ChecksTheRecordAndClampsOnlyAValidOne) {
    struct Case {
        SavedSettings in;
        bool valid;
        int32_t release;
        int32_t book;
    };
    // Valid records get both minutes clamped into 1..15 (0 becomes 1, 20 and 99 become 15, -5
    // becomes 1); a 39-character id, 127-character secret or empty room makes a record invalid and
    // leaves 0 and 20 untouched; longer ids and secrets stay valid.
    const Case cases[] = {
        {record(40, 128, "r@x", "R", 5, 12), true, 5, 12},
        {record(40, 128, "r@x", "R", 0, 0), true, 1, 1},
        {record(40, 128, "r@x", "R", 20, 99), true, 15, 15},
        {record(40, 128, "r@x", "R", 1, 15), true, 1, 15},
        {record(40, 128, "r@x", "R", -5, 16), true, 1, 15},
        {record(40, 128, "r@x", "R", INT32_MIN, INT32_MAX), true, 1, 15},
        {record(39, 128, "r@x", "R", 0, 20), false, 0, 20},
        {record(40, 127, "r@x", "R", 0, 20), false, 0, 20},
        {record(40, 128, "", "R", 0, 20), false, 0, 20},
        {record(40, 128, "r@x", "", 0, 20), false, 0, 20},
        {record(400, 4000, "r@x", "R", 16, 0), true, 15, 1},
    };
    for (const auto& c : cases) {
        int followUps = 0;
        AppSettings settings(AppSettings::Program::service, [&] { ++followUps; });
        static_cast<SavedSettings&>(settings) = c.in;
        settings.validateSettings();
        EXPECT_EQ(settings.configured, c.valid);
        // The follow-up runs once for each valid record and never for an invalid one.
        EXPECT_EQ(followUps, c.valid ? 1 : 0);
        EXPECT_EQ(settings.autoReleaseMinutes, c.release);
        EXPECT_EQ(settings.autoBookMinutes, c.book);
    }
    // Only the valid ones logged, each once.
    size_t validCases = 0;
    for (const auto& c : cases) {
        validCases += c.valid ? 1 : 0;
    }
    auto logged = messages();
    // One notice per valid record, none for an invalid one.
    EXPECT_EQ(logged.size(), validCases);
    for (const auto& m : logged) {
        EXPECT_THAT(m, Pair("notice ", " LOADED: clientID & secret seem valid"));
    }
}

TEST_F(ValidateSettingsTest, FollowUpSeesTheClampedRecord) {
    AppSettings settings(AppSettings::Program::wizard);
    static_cast<SavedSettings&>(settings) = record(40, 128, "r@x", "R", 0, 20);
    int seenRelease = -1;
    int seenBook = -1;
    // setFollowUp replaces the callback after construction.
    settings.setFollowUp([&] {
        seenRelease = settings.autoReleaseMinutes;
        seenBook = settings.autoBookMinutes;
    });
    settings.validateSettings();
    // The follow-up runs after clamping, so it sees 1 and 15 rather than the stored 0 and 20.
    EXPECT_EQ(seenRelease, 1);
    EXPECT_EQ(seenBook, 15);
}

TEST_F(ValidateSettingsTest, NeverSetsConfiguredBackToFalse) {
    AppSettings settings(AppSettings::Program::wizard);
    settings.configured = true;
    settings.autoBookMinutes = 40;
    // With configured already true, even this invalid empty record has its minutes clamped (40
    // becomes 15), unlike the invalid cases above, which started with configured false.
    settings.validateSettings();  // an empty record
    EXPECT_TRUE(settings.configured);
    EXPECT_EQ(settings.autoBookMinutes, 15);
}

// The service without data.bin logs its three lines and ends the kit's loop after the frame.
class LoadingApp : public ofBaseApp {
public:
    // frames counts update calls, so the test can tell how long the loop ran.
    explicit LoadingApp(int& frames) : frames(frames) {}
    void setup() override { settings.loadSettings(); }
    void update() override { ++frames; }

private:
    AppSettings settings{AppSettings::Program::service};
    int& frames;
};

TEST_F(ValidateSettingsTest, ServiceWithoutAFileStopsItsLoopInOrder) {
    int frames = 0;
    // A window-less runner drives setup and update without a display.
    ofSetupOpenGL(std::make_shared<ofAppNoWindow>(), 400, 300, OF_WINDOW);
    ofSetFrameRate(50);
    // ofRunApp returns 0 once the service ends the loop, and at most one update has run by then.
    EXPECT_EQ(ofRunApp(new LoadingApp(frames)), 0);
    EXPECT_LE(frames, 1);
    EXPECT_THAT(messages(), ElementsAre(Pair("notice ", " CHECKING FOR SAVED SETTINGS"),
                                        Pair(" error ", " SETTINGS NOT FOUND"),
                                        Pair(" error ", " PLEASE RUN Pelorin"),
                                        Pair(" error ", " SERVICE STOPPING")));
}
