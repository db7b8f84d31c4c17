#pragma once
// The desktop window: a GLFW window with an OpenGL context (GLX) loaded through GLEW. Its key,
// mouse and scroll input goes to the kit's ofNotify* functions when events are polled.

#include <string>
#include <vector>

#include "ofAppBaseWindow.h"
#include "ofPixels.h"

struct GLFWwindow;

struct ofGLFWWindowSettings {
    int width = 1024;
    int height = 768;
    ofWindowMode windowMode = OF_WINDOW;
    std::string title;
    int numSamples = 4;  // multisampling, used while smoothing is on
    bool resizable = true;
    bool visible = true;
};

class ofAppGLFWWindow : public ofAppBaseWindow {
public:
    ofAppGLFWWindow() = default;
    ofAppGLFWWindow(const ofAppGLFWWindow&) = delete;
    ofAppGLFWWindow& operator=(const ofAppGLFWWindow&) = delete;
    ~ofAppGLFWWindow() override;

    void setup(int width, int height, ofWindowMode mode) override;
    // False when no window or no OpenGL could be made; the reason is logged.
    bool setup(const ofGLFWWindowSettings& settings);
    bool isReady() const { return window != nullptr; }

    void pollEvents() override;
    bool shouldClose() const override;
    void beginFrame() override;
    void endFrame() override;
    void close() override;
    bool pacesFrames() const override;

    int getWidth() const override;
    int getHeight() const override;
    ofWindowMode getWindowMode() const { return mode; }
    void setWindowTitle(const std::string& title) override;
    std::string getWindowTitle() const { return title; }
    void setVerticalSync(bool enabled) override;
    bool getVerticalSync() const { return verticalSync; }
    // The large icon, from a picture file (data folder) or from pixels.
    void setWindowIcon(const std::string& path);
    void setWindowIcon(const ofPixels& iconPixels);
    // An icon in several sizes; the desktop picks the size it shows.
    void setWindowIcon(const std::vector<ofPixels>& iconSizes);
    std::string getClipboardString() override;
    void setClipboardString(const std::string& text) override;

    GLFWwindow* getGLFWWindow() const { return window; }

private:
    static void onKey(GLFWwindow* w, int key, int scancode, int action, int mods);
    static void onChar(GLFWwindow* w, unsigned int codepoint);
    static void onCursor(GLFWwindow* w, double x, double y);
    static void onButton(GLFWwindow* w, int button, int action, int mods);
    static void onScroll(GLFWwindow* w, double x, double y);
    static void onDrop(GLFWwindow* w, int count, const char** paths);

    GLFWwindow* window = nullptr;
    ofWindowMode mode = OF_WINDOW;
    std::string title;
    bool verticalSync = false;
    bool softwareRenderer = false;
    int lastModifiers = 0;
    int buttonsDown = 0;
    int lastButton = 0;
    struct HeldRelease {
        int x;
        int y;
        int button;
    };
    int pressedThisPoll = 0;
    std::vector<HeldRelease> heldReleases;
};
