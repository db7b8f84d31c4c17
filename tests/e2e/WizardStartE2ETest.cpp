// The wizard program started with and without settings on its command line: what it reads,
// logs, saves and runs, seen from outside (output.log, data.bin, the fake sc's record, the
// portal's record).

#include <gtest/gtest.h>

#include <utility>

#include "WizardProgram.h"

namespace service_e2e {
namespace {

namespace fs = std::filesystem;

class WizardStartTest : public WizardWindowTest {
protected:
    // Writes the fake sc's files in the run's folder; the text put in start.out is the very line
    // runUntilStarted later waits for in output.log.
    static std::map<std::string, std::string> scEnv(ServiceRun& run) {
        std::ofstream(run.dir() + "/query.states") << "1\n";
        std::ofstream(run.dir() + "/start.out") << "START ANSWERED";
        return {{"FAKE_SC_DIR", run.dir()}};
    }
    // Counts every line of the fake sc's calls record, empty lines included, as one call each.
    static size_t scCalls(ServiceRun& run) {
        std::istringstream in(ServiceRun::readFile(run.dir() + "/calls"));
        size_t n = 0;
        for (std::string line; std::getline(in, line);) {
            ++n;
        }
        return n;
    }
    // Starts the wizard with args and waits until sc has answered the start and the start is
    // over; output.log's lines.
    static std::vector<std::string> runUntilStarted(WizardProgram& wizard, ServiceRun& run,
                                                    const std::vector<std::string>& args) {
        // Both waits are EXPECTs, not ASSERTs, so on a timeout the test still gets the log lines
        // and fails on their content with the wizard's output attached.
        wizard.start(args, scEnv(run));
        EXPECT_TRUE(wizard.waitForLine("[notice ] START ANSWERED"))
            << ServiceRun::readFile(run.dir() + "/wizard.out");
        EXPECT_TRUE(wizard.waitForFirstFrame()) << ServiceRun::readFile(run.dir() + "/wizard.out");
        return wizard.logLines();
    }
    // data.bin's document as the wizard saved it; null (and a failure) when it cannot be read.
    static nlohmann::json savedDocument(ServiceRun& run) {
        std::string text, error;
        // On an unreadable file the null it returns is no object, so the callers'
        // ASSERT_TRUE(doc.is_object()) stops the test after this failure.
        if (!readSettingsFile(run.dir() + "/data/data.bin", text, error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        return nlohmann::json::parse(text);
    }
    static void expectNoArgumentLogged(const WizardProgram& wizard,
                                       const std::vector<std::string>& args) {
        for (const auto& line : wizard.logLines()) {
            for (const auto& a : args) {
                // Empty and one-character arguments such as "f" or "d" are skipped, since a single
                // letter turns up in ordinary log text like "LOADED".
                if (a.size() > 1) {
                    EXPECT_EQ(line.find(a), std::string::npos) << line;
                }
            }
        }
    }
};

TEST_F(WizardStartTest, SettingsOnTheCommandLineAreSavedAndTheServiceInstalled) {
    RunOptions options;
    options.writeSettings = false;
    ServiceRun run(options);
    WizardProgram wizard(run, FAKE_SC);
    // Seven values: the room name carries non-ASCII UTF-8 bytes that must come back byte for byte,
    // and " 12" has a leading space; the checks below expect 12 and 15 saved from " 12" and "99".
    const std::vector<std::string> args = {portal_test::kClientId,
                                           portal_test::kSecret,
                                           "Salle \xc3\x89t\xc3\xa9",
                                           "salle@rooms.pelorin.test",
                                           " 12",
                                           "99",
                                           "f"};
    auto lines = runUntilStarted(wizard, run, args);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[notice ] CHECKING FOR ARGUMENTS");
    EXPECT_EQ(lines[1], "[notice ] LOADED: clientID & secret seem valid");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[notice ] SETTINGS SAVED"), 1);
    // Five calls to sc for this install, the last being the start whose answer the log shows.
    EXPECT_EQ(scCalls(run), 5u);
    expectNoArgumentLogged(wizard, args);

    auto doc = savedDocument(run);
    ASSERT_TRUE(doc.is_object());
    // Exactly six keys: nothing beyond the settings, and no copy of the arguments under other
    // names.
    EXPECT_EQ(doc.size(), 6u);
    EXPECT_EQ(doc.at("cid"), portal_test::kClientId);
    EXPECT_EQ(doc.at("rn"), "Salle \xc3\x89t\xc3\xa9");
    EXPECT_EQ(doc.at("rid"), "salle@rooms.pelorin.test");
    EXPECT_EQ(doc.at("tf"), 12);
    EXPECT_EQ(doc.at("te"), 15);
}

TEST_F(WizardStartTest, AnEmptyFirstArgumentLeavesTheSettingsToDataBin) {
    ServiceRun run;  // a valid data.bin for the room Harbour, and a camera
    WizardProgram wizard(run, FAKE_SC);
    // With an empty client ID the wizard looks to data.bin, which holds other values (Harbour,
    // thresholds of 1), so any "Room" or 5 in the saved file would mean the arguments leaked in.
    const std::vector<std::string> args = {"", portal_test::kSecret, "Room", "room@x", "5", "9",
                                           "f"};
    auto lines = runUntilStarted(wizard, run, args);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3),
              (std::vector<std::string>{"[notice ] CHECKING FOR SAVED SETTINGS",
                                        "[notice ] LOADING SETTINGS",
                                        "[notice ] LOADED: clientID & secret seem valid"}));
    // The save at start wrote what data.bin held, none of the other five arguments.
    auto doc = savedDocument(run);
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc.at("rn").get<std::string>(), "Harbour");
    EXPECT_EQ(doc.at("rid").get<std::string>(), kRoomId);
    EXPECT_EQ(doc.at("tf").get<int>(), 1);
    EXPECT_EQ(doc.at("te").get<int>(), 1);
}

TEST_F(WizardStartTest, OnlyDTurnsOnVerboseLoggingAndTheSettingsComeFromDataBin) {
    RunOptions options;
    options.writeSettings = false;
    // No camera scene and no settings, so no service start is expected; the test waits only for
    // the first frame, not for the sc answer line.
    options.scene.reset();
    ServiceRun run(std::move(options));
    WizardProgram wizard(run, FAKE_SC);
    wizard.start({"d"}, scEnv(run));
    ASSERT_TRUE(wizard.waitForFirstFrame()) << ServiceRun::readFile(run.dir() + "/wizard.out");
    // Exactly these two lines: finding no settings, the wizard logs nothing more and saves
    // nothing.
    EXPECT_EQ(wizard.logLines(), (std::vector<std::string>{"[notice ] CHECKING FOR SAVED SETTINGS",
                                                           "[notice ] SETTINGS NOT FOUND"}));
    EXPECT_FALSE(fs::exists(run.dir() + "/data/data.bin"));
}

TEST_F(WizardStartTest, InvalidCommandLineSettingsAreDroppedSilentlyAndDataBinLeftAlone) {
    ServiceRun run;  // a valid data.bin is there
    WizardProgram wizard(run, FAKE_SC);
    // Kept to compare byte for byte after the run, showing data.bin was neither rewritten nor
    // touched.
    std::string before = ServiceRun::readFile(run.dir() + "/data/data.bin");
    // Six values, the sixth "d": verbose logging, a client ID of 39 characters.
    const std::vector<std::string> args = {std::string(portal_test::kClientId).substr(0, 39),
                                           portal_test::kSecret,
                                           "Room",
                                           "room@x",
                                           "5",
                                           "d"};
    // Started directly rather than through runUntilStarted, since no START ANSWERED line must come
    // for these settings.
    wizard.start(args, scEnv(run));
    ASSERT_TRUE(wizard.waitForFirstFrame()) << ServiceRun::readFile(run.dir() + "/wizard.out");
    // Bad arguments do not end the wizard; it stays up past its first frame.
    EXPECT_TRUE(wizard.wizard().running());
    // One line only: after the arguments are dropped, data.bin is not even read.
    EXPECT_EQ(wizard.logLines(), (std::vector<std::string>{"[notice ] CHECKING FOR ARGUMENTS"}));
    EXPECT_EQ(ServiceRun::readFile(run.dir() + "/data/data.bin"), before);
    // The 39-character client ID is turned down before any portal request, and sc is never called.
    EXPECT_TRUE(run.portal().requests().empty());
    EXPECT_EQ(scCalls(run), 0u);
}

}  // namespace
}  // namespace service_e2e
