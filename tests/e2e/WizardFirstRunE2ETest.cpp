// The wizard's first run as an administrator goes through it, with real X input in its window,
// the simulated camera, the local portal and the sc tool over a recording systemctl; then the
// service started from the same folder, and a second run that opens on the status screen.
// Places come from the wizard's own layout; each step waits for what the window shows.

#include <gtest/gtest.h>

#include <algorithm>

#include "WizardLayout.h"
#include "WizardProgram.h"
#include "WizardTheme.h"
#include "WizardWindow.h"
#include "ofxDatGuiScrollView.h"
#include "ofxDatGuiSlider.h"
#include "wizard_values.h"

namespace service_e2e {
namespace {

using std::chrono::seconds;

const int kDark = 0x212121;
const int kWhite = 0xFFFFFF;
const int kNextColours[] = {0x0000FE, 0x0032C6};              // normal; under the mouse, pressed
const int kWidgetColours[] = {0xEEEEEE, 0x777777, 0x222222};  // normal, under the mouse, pressed
const int kFieldFocused = 0xEEEEEE;
const int kFieldUnfocused = 0xE5E5E5;
const int kTrack = 0xE5E5E5;
const int kFill = 0x212121;

bool oneOf(int colour, std::initializer_list<int> colours) {
    return std::find(colours.begin(), colours.end(), colour) != colours.end();
}
template <size_t N>
bool oneOf(int colour, const int (&colours)[N]) {
    return std::find(colours, colours + N, colour) != colours + N;
}

// Where the toolkit puts the sliders' tracks and the room list's rows, asked of the toolkit's
// own widgets placed as the wizard places them, with the wizard's theme.
struct Geometry {
    ofRectangle bookTrack, releaseTrack;
    int firstRowY = 0, rowStep = 0;

    static Geometry ofWizard() {
        WizardTheme theme;
        auto track = [&](const WidgetPlace& place) {
            ofxDatGuiSlider slider("", kMinutesMin, kMinutesMax, kFirstRunMinutes);
            slider.setTheme(&theme);
            placeWidget(slider, place, 0);
            return slider.getTrack();
        };
        Geometry g;
        g.bookTrack = track(kBookSliderPlace);
        g.releaseTrack = track(kReleaseSliderPlace);
        ofxDatGuiScrollView list("", kRoomListVisibleRows);
        list.setTheme(&theme);
        placeWidget(list, kRoomListPlace, 0);
        list.add("first");
        list.add("second");
        g.firstRowY = list.get(0)->getY();
        g.rowStep = list.get(1)->getY() - g.firstRowY;
        return g;
    }
    // The pixel column of the track that sets `minutes`.
    static int xFor(const ofRectangle& track, int minutes) {
        return int(std::lround(track.x + track.width * float(minutes - kMinutesMin) /
                                             float(kMinutesMax - kMinutesMin)));
    }
};

int centreX(const WidgetPlace& p) {
    return p.x + p.width / 2;
}
int centreY(const WidgetPlace& p) {
    return p.y + kWidgetRowHeight / 2;
}
// A pixel of the widget's own background near its right end, clear of its text.
int rightEnd(const WindowShot& s, const WidgetPlace& p, int y) {
    return s.at(p.x + p.width - 4, y + 4);
}

// What the window shows, told by the colours of the widgets each page draws.
struct Pages {
    const Geometry& g;

