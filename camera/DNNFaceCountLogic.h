#pragma once
// People counting on the face records that the RududAzezor program sends in WM_COPYDATA
// messages to a message-only window, which a thread of its own serves.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "ExclusionZone.h"
#include "FaceCountStatistics.h"
#include "PeopleCountCallBack.h"
#include "windows.h"

// One face as RududAzezor sends it (little-endian).
struct DnnFaceRecord {
    uint8_t valid;  // non-zero: the entry holds a face
    uint8_t unused[3];
    float x1;  // box edges in pixels of the sender's frame
    float x2;
    float y1;
    float y2;
    float frameWidth;
    float frameHeight;
    float confidence;
};

constexpr int kDnnMaxFaces = 1024;

// The block of one face-data message.
struct DnnFaceData {
    DnnFaceRecord faces[kDnnMaxFaces];
    int32_t faceCount;  // entries in use, from the first; 0 or less: none
    uint32_t busy;      // a non-zero low byte: the camera is busy
    int32_t status;     // 0: not supported by the hardware, 1: switched off, else valid
};

static_assert(sizeof(DnnFaceRecord) == 32, "face record layout");
static_assert(sizeof(DnnFaceData) == 32780, "face data layout");

class DNNFaceCountLogic {
public:
    DNNFaceCountLogic(PeopleCountCallBack* callback, std::vector<ExclusionZone> zones,
                      float confidence, int maxDistance);
    virtual ~DNNFaceCountLogic();
    DNNFaceCountLogic(const DNNFaceCountLogic&) = delete;
    DNNFaceCountLogic& operator=(const DNNFaceCountLogic&) = delete;

    bool start(std::string* error);

    // Called on the message thread for each accepted message.
    void onDnnFaceData(const DnnFaceData& block);
    int countDnnFaces(const DnnFaceData& block);

private:
    static void threadFunc(DNNFaceCountLogic* logic);
    bool createMessageWindow();
    void messageLoop();
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    PeopleCountCallBack* callback;
    float confidence;
    std::vector<ExclusionZone> zones;
    FaceCountStatistics countWindow;
    int32_t maxDistance;
    HWND messageWindow = nullptr;  // written by the message thread, read after joining it
    std::thread messageThread;
    std::atomic<bool> running{false};
    uint32_t lastDataTick;
    uint32_t lastZeroTick;
};
