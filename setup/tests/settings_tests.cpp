// The wizard's start with the settings of data.bin: loaded, checked, put on the widgets, and
// saved again with the service installed once portal and camera are there. The test program
// lies in a folder of its own with a recording fake sc beside it.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>

#include "AppSettings.h"
#include "wizard_fixture.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The chooser and the room label are compared byte for byte with this name, so the UTF-8 escapes
// must come through loading and display unchanged.
const char* kRoomName = "Salle \xc3\x89t\xc3\xa9 Nord";  // non-ASCII, as typed

// The minutes lie outside what the sliders take: the valid-settings test expects release 0 to
// become 1 and book 20 to become 15 once loaded.
SavedSettings validSettings() {
    SavedSettings s;
    s.clientID = portal_test::kClientId;
    s.secret = portal_test::kSecret;
    s.roomId = "salle@rooms.pelorin.test";
    s.roomName = kRoomName;
    s.autoReleaseMinutes = 0;
    s.autoBookMinutes = 20;
    return s;
}

std::string readBytes(const fs::path& file) {
    // Binary mode keeps the bytes exactly as on disk, so comparing two reads shows any rewrite
    // that changes content.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// data.bin of the data folder in use.
std::string dataBinPath() {
    // The path is resolved against the data root in force at the call, so inside a beforeSetup
    // hook it names the file of the run being set up.
    return ofToDataPath(kSettingsFileName, true);
}

// The run's data folder with data.bin written before the start.
class WizardSettings : public WizardWithPortal {
protected:
    void SetUp() override {
        // Verbose logging is needed because several tests compare the notice lines word for word.
        WizardWithPortal::SetUp();
        run.verbose = true;
    }
    // Built from the run's own folder, so it stays usable after the run, unlike dataBinPath, which
    // depends on the current data root.
    fs::path dataBin() const { return fs::path(run.dataFolder) / "data.bin"; }
    // Writes data.bin before the wizard starts, with the programs' own writer.
    void startWith(const json& doc) {
        // The document is captured by value because the hook runs later, inside the run, after
        // this call has returned.
        run.beforeSetup = [doc] {
            std::string error;
            ASSERT_TRUE(writeSettingsFile(kSettingsFileName, settingsText(doc), error)) << error;
        };
    }
    // putSettings lays the fields of s over doc, so members already in doc that it does not write
    // are kept for the test to check later.
    void startWith(const SavedSettings& s, json doc = json()) {
        putSettings(doc, s);
        startWith(doc);
    }
    // Keeps data.bin's bytes as the wizard finds them at start.
    void keepBytesBefore(std::string& before) {
        // This wraps the hook set before it, so it must follow startWith. With no hook set,
        // calling write throws std::bad_function_call. before is captured by reference and must
        // outlive the run.
        auto write = run.beforeSetup;
        run.beforeSetup = [write, &before] {
            write();
            before = readBytes(dataBinPath());
        };
    }
    // What the wizard showed and held after setup.
    struct Seen {
        // These values stay as they are if the callback never runs.
        WizardScreen screen = -1;
        bool configured = false;
        std::string clientIdText, secretText, chooser, roomLabel;
        double bookSlider = 0, releaseSlider = 0;
        int32_t book = 0, release = 0;
        bool portalOk = true;
        std::string bytesAfterSetup;
    };
    Seen runAndSee() {
        Seen seen;
        // The snapshot is taken in the first frame after setup, so bytesAfterSetup holds data.bin
        // as setup left it.
        run.once([&seen, this](ofApp& app) {
            seen = {app.screen,
                    app.settings.configured,
                    app.clientIdInput->getText(),
                    app.secretInput->getText(),
                    app.roomDropdown->getLabel(),
                    app.roomLabel->getLabel(),
                    app.bookSlider->getValue(),
                    app.releaseSlider->getValue(),
                    app.settings.autoBookMinutes,
                    app.settings.autoReleaseMinutes,
                    app.portal.portalOk,
                    readBytes(dataBin())};
        });
        EXPECT_TRUE(run.run());
        return seen;
    }
    std::vector<std::string> errorLines() const {
        std::vector<std::string> out;
        for (const std::string& line : run.logLines()) {
            // rfind with position 0 matches only at the start of the line, so this keeps lines
            // that begin with the error tag.
            if (line.rfind("[ error ]", 0) == 0) {
                out.push_back(line);
            }
        }
        return out;
    }
    void expectNoSettingsInTheLog(const SavedSettings& s) const {
        for (const std::string& line : run.logLines()) {
            // Each field must be missing from every log line, so the wizard's logging never echoes
            // credentials or room details.
            for (const std::string& secret : {s.clientID, s.secret, s.roomName, s.roomId}) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
        }
    }
};

TEST_F(WizardSettings, WithoutDataBinTheWizardStartsAfreshAndTouchesNothing) {
    Seen seen = runAndSee();
    EXPECT_EQ(seen.screen, GETTING_STARTED);
    EXPECT_FALSE(seen.configured);
    // Exactly these three lines: no load error, and no portal or camera activity in between.
    EXPECT_EQ(run.logLines(), (std::vector<std::string>{"[notice ] CHECKING FOR SAVED SETTINGS",
                                                        "[notice ] SETTINGS NOT FOUND",
                                                        "[notice ] ofxZazuVive: Exiting."}));
    // With no file there is nothing to check, so the portal gets no request, no file is created
    // and sc is never run.
    EXPECT_TRUE(portal->requests().empty());
    EXPECT_FALSE(fs::exists(dataBin()));
    EXPECT_EQ(scCalls(), 0u);
}

// errorLine marks cases where loading itself fails: an error line is logged and the document stays
// null. Otherwise the file loads but its content is rejected.
struct BadFile {
    const char* what;
    std::function<void()> write;
    bool errorLine;
};

TEST_F(WizardSettings, ABadDataBinLeavesTheWizardUnconfiguredAndTheFileAsItWas) {
    SavedSettings s = validSettings();
    // Builds a full document and then removes only tf, so the load fails on that one member and
    // not on any other.
    auto withoutTf = [s] {
        json doc;
        putSettings(doc, s);
        doc.erase("tf");
        return doc;
    };
    SavedSettings shortId = s;
    // Cutting the client ID to 39 characters gives a file that parses but whose settings are
    // rejected, with no load error line.
    shortId.clientID.resize(39);
    const BadFile cases[] = {
        {"unreadable", [] { fs::create_directory(dataBinPath()); }, true},
        {"not JSON", [] { std::ofstream(dataBinPath()) << scrambleSettings("{\"cid\":"); }, true},
        {"without tf",
         [withoutTf] {
             std::string error;
             writeSettingsFile(kSettingsFileName, settingsText(withoutTf()), error);
         },
         true},
        {"a client ID of 39 characters",
         [shortId] {
             json doc;
             putSettings(doc, shortId);
             std::string error;
             writeSettingsFile(kSettingsFileName, settingsText(doc), error);
         },
         false},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh run, so one case's file cannot leak into the next.
        WizardRun one;
        one.verbose = true;
        std::string before;
        one.beforeSetup = [&c, &before] {
            c.write();
            // A folder cannot be read as bytes, so the word folder stands in for it on both sides
            // of the comparison at the end.
            before = fs::is_directory(dataBinPath()) ? "folder" : readBytes(dataBinPath());
        };
        bool checked = false;
        one.once([&checked, &c](ofApp& app) {
            checked = true;
            EXPECT_EQ(app.screen, GETTING_STARTED);
            EXPECT_FALSE(app.settings.configured);
            EXPECT_EQ(app.clientIdInput->getText(), "");
            // A failed load leaves the document empty, so a later save writes a fresh one.
            EXPECT_EQ(app.settings.settingsDoc.is_null(), c.errorLine);
        });
        ASSERT_TRUE(one.run());
        EXPECT_TRUE(checked);
        fs::path file = fs::path(one.dataFolder) / kSettingsFileName;
        // Whatever went wrong, the wizard must not rewrite, delete or replace what it found.
        EXPECT_EQ(fs::is_directory(file) ? "folder" : readBytes(file), before);
        int errors = 0;
        for (const std::string& line : one.logLines()) {
            errors += line.rfind("[ error ] ERROR LOADING data.bin: ", 0) == 0;
            EXPECT_EQ(line.find("LOADED"), std::string::npos) << line;
            // The 39-character prefix is part of the full ID too, so this one check covers the
            // full and the cut client ID in every case.
            for (const std::string& text : {s.clientID.substr(0, 39), s.secret, s.roomId}) {
                EXPECT_EQ(line.find(text), std::string::npos) << line;
            }
        }
        // The single load error line appears only for failed loads, and a rejected but readable
        // file logs none.
        EXPECT_EQ(errors, c.errorLine ? 1 : 0);
    }
    EXPECT_TRUE(portal->requests().empty());
    EXPECT_EQ(scCalls(), 0u);
}

TEST_F(WizardSettings, ValidSettingsAreClampedShownSavedAndTheServiceInstalled) {
    plugCamera();
    // aa and zz are not settings keys and must survive the save; te is a settings key, so the
    // saved release minutes replace its old value.
    startWith(validSettings(), json::parse(R"({"aa":1,"zz":"kept","te":"old"})"));
    Seen seen = runAndSee();
    EXPECT_EQ(seen.screen, DONE);
    EXPECT_TRUE(seen.configured);
    EXPECT_EQ(seen.clientIdText, portal_test::kClientId);
    EXPECT_EQ(seen.secretText, portal_test::kSecret);
    EXPECT_EQ(seen.chooser, kRoomName);
    EXPECT_EQ(seen.roomLabel, kRoomName);
    // Clamped into the slider ranges: 0 is raised to 1 and 20 is lowered to 15, and the fields
    // hold the same values the sliders show.
    EXPECT_EQ(seen.releaseSlider, 1);
    EXPECT_EQ(seen.bookSlider, 15);
    EXPECT_EQ(seen.release, 1);
    EXPECT_EQ(seen.book, 15);

    std::string text, error;
    ASSERT_TRUE(readSettingsFile(dataBin().string(), text, error)) << error;
    SavedSettings expected = validSettings();
    expected.autoReleaseMinutes = 1;
    expected.autoBookMinutes = 15;
    json doc;
    putSettings(doc, expected);
    doc["aa"] = 1;
    doc["zz"] = "kept";
    EXPECT_EQ(text, settingsText(doc));
    // The JSON object keeps its keys sorted, so aa comes first and then cid, whatever order the
    // file or the code used.
    EXPECT_EQ(text.rfind("{\"aa\":1,\"cid\":", 0), 0u) << "keys in byte order";
    EXPECT_EQ(run.logCount("[notice ] SETTINGS SAVED"), 1);
    // The exact count shows the service was installed once, with five sc calls and no more.
    EXPECT_EQ(scCalls(), 5u);  // create, failure, stop, query, start
    expectNoSettingsInTheLog(validSettings());
}

TEST_F(WizardSettings, WithoutACameraTheStatusScreenOpensAndNothingIsWritten) {
    startWith(validSettings());
    std::string before;
    // Called after startWith, so the bytes kept are those the first hook wrote.
    keepBytesBefore(before);
    Seen seen = runAndSee();
    EXPECT_EQ(seen.screen, DONE);
    EXPECT_TRUE(seen.portalOk);
    // Without a camera the portal is still checked, but nothing is saved and the service is not
    // touched.
    EXPECT_EQ(readBytes(dataBin()), before);
    EXPECT_EQ(scCalls(), 0u);
    ASSERT_EQ(portal->requests().size(), 2u);  // token and rooms
}

TEST_F(WizardSettings, RefusedCredentialsOpenTheStatusScreenWithoutASave) {
    plugCamera();
    portal->setBehaviour("token", {{"status", 401}});
    startWith(validSettings());
    std::string before;
    keepBytesBefore(before);
    Seen seen = runAndSee();
    EXPECT_EQ(seen.screen, DONE);
    EXPECT_FALSE(seen.portalOk);
    EXPECT_EQ(readBytes(dataBin()), before);
    EXPECT_EQ(scCalls(), 0u);
    // A refused token stops the check before the rooms request, so the portal counts as not OK and
    // nothing is saved.
    ASSERT_EQ(portal->requests().size(), 1u);  // the token request only
}

TEST_F(WizardSettings, AFailedSaveAtStartIsLoggedAndTheServiceLeftAlone) {
    plugCamera();
    SavedSettings s = validSettings();
    // Three thousand characters push data.bin past the 2048-byte limit set below.
    s.roomName = std::string(3000, 'r');  // data.bin grows past what the disk takes below
    startWith(s);
    run.verbose = false;
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto write = run.beforeSetup;
    // The limit is set only after the first write, so the starting file is written in full and
    // only the wizard's own save hits the limit.
    run.beforeSetup = [write] {
        write();
        // Exceeding RLIMIT_FSIZE sends SIGXFSZ, which would end the process. Ignoring it makes the
        // write fail with EFBIG instead, whose text is File too large.
        signal(SIGXFSZ, SIG_IGN);
        rlimit full{2048, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &full);
    };
    Seen seen = runAndSee();
    // Restored right after the run so later tests in this process can write files of any size
    // again.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(seen.screen, DONE);
    EXPECT_EQ(errorLines().size(), 2u);  // the camera's connected line and the failed save
    EXPECT_EQ(errorLines().back(), "[ error ] ERROR SAVING data.bin: File too large");
    EXPECT_EQ(scCalls(), 0u);
}

TEST_F(WizardSettings, SettingsTheServiceCouldNotReadAreNotSavedAndTheServiceLeftAlone) {
    plugCamera();
    startWith(validSettings());
    std::string before;
    keepBytesBefore(before);
    SavedSettings huge = validSettings();
    // 120000 characters make the settings text larger than the 65536-byte limit named in the
    // expected error, so the save is refused before anything is written.
    huge.roomName = std::string(120000, 'r');  // from the command line
    argClientID = huge.clientID;
    argSecret = huge.secret;
    argRoomName = huge.roomName;
    argRoomId = huge.roomId;
    argAutoBookMinutes = argAutoReleaseMinutes = 5;
    Seen seen = runAndSee();
    // These are globals, so they are cleared at once to keep later runs from starting with these
    // values.
    argClientID = argSecret = argRoomName = argRoomId = "";
    argAutoBookMinutes = argAutoReleaseMinutes = 0;
    EXPECT_EQ(seen.screen, DONE);
    ASSERT_FALSE(errorLines().empty());
    EXPECT_EQ(errorLines().back(), "[ error ] ERROR SAVING data.bin: larger than 65536 bytes");
    EXPECT_EQ(run.logCount("[notice ] SETTINGS SAVED"), 0);
    EXPECT_TRUE(readBytes(dataBin()) == before) << "data.bin as it was";
    EXPECT_EQ(scCalls(), 0u);
    expectNoSettingsInTheLog(huge);
}

TEST_F(WizardSettings, AFirstRunSavesTheMinutesTheSlidersShow) {
    SavedSettings failing = validSettings();
    // The 39-character ID keeps both starts unconfigured, and the out-of-range minutes must not
    // reach the file as given.
    failing.clientID.resize(39);
    failing.autoReleaseMinutes = 99;
    failing.autoBookMinutes = 9;
    const struct {
        const char* what;
        bool onCommandLine;
    } starts[] = {{"data.bin", false}, {"command line", true}};
    plugCamera();
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        WizardRun one;
        if (!start.onCommandLine) {
            json doc;
            putSettings(doc, failing);
            one.beforeSetup = [doc] {
                std::string error;
                ASSERT_TRUE(writeSettingsFile(kSettingsFileName, settingsText(doc), error))
                    << error;
            };
        }
        std::unique_ptr<CommandLine> arguments;
        if (start.onCommandLine) {
            // The arguments object is held only for this run, and only in the command-line case.
            arguments = std::make_unique<CommandLine>(failing);
        }
        double bookShown = 0, releaseShown = 0;
        one.once([&](ofApp& app) {
            ASSERT_FALSE(app.settings.configured);
            // Next, credentials, next, first room, next: the clicks walk the screens in order,
            // ending on CONFIGURE.
            app.onButtonEvent(ofxDatGuiButtonEvent(app.nextButton.get()));
            app.clientIdInput->setText(portal_test::kClientId);
            app.secretInput->setText(portal_test::kSecret);
            app.onButtonEvent(ofxDatGuiButtonEvent(app.nextButton.get()));
            app.onScrollViewEvent(
                ofxDatGuiScrollViewEvent(app.roomList.get(), app.roomList->get(0), 0));
            app.onButtonEvent(ofxDatGuiButtonEvent(app.nextButton.get()));
            ASSERT_EQ(app.screen, CONFIGURE);
            bookShown = app.bookSlider->getValue();
            releaseShown = app.releaseSlider->getValue();
            app.onButtonEvent(ofxDatGuiButtonEvent(app.nextButton.get()));  // save, untouched
            ASSERT_EQ(app.screen, DONE);
        });
        ASSERT_TRUE(one.run());
        std::string text, error;
        ASSERT_TRUE(readSettingsFile((fs::path(one.dataFolder) / "data.bin").string(), text, error))
            << error;
        json doc = json::parse(text);
        // The saved values are those the sliders showed, not the 9 and 99 the start supplied.
        EXPECT_EQ(doc.at("tf").get<double>(), bookShown);
        EXPECT_EQ(doc.at("te").get<double>(), releaseShown);
    }
}

