/*
 * Counts people from face blocks that another program sends as WM_COPYDATA messages. start fails
 * when isProcessRunning reports false. Otherwise it launches a thread that creates a message-only
 * window and polls it every 100 ms. WindowProc hands each well-formed block to onDnnFaceData,
 * which filters its faces by confidence, box size and distance, and exclusion zones, feeds the
 * count into countWindow and reports through the callback. When no block has come for ten seconds,
 * the loop feeds a zero each second instead. The destructor stops and joins the thread, while that
 * thread destroys the window itself.
 */
#include "DNNFaceCountLogic.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "FaceCounter.h"
#include "RududAzezorProcess.h"
#include "TextOut.h"

namespace {

// A fixed class name, so only one registration can exist at a time: while one instance holds it,
// RegisterClassW fails in another, and that instance's thread reports the failure through its
// callback.
const wchar_t kClassName[] = L"ZazuVivePeopleCountAPIClassName";
const wchar_t kWindowName[] = L"ZazuVivePeopleCountAPIWndName";
// Every accepted message must carry this tag in dwData; messages with any other tag are ignored.
constexpr ULONG_PTR kFaceDataId = 33;

// Box edges are rescaled from the sender's frame to this fixed space. Example: x1 = 480 in a frame
// 1920 wide becomes 960.
constexpr float kPanoramaWidth = 3840;
constexpr float kPanoramaHeight = 1080;
constexpr int kMaxBoxWidth = 3840;
constexpr int kMaxBoxHeight = 1080;

constexpr DWORD kLoopSleepMs = 100;
constexpr DWORD kProcessCheckMs = 10000;
constexpr DWORD kNoDataMs = 10000;
constexpr DWORD kZeroSampleMs = 1000;

// A box at least as wide and as high as row i stands at the distance of row i; the rows are
// used as they stand, in order.
constexpr int kTableRows = 64;
constexpr int32_t dnnBoxWidthTable[kTableRows] = {
    833, 700, 625, 597, 556, 478, 415, 414, 358, 315, 302, 290, 276, 254, 243, 226,
    212, 205, 202, 198, 172, 158, 148, 145, 140, 125, 114, 111, 110, 109, 108, 107,
    105, 100, 92,  89,  85,  82,  81,  78,  77,  70,  68,  69,  67,  62,  60,  59,
    57,  55,  54,  53,  52,  51,  50,  49,  48,  47,  46,  45,  44,  41,  40,  39};
constexpr int32_t dnnBoxHeightTable[kTableRows] = {
    1018, 947, 834, 762, 680, 637, 554, 506, 460, 387, 381, 355, 339, 315, 306, 287,
    277,  263, 248, 246, 214, 206, 199, 176, 173, 160, 158, 155, 144, 136, 135, 133,
    128,  120, 117, 115, 114, 111, 105, 104, 103, 94,  91,  90,  89,  82,  84,  83,
    82,   78,  74,  71,  69,  67,  66,  63,  61,  60,  58,  57,  56,  55,  53,  50};
constexpr int32_t dnnDistanceTable[kTableRows] = {
    6,   8,   10,  12,  14,  16,  18,  20,  22,  24,  26,  28,  30,  32,  34,  36,
    38,  40,  42,  44,  48,  52,  56,  60,  64,  68,  72,  76,  80,  84,  88,  92,
    96,  100, 104, 108, 112, 116, 120, 124, 128, 132, 136, 140, 144, 148, 152, 156,
    160, 164, 168, 172, 176, 182, 188, 194, 200, 206, 212, 248, 268, 284, 320, 480};
constexpr int32_t kBeyondTableInches = 500;

// Toward zero; a value with no 32-bit integer (NaN, infinite, too large) gives 0x80000000, as
// the x86 conversion does, so that any record is handled without undefined behaviour.
int32_t truncateToInt(float value) {
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(value);
}

// Returns the first row whose width and height the box reaches. Example: a box of 600 by 800 fails
// rows 0 to 2 on width and matches row 3, giving 12; a box smaller than every row gives 500.
int32_t distanceInches(int32_t width, int32_t height) {
    for (int i = 0; i < kTableRows; ++i) {
        if (width >= dnnBoxWidthTable[i] && height >= dnnBoxHeightTable[i]) {
            return dnnDistanceTable[i];
        }
    }
    return kBeyondTableInches;
}

// Rejects negative edges (including the INT32_MIN of an unconvertible value), empty or inverted
// boxes, and any edge past the panorama.
bool boxFits(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (x1 < 0 || x2 < 0 || y1 < 0 || y2 < 0) {
        return false;
    }
    const int32_t width = x2 - x1;
    const int32_t height = y2 - y1;
    return width >= 1 && height >= 1 && height <= kMaxBoxHeight && width <= kMaxBoxWidth &&
           y2 <= kMaxBoxHeight && x2 <= kMaxBoxWidth;
}

}  // namespace

