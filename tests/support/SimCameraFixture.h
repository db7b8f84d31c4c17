#pragma once
// A machine with one simulated camera, a faster stand-in clock, and helpers to wait in real time
// for what the library's threads deliver.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ReportRecorder.h"
#include "SimCameraCounts.h"
#include "Scenes.h"
#include "TestClockScale.h"
#include "machine.h"
#include "sim_camera.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace simtest {

inline devices::Scene parseScene(const std::string& text) {
    devices::Scene scene;
    std::string error;
    EXPECT_TRUE(devices::Scene::parse(text, &scene, &error)) << error;
    return scene;
}

inline devices::Fault fault(devices::Fault::Kind kind, devices::Target target, int times = -1) {
    devices::Fault f;
    f.kind = kind;
    f.target = target;
    f.times = times;
    return f;
}

// Waits in real time until `done` holds, checking every millisecond.
template <class Predicate>
bool waitUntil(Predicate done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SimCameraTest : public ::testing::Test {
protected:
    static constexpr double kClockScale = kTestClockScale;

    void SetUp() override {
        devicestest::machine().reset();
        win32test::setClockScale(kClockScale);
        // A sanitizer starts a helper thread of its own with the first thread; let it start
        // before any test counts threads.
        std::thread([] {}).join();
    }
    void TearDown() override {
        devicestest::machine().reset();
        win32test::recordClock(false);
        win32test::setClockScale(1);
    }
    std::string plug(const devices::CameraSpec& spec = devices::CameraSpec()) {
        return devicestest::machine().plugCamera(spec);
    }
    devices::SimCamera* camera(const std::string& name = "cam0") {
        return devicestest::machine().camera(name);
    }
    // The identifier under which the library lists a camera.
    static std::string deviceIdOf(const devices::CameraSpec& spec) {
        const std::string name = spec.friendlyName.empty()
                                     ? devices::cameraProductName(spec.productId)
                                     : spec.friendlyName;
        return name + "__" + spec.serial;
    }
    // Waits until the camera has seen `count` more stream-state requests (monitor cycles).
    bool waitForCycles(const std::string& name, size_t count) {
        const size_t target = monitorCycles(camera(name)) + count;
        return waitUntil([&] { return monitorCycles(camera(name)) >= target; });
    }
};

}  // namespace simtest
