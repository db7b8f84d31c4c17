/*
 * Runs one background thread per started camera that, at least a second apart, opens the camera,
 * reports whether its stream is busy, reads a face-box record from each of the three image
 * processors in turn, and hands the decoded boxes, or their absence, to the thread's callback
 * before closing the camera. start builds a RawFaceThreadArg with the device, callback, path and
 * stop flag, records it in the monitors map and launches rawFaceMonitorFunc on it. stop sets the
 * flag, joins the thread and frees what start allocated. A cycle that fails or sees the flag ends
 * the thread, but its map entry stays until stop is called.
 */
#include "RawFaceMonitor.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>
#include <vector>

#include "OnIZRawFaceDataCallback.h"
#include "TextOut.h"
#include "VendorRequests.h"
#include "windows.h"

namespace {

constexpr int kIspCount = 3;
constexpr int kSlotCount = 16;
constexpr int kRecordSize = vendor::readIspFaceData.length;
constexpr int kReadyPolls = 10;
constexpr DWORD kPollSleepMs = 190;
constexpr DWORD kCyclePeriodMs = 1000;
constexpr DWORD kIdleSleepMs = 100;
constexpr uint8_t kReady = 0xFF;
constexpr uint8_t kStreamBusy = 2;

using Arg = RawFaceMonitor::RawFaceThreadArg;

// Reads a little-endian 16-bit word and marks the slot empty if either byte is 0xFF; bytes 0x34,
// 0x02 give 0x0234 = 564.
uint16_t readWord(const uint8_t* record, int offset, bool* hasFF) {
    if (record[offset] == 0xFF || record[offset + 1] == 0xFF)
        *hasFF = true;
    return static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8));
}

// Appends the valid slots of one record to `faces`; true when at least one was valid.
bool decodeSlots(const uint8_t* record, std::vector<FaceBox>& faces) {
    bool any = false;
    // Coordinates lie in four arrays of 16 words: x1 from byte 5, y1 from 37, x2 from 69 and y2
    // from 101. Slot 3 therefore reads bytes 11, 43, 75 and 107, and the last slot ends at byte
    // 132.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        bool hasFF = false;
        uint16_t x1 = readWord(record, 5 + 2 * slot, &hasFF);
        uint16_t y1 = readWord(record, 37 + 2 * slot, &hasFF);
        uint16_t x2 = readWord(record, 69 + 2 * slot, &hasFF);
        uint16_t y2 = readWord(record, 101 + 2 * slot, &hasFF);
        // A 0xFF byte in any of the four words drops the whole slot.
        if (hasFF)
            continue;
        // Boxes outside a 1600 by 1200 frame, or with reversed corners, are dropped; x1 = 700 with
        // x2 = 650 is skipped.
        if (x1 >= 1600 || x2 >= 1600 || x1 > x2 || y1 >= 1200 || y2 >= 1200 || y1 > y2)
            continue;
        FaceBox box;
        box.x1 = x1;
        box.y1 = y1;
        box.x2 = x2;
        box.y2 = y2;
        box.slot = static_cast<uint16_t>(slot);
        faces.push_back(box);
        any = true;
    }
    return any;
}

// How a cycle ended; anything but completed ends the monitor thread.
enum class CycleEnd { completed, stopped, failed };

// Polls until the selected ISP is ready. Sets *ready, or ends the cycle (stop or error).
bool waitUntilReady(Arg* arg, int isp, bool* ready, CycleEnd* end) {
    B6Device* device = arg->device;
    *ready = false;
    // Up to 10 polls, with 190 ms after each not-ready answer, give an ISP about 1.9 s. After the
    // last one the function returns true with *ready still false, and readIsp then skips that ISP.
    for (int attempt = 0; attempt < kReadyPolls; ++attempt) {
        // Here the device is left open; stop() closes it after joining the thread.
        if (arg->stop) {
            *end = CycleEnd::stopped;  // the stop operation closes the device
            return false;
        }
        uint8_t answer = 0;
        if (!vendor::send(device, vendor::pollIspFaceData, &answer)) {
            arg->callback->onError(
                formatText(kTextBufferSize, "control transfer data ready ISP %d failed\n", isp));
            device->closeZazuVive2Dev();
            *end = CycleEnd::failed;
            return false;
        }
        if (answer == kReady) {
            *ready = true;
            return true;
        }
        // A stop seen right after a not-ready answer closes the device here instead.
        if (arg->stop) {
            device->closeZazuVive2Dev();
            *end = CycleEnd::stopped;
            return false;
        }
        Sleep(kPollSleepMs);
    }
    return true;
}