// lastZeroTick starts equal to lastDataTick, so with no data the first zero sample comes about ten
// seconds after construction.
DNNFaceCountLogic::DNNFaceCountLogic(PeopleCountCallBack* callback,
                                     std::vector<ExclusionZone> zones, float confidence,
                                     int maxDistance)
    : callback(callback),
      confidence(confidence),
      zones(std::move(zones)),
      maxDistance(maxDistance),
      lastDataTick(GetTickCount()),
      lastZeroTick(lastDataTick) {}

DNNFaceCountLogic::~DNNFaceCountLogic() {
    // Cleared before joining so the loop ends after its current round; the class is unregistered
    // here, after the thread has destroyed its window.
    running = false;
    if (messageThread.joinable()) {
        messageThread.join();
    }
    if (messageWindow != nullptr) {
        if (UnregisterClassW(kClassName, nullptr) == 0) {
            printText("failed to unregister class\n");
        }
        messageWindow = nullptr;
    }
    zones.clear();
}

bool DNNFaceCountLogic::start(std::string* error) {
    // Fails only when the program is not running; a second call while the thread runs starts
    // nothing and still returns true.
    if (!isProcessRunning()) {
        *error = kDnnProgram + " is not running";
        return false;
    }
    if (!running) {
        running = true;
        messageThread = std::thread(threadFunc, this);
    }
    return true;
}

void DNNFaceCountLogic::threadFunc(DNNFaceCountLogic* logic) {
    // The window is created on this thread so that its messages are queued to, and dispatched by,
    // this thread's loop.
    if (logic != nullptr && logic->createMessageWindow()) {
        logic->messageLoop();
        // Only this thread may destroy its window.
        DestroyWindow(logic->messageWindow);
    }
}

