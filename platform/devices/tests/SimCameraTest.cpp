// The simulated camera's side of the vendor protocol, driven through the machine as the
// Windows stand-in drives it.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "machine.h"
#include "sim_camera.h"

namespace devices {
namespace {

constexpr uint32_t kNode = 3;  // the camera's extension unit in the standard topology
// The clock's start value, in milliseconds: the tests add 2000 for 2 s of scene time.
constexpr uint64_t kStart = 1000000;

// Atomic because the hang tests make machine calls from a second thread while the test thread
// advances it.
std::atomic<uint64_t> testClock{kStart};
uint64_t readTestClock() {
    return testClock;
}

// Waits in real time, at most 10 s, until `done` holds; true when it does.
bool until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // Checks again every millisecond of real time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SimCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        setClock(&readTestClock);
        // Reset for each test because testClock is shared by all of them.
        testClock = kStart;
        name = machine.plugCamera(CameraSpec());
        source = machine.listVideoSources().at(0);
    }
    void TearDown() override {
        // Undoes SetUp in reverse order.
        machine.reset();
        setClock(nullptr);
    }

    // Each call goes to the camera's extension-unit node with the topology flag, addressed by the
    // source's instanceId and generation; a source taken before an unplug keeps the old
    // generation.
    PropertyAnswer call(uint32_t id, uint32_t flags, std::vector<uint8_t> data, uint32_t outSize) {
        PropertyCall c;
        c.node = kNode;
        c.set = kCameraExtensionUnit;
        c.id = id;
        c.flags = flags | kPropertyTopology;
        c.data = std::move(data);
        c.outSize = outSize;
        return machine.property({source.instanceId, source.generation}, c);
    }
    static std::vector<uint8_t> header(uint8_t request, uint16_t value, uint16_t index,
                                       uint16_t length) {
        // Seven bytes: the request, then value, index and length, each little-endian; value 0x0102
        // gives 0x02, 0x01.
        return {request,
                static_cast<uint8_t>(value),
                static_cast<uint8_t>(value >> 8),
                static_cast<uint8_t>(index),
                static_cast<uint8_t>(index >> 8),
                static_cast<uint8_t>(length),
                static_cast<uint8_t>(length >> 8)};
    }
    // A tunnelled device-to-host request: header, then the 256-byte answer.
    PropertyAnswer in(uint8_t request, uint16_t value, uint16_t index, uint16_t length) {
        // A set of the header, then a get of the answer; if the set fails, its answer is returned
        // and no get is made.
        PropertyAnswer set =
            call(kControlHeader, kPropertySet, header(request, value, index, length), 0);
        if (set.status != Status::ok) {
            return set;
        }
        return call(kControlAnswer, kPropertyGet, {}, kAnswerSize);
    }
    void setScene(const std::string& text) {
        Scene scene;
        std::string error;
        ASSERT_TRUE(Scene::parse(text, &scene, &error)) << error;
        machine.setScene(name, scene);
    }
    void setFaults(const std::string& text) {
        FaultScript faults;
        std::string error;
        ASSERT_TRUE(FaultScript::parse(text, &faults, &error)) << error;
        machine.setFaults(name, faults);
    }
    // One read cycle: select the ISP with index 34 (expecting 1), poll with index 35 (expecting
    // 0xFF), then read the face record.
    std::vector<uint8_t> readIsp(int isp) {
        EXPECT_EQ(in(0xFD, static_cast<uint16_t>(isp), 34, 1).data.at(0), 1);
        EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0xFF);
        PropertyAnswer record = in(0xFD, 0, 35, kFaceRecordSize);
        EXPECT_EQ(record.status, Status::ok);
        return record.data;
    }

    Machine machine;
    std::string name;
    SourceInfo source;
};

struct Slot {
    int slot;
    uint16_t x1, y1, x2, y2;
};

// A record holds 16 slots as little-endian uint16 arrays for x1, y1, x2 and y2, starting at bytes
// 5, 37, 69 and 101. A slot whose x1 bytes are both 0xFF is empty; slot 2's x1 is r[9] | r[10] <<
// 8.
std::vector<Slot> slotsOf(const std::vector<uint8_t>& r) {
    std::vector<Slot> slots;
    for (int j = 0; j < 16; ++j) {
        auto at = [&](int base) {
            return static_cast<uint16_t>(r[base + 2 * j] | (r[base + 1 + 2 * j] << 8));
        };
        if (r[5 + 2 * j] == 0xFF && r[6 + 2 * j] == 0xFF) {
            continue;
        }
        slots.push_back({j, at(5), at(37), at(69), at(101)});
    }
    return slots;
}

