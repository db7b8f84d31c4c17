#pragma once
// A fresh simulated machine per test, COM on the test thread, and no worker thread of the
// device stack left running when a test ends.

#include "MediaSourceCache.h"
#include "WorkerThreads.h"

#include <machine.h>
#include <sim_camera.h>
#include <win32_device_test_controls.h>
#include <win32_test_controls.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

class DeviceStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        devicestest::machine().reset();
        CoInitialize(nullptr);
    }
    void TearDown() override {
        devicestest::machine().releaseHangs();
        WorkerThreads::waitUntilAllEnded();
        // Everything the test's managers and handles took from the system is given back.
        EXPECT_EQ(win32test::liveComObjects(), 0);
        EXPECT_EQ(win32test::openDeviceInfoSets(), 0);
        EXPECT_EQ(win32test::deviceNotificationRegistrations(), 0);
        win32test::setClockScale(1);
        devicestest::machine().reset();
    }

    static devices::Machine& machine() { return devicestest::machine(); }

    // A ZazuVive camera with a friendly name of our own; its device identifier is
    // "<name>__<serial>".
    static std::string plugCamera(const std::string& name, const std::string& serial,
                                  uint16_t productId = 0x0003, bool upperCaseLink = false) {
        devices::CameraSpec spec;
        spec.friendlyName = name;
        spec.serial = serial;
        spec.productId = productId;
        spec.upperCaseLink = upperCaseLink;
        return machine().plugCamera(spec);
    }

    // Whether the caches hold a media source for the link (any letter case).
    static bool isCached(const std::string& link) {
        EnterCriticalSection(&cacheLock);
        auto device = deviceCache.find(lowerCaseLink(link));
        bool cached = device != deviceCache.end() && mediaSourceCache.count(device->second) != 0;
        LeaveCriticalSection(&cacheLock);
        return cached;
    }
    static size_t cachedSources() {
        EnterCriticalSection(&cacheLock);
        size_t count = mediaSourceCache.size();
        LeaveCriticalSection(&cacheLock);
        return count;
    }

    // A manager's device-change thread hears removals once its window is registered; it does
    // not wait for that itself.
    static bool notificationsRegistered(int count) {
        return eventually(
            [count] { return win32test::deviceNotificationRegistrations() >= count; });
    }

    // Waits (real time) until the condition holds; false after `seconds`.
    static bool eventually(const std::function<bool()>& condition, int seconds = 10) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
};
