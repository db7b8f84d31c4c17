/*
 * Runs the wizard under the kit's main loop through a subclass that, in each frame after the
 * wizard's own update, calls the current step of a WizardRun until that step returns true and then
 * moves on. The loop ends once the steps are used up or the frame budget is spent. The step
 * builders queue closures: one-off actions, frame waits, captures that draw reads back from the
 * window, and xdotool children that are polled without holding frames. run makes a data folder of
 * the test's own, linked to the program's assets. The pixel helpers measure the saved screenshots.
 */
#include "wizard_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "child_process.h"
#include "kit_window_capture.h"

namespace fs = std::filesystem;

class DrivenWizard : public ofApp {
public:
    DrivenWizard(WizardRun& r, int budget) : run(r), framesLeft(budget) {}

    void setup() override {
        ofApp::setup();
        ofSetWindowTitle(run.title);
    }

    void update() override {
        ofApp::update();
        // The budget is decremented before the check. With a budget of 1800, updates 1 to 1800 may
        // run steps, and update 1801 ends the loop with exit code 1 and timedOut set.
        if (--framesLeft < 0) {
            timedOut = true;
            ofExit(1);
            return;
        }
        // The loop ends in the frame after the one in which the last step returned true.
        if (run.next >= run.steps.size()) {
            ofExit(0);
            return;
        }
        if (run.steps[run.next](*this)) {
            ++run.next;
        }
    }

    void draw() override {
        ofApp::draw();
        // A capture step sets captureName in update, so this frame's picture is read back after
        // ofApp::draw. Clearing the name keeps the shot to a single frame.
        if (!run.captureName.empty()) {
            ofPixels pixels = kitReadWindowPixels(true);
            kitSavePixelsPng(pixels,
                             std::string(PELORIN_SCREENSHOT_DIR) + "/" + run.captureName + ".png");
            run.shots[run.captureName] = pixels;
            run.captureName.clear();
        }
    }

    // It is static so that run can reset it before the loop and read it after ofRunApp returns,
    // without holding the app object.
    static bool timedOut;

private:
    WizardRun& run;
    int framesLeft;
};

bool DrivenWizard::timedOut = false;

void WizardRun::then(Step step) {
    steps.push_back(std::move(step));
}

void WizardRun::once(std::function<void(ofApp&)> action) {
    then([action](ofApp& app) {
        action(app);
        return true;
    });
}

void WizardRun::frames(int count) {
    // The counter is shared, so copies of the closure count together. With a count of 3 the step
    // returns true on its third frame; a count of 0 or less ends it at once.
    auto left = std::make_shared<int>(count);
    then([left](ofApp&) { return --*left <= 0; });
}

void WizardRun::capture(const std::string& name) {
    // This step sets the name in update, so draw of this same frame saves it. The frames(1) after
    // it holds the following step back one more frame.
    then([this, name](ofApp&) {
        captureName = name;
        return true;
    });
    frames(1);
}

void WizardRun::xdotool(std::vector<std::string> args) {
    // The handle is shared across copies of the closure. The first call starts xdotool, and later
    // calls only poll it, so frames keep being drawn while it acts on the window.
    auto tool = std::make_shared<std::unique_ptr<childprocess::ChildProcess>>();
    then([this, args, tool](ofApp&) {
        if (!*tool) {
            std::vector<std::string> words = {"xdotool"};
            for (std::string a : args) {
                // The title is read when the step runs, so a default title that run sets in is
                // used.
                if (a == "%TITLE") {
                    a = title;
                }
                words.push_back(a);
            }
            childprocess::ChildOptions options;
            options.searchPath = true;
            *tool = std::make_unique<childprocess::ChildProcess>(words, options);
            if (!(*tool)->started()) {
                // Returning true lets the run go on and end, rather than wait for the frame
                // budget.
                ADD_FAILURE() << "cannot start xdotool";
                return true;
            }
            return false;
        }
        if ((*tool)->running()) {
            return false;
        }
        EXPECT_EQ((*tool)->waitForExit(), 0) << "xdotool failed";
        return true;
    });
}

void WizardRun::click(int x, int y, const std::string& button) {
    // search finds the window by its title, and "%1" is the first window that search found.
    xdotool({"search", "--name", "%TITLE", "mousemove", "--window", "%1", std::to_string(x),
             std::to_string(y), "click", button});
}

void WizardRun::parkPointer() {
    xdotool({"mousemove", "1270", "1010"});
    // The kit is told of a position outside the window as well, since it does not learn the
    // pointer's real position until a real motion event reaches it.
    once([](ofApp&) { ofNotifyMouseMoved(-1000, -1000); });
}