TEST_F(SimCameraTest, AnswersTheInformationRequests) {
    PropertyAnswer loaded = call(kControlSystemLoaded, kPropertyGet, {}, 1);
    ASSERT_EQ(loaded.status, Status::ok);
    EXPECT_EQ(loaded.data, std::vector<uint8_t>{1});

    PropertyAnswer versions = in(0xFE, 0, 254, kVersionBlockSize);
    ASSERT_EQ(versions.status, Status::ok);
    ASSERT_EQ(versions.bytesReturned, 256u);
    const char* expected[] = {"V1.3.22.7", "B2.0.4.1", "I1.1.0.9", "A0.9.3.2"};
    for (int k = 0; k < 4; ++k) {
        // Four NUL-terminated strings 22 bytes apart, starting at byte 6.
        EXPECT_STREQ(reinterpret_cast<const char*>(&versions.data[22 * k + 6]), expected[k]);
        EXPECT_EQ(versions.data[22 * k + 21], 0);
    }
    EXPECT_EQ(versions.data[88], 0);  // the rest of the 256 bytes

    setScene("2 stream busy\n");
    // The stream state reads 0 before 2 s and 2 once the scene makes it busy.
    EXPECT_EQ(in(0xFE, 1, 56, 1).data.at(0), 0);
    testClock += 2000;
    EXPECT_EQ(in(0xFE, 1, 56, 1).data.at(0), 2);

    EXPECT_EQ(in(0xFE, 1, 57, 1).data.at(0), 1);
    EXPECT_TRUE(machine.camera(name)->faceBoxesInVideo());
}

TEST_F(SimCameraTest, TakesTheSensitivityFromTheHostToDeviceBlock) {
    // A header for a two-byte write to index 54, then its data, padded to kHostToDeviceSize; 0x44,
    // 0x09 read little-endian is 0x0944.
    std::vector<uint8_t> block = header(0xFE, 1, 54, 2);
    block.push_back(0x44);
    block.push_back(0x09);
    block.resize(kHostToDeviceSize, 0);
    EXPECT_EQ(call(kControlHostToDevice, kPropertySet, block, 0).status, Status::ok);
    EXPECT_EQ(machine.camera(name)->sensitivity(), 0x944);
    auto log = machine.camera(name)->requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].requestType, 0x5F);
    EXPECT_EQ(log[0].index, 54);
}

TEST_F(SimCameraTest, FaceRecordsPlaceASeamPersonInBothImages) {
    // seam is 200 x 200 centred at 1400,400, giving x 1300..1499 and y1 300; right is 100 wide at
    // 3000, giving x1 2950.
    setScene(
        "person seam size 200 200\nperson right size 100 100\n"
        "0 seam enter 1400 400\n0 right enter 3000 300\n");
    std::vector<Slot> left = slotsOf(readIsp(2));
    std::vector<Slot> middle = slotsOf(readIsp(1));
    std::vector<Slot> rightImage = slotsOf(readIsp(0));
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].slot, 0);
    EXPECT_EQ(left[0].x1, 1300);
    EXPECT_EQ(left[0].x2, 1499);
    EXPECT_EQ(left[0].y1, 300);
    ASSERT_EQ(middle.size(), 1u);
    EXPECT_EQ(middle[0].x1, 1300 - 1179);
    ASSERT_EQ(rightImage.size(), 1u);
    EXPECT_EQ(rightImage[0].x1, 2950 - 2358);
    // Read again to check the raw record: 256 bytes with 0xFF first.
    std::vector<uint8_t> record = readIsp(0);
    EXPECT_EQ(record.size(), 256u);
    EXPECT_EQ(record[0], 0xFF);
}

// A byte 0xFF in a coordinate would mark the slot empty, so edges on 255, 511, ... move a pixel.
TEST_F(SimCameraTest, NoCoordinateCarriesTheEmptySlotByte) {
    // A 257-pixel box centred at 639 would span 511..767, whose low bytes are 0xFF; both edges
    // move down a pixel, to 510 and 766.
    setScene("person a size 257 257\n0 a enter 639 639\n");
    std::vector<Slot> slots = slotsOf(readIsp(2));
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].x1, 510);
    EXPECT_EQ(slots[0].y1, 510);
    EXPECT_EQ(slots[0].x2, 766);
    EXPECT_EQ(slots[0].y2, 766);
}

