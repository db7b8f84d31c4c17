#pragma once
// Runs the wizard in a real window under the kit's main loop and drives it frame by frame with
// a list of steps; reads the window's pixels back and saves them as screenshots.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ofApp.h"

class WizardRun {
public:
    using Step = std::function<bool(ofApp&)>;

    // A step runs once per frame, in update after the wizard's own, until it returns true; the
    // next step starts in the following frame.
    void then(Step step);
    void once(std::function<void(ofApp&)> action);
    void frames(int count);
    // The pixels of the next frame, kept in shots and saved as screenshots/<name>.png.
    void capture(const std::string& name);
    // Runs xdotool with args, "%TITLE" replaced by the window's title; frames go on meanwhile.
    // The test fails when xdotool fails.
    void xdotool(std::vector<std::string> args);
    // A click (xdotool's button number) with the pointer at (x, y) of the window.
    void click(int x, int y, const std::string& button = "1");
    // Puts the pointer outside the window and tells the kit so.
    void parkPointer();

    // Opens the window, runs setup and the steps, ends the loop. False when the steps did not
    // finish within maxFrames.
    bool run(int maxFrames = 1800);

    // The message lines of the run's output.log, each as "[level  ] text" without the
    // timestamp; also after run, until the WizardRun is destroyed.
    std::vector<std::string> logLines() const;
    int logCount(const std::string& line) const;

    ~WizardRun();

    std::map<std::string, ofPixels> shots;
    std::string title;
    bool verbose = false;  // the wizard's verboseLogging for this run
    // Runs once the data folder is made and set, before the wizard's setup (to put files there).
    std::function<void()> beforeSetup;
    // The run's data folder (made by run, removed with the WizardRun).
    std::string dataFolder;

private:
    friend class DrivenWizard;
    std::vector<Step> steps;
    size_t next = 0;
    std::string captureName;
};

struct PixelBox {
    int x0, y0, x1, y1;  // edges included
};

// Pixels in box whose colour lies within tolerance (per channel) of hexColor.
int countColor(const ofPixels& pixels, PixelBox box, int hexColor, int tolerance = 0);
int colorAt(const ofPixels& pixels, int x, int y);
// The box of the pixels in search that are nearer to textColor than to backgroundColor (empty
// width when there are none).
ofRectangle inkBox(const ofPixels& pixels, PixelBox search, int textColor, int backgroundColor);
std::string hexText(int hexColor);