// Reads one ISP's faces into `faces`; false when the cycle ends here.
bool readIsp(Arg* arg, int isp, std::vector<FaceBox>& faces, bool* anyFace, CycleEnd* end) {
    B6Device* device = arg->device;
    uint8_t answer = 0;
    // Sent before polling and reading; any answer other than 1 fails the cycle.
    if (!vendor::send(device, vendor::setupIspFaceRead(isp), &answer)) {
        arg->callback->onError(
            formatText(kTextBufferSize, "control transfer set up ISP %d failed\n", isp));
        device->closeZazuVive2Dev();
        *end = CycleEnd::failed;
        return false;
    }
    if (answer != 1) {
        arg->callback->onError(formatText(kTextBufferSize, "setup ISP %d failed, ret = %x\n", isp,
                                          static_cast<unsigned>(answer)));
        device->closeZazuVive2Dev();
        *end = CycleEnd::failed;
        return false;
    }
    bool ready = false;
    if (!waitUntilReady(arg, isp, &ready, end))
        return false;
    // An ISP that never became ready leaves its vector empty, and the remaining ISPs are still
    // read.
    if (!ready)
        return true;  // this ISP is skipped for the cycle
    uint8_t record[kRecordSize] = {};
    if (!vendor::send(device, vendor::readIspFaceData, record)) {
        arg->callback->onError(
            formatText(kTextBufferSize, "control transfer read ISP %d failed\n", isp));
        device->closeZazuVive2Dev();
        *end = CycleEnd::failed;
        return false;
    }
    // Byte 0 of the record must again be 0xFF, the value the poll answered with.
    if (record[0] != kReady) {
        arg->callback->onError(formatText(
            kTextBufferSize, "control transfer read ISP %d inconsistent ready flag = %x\n", isp,
            static_cast<unsigned>(record[0])));
        device->closeZazuVive2Dev();
        *end = CycleEnd::failed;
        return false;
    }
    // anyFace is shared by all three calls, so one valid box on any ISP makes the cycle report
    // faces.
    if (decodeSlots(record, faces))
        *anyFace = true;
    return true;
}

// Opens the camera for this cycle only. After a successful open it closes it on every path except
// a stop seen at the first ready-poll check, which leaves closing to stop().
CycleEnd runCycle(Arg* arg) {
    if (arg->stop)
        return CycleEnd::stopped;
    B6Device* device = arg->device;
    if (!device->openZazuVive2Dev(arg->devicePath)) {
        arg->callback->onError(
            formatText(kTextBufferSize, "cannot open device %s", arg->devicePath));
        return CycleEnd::failed;
    }
    uint8_t state = 0xFF;
    if (!vendor::send(device, vendor::getStreamState, &state)) {
        device->closeZazuVive2Dev();
        arg->callback->onError(formatText(kTextBufferSize, "Cannot get cam stream state\n"));
        return CycleEnd::failed;
    }
    // Reported every cycle, before the faces and whether or not any are found.
    arg->callback->onStreamBusy(state == kStreamBusy);

    // One vector per ISP, so the callback gets the boxes grouped by processor, in order 0, 1, 2.
    std::vector<FaceBox> faces[kIspCount];
    bool anyFace = false;
    for (int isp = 0; isp < kIspCount; ++isp) {
        CycleEnd end = CycleEnd::completed;
        if (!readIsp(arg, isp, faces[isp], &anyFace, &end))
            return end;
    }
    device->closeZazuVive2Dev();
    // A stop that arrives during the reads drops this cycle's result instead of reporting it.
    if (arg->stop)
        return CycleEnd::stopped;
    // With no valid box on any ISP, the callback gets onNoFaceData instead of three empty vectors.
    if (anyFace) {
        arg->callback->onRawFaceData(faces[0], faces[1], faces[2]);
    } else {
        arg->callback->onNoFaceData();
    }
    return CycleEnd::completed;
}

}  // namespace

RawFaceMonitor::RawFaceMonitor(Logger* logger, std::function<B6Device*()> makeDevice)
    : logger(logger), makeDevice(std::move(makeDevice)) {}

RawFaceMonitor::~RawFaceMonitor() {
    stopAll();
}