TEST_F(SimCameraTest, PeopleKeepTheirSlotsWhileOthersLeave) {
    // Slots follow entry order (a 0, b 1, c 2); x1 730 identifies c at 800, and x1 930 identifies
    // a back at 1000.
    setScene(
        "person a\nperson b\nperson c\n"
        "0 a enter 200 300\n0 b enter 500 300\n0 c enter 800 300\n5 a leave\n6 a enter 1000 300\n");
    auto slotOf = [&](uint16_t x1) {
        for (const Slot& s : slotsOf(readIsp(2))) {
            if (s.x1 == x1) {
                return s.slot;
            }
        }
        return -1;
    };
    EXPECT_EQ(slotOf(730), 2);  // c
    testClock += 5000;
    EXPECT_EQ(slotOf(730), 2);  // c stays in slot 2 after a left
    testClock += 1000;
    EXPECT_EQ(slotOf(930), 0);  // a comes back into the lowest free slot
}

TEST_F(SimCameraTest, AChangedSceneGoesOnWithItsTimeAndSlots) {
    // b moves from 500 to 900 between 0 and 10 s, so at 5 s its x1 is 630, 200 to the right of its
    // start at 430.
    const std::string people =
        "person a\nperson b\n0 a enter 200 300\n0 b enter 500 300\n10 b move 900 300\n";
    setScene(people);
    testClock += 5000;
    std::vector<Slot> before = slotsOf(readIsp(2));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[1].x1, 630);  // b halfway
    Scene changed;
    std::string error;
    ASSERT_TRUE(Scene::parse(people + "0 a leave\n", &changed, &error)) << error;
    // changeScene keeps the running 5 s, so the added leave at 0 has already happened: a is gone,
    // and b keeps slot 1 and its halfway position.
    ASSERT_TRUE(machine.changeScene(name, changed));
    std::vector<Slot> after = slotsOf(readIsp(2));
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].slot, 1);
    EXPECT_EQ(after[0].x1, 630);
}

TEST_F(SimCameraTest, IspBecomesReadyAfterTheConfiguredPolls) {
    machine.reset();
    CameraSpec slow;
    // The first two polls answer 0 and the third answers 0xFF.
    slow.readyAfterPolls = 3;
    name = machine.plugCamera(slow);
    source = machine.listVideoSources().at(0);
    EXPECT_EQ(in(0xFD, 1, 34, 1).data.at(0), 1);
    EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0);
    EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0);
    EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0xFF);
    EXPECT_EQ(in(0xFD, 3, 34, 1).data.at(0), 0);  // no ISP 3
}

TEST_F(SimCameraTest, ControlsCheckDirectionAndSize) {
    struct Case {
        uint32_t id;
        uint32_t flags;
        size_t setBytes;
        uint32_t outSize;
        Status status;
        uint32_t bytes;
    };
    // In order: a 255-byte buffer for the 256-byte answer, a 6-byte header where 7 are needed, a
    // get of the set-only header, an unknown id 14, an answer read with no header before it, and a
    // 4-byte buffer that receives 1 byte.
    const Case cases[] = {
        {kControlAnswer, kPropertyGet, 0, 255, Status::moreData, 256},
        {kControlHeader, kPropertySet, 6, 0, Status::invalidParameter, 0},
        {kControlHeader, kPropertyGet, 0, 7, Status::propertyNotFound, 0},
        {14, kPropertyGet, 0, 1, Status::propertyNotFound, 0},
        {kControlAnswer, kPropertyGet, 0, 256, Status::generalFailure, 0},  // no header before
        {kControlSystemLoaded, kPropertyGet, 0, 4, Status::ok, 1},
    };
    for (const Case& c : cases) {
        PropertyAnswer a = call(c.id, c.flags, std::vector<uint8_t>(c.setBytes), c.outSize);
        EXPECT_EQ(a.status, c.status) << c.id;
        EXPECT_EQ(a.bytesReturned, c.bytes) << c.id;
    }
    // A set-support query succeeds only on the camera's own node.
    PropertyCall support;
    support.node = 2;  // the other vendor's extension unit
    support.set = kCameraExtensionUnit;
    support.flags = kPropertySetSupport | kPropertyTopology;
    EXPECT_EQ(machine.property({source.instanceId, source.generation}, support).status,
              Status::setNotFound);
    support.node = kNode;
    EXPECT_EQ(machine.property({source.instanceId, source.generation}, support).status, Status::ok);
}