bool WizardRun::run(int maxFrames) {
    // A data folder of the test's own, holding the wizard's assets.
    char pattern[] = "/tmp/pelorin-wizard-XXXXXX";
    char* made = mkdtemp(pattern);
    if (made == nullptr) {
        ADD_FAILURE() << "cannot make a data folder";
        return false;
    }
    fs::path dataRoot = made;
    dataFolder = dataRoot.string();
    // The assets are found next to the test executable whatever the working directory is; they are
    // linked, not copied.
    fs::path executableDir = fs::read_symlink("/proc/self/exe").parent_path();
    fs::create_directory_symlink(executableDir / "data" / "g", dataRoot / "g");
    ofSetDataPathRoot(dataRoot.string());
    if (title.empty()) {
        // A title built from the process id keeps xdotool's search from matching another test
        // program's window.
        title = "Pelorin-test-" + std::to_string(getpid());
    }

    if (beforeSetup) {
        beforeSetup();
    }
    ofSetupOpenGL(800, 540, OF_WINDOW);
    // The flag is static, so it is reset here in case an earlier run in this process timed out.
    DrivenWizard::timedOut = false;
    bool wasVerbose = verboseLogging;
    // verboseLogging is process-wide, so the earlier value is put back after the run for later
    // tests.
    verboseLogging = verbose;
    ofRunApp(new DrivenWizard(*this, maxFrames));
    verboseLogging = wasVerbose;
    ofLogToConsole();
    return !DrivenWizard::timedOut;
}

WizardRun::~WizardRun() {
    if (!dataFolder.empty()) {
        // The error_code overload keeps the destructor from throwing.
        std::error_code ec;
        fs::remove_all(dataFolder, ec);
    }
}

std::vector<std::string> WizardRun::logLines() const {
    std::vector<std::string> lines;
    std::ifstream file(fs::path(dataFolder) / "output.log");
    std::string line;
    while (std::getline(file, line)) {
        // "[notice ] 2026-12-15-03-40-00-123 text": the timestamp is 23 characters.
        if (line.size() > 10 + 23 && line[0] == '[') {
            // "[notice ] " is 10 characters, followed by the 23-character timestamp and a space.
            // substr(34) therefore drops the timestamp and that space, leaving "[notice ] text".
            lines.push_back(line.substr(0, 10) + line.substr(10 + 24));
        }
    }
    return lines;
}

int WizardRun::logCount(const std::string& line) const {
    int n = 0;
    for (const std::string& l : logLines()) {
        // The comparison adds 1 for each equal line.
        n += l == line;
    }
    return n;
}

int colorAt(const ofPixels& pixels, int x, int y) {
    // getHex packs red, green and blue as 0xRRGGBB; alpha is ignored.
    return pixels.getColor(size_t(x), size_t(y)).getHex();
}

int countColor(const ofPixels& pixels, PixelBox box, int hexColor, int tolerance) {
    ofColor want = ofColor::fromHex(hexColor);
    int count = 0;
    for (int y = box.y0; y <= box.y1; ++y) {
        for (int x = box.x0; x <= box.x1; ++x) {
            ofColor c = pixels.getColor(size_t(x), size_t(y));
            // The check is per channel. A tolerance of 0 needs an exact match; with a tolerance of
            // 2, 0x346798 counts for 0x336699.
            if (std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
                std::abs(c.b - want.b) <= tolerance) {
                ++count;
            }
        }
    }
    return count;
}

ofRectangle inkBox(const ofPixels& pixels, PixelBox search, int textColor, int backgroundColor) {
    ofColor ink = ofColor::fromHex(textColor);
    ofColor paper = ofColor::fromHex(backgroundColor);
    auto distance = [](const ofColor& a, const ofColor& b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    // The minimums start past the box and the maximums before it, so the first ink pixel sets all
    // four. If none is found, maxX stays below minX.
    int minX = search.x1 + 1;
    int minY = search.y1 + 1;
    int maxX = search.x0 - 1;
    int maxY = search.y0 - 1;
    for (int y = search.y0; y <= search.y1; ++y) {
        for (int x = search.x0; x <= search.x1; ++x) {
            ofColor c = pixels.getColor(size_t(x), size_t(y));
            // Ties go to the background, so a pixel exactly midway does not count as ink.
            if (distance(c, ink) < distance(c, paper)) {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < minX) {
        return ofRectangle(float(search.x0), float(search.y0), 0, 0);
    }
    // The +1 is needed because edges are included: ink from x = 10 to x = 12 gives a width of 3.
    return ofRectangle(float(minX), float(minY), float(maxX - minX + 1), float(maxY - minY + 1));
}

std::string hexText(int hexColor) {
    char buffer[16];
    // The value is padded to six digits, so 0xFF gives "#0000FF".
    std::snprintf(buffer, sizeof buffer, "#%06X", unsigned(hexColor));
    return buffer;
}
