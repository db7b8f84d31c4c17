// The setup wizard's program: opens the window, sets its icon and runs the wizard.
#include "ofApp.h"

int main() {
    ofSetupOpenGL(800, 540, OF_WINDOW);
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    if (window == nullptr || !window->isReady()) {
        ofLogError("Pelorin") << "cannot open the window";
        return 1;
    }
    window->setWindowIcon("g/icon.png");
    return ofRunApp(new ofApp());
}
