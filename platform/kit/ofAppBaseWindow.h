#pragma once
// What the main loop needs of a window. The window-less window implements it for the
// service; the GLFW window for the wizard.

#include <string>

class ofBaseApp;

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1, OF_GAME_MODE = 2 };

class ofAppBaseWindow {
public:
    virtual ~ofAppBaseWindow() = default;

    virtual void setup(int width, int height, ofWindowMode mode) = 0;
    // Called once by ofRunApp before the app's setup.
    virtual void attach(ofBaseApp* /*app*/) {}
    // Input is read here, once per frame, on the loop's thread.
    virtual void pollEvents() {}
    virtual bool shouldClose() const { return false; }
    virtual void beginFrame() {}
    virtual void endFrame() {}
    // Called once by ofRunApp after the app's exit.
    virtual void close() {}
    // True when the window paces frames itself (vertical sync).
    virtual bool pacesFrames() const { return false; }

    virtual int getWidth() const = 0;
    virtual int getHeight() const = 0;
    virtual void setWindowTitle(const std::string& /*title*/) {}
    virtual void setVerticalSync(bool /*enabled*/) {}
    virtual std::string getClipboardString() { return {}; }
    virtual void setClipboardString(const std::string& /*text*/) {}
};