bool DNNFaceCountLogic::createMessageWindow() {
    WNDCLASSW windowClass;
    std::memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = WindowProc;
    windowClass.lpszClassName = kClassName;
    std::string failure;
    if (RegisterClassW(&windowClass) == 0) {
        failure = "Failed to register class";
    } else {
        // HWND_MESSAGE makes a message-only window, which is never drawn and which broadcasts do
        // not reach.
        messageWindow = CreateWindowExW(0, kClassName, kWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                        nullptr, nullptr, nullptr);
        if (messageWindow == nullptr) {
            failure = "Failed to CreateWindow. Error = " + std::to_string(GetLastError());
            // Destruction unregisters the class only for a window made; left registered, it
            // would fail every later start in this process.
            if (UnregisterClassW(kClassName, nullptr) == 0) {
                printText("failed to unregister class\n");
            }
        }
    }
    if (failure.empty()) {
        // A pointer fits only the pointer-sized form of the window's user value.
        SetWindowLongPtrW(messageWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        return true;
    }
    // Failures go only to the callback; the thread then ends without entering the loop.
    if (callback != nullptr) {
        callback->onError(failure);
    }
    return false;
}

void DNNFaceCountLogic::messageLoop() {
    // Starting from 0 makes the first round check the process once the tick count is past ten
    // seconds. The unsigned differences stay correct across the tick count's wrap.
    DWORD lastProcessCheck = 0;
    bool active = true;
    while (running) {
        if (active) {
            const DWORD now = GetTickCount();
            if (now - lastProcessCheck >= kProcessCheckMs) {
                if (!isProcessRunning()) {
                    if (callback != nullptr) {
                        callback->onError(kDnnProgram + " is not running");
                    }
                    // Once the process is found missing, neither the checks nor the zero samples
                    // resume, but messages are still dispatched until the stop.
                    active = false;
                }
                lastProcessCheck = now;
            }
        }
        if (active && GetTickCount() - lastDataTick >= kNoDataMs) {
            const DWORD now = GetTickCount();
            if (now - lastZeroTick >= kZeroSampleMs) {
                countWindow.addSample(0);
                // The callback fires only while countWindow reports exactly three samples, and
                // busy is reported as false for these.
                if (countWindow.sampleCount == 3 && callback != nullptr) {
                    callback->onChange(countWindow.getMostFrequent(), false);
                }
                lastZeroTick = now;
            }
        }
        MSG message;
        while (PeekMessageW(&message, messageWindow, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(kLoopSleepMs);
    }
}

LRESULT CALLBACK DNNFaceCountLogic::WindowProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam) {
    auto* logic = reinterpret_cast<DNNFaceCountLogic*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (logic != nullptr && message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // Only a block with the tag and exactly the struct's size is taken. It is copied because
        // the sender's data is valid only during this message.
        if (data != nullptr && data->dwData == kFaceDataId && data->cbData == sizeof(DnnFaceData) &&
            data->lpData != nullptr) {
            DnnFaceData block;
            std::memcpy(&block, data->lpData, sizeof block);
            logic->onDnnFaceData(block);
        }
    }
    // Also for the handled message, so that its sender receives 0.
    return DefWindowProcW(window, message, wParam, lParam);
}

void DNNFaceCountLogic::onDnnFaceData(const DnnFaceData& block) {
    // Every accepted block counts as data, even one that carries an error status, and so pauses
    // the zero samples.
    lastDataTick = GetTickCount();
    if (block.status == 0) {
        if (callback != nullptr) {
            callback->onError("DNN based people count not supported in this HW");
        }
        return;
    }
    if (block.status == 1) {
        if (callback != nullptr) {
            callback->onError("DNN based people count is turned off from the " + kDnnProgram +
                              " setting");
        }
        return;
    }
    countWindow.addSample(countDnnFaces(block));
    if (countWindow.sampleCount == 3 && callback != nullptr) {
        callback->onChange(countWindow.getMostFrequent(), (block.busy & 0xFFu) != 0);
    }
}

int DNNFaceCountLogic::countDnnFaces(const DnnFaceData& block) {
    // Clamped to 0 through 1024, so a negative count means none and a larger one reads no further
    // than the array.
    const int n = block.faceCount <= 0 ? 0 : std::min<int32_t>(block.faceCount, kDnnMaxFaces);
    int counted = 0;
    for (int i = 0; i < n; ++i) {
        const DnnFaceRecord& face = block.faces[i];
        if (face.valid == 0 || face.confidence < confidence) {
            continue;
        }
        const int32_t x1 = truncateToInt(face.x1 * kPanoramaWidth / face.frameWidth);
        const int32_t x2 = truncateToInt(face.x2 * kPanoramaWidth / face.frameWidth);
        const int32_t y1 = truncateToInt(face.y1 * kPanoramaHeight / face.frameHeight);
        const int32_t y2 = truncateToInt(face.y2 * kPanoramaHeight / face.frameHeight);
        // With maxDistance 0 or less, neither the box nor the distance is checked.
        if (maxDistance > 0) {
            if (!boxFits(x1, y1, x2, y2)) {
                printText("Error!! = Skipping boxes with invaled width/height.\n");
                continue;
            }
            // Inches are rounded to whole feet before comparing. Example: 12 inches gives (12 + 6)
            // / 12 = 1, which is counted when maxDistance is at least 1; 500 inches gives 42.
            if ((distanceInches(x2 - x1, y2 - y1) + 6) / 12 > maxDistance) {
                continue;
            }
        }
        // After boxFits has passed, every edge lies within 0 to 3840, so the 16-bit casts keep
        // their values.
        if (isInExclusionZone(static_cast<uint16_t>(x1), static_cast<uint16_t>(y1), zones,
                              static_cast<uint16_t>(x2), static_cast<uint16_t>(y2))) {
            continue;
        }
        ++counted;
    }
    return counted;
}
