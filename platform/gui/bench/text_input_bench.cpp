// One frame of the two text inputs as the credentials screen has them (Noto Sans 10, 40 pixels
// high, 432 wide, the secret masked), both holding a pasted text of the given length: update,
// draw and the buffer swap. A long text must cost about what a short one does.
// Needs a display: xvfb-run -a -s "-screen 0 1280x1024x24" bin/text_input_bench

#include <benchmark/benchmark.h>

#include <GL/glew.h>

#include <memory>
#include <string>

#include "ofAppGLFWWindow.h"
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofxDatGui.h"

namespace {

std::string identifierText(size_t bytes) {
    const std::string part = "Wq9_mZ-il1AbCdEfGh0_xY-";
    std::string text;
    while (text.size() < bytes) {
        text += part;
    }
    text.resize(bytes);
    return text;
}

void CredentialInputsFrame(benchmark::State& state) {
    ofSetupOpenGL(800, 540, OF_WINDOW);
    auto* window = dynamic_cast<ofAppGLFWWindow*>(ofGetWindowPtr());
    if (window == nullptr || !window->isReady()) {
        state.SkipWithError("no window (run under xvfb-run)");
        return;
    }
    window->setVerticalSync(false);
    ofxDatGuiTheme theme;
    theme.font.file = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
    theme.font.size = 10;
    theme.layout.height = 40;
    theme.init();
    std::string text = identifierText(size_t(state.range(0)));
    ofxDatGuiTextInput clientId("", text);
    ofxDatGuiTextInput secret("", text);
    int y = 308;
    for (ofxDatGuiTextInput* input : {&clientId, &secret}) {
        input->setTheme(&theme);
        input->setPosition(256, y);
        input->setWidth(432, 0);
        y += 76;
    }
    secret.setMasked(true);
    clientId.setFocused(true);
    for (auto _ : state) {
        window->pollEvents();
        clientId.update(true);
        secret.update(true);
        window->beginFrame();
        clientId.draw();
        secret.draw();
        glFinish();
        window->endFrame();
    }
    clientId.setFocused(false);
    window->close();
}

}  // namespace

BENCHMARK(CredentialInputsFrame)->Arg(40)->Arg(64 * 1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