void RawFaceMonitor::rawFaceMonitorFunc(RawFaceThreadArg* arg) {
    // Without a callback or device the thread ends at once, leaving the entry for stop() to free.
    if (arg == nullptr || arg->callback == nullptr || arg->device == nullptr)
        return;
    // COM is set up on this thread only when useWinUsb is false.
    if (!arg->useWinUsb)
        CoInitialize(nullptr);
    // Starting at 0 makes the first cycle run on the first pass once the tick count is past 1000
    // ms.
    DWORD last = 0;
    if (arg->stop)
        return;
    for (;;) {
        // The unsigned subtraction still gives the right interval when GetTickCount wraps around.
        if (GetTickCount() - last >= kCyclePeriodMs) {
            if (runCycle(arg) != CycleEnd::completed)
                return;
            // Taken after the cycle, so the 1000 ms count from a cycle's end: a cycle that took
            // 600 ms next runs about 1000 ms later, not 400 ms.
            last = GetTickCount();
        }
        // The 100 ms sleep between checks bounds how long stop() waits for a thread that is
        // between cycles.
        Sleep(kIdleSleepMs);
        if (arg->stop)
            return;
    }
}

bool RawFaceMonitor::start(std::string deviceId, OnIZRawFaceDataCallback* callback,
                           bool useWinUsb) {
    // A second start for the same id is logged and counted as success, leaving the running monitor
    // as it is.
    if (monitors.count(deviceId) != 0) {
        Logger::log(logger, 1,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - device %s has "
                    "already started roi monitoring\n",
                    deviceId.c_str());
        return true;
    }
    if (callback == nullptr) {
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - invalid "
                    "callback\n");
        return false;
    }
    // Each failed step below frees what was already allocated before returning false.
    auto* monitor = new (std::nothrow) RawFaceMonitorThread();
    if (monitor == nullptr) {
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - no memory "
                    "RawFaceMonitorThread\n");
        return false;
    }
    auto* arg = new (std::nothrow) RawFaceThreadArg();
    if (arg == nullptr) {
        delete monitor;
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - no memory "
                    "RawFaceThreadArg\n");
        return false;
    }
    B6Device* monitorDevice = makeDevice();
    if (monitorDevice == nullptr) {
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - no device\n");
        delete arg;
        delete monitor;
        return false;
    }
    // A private copy of the id, including its NUL, owned by the arg and freed in stop.
    char* path = new (std::nothrow) char[deviceId.size() + 1];
    if (path == nullptr) {
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - no mem for dev "
                    "path\n");
        delete monitorDevice;
        delete arg;
        delete monitor;
        return false;
    }
    std::memcpy(path, deviceId.c_str(), deviceId.size() + 1);

    arg->device = monitorDevice;
    arg->callback = callback;
    arg->stop = false;
    arg->devicePath = path;
    arg->useWinUsb = useWinUsb;
    monitor->arg = arg;
    // The map stores a copy of the record's two pointers, so the heap record can be deleted right
    // away.
    auto entry = monitors.emplace(deviceId, *monitor).first;
    delete monitor;  // the map holds the record from here on
    try {
        entry->second.thread = new std::thread(rawFaceMonitorFunc, arg);
    } catch (const std::system_error&) {
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::startZazuViveIZRawFaceMonitorThread failed - cannot create "
                    "thread\n");
        monitors.erase(entry);
        delete monitorDevice;
        delete[] path;
        delete arg;
        return false;
    }
    return true;
}

bool RawFaceMonitor::stop(std::string deviceId) {
    // An unknown id is logged and returns true, like a duplicate start.
    auto found = monitors.find(deviceId);
    if (found == monitors.end()) {
        Logger::log(logger, 1,
                    "ZazuVive2CamMgr::stopZazuViveIZRawFaceMonitorThread failed - device %s has "
                    "not started roi monitoring yet\n",
                    deviceId.c_str());
        return true;
    }
    RawFaceMonitorThread& monitor = found->second;
    // The atomic flag is read by the thread between polls and between cycles; join waits until the
    // thread has seen it.
    monitor.arg->stop = true;
    if (monitor.thread != nullptr && monitor.thread->joinable()) {
        monitor.thread->join();
    } else {
        Logger::log(logger, 0,
                    "ZazuVive2CamMgr::stopZazuViveIZRawFaceMonitorThread: thread is not "
                    "joinable??\n");
    }
    // Closed here because a thread stopped at its first ready-poll check leaves the device open.
    monitor.arg->device->closeZazuVive2Dev();
    // All of these are freed only after the join, so the thread no longer uses the device, path or
    // arg.
    delete monitor.thread;
    delete monitor.arg->device;
    delete[] monitor.arg->devicePath;
    delete monitor.arg;
    monitors.erase(found);
    return true;
}

void RawFaceMonitor::stopAll() {
    // Ids are collected first because stop erases map entries, which would break a loop over the
    // map itself.
    std::vector<std::string> ids;
    for (const auto& entry : monitors)
        ids.push_back(entry.first);
    for (const auto& id : ids)
        stop(id);
}
