/*
 * Implements the kit window over GLFW: setup creates the window and its OpenGL context, loads
 * GLEW, gives the context a kit id and registers callbacks that turn GLFW input into kit key,
 * mouse, scroll and drop notifications. Callbacks find their window through GLFW's user pointer.
 * onKey and onChar share lastModifiers; onButton, onCursor and pollEvents share the button bits
 * and held releases. A frame runs pollEvents, beginFrame, drawing, then endFrame's swap.
 */
#include "ofAppGLFWWindow.h"

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "ofAppRunner.h"
#include "ofEvents.h"
#include "ofGraphics.h"
#include "ofImage.h"
#include "ofLog.h"

namespace {

// Ids start at 1 so 0 can mean no context; each successful setup takes the next one.
unsigned nextContextId = 1;

void logGlfwError(int code, const char* description) {
    ofLogError("ofAppGLFWWindow") << "GLFW error " << code << ": " << description;
}

// The kit's code for a key that makes no character, or -1.
int specialKey(int glfwKey) {
    // Left and right variants of a modifier map to one kit code.
    switch (glfwKey) {
        case GLFW_KEY_ENTER:
        case GLFW_KEY_KP_ENTER:
            return OF_KEY_RETURN;
        case GLFW_KEY_ESCAPE:
            return OF_KEY_ESC;
        case GLFW_KEY_TAB:
            return OF_KEY_TAB;
        case GLFW_KEY_BACKSPACE:
            return OF_KEY_BACKSPACE;
        case GLFW_KEY_DELETE:
            return OF_KEY_DEL;
        case GLFW_KEY_LEFT:
            return OF_KEY_LEFT;
        case GLFW_KEY_RIGHT:
            return OF_KEY_RIGHT;
        case GLFW_KEY_UP:
            return OF_KEY_UP;
        case GLFW_KEY_DOWN:
            return OF_KEY_DOWN;
        case GLFW_KEY_PAGE_UP:
            return OF_KEY_PAGE_UP;
        case GLFW_KEY_PAGE_DOWN:
            return OF_KEY_PAGE_DOWN;
        case GLFW_KEY_HOME:
            return OF_KEY_HOME;
        case GLFW_KEY_END:
            return OF_KEY_END;
        case GLFW_KEY_INSERT:
            return OF_KEY_INSERT;
        case GLFW_KEY_LEFT_SHIFT:
        case GLFW_KEY_RIGHT_SHIFT:
            return OF_KEY_SHIFT;
        case GLFW_KEY_LEFT_CONTROL:
        case GLFW_KEY_RIGHT_CONTROL:
            return OF_KEY_CONTROL;
        case GLFW_KEY_LEFT_ALT:
        case GLFW_KEY_RIGHT_ALT:
            return OF_KEY_ALT;
        case GLFW_KEY_LEFT_SUPER:
        case GLFW_KEY_RIGHT_SUPER:
            return OF_KEY_SUPER;
        default:
            break;
    }
    if (glfwKey >= GLFW_KEY_F1 && glfwKey <= GLFW_KEY_F12) {
        // F5 gives OF_KEY_F1 + 4.
        return OF_KEY_F1 + (glfwKey - GLFW_KEY_F1);
    }
    return -1;
}

// Valid only for windows made by setup, which stores this pointer.
ofAppGLFWWindow* owner(GLFWwindow* w) {
    return static_cast<ofAppGLFWWindow*>(glfwGetWindowUserPointer(w));
}

}  // namespace

void ofSetupOpenGL(int w, int h, ofWindowMode screenMode) {
    ofSetupOpenGL(std::make_shared<ofAppGLFWWindow>(), w, h, screenMode);
}

ofAppGLFWWindow::~ofAppGLFWWindow() {
    close();
}

// The settings overload's result is not passed on here.
void ofAppGLFWWindow::setup(int width, int height, ofWindowMode windowMode) {
    ofGLFWWindowSettings settings;
    settings.width = width;
    settings.height = height;
    settings.windowMode = windowMode;
    setup(settings);
}