TEST_F(SimCameraTest, ScriptedFaultsStrikeTheirRequests) {
    // The first stream request fails once, polls answer 255 bytes, the select answers 0 until 10
    // s, system-loaded reads 0 until 20 s, and one header set fails at 30 s or later.
    setFaults(
        "fail stream times 1\n"
        "short poll 255\n"
        "answer setup-isp 00 until 10\n"
        "loading until 20\n"
        "fail control:9 from 30 times 1\n");
    EXPECT_EQ(in(0xFE, 1, 56, 1).status, Status::generalFailure);
    EXPECT_EQ(in(0xFE, 1, 56, 1).status, Status::ok);  // only once
    PropertyAnswer poll = in(0xFD, 0, 35, 1);
    EXPECT_EQ(poll.status, Status::ok);
    EXPECT_EQ(poll.bytesReturned, 255u);
    EXPECT_EQ(in(0xFD, 0, 34, 1).data.at(0), 0);
    EXPECT_EQ(call(kControlSystemLoaded, kPropertyGet, {}, 1).data.at(0), 0);
    testClock += 20000;
    // At 20 s both the select override and the loading state are over.
    EXPECT_EQ(in(0xFD, 0, 34, 1).data.at(0), 1);
    EXPECT_EQ(call(kControlSystemLoaded, kPropertyGet, {}, 1).data.at(0), 1);
    testClock += 10000;
    EXPECT_EQ(in(0xFE, 0, 254, 88).status, Status::generalFailure);  // the header
    EXPECT_EQ(in(0xFE, 0, 254, 88).status, Status::ok);
}

TEST_F(SimCameraTest, NeverReadyIspAnswersZeroToEveryPoll) {
    setFaults("never-ready 1\n");
    // After ISP 1 is selected, every poll answers 0.
    in(0xFD, 1, 34, 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0);
    }
    EXPECT_EQ(in(0xFD, 0, 35, kFaceRecordSize).data.at(0), 0);  // inconsistent ready flag
    // Selecting ISP 2 leaves the fault behind: its first poll answers 0xFF.
    in(0xFD, 2, 34, 1);
    EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0xFF);
}

TEST_F(SimCameraTest, UnplugInTheMiddleOfACycle) {
    std::vector<DeviceEvent> events;
    int subscription = machine.subscribe([&](const DeviceEvent& e) { events.push_back(e); });
    // The first poll unplugs the camera: that poll already fails with notConnected, and so does
    // every later call on the old source.
    setFaults("unplug on poll\n");
    EXPECT_EQ(in(0xFD, 0, 34, 1).status, Status::ok);
    EXPECT_EQ(in(0xFD, 0, 35, 1).status, Status::notConnected);
    EXPECT_FALSE(machine.isPlugged(name));
    EXPECT_EQ(in(0xFE, 1, 56, 1).status, Status::notConnected);
    EXPECT_TRUE(machine.listVideoSources().empty());
    ASSERT_EQ(events.size(), 4u);  // three video interfaces, then the USB device
    EXPECT_EQ(events[0].kind, EventKind::removal);
    EXPECT_EQ(events[3].classGuid, kUsbDeviceInterface);
    EXPECT_EQ(events[2].name, "\\\\?\\USB#VID_2B93&PID_0002&MI_00#" +
                                  machine.listDevices()[1].instanceId.substr(28) +
                                  "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");

    // Plugged in again, the camera is a new plug-in: the old reference stays dead.
    machine.plug(name);
    // The old source's generation no longer matches, so calls fail until the source is fetched
    // again.
    EXPECT_EQ(in(0xFE, 1, 56, 1).status, Status::notConnected);
    source = machine.listVideoSources().at(0);
    EXPECT_EQ(in(0xFE, 1, 56, 1).status, Status::ok);
    machine.unsubscribe(subscription);
}

TEST_F(SimCameraTest, UnplugOnceTheLastIspsRecordHasBeenAnswered) {
    // The fault strikes only after ISP 2's record has been answered: its select, its poll and the
    // record read itself all succeed.
    setFaults("unplug after read isp 2\n");
    readIsp(0);
    readIsp(1);
    EXPECT_EQ(in(0xFD, 2, 34, 1).data.at(0), 1);
    EXPECT_EQ(in(0xFD, 0, 35, 1).data.at(0), 0xFF);
    EXPECT_TRUE(machine.isPlugged(name));
    PropertyAnswer record = in(0xFD, 0, 35, kFaceRecordSize);
    EXPECT_EQ(record.status, Status::ok);
    EXPECT_EQ(record.data.at(0), 0xFF);
    EXPECT_FALSE(machine.isPlugged(name));
    EXPECT_EQ(in(0xFE, 1, 56, 1).status, Status::notConnected);

    // Once: plugged in again, the camera answers every ISP's record.
    machine.plug(name);
    // The fault fires once; after replugging, the same cycle on ISP 2 leaves the camera plugged.
    source = machine.listVideoSources().at(0);
    readIsp(2);
    EXPECT_TRUE(machine.isPlugged(name));
}