    bool sidebarPage(const WindowShot& s) const {
        return s.at(10, WizardWindow::kHeight - 10) == kDark && s.at(790, 10) == kWhite;
    }
    bool nextDrawn(const WindowShot& s) const {
        return oneOf(s.at(kNextButtonPlace.x + 2, kNextButtonPlace.y + 2), kNextColours);
    }
    int field(const WindowShot& s, const WidgetPlace& p) const { return rightEnd(s, p, p.y); }
    bool welcome(const WindowShot& s) const { return s.at(790, 10) == kDark && nextDrawn(s); }
    bool credentials(const WindowShot& s) const {
        return sidebarPage(s) && nextDrawn(s) &&
               oneOf(field(s, kClientIdInputPlace), {kFieldFocused, kFieldUnfocused}) &&
               oneOf(field(s, kSecretInputPlace), {kFieldFocused, kFieldUnfocused});
    }
    bool roomScreen(const WindowShot& s) const {
        return sidebarPage(s) && nextDrawn(s) &&
               oneOf(rightEnd(s, kRoomDropdownPlace, kRoomDropdownPlace.y), kWidgetColours);
    }
    bool listOpen(const WindowShot& s) const {
        return oneOf(rightEnd(s, kRoomListPlace, g.firstRowY), kWidgetColours);
    }
    // The slider's fill ends exactly where `minutes` puts it.
    bool sliderShows(const WindowShot& s, const ofRectangle& track, int minutes) const {
        int fill = int(std::floor(track.width * float(minutes - kMinutesMin) /
                                  float(kMinutesMax - kMinutesMin)));
        int x = int(track.x);
        int y = int(track.y) + 2;
        bool filled = fill == 0 || s.at(x + fill - 1, y) == kFill;
        return filled && s.at(x + fill + 1, y) == kTrack;
    }
    bool thresholds(const WindowShot& s, int book, int release) const {
        return sidebarPage(s) && nextDrawn(s) && sliderShows(s, g.bookTrack, book) &&
               sliderShows(s, g.releaseTrack, release);
    }
    // The closing page draws FINISH and none of the widgets of the steps before it.
    bool closingPage(const WindowShot& s) const {
        return sidebarPage(s) && nextDrawn(s) &&
               rightEnd(s, kRoomDropdownPlace, kRoomDropdownPlace.y) == kWhite &&
               s.at(int(g.bookTrack.x) + 2, int(g.bookTrack.y) + 2) == kWhite &&
               field(s, kClientIdInputPlace) == kWhite;
    }
    // The status screen: no buttons, the room's label, which is narrower than the chooser.
    bool statusScreen(const WindowShot& s) const {
        return sidebarPage(s) && s.at(kNextButtonPlace.x + 2, kNextButtonPlace.y + 2) == kWhite &&
               rightEnd(s, kRoomLabelPlace, kRoomLabelPlace.y) == 0xEEEEEE &&
               rightEnd(s, kRoomDropdownPlace, kRoomDropdownPlace.y) == kWhite;
    }
};

class WizardFirstRunTest : public WizardWindowTest {
protected:
    // The wizard's environment: its own display; sc over the recording systemctl, whose service
    // state follows the calls; links recorded instead of opened.
    static std::map<std::string, std::string> wizardEnv(ServiceRun& run,
                                                        const PrivateDisplay& display) {
        std::filesystem::create_directories(run.dir() + "/systemctl");
        std::filesystem::create_directories(run.dir() + "/units");
        std::ofstream(run.dir() + "/systemctl/follow").close();
        return {{"DISPLAY", display.name()},
                {"PELORIN_SC_SYSTEMCTL", FAKE_SYSTEMCTL},
                {"PELORIN_SC_UNIT_DIR", run.dir() + "/units"},
                {"FAKE_SYSTEMCTL_DIR", run.dir() + "/systemctl"},
                {"OFKIT_BROWSER", RECORD_BROWSER},
                {"RECORD_BROWSER_FILE", run.dir() + "/browser"}};
    }
    // systemctl's calls, each "[arg][arg]...", taking them off the record.
    static std::vector<std::string> takeSystemctlCalls(ServiceRun& run) {
        const std::string path = run.dir() + "/systemctl/calls";
        std::vector<std::string> calls;
        std::istringstream in(ServiceRun::readFile(path));
        for (std::string line; std::getline(in, line);) {
            calls.push_back(line);
        }
        std::filesystem::remove(path);
        return calls;
    }
    static bool waitForFile(const std::string& path, const std::string& content) {
        auto end = Clock::now() + seconds(30);
        while (Clock::now() < end) {
            if (ServiceRun::readFile(path) == content) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return size_t(std::count(lines.begin(), lines.end(), line));
    }
    static std::string logText(const WizardProgram& wizard) {
        std::string text;
        for (const auto& line : wizard.logLines()) {
            text += line + "\n";
        }
        return text;
    }
    static void expectNoCredentialLogged(const WizardProgram& wizard) {
        for (const auto& line : wizard.logLines()) {
            EXPECT_EQ(line.find(portal_test::kClientId), std::string::npos) << line;
            EXPECT_EQ(line.find(std::string(portal_test::kSecret).substr(0, 40)), std::string::npos)
                << line;
        }
    }

    const Geometry geometry = Geometry::ofWizard();
    const Pages pages{geometry};
};

const char* const kShow =
    "[show][--property=LoadState,ActiveState,SubState,Result][Pelorinsvc.service]";

TEST_F(WizardFirstRunTest, FirstRunSetsUpTheServiceAndTheSecondOpensOnTheStatusScreen) {
    RunOptions options;
    options.writeSettings = false;
    ServiceRun run(options);
    PrivateDisplay display(run.dir());
    ASSERT_FALSE(display.name().empty())
        << "no display of its own: " << ServiceRun::readFile(run.dir() + "/xvfb.err");
    WizardProgram wizard(run, SC_TOOL);
    const auto env = wizardEnv(run, display);
    WizardWindow window(run.dir(), display.name());
    auto shows = [&](bool (Pages::*page)(const WindowShot&) const) {
        return window.waitFor([&](const WindowShot& s) { return (pages.*page)(s); });
    };

    // First run: no settings yet.
    wizard.start({"d"}, env);
    ASSERT_TRUE(window.attach(wizard.wizard().pid())) << logText(wizard);
    ASSERT_TRUE(shows(&Pages::welcome));
    ASSERT_TRUE(window.click(centreX(kNextButtonPlace), centreY(kNextButtonPlace)));
    ASSERT_TRUE(shows(&Pages::credentials)) << "no camera found?";
    // The client ID input holds the keyboard focus from the start.
    ASSERT_TRUE(window.paste(portal_test::kClientId));
    ASSERT_TRUE(window.click(centreX(kSecretInputPlace), centreY(kSecretInputPlace)));
    ASSERT_TRUE(window.waitFor([&](const WindowShot& s) {
        return pages.field(s, kSecretInputPlace) == kFieldFocused &&
               pages.field(s, kClientIdInputPlace) == kFieldUnfocused;
    }));
    ASSERT_TRUE(window.paste(portal_test::kSecret));
    ASSERT_TRUE(window.key("Return"));
    ASSERT_TRUE(shows(&Pages::roomScreen)) << "the portal refused the pasted credentials?";
    ASSERT_TRUE(window.click(centreX(kRoomDropdownPlace), centreY(kRoomDropdownPlace)));
    ASSERT_TRUE(shows(&Pages::listOpen));
    // The portal's rooms sorted by name: Attic, Harbour.
    ASSERT_TRUE(window.click(centreX(kRoomListPlace),
                             geometry.firstRowY + geometry.rowStep + kWidgetRowHeight / 2));
    ASSERT_TRUE(window.waitFor([&](const WindowShot& s) { return !pages.listOpen(s); }));
    ASSERT_TRUE(window.click(centreX(kNextButtonPlace), centreY(kNextButtonPlace)));
    ASSERT_TRUE(window.waitFor([&](const WindowShot& s) {
        return pages.thresholds(s, kFirstRunMinutes, kFirstRunMinutes);
    }));
    const int book = 2;
    const int release = 4;
    ASSERT_TRUE(window.click(Geometry::xFor(geometry.bookTrack, book),
                             int(geometry.bookTrack.y + geometry.bookTrack.height / 2)));
    ASSERT_TRUE(window.waitFor(
        [&](const WindowShot& s) { return pages.thresholds(s, book, kFirstRunMinutes); }));
    ASSERT_TRUE(window.click(Geometry::xFor(geometry.releaseTrack, release),
                             int(geometry.releaseTrack.y + geometry.releaseTrack.height / 2)));
    ASSERT_TRUE(
        window.waitFor([&](const WindowShot& s) { return pages.thresholds(s, book, release); }));
    ASSERT_TRUE(window.click(centreX(kNextButtonPlace), centreY(kNextButtonPlace)));
    ASSERT_TRUE(shows(&Pages::closingPage));
    ASSERT_TRUE(window.click(centreX(kNextButtonPlace), centreY(kNextButtonPlace)));
    ASSERT_TRUE(shows(&Pages::statusScreen));

    std::string text, error;
    ASSERT_TRUE(readSettingsFile(run.dir() + "/data/data.bin", text, error)) << error;
    const auto saved = nlohmann::json::parse(text);
    EXPECT_EQ(saved, (nlohmann::json{{"cid", portal_test::kClientId},
                                     {"cs", portal_test::kSecret},
                                     {"rid", "harbour@rooms.pelorin.test"},
                                     {"rn", "Harbour"},
                                     {"te", release},
                                     {"tf", book}}));
    // create, failure, stop (of a service not started: sc answers it), start.
    EXPECT_EQ(
        takeSystemctlCalls(run),
        (std::vector<std::string>{kShow, "[enable][Pelorinsvc.timer]", kShow, "[daemon-reload]",
                                  kShow, kShow, "[start][--no-block][Pelorinsvc.service]"}));
    EXPECT_NE(ServiceRun::readFile(run.dir() + "/units/Pelorinsvc.service")
                  .find("ExecStart=\"" + run.dir() + "/Pelorinsvc\"\n"),
              std::string::npos);
    auto lines = wizard.logLines();
    EXPECT_EQ(count(lines, "[notice ] SETTINGS SAVED"), 1u);
    EXPECT_EQ(count(lines, "[notice ] [SC] CreateService SUCCESS"), 1u);
    expectNoCredentialLogged(wizard);
    wizard.wizard().signal(SIGTERM);
    ASSERT_TRUE(wizard.wizard().wait(seconds(20)).has_value());

    // The service from the same folder reads what the wizard saved: the room, and the booking
    // threshold of two minutes before its first report.
    run.start();
    ASSERT_TRUE(run.notify().waitFor("READY=1", seconds(20)));
    ASSERT_TRUE(run.watchUntil(300, [&] { return !run.presenceReports().empty(); }));
    const auto report = run.presenceReports().front();
    const auto posted = run.times().requestsTo("/api/v1.0/accessories/presence/");
    ASSERT_FALSE(posted.empty());
    EXPECT_GT(run.ownSeconds(posted[0].startMs), 60.0 * book);
    auto body = nlohmann::json::parse(report.request.body);
    EXPECT_EQ(body.at("room"), "harbour@rooms.pelorin.test");
    EXPECT_EQ(body.at("presence"), true);
    ASSERT_EQ(run.stop(), std::optional<int>(0));

    // Second run: the status screen at once; the start saved and restarted the running service.
    const std::string savedFile = ServiceRun::readFile(run.dir() + "/data/data.bin");
    wizard.start({"d"}, env);
    // Its window appears after the start's portal requests, save and restart of the service.
    ASSERT_TRUE(window.attach(wizard.wizard().pid(), std::chrono::seconds(90))) << logText(wizard);
    ASSERT_TRUE(shows(&Pages::statusScreen));
    lines = wizard.logLines();
    EXPECT_EQ(count(lines, "[notice ] LOADED: clientID & secret seem valid"), 1u);
    EXPECT_EQ(count(lines, "[notice ] SETTINGS SAVED"), 2u);
    // create (it exists), config, failure, stop, the wait for the stop, start.
    EXPECT_EQ(takeSystemctlCalls(run),
              (std::vector<std::string>{kShow, kShow, "[daemon-reload]", kShow, "[daemon-reload]",
                                        kShow, "[stop][--no-block][Pelorinsvc.service]", kShow,
                                        kShow, "[start][--no-block][Pelorinsvc.service]"}));

    // The status screen's links, the menu entries, CANCEL and Escape.
    auto clickIn = [&](const WizardRect& r) {
        return window.click((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
    };
    auto cancel = [&] {
        return window.click(centreX(kBackButtonPlace), centreY(kBackButtonPlace));
    };
    auto onThresholds = [&](const WindowShot& s) { return pages.thresholds(s, book, release); };
    ASSERT_TRUE(clickIn(kOtherRoomLink));
    ASSERT_TRUE(shows(&Pages::roomScreen));
    ASSERT_TRUE(cancel());
    ASSERT_TRUE(shows(&Pages::statusScreen));
    ASSERT_TRUE(clickIn(kThresholdsLink));
    ASSERT_TRUE(window.waitFor(onThresholds));
    ASSERT_TRUE(window.key("Escape"));
    ASSERT_TRUE(shows(&Pages::statusScreen));
    ASSERT_TRUE(clickIn(kRoomEntry));
    ASSERT_TRUE(shows(&Pages::roomScreen));
    ASSERT_TRUE(window.key("Escape"));
    ASSERT_TRUE(shows(&Pages::statusScreen));
    ASSERT_TRUE(clickIn(kPresenceEntry));
    ASSERT_TRUE(window.waitFor(onThresholds));
    ASSERT_TRUE(cancel());
    ASSERT_TRUE(shows(&Pages::statusScreen));
    ASSERT_TRUE(clickIn(kAccountEntry));
    ASSERT_TRUE(shows(&Pages::credentials));
    ASSERT_TRUE(
        window.click(kPortalLinkStart.x0 + 2, (kPortalLinkStart.y0 + kPortalLinkStart.y1) / 2));
    EXPECT_TRUE(waitForFile(run.dir() + "/browser", std::string("https://") + PELORIN_PORTAL_HOST +
                                                        "/settings/integrations/\n"));
    ASSERT_TRUE(clickIn(kHomeEntry));
    ASSERT_TRUE(shows(&Pages::statusScreen));

    // Going about the screens changed nothing.
    EXPECT_EQ(count(wizard.logLines(), "[notice ] SETTINGS SAVED"), 2u);
    EXPECT_EQ(ServiceRun::readFile(run.dir() + "/data/data.bin"), savedFile);
    EXPECT_TRUE(takeSystemctlCalls(run).empty());
    expectNoCredentialLogged(wizard);
}

TEST_F(WizardFirstRunTest, AWindowOpeningOnTheSharedDisplayTakesNoneOfTheWizardsInput) {
    RunOptions options;
    options.writeSettings = false;
    ServiceRun run(options);
    PrivateDisplay display(run.dir());
    ASSERT_FALSE(display.name().empty())
        << "no display of its own: " << ServiceRun::readFile(run.dir() + "/xvfb.err");
    WizardProgram wizard(run, SC_TOOL);
    WizardWindow window(run.dir(), display.name());
    wizard.start({}, wizardEnv(run, display));
    ASSERT_TRUE(window.attach(wizard.wizard().pid())) << logText(wizard);
    ASSERT_TRUE(window.waitFor([&](const WindowShot& s) { return pages.welcome(s); }));

    // Another test's wizard opens on the display the tests share: at the same corner, on top,
    // with the keyboard focus, as every new window comes up.
    const std::string other = run.dir() + "/other";
    std::filesystem::create_directories(other + "/data");
    std::filesystem::copy_file(run.dir() + "/Pelorin", other + "/Pelorin");
    std::filesystem::copy(run.dir() + "/data/g", other + "/data/g");
    const char* shared = getenv("DISPLAY");
    ASSERT_NE(shared, nullptr) << "needs the shared display (run under xvfb-run)";
    auto otherWizard =
        startChild({other + "/Pelorin"}, {{"DISPLAY", shared}}, other + "/wizard.out");
    WizardWindow otherWindow(other, shared);
    ASSERT_TRUE(otherWindow.attach(otherWizard->pid()))
        << ServiceRun::readFile(other + "/wizard.out");
    ASSERT_TRUE(otherWindow.waitFor([&](const WindowShot& s) { return pages.welcome(s); }));

    // The click, the pictures and the paste still reach the wizard.
    ASSERT_TRUE(window.click(centreX(kNextButtonPlace), centreY(kNextButtonPlace)));
    ASSERT_TRUE(window.waitFor([&](const WindowShot& s) { return pages.credentials(s); }));
    ASSERT_TRUE(window.paste(portal_test::kClientId));
}

}  // namespace
}  // namespace service_e2e