bool ofAppGLFWWindow::setup(const ofGLFWWindowSettings& settings) {
    // Closing first lets setup be called again, replacing the old window and resetting the context
    // id.
    close();
    glfwSetErrorCallback(logGlfwError);
    if (glfwInit() != GLFW_TRUE) {
        ofLogError("ofAppGLFWWindow") << "cannot initialise GLFW";
        return false;
    }
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_SAMPLES, settings.numSamples);
    glfwWindowHint(GLFW_RESIZABLE, settings.resizable ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_VISIBLE, settings.visible ? GLFW_TRUE : GLFW_FALSE);
    mode = settings.windowMode;
    // Fullscreen and game modes take the primary monitor's current video size instead of the
    // requested one.
    GLFWmonitor* monitor = mode == OF_WINDOW ? nullptr : glfwGetPrimaryMonitor();
    int width = settings.width;
    int height = settings.height;
    if (monitor != nullptr) {
        const GLFWvidmode* video = glfwGetVideoMode(monitor);
        width = video->width;
        height = video->height;
    }
    title = settings.title;
    window = glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
    if (window == nullptr) {
        ofLogError("ofAppGLFWWindow") << "cannot create a window";
        return false;
    }
    // GLEW loads functions from the current context, so it must be current first.
    glfwMakeContextCurrent(window);
    GLenum glew = glewInit();
    if (glew != GLEW_OK) {
        ofLogError("ofAppGLFWWindow")
            << "cannot load OpenGL: " << reinterpret_cast<const char*>(glewGetErrorString(glew));
        // Destroys the window so a failed setup leaves none behind.
        close();
        return false;
    }
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string rendererName = renderer != nullptr ? renderer : "";
    // Decides pacesFrames: such renderers do not wait for a vertical blank.
    softwareRenderer = rendererName.find("llvmpipe") != std::string::npos ||
                       rendererName.find("softpipe") != std::string::npos ||
                       rendererName.find("Software") != std::string::npos;
    ofSetGLContextId(nextContextId++);
    // Applies a vertical sync setting made before setup.
    glfwSwapInterval(verticalSync ? 1 : 0);

    // Set before the callbacks, since each callback reads it through owner().
    glfwSetWindowUserPointer(window, this);
    glfwSetKeyCallback(window, onKey);
    glfwSetCharCallback(window, onChar);
    glfwSetCursorPosCallback(window, onCursor);
    glfwSetMouseButtonCallback(window, onButton);
    glfwSetScrollCallback(window, onScroll);
    glfwSetDropCallback(window, onDrop);
    return true;
}

// A release that came in the same poll as its press is held back to the next poll, so that
// each frame's update sees the button down at least once, as it does with a real hand.
void ofAppGLFWWindow::pollEvents() {
    if (window == nullptr) {
        return;
    }
    // Releases held back in the previous poll go out first: a press and release inside one poll
    // give the press now and the release at the next pollEvents.
    for (const HeldRelease& r : heldReleases) {
        buttonsDown &= ~(1 << r.button);
        ofNotifyMouseReleased(r.x, r.y, r.button);
    }
    heldReleases.clear();
    pressedThisPoll = 0;
    // GLFW runs the callbacks here, on this thread.
    glfwPollEvents();
}

bool ofAppGLFWWindow::shouldClose() const {
    return window == nullptr || glfwWindowShouldClose(window) == GLFW_TRUE;
}

void ofAppGLFWWindow::beginFrame() {
    if (window == nullptr) {
        return;
    }
    glfwMakeContextCurrent(window);
    int fbWidth = 0;
    int fbHeight = 0;
    // The viewport uses the framebuffer's pixels, while the ortho projection uses the window's
    // size in screen coordinates.
    glfwGetFramebufferSize(window, &fbWidth, &fbHeight);
    glViewport(0, 0, fbWidth, fbHeight);
    glDrawBuffer(GL_BACK);
    ofSetupScreenOrtho(float(getWidth()), float(getHeight()));
    ofClear(ofGetBackgroundColor());
}

void ofAppGLFWWindow::endFrame() {
    if (window != nullptr) {
        glfwSwapBuffers(window);
    }
}

void ofAppGLFWWindow::close() {
    if (window == nullptr) {
        return;
    }
    glfwDestroyWindow(window);
    window = nullptr;
    // Tells kitReadWindowPixels there is no context.
    ofSetGLContextId(0);
    // GLFW stays initialised until the process ends: terminating it unloads the OpenGL driver,
    // and a later window in the same process would load it again.
}

// Software renderers (Xvfb) do not wait for a vertical blank, so the loop must pace itself.
bool ofAppGLFWWindow::pacesFrames() const {
    return window != nullptr && verticalSync && !softwareRenderer;
}

int ofAppGLFWWindow::getWidth() const {
    int w = 0;
    int h = 0;
    if (window != nullptr) {
        // Both sizes read 0 while no window exists.
        glfwGetWindowSize(window, &w, &h);
    }
    return w;
}

int ofAppGLFWWindow::getHeight() const {
    int w = 0;
    int h = 0;
    if (window != nullptr) {
        glfwGetWindowSize(window, &w, &h);
    }
    return h;
}

void ofAppGLFWWindow::setWindowTitle(const std::string& newTitle) {
    // setup replaces the stored title with the settings' title.
    title = newTitle;
    if (window != nullptr) {
        glfwSetWindowTitle(window, title.c_str());
    }
}

void ofAppGLFWWindow::setVerticalSync(bool enabled) {
    verticalSync = enabled;
    if (window != nullptr) {
        // The swap interval applies to the current context.
        glfwMakeContextCurrent(window);
        glfwSwapInterval(enabled ? 1 : 0);
    }
}

void ofAppGLFWWindow::setWindowIcon(const std::string& path) {
    ofImage icon;
    if (!icon.load(path)) {
        ofLogError("ofAppGLFWWindow") << "cannot load the window icon " << path;
        return;
    }
    setWindowIcon(icon.getPixels());
}

