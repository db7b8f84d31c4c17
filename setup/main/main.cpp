// The setup wizard's program: reads its command line, opens the window, sets its icon and runs
// the wizard.
#include "WizardIcon.h"
#include "command_line.h"
#include "ofApp.h"
#include "shellapi.h"

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE, LPSTR, int) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments != nullptr) {
        takeArguments(count, arguments);
        LocalFree(arguments);
    }

    ofSetupOpenGL(800, 540, OF_WINDOW);
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    if (window == nullptr || !window->isReady()) {
        ofLogError("Pelorin") << "cannot open the window";
        return 1;
    }
    // The window's large icon from the program's own icon group.
    window->setWindowIcon(iconGroup());
    return ofRunApp(new ofApp());
}

int main() {
    return WinMain(nullptr, nullptr, nullptr, 0);
}