TEST_F(SimCameraTest, UnplugOnceAWinUsbRequestHasBeenAnswered) {
    machine.reset();
    CameraSpec spec;
    spec.winUsb = true;
    name = machine.plugCamera(spec);
    setFaults("unplug after setup-isp isp 1\n");
    std::string path;
    for (const DeviceInfo& d : machine.listDevices()) {
        for (const InterfaceInfo& i : d.interfaces) {
            // Keeps the path of the last interface whose class GUID is kCameraExtensionUnit.
            path = i.classGuid == kCameraExtensionUnit ? i.path : path;
        }
    }
    DeviceRef usb;
    ASSERT_EQ(machine.openUsb(path, &usb), Status::ok);
    auto setUp = [&](uint16_t isp) {
        // The same select as in(0xFD, isp, 34, 1), sent as a WinUSB control request rather than
        // tunnelled through properties.
        return machine.usbControl(usb, {0xDF, 0xFD, isp, 34, 1}, {});
    };
    EXPECT_EQ(setUp(0).data, std::vector<uint8_t>{1});
    EXPECT_TRUE(machine.isPlugged(name));
    UsbAnswer answer = setUp(1);
    EXPECT_EQ(answer.status, Status::ok);
    EXPECT_EQ(answer.data, std::vector<uint8_t>{1});
    EXPECT_FALSE(machine.isPlugged(name));
}

TEST_F(SimCameraTest, ScheduledUnplugHappensOnTime) {
    setFaults("unplug at 3\n");
    // tick applies timed faults; before 3 s the camera stays plugged.
    machine.tick();
    EXPECT_TRUE(machine.isPlugged(name));
    testClock += 3000;
    machine.tick();
    EXPECT_FALSE(machine.isPlugged(name));
}

TEST_F(SimCameraTest, HangBlocksUntilReleasedOrUnplugged) {
    setFaults("hang read\n");
    // The select and the poll answer at once; the hang strikes on the answer get after the record
    // header.
    in(0xFD, 0, 34, 1);
    in(0xFD, 0, 35, 1);
    ASSERT_EQ(call(kControlHeader, kPropertySet, header(0xFD, 0, 35, kFaceRecordSize), 0).status,
              Status::ok);
    std::atomic<bool> returned{false};
    PropertyAnswer late;
    std::thread caller([&] {
        late = call(kControlAnswer, kPropertyGet, {}, kAnswerSize);
        returned = true;
    });
    EXPECT_TRUE(until([&] { return machine.hangingCalls() == 1; }));
    testClock += 60000;  // a hang without a duration outlasts any time-out
    // Gives the caller real time to return if the clock could end the hang.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(returned);
    // The released call completes with its normal answer.
    machine.releaseHangs();
    caller.join();
    EXPECT_EQ(late.status, Status::ok);
    EXPECT_EQ(late.data.at(0), 0xFF);

    // A hang ends with the unplug of its camera.
    ASSERT_EQ(call(kControlHeader, kPropertySet, header(0xFD, 0, 35, kFaceRecordSize), 0).status,
              Status::ok);
    // A second hang on the same fault, ended by the unplug with notConnected.
    std::thread second([&] { late = call(kControlAnswer, kPropertyGet, {}, kAnswerSize); });
    EXPECT_TRUE(until([&] { return machine.hangingCalls() == 1; }));
    machine.unplug(name);
    second.join();
    EXPECT_EQ(late.status, Status::notConnected);
}

TEST_F(SimCameraTest, TimedHangEndsOnTheStandInClock) {
    // The stream answer is held for 7 s of the test clock, not of real time.
    setFaults("hang stream for 7\n");
    call(kControlHeader, kPropertySet, header(0xFE, 1, 56, 1), 0);
    PropertyAnswer answer;
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        answer = call(kControlAnswer, kPropertyGet, {}, kAnswerSize);
        returned = true;
    });
    EXPECT_TRUE(until([&] { return machine.hangingCalls() == 1; }));
    testClock += 7000;
    EXPECT_TRUE(until([&] { return returned.load(); })) << "the hang outlasted its 7 s";
    machine.releaseHangs();  // should it not have ended
    caller.join();
    EXPECT_EQ(answer.status, Status::ok);
}

}  // namespace
}  // namespace devices