void ofAppGLFWWindow::setWindowIcon(const ofPixels& iconPixels) {
    // GLFW icons must be RGBA; other pixels are ignored.
    if (window == nullptr || iconPixels.getNumChannels() != 4 || !iconPixels.isAllocated()) {
        return;
    }
    GLFWimage image;
    image.width = int(iconPixels.getWidth());
    image.height = int(iconPixels.getHeight());
    // GLFW copies the icon, so the pixels need only live through the call.
    image.pixels = const_cast<unsigned char*>(iconPixels.getData());
    glfwSetWindowIcon(window, 1, &image);
}

void ofAppGLFWWindow::setWindowIcon(const std::vector<ofPixels>& iconSizes) {
    std::vector<GLFWimage> images;
    for (const ofPixels& pixels : iconSizes) {
        // Non-RGBA sizes are skipped; the others go together, letting the system choose a size.
        if (pixels.getNumChannels() == 4 && pixels.isAllocated()) {
            images.push_back({int(pixels.getWidth()), int(pixels.getHeight()),
                              const_cast<unsigned char*>(pixels.getData())});
        }
    }
    if (window != nullptr && !images.empty()) {
        glfwSetWindowIcon(window, int(images.size()), images.data());
    }
}

std::string ofAppGLFWWindow::getClipboardString() {
    // GLFW returns null when the clipboard holds no text; that gives an empty string.
    const char* text = window != nullptr ? glfwGetClipboardString(window) : nullptr;
    return text != nullptr ? std::string(text) : std::string();
}

void ofAppGLFWWindow::setClipboardString(const std::string& text) {
    if (window != nullptr) {
        glfwSetClipboardString(window, text.c_str());
    }
}

void ofAppGLFWWindow::onKey(GLFWwindow* w, int key, int /*scancode*/, int action, int mods) {
    ofAppGLFWWindow* self = owner(w);
    // Kept for onChar, which GLFW calls after the key callback for the same press.
    self->lastModifiers = mods;
    int code = specialKey(key);
    // Printable keys arrive as characters, except with Control, Alt or Super held, when no
    // character comes: then the key's own code (an upper-case letter) is sent.
    bool chord = (mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0;
    // Ctrl+V: GLFW_KEY_V is 'V' and the chord sends 'V' pressed with the Control bit; a plain 'a'
    // press sends nothing here, its character coming through onChar, while its release sends 'A'
    // released.
    if (code < 0 && key >= GLFW_KEY_SPACE && key <= GLFW_KEY_GRAVE_ACCENT &&
        (chord || action == GLFW_RELEASE)) {
        code = key;
    }
    if (code < 0) {
        return;
    }
    // Repeats count as presses.
    if (action == GLFW_RELEASE) {
        ofNotifyKeyReleased(code, mods);
    } else {
        ofNotifyKeyPressed(code, mods);
    }
}

void ofAppGLFWWindow::onChar(GLFWwindow* w, unsigned int codepoint) {
    // GLFW still makes a character with Super held; the key's code went out for it already.
    int mods = owner(w)->lastModifiers;
    if ((mods & (GLFW_MOD_CONTROL | GLFW_MOD_ALT | GLFW_MOD_SUPER)) != 0) {
        return;
    }
    // The Unicode codepoint goes out as the key code; 'é' is 233.
    ofNotifyKeyPressed(int(codepoint), mods);
}

void ofAppGLFWWindow::onCursor(GLFWwindow* w, double x, double y) {
    ofAppGLFWWindow* self = owner(w);
    // While any button is held, moves are drags with the last pressed button.
    if (self->buttonsDown != 0) {
        ofNotifyMouseDragged(int(x), int(y), self->lastButton);
    } else {
        ofNotifyMouseMoved(int(x), int(y));
    }
}

void ofAppGLFWWindow::onButton(GLFWwindow* w, int button, int action, int /*mods*/) {
    ofAppGLFWWindow* self = owner(w);
    double x = 0;
    double y = 0;
    glfwGetCursorPos(w, &x, &y);
    if (action == GLFW_PRESS) {
        self->buttonsDown |= 1 << button;
        self->pressedThisPoll |= 1 << button;
        self->lastButton = button;
        ofNotifyMousePressed(int(x), int(y), button);
    } else if ((self->pressedThisPoll & (1 << button)) != 0) {
        self->heldReleases.push_back({int(x), int(y), button});
    } else {
        self->buttonsDown &= ~(1 << button);
        ofNotifyMouseReleased(int(x), int(y), button);
    }
}

void ofAppGLFWWindow::onScroll(GLFWwindow* w, double x, double y) {
    double px = 0;
    double py = 0;
    glfwGetCursorPos(w, &px, &py);
    ofNotifyMouseScrolled(int(px), int(py), float(x), float(y));
}

void ofAppGLFWWindow::onDrop(GLFWwindow* w, int count, const char** paths) {
    ofDragInfo info;
    for (int i = 0; i < count; ++i) {
        // Paths are copied into strings, GLFW's array living only through the callback.
        info.files.push_back(paths[i]);
    }
    double x = 0;
    double y = 0;
    glfwGetCursorPos(w, &x, &y);
    info.position.x = float(x);
    info.position.y = float(y);
    // The drop goes nowhere without an app.
    if (ofBaseApp* app = ofGetAppPtr()) {
        app->dragEvent(info);
    }
}