TEST_F(WizardSettings, CommandLineSettingsAreInForceOnceSavedAndEverySaveKeepsDataBinsMembers) {
    SavedSettings onFile = validSettings();
    onFile.autoBookMinutes = 4;
    onFile.autoReleaseMinutes = 6;
    SavedSettings given = validSettings();
    given.roomName = "Given Room";
    given.roomId = "given@rooms";
    given.autoBookMinutes = 11;
    given.autoReleaseMinutes = 12;
    const struct {
        const char* what;
        bool camera;
        bool tokenRefused;
        bool savedAtStart;
    } rows[] = {
        {"no camera", false, false, false},
        {"refused", true, true, false},
        {"saved at start", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Resetting the machine removes any camera plugged in by an earlier row, so the camera
        // field alone decides whether one is present.
        devicestest::machine().reset();
        if (row.camera) {
            plugCamera();
        }
        // An empty object clears the 401 left by the refused row.
        portal->setBehaviour("token", row.tokenRefused ? json{{"status", 401}} : json::object());
        WizardRun one;
        // Members of data.bin's own, which no save of the wizard drops.
        const json own = {{"aa", {1, "x"}}, {"zz", "kept"}};
        json doc = own;
        putSettings(doc, onFile);
        one.beforeSetup = [doc] {
            std::string error;
            ASSERT_TRUE(writeSettingsFile(kSettingsFileName, settingsText(doc), error)) << error;
        };
        CommandLine arguments(given);
        // Command-line settings take over only when the start could save them, that is with a
        // camera and an accepted token. In the other rows the file's settings stay in force.
        const SavedSettings& inForce = row.savedAtStart ? given : onFile;
        std::string roomShown;
        json atStart;
        // Two frames pass before the check, so the start's save, if any, is already on disk when
        // data.bin is read below.
        one.frames(2);
        one.once([&](ofApp& app) {
            ASSERT_EQ(app.screen, DONE);
            roomShown = app.roomLabel->getLabel();
            std::string text, error;
            ASSERT_TRUE(readSettingsFile(kSettingsFileName, text, error)) << error;
            atStart = json::parse(text);
            EXPECT_EQ(app.settings.autoBookMinutes, inForce.autoBookMinutes);
            EXPECT_EQ(app.settings.autoReleaseMinutes, inForce.autoReleaseMinutes);
            // A thresholds SAVE writes the settings in force with its own minutes.
            if (!row.camera) {
                plugCamera();
            }
            // The press and the slider change come before the next button, so the saved book
            // minutes are 2.
            app.mousePressed(60, 220, 0);
            app.bookSlider->setValue(2, true);
            app.onButtonEvent(ofxDatGuiButtonEvent(app.nextButton.get()));
            ASSERT_EQ(app.screen, DONE);
        });
        ASSERT_TRUE(one.run());
        EXPECT_EQ(roomShown, inForce.roomName);
        // Read at start, data.bin holds the given room only in the row that saved at start.
        EXPECT_EQ(atStart.at("rn"), row.savedAtStart ? given.roomName : onFile.roomName);
        EXPECT_EQ(atStart.at("aa"), own.at("aa"));
        EXPECT_EQ(atStart.at("zz"), own.at("zz"));
        std::string text, error;
        ASSERT_TRUE(readSettingsFile((fs::path(one.dataFolder) / "data.bin").string(), text, error))
            << error;
        SavedSettings expected = inForce;
        expected.autoBookMinutes = 2;
        json want = own;
        putSettings(want, expected);
        // Whichever settings were in force, the final file is the file's own members plus those
        // settings with book minutes 2.
        EXPECT_EQ(text, settingsText(want));
    }
}

}  // namespace
