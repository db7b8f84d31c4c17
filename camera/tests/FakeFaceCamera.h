/*
 * Stands in for the USB device. The monitor under test drives it through sendUsbControlTransfer,
 * which sorts each control transfer into one of four face-data exchanges and answers from the
 * public script fields. A setup picks the ISP whose record later polls and reads use. Opens,
 * closes, setups, reads and stream-state queries go into a mutex-guarded log, while polls are only
 * counted and handed to onPoll. RecordingFaceData writes the monitor's callbacks into that same
 * log, so one list shows the callbacks interleaved with the exchanges.
 */
#pragma once
// A device back end that answers the face-data requests from a script, and records the order of
// opens, closes and requests, for tests of the raw-face monitor thread.

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "B6Device.h"
#include "OnIZRawFaceDataCallback.h"

namespace facetest {

// One ISP face record of 133 bytes with every slot empty and the ready flag set.
inline std::array<uint8_t, 133> emptyRecord() {
    std::array<uint8_t, 133> record;
    record.fill(0xFF);
    return record;
}

// Writes one face box into slot `slot` as four little-endian 16-bit values, each in its own
// 32-byte block after the first 5 bytes: x1 from 5, y1 from 37, x2 from 69 and y2 from 101. Each
// block therefore holds 16 slots, and the last one ends at byte 132. For slot 2 and x1 = 0x1234,
// this sets record[9] = 0x34 and record[10] = 0x12.
inline void putSlot(std::array<uint8_t, 133>& record, int slot, uint16_t x1, uint16_t y1,
                    uint16_t x2, uint16_t y2) {
    auto put = [&](int offset, uint16_t value) {
        record[offset + 2 * slot] = static_cast<uint8_t>(value & 0xFF);
        record[offset + 2 * slot + 1] = static_cast<uint8_t>(value >> 8);
    };
    put(5, x1);
    put(37, y1);
    put(69, x2);
    put(101, y2);
}

enum class Request { streamState, setup, poll, read, other };

class FakeFaceCamera : public B6Device {
public:
    // Script, set before the monitor thread starts.
    bool openSucceeds = true;
    uint8_t streamState = 0;
    std::array<std::array<uint8_t, 133>, 3> records{emptyRecord(), emptyRecord(), emptyRecord()};
    std::array<uint8_t, 3> setupAnswer{1, 1, 1};
    std::array<bool, 3> neverReady{false, false, false};
    // A failure applies only after the request is logged, so a failed request still shows in
    // events(); a stream-state failure ignores failingIsp.
    Request failing = Request::other;  // this request fails (at failingIsp where it has one)
    int failingIsp = -1;
    // Called at every ready poll with the ISP and the poll's number within the cycle (from 1).
    std::function<void(int isp, int poll)> onPoll;
    // Called after each event is recorded, on the thread that recorded it.
    std::function<void(const std::string& event)> onEvent;

    bool isSupported() override { return true; }
    void setLogger(Logger*) override {}
    void setLogLevel(int) override {}
    // Appends one path without clearing the vector, so any entries already in it stay.
    bool getZazuVive2DevPaths(std::vector<std::string>* paths) override {
        paths->push_back("Fake__1");
        return true;
    }
    bool getBrokenZazuVive2DevPaths(std::vector<std::string>* paths) override {
        paths->clear();
        return false;
    }
    // The open is logged before the check, so a scripted failure still appears as an open attempt.
    bool openZazuVive2Dev(std::string path) override {
        record("open " + path);
        if (!openSucceeds)
            return false;
        opened = true;
        return true;
    }
    // Logs a close only while a device is open, so closing twice, or closing after a failed open,
    // adds at most one event.
    void closeZazuVive2Dev() override {
        if (opened)
            record("close");
        opened = false;
    }
    void releaseZazuVive2Dev() override { closeZazuVive2Dev(); }
    bool reopenZazuVive2Dev() override { return false; }
    bool getDeviceDescriptor(USB_DEVICE_DESCRIPTOR*) override { return false; }
    bool getStringDescriptor(uint8_t, uint16_t, char*, uint16_t) override { return false; }

    // Every exchange needs an open device and request type 0xDF. The four shapes are told apart by
    // request, index, value and length, and any other shape fails.
    bool sendUsbControlTransfer(uint8_t type, uint8_t request, uint16_t value, uint16_t index,
                                uint8_t* data, uint16_t length) override {
        if (!opened || type != 0xDF)
            return false;
        if (request == 0xFE && value == 1 && index == 56 && length == 1) {
            record("state");
            if (failing == Request::streamState)
                return false;
            data[0] = streamState;
            return true;
        }
        // A setup selects ISP `value` for the polls and reads that follow and restarts the poll
        // numbering that onPoll sees; a value of 3 or more falls through to failure.
        if (request == 0xFD && index == 34 && length == 1 && value < 3) {
            selected = value;
            polls = 0;
            record("setup " + std::to_string(value));
            if (failing == Request::setup && failingIsp == value)
                return false;
            data[0] = setupAnswer[value];
            return true;
        }
        // onPoll runs before the failure check, so it sees failing polls too; a never-ready ISP
        // answers 0x00, otherwise 0xFF.
        if (request == 0xFD && index == 35 && value == 0 && length == 1) {
            ++polls;
            ++pollsInTotal;
            if (onPoll)
                onPoll(selected, polls);
            if (failing == Request::poll && failingIsp == selected)
                return false;
            data[0] = neverReady[selected] ? 0x00 : 0xFF;
            return true;
        }
        // Same request as the poll but 133 bytes long: copies the whole record of the ISP chosen
        // by the last setup.
        if (request == 0xFD && index == 35 && value == 0 && length == 133) {
            record("read " + std::to_string(selected));
            if (failing == Request::read && failingIsp == selected)
                return false;
            std::memcpy(data, records[selected].data(), 133);
            return true;
        }
        return false;
    }

    std::vector<std::string> events() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }
    // onEvent runs after the lock is released, so it may call events() or record() without
    // deadlocking on the non-recursive mutex.
    void record(const std::string& event) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            log.push_back(event);
        }
        if (onEvent)
            onEvent(event);
    }

    // Atomic because tests read them while the monitor thread drives requests.
    std::atomic<bool> opened{false};
    std::atomic<int> pollsInTotal{0};

private:
    int selected = 0;
    int polls = 0;
    std::mutex mutex;
    std::vector<std::string> log;
};

// Records the monitor's callbacks into the camera's event log, so their order with the
// exchanges shows.
class RecordingFaceData : public OnIZRawFaceDataCallback {
public:
    explicit RecordingFaceData(FakeFaceCamera* camera) : camera(camera) {}
    // Stores the three face lists under its own mutex and logs "faces" only after releasing it, so
    // the camera's log lock is never taken while this one is held.
    void onRawFaceData(std::vector<FaceBox> isp0, std::vector<FaceBox> isp1,
                       std::vector<FaceBox> isp2) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            readings.push_back({isp0, isp1, isp2});
        }
        camera->record("faces");
    }
    void onStreamBusy(bool busy) override { camera->record(busy ? "busy" : "idle"); }
    void onNoFaceData() override { camera->record("no faces"); }
    void onError(std::string message) override { camera->record("error: " + message); }

    std::vector<std::array<std::vector<FaceBox>, 3>> readingsNow() {
        std::lock_guard<std::mutex> lock(mutex);
        return readings;
    }

private:
    FakeFaceCamera* camera;
    std::mutex mutex;
    std::vector<std::array<std::vector<FaceBox>, 3>> readings;
};

}  // namespace facetest
