// Vendor requests through the camera's extension unit, as the camera library sends them.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "DeviceTestSupport.h"
#include "sim_camera.h"
#include "win32_handles.h"
#include "win32_test_controls.h"

namespace {

using ExtensionUnitTest = DeviceTest;

// Joins the bytes at `at` and `at + 1` into one value, low byte first: the bytes 0x79, 0x00 give
// 121. The caller must keep `at + 1` inside `r`.
uint16_t le16(const std::vector<uint8_t>& r, size_t at) {
    return static_cast<uint16_t>(r[at] | (r[at + 1] << 8));
}

// Waits in real time, at most 10 s, until the camera holds a call; true when it does.
bool untilACallHangs(devices::Machine& machine) {
    // The deadline is in steady_clock time, and the camera is polled every millisecond. A camera
    // that never holds a call makes this return false after 10 s, so the caller's EXPECT fails
    // instead of the test waiting for ever.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (machine.hangingCalls() == 0) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(ExtensionUnitTest, FindsTheCameraUnitPastTheOtherVendorsNode) {
    machine().plugCamera(devices::CameraSpec());
    OpenUnit unit;
    ASSERT_TRUE(unit.open());
    // With the default spec, open picks node 3 as the camera unit. The second half uses a topology
    // with no camera unit: open then returns false, yet `source` is still set, so the media source
    // was made before the unit search failed.
    EXPECT_EQ(unit.node, 3u);
    unit.close();

    machine().reset();
    devices::CameraSpec noUnit;
    noUnit.topology = devices::CameraSpec::Topology::withoutCameraUnit;
    machine().plugCamera(noUnit);
    OpenUnit other;
    EXPECT_FALSE(other.open());
    EXPECT_NE(other.source, nullptr);
}

// Each kind of request is sent once over a single open unit, and one clock step comes at the end.
// The scene below is set before open, so the records that are read already hold the seam person.
TEST_F(ExtensionUnitTest, EveryRequestKindTheSystemSends) {
    std::string cam = machine().plugCamera(devices::CameraSpec());
    devices::Scene scene;
    std::string error;
    ASSERT_TRUE(devices::Scene::parse(
        "person seam size 200 200\n0 seam enter 1400 400\n3 stream busy\n", &scene, &error));
    machine().setScene(cam, scene);
    OpenUnit unit;
    ASSERT_TRUE(unit.open());

    // System loaded, on its own control.
    uint8_t loaded = 0;
    ULONG returned = 0;
    // Control 13 is read with a one-byte buffer. `returned` must report exactly 1 byte, not the
    // buffer size.
    ASSERT_EQ(unit.property(13, true, &loaded, 1, &returned), S_OK);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(returned, 1u);

    std::vector<uint8_t> answer;
    // The answer is always 256 bytes, whatever length is asked. Offset 6 holds a NUL-terminated
    // text, so EXPECT_STREQ can read it in place.
    ASSERT_EQ(unit.request(0xFE, 0, 254, 88, &answer), S_OK);
    ASSERT_EQ(answer.size(), 256u);
    EXPECT_STREQ(reinterpret_cast<const char*>(&answer[6]), "V1.3.22.7");

    // Index 56 reads 0 here, and 2 after the clock is moved 3000 ms below. Index 57 reads 1.
    ASSERT_EQ(unit.request(0xFE, 1, 56, 1, &answer), S_OK);
    EXPECT_EQ(answer[0], 0);
    ASSERT_EQ(unit.request(0xFE, 1, 57, 1, &answer), S_OK);
    EXPECT_EQ(answer[0], 1);

    // The seam person in the records of ISP 2 (left) and ISP 1 (middle), none in ISP 0.
    const struct {
        int isp;
        bool seen;
        uint16_t x1;
    } isps[] = {{0, false, 0}, {1, true, 1300 - 1179}, {2, true, 1300}};
    for (const auto& isp : isps) {
        // Each round first selects the ISP with 34, then polls 35 twice, first with a length of 1
        // and then 133. The polls pass 0 as their second argument, so the selection must come
        // before them. Both replies start with 0xFF.
        ASSERT_EQ(unit.request(0xFD, static_cast<uint16_t>(isp.isp), 34, 1, &answer), S_OK);
        EXPECT_EQ(answer[0], 1);
        ASSERT_EQ(unit.request(0xFD, 0, 35, 1, &answer), S_OK);
        EXPECT_EQ(answer[0], 0xFF);
        ASSERT_EQ(unit.request(0xFD, 0, 35, 133, &answer), S_OK);
        EXPECT_EQ(answer[0], 0xFF);
        if (isp.seen) {
            EXPECT_EQ(le16(answer, 5), isp.x1) << isp.isp;
            EXPECT_EQ(le16(answer, 37), 300);
            EXPECT_EQ(le16(answer, 69), isp.x1 + 199);
            EXPECT_EQ(le16(answer, 101), 499);
        } else {
            EXPECT_EQ(le16(answer, 5), 0xFFFF);
        }
        EXPECT_EQ(answer[7], 0xFF);  // slot 1 empty
    }

    // Sensitivity, host to device through the 263-byte block.
    std::vector<uint8_t> block = {0xFE, 0x01, 0x00, 0x36, 0x00, 0x02, 0x00, 0x33, 0x03};
    // The block is padded with zeros to the full 263 bytes, then written through control 11;
    // `false` marks a write. The value 0x333 the camera then reports is 0x33 and 0x03, the block's
    // last two non-zero bytes, read low byte first.
    block.resize(263, 0);
    ASSERT_EQ(unit.property(11, false, block.data(), 263, &returned), S_OK);
    EXPECT_EQ(machine().camera(cam)->sensitivity(), 0x333);

    // After the test clock is moved 3000 ms, the same index 56 read gives 2 instead of 0.
    win32test::moveClock(3000);
    ASSERT_EQ(unit.request(0xFE, 1, 56, 1, &answer), S_OK);
    EXPECT_EQ(answer[0], 2);
}

TEST_F(ExtensionUnitTest, ShortAnswerIsReportedInBytesReturned) {
    std::string cam = machine().plugCamera(devices::CameraSpec());
    devices::Fault f;
    // The fault cuts every poll answer to 255 bytes. The request still succeeds, and `answer`
    // shrinks to the 255 bytes delivered.
    f.kind = devices::Fault::Kind::shortAnswer;
    f.target = devices::Target::poll;
    f.shortBytes = 255;
    machine().injectFault(cam, f);
    OpenUnit unit;
    ASSERT_TRUE(unit.open());
    std::vector<uint8_t> answer;
    EXPECT_EQ(unit.request(0xFD, 0, 35, 1, &answer), S_OK);
    EXPECT_EQ(answer.size(), 255u);
    uint8_t small[255];
    ULONG returned = 0;
    // This request's result is not checked; it only comes before the direct read through control
    // 10.
    unit.request(0xFE, 1, 56, 1, &answer);
    // A 255-byte buffer is one byte too small. The read fails with ERROR_MORE_DATA and sets
    // `returned` to the 256 bytes needed.
    EXPECT_EQ(unit.property(10, true, small, sizeof small, &returned),
              HRESULT_FROM_WIN32(ERROR_MORE_DATA));
    EXPECT_EQ(returned, 256u);
}

TEST_F(ExtensionUnitTest, ShutDownSourceAndUnpluggedCameraFail) {
    std::string cam = machine().plugCamera(devices::CameraSpec());
    OpenUnit unit;
    ASSERT_TRUE(unit.open());
    std::vector<uint8_t> answer;
    // Once its camera is unplugged, a source stays dead. Plugging the camera back in does not
    // revive it; only a new OpenUnit works.
    machine().unplug(cam);
    EXPECT_EQ(unit.request(0xFE, 1, 56, 1, &answer),
              HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
    machine().plug(cam);
    EXPECT_EQ(unit.request(0xFE, 1, 56, 1, &answer), HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED))
        << "a source of the earlier plug-in stays dead";

    OpenUnit fresh;
    ASSERT_TRUE(fresh.open());
    EXPECT_EQ(fresh.request(0xFE, 1, 56, 1, &answer), S_OK);
    // The first Shutdown succeeds. After it, requests and a second Shutdown both give
    // MF_E_SHUTDOWN.
    EXPECT_EQ(fresh.source->Shutdown(), S_OK);
    EXPECT_EQ(fresh.request(0xFE, 1, 56, 1, &answer), MF_E_SHUTDOWN);
    EXPECT_EQ(fresh.source->Shutdown(), MF_E_SHUTDOWN);
}

TEST_F(ExtensionUnitTest, ActivationOfAnUnpluggedCameraFailsAndNeedsCom) {
    std::string cam = machine().plugCamera(devices::CameraSpec());
    // The checks run on every activation object forEachSource hands over. The thread is joined
    // before `withoutCom` is read, so its write is seen. On a thread without COM, activation fails
    // with CO_E_NOTINITIALIZED.
    forEachSource([&](IMFActivate* source) {
        void* object = nullptr;
        HRESULT withoutCom = S_OK;
        std::thread other(
            [&] { withoutCom = source->ActivateObject(IID_IMFMediaSource, &object); });
        other.join();
        EXPECT_EQ(withoutCom, CO_E_NOTINITIALIZED);
        // Activation offers no IKsControl. After the unplug, asking for the media source fails and
        // leaves `object` null.
        EXPECT_EQ(source->ActivateObject(IID_IKsControl, &object), E_NOINTERFACE);
        machine().unplug(cam);
        EXPECT_EQ(source->ActivateObject(IID_IMFMediaSource, &object),
                  HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED));
        EXPECT_EQ(object, nullptr);
    });
}

TEST_F(ExtensionUnitTest, ObjectsLiveUntilTheirLastRelease) {
    machine().plugCamera(devices::CameraSpec());
    OpenUnit unit;
    ASSERT_TRUE(unit.open());
    int live = win32test::liveComObjects();
    // `comBefore` is the count before open, so open made exactly two COM objects.
    EXPECT_EQ(live - comBefore, 2);        // the media source and the node control
    EXPECT_EQ(unit.source->AddRef(), 3u);  // ours, the control's and this one
    EXPECT_EQ(unit.source->Release(), 2u);
    unit.source->Shutdown();
    unit.source->Release();
    unit.source = nullptr;
    // Our reference is released after Shutdown, yet the count stays the same, because the node
    // control still holds the source. A request through that control then reaches a shut-down
    // source and gets MF_E_SHUTDOWN.
    EXPECT_EQ(win32test::liveComObjects(), live) << "the control keeps its source";
    std::vector<uint8_t> answer;
    EXPECT_EQ(unit.request(0xFE, 1, 56, 1, &answer), MF_E_SHUTDOWN);
}

// The camera library waits 5000 ms of the stand-in clock for a property call on a worker
// thread; a hanging camera makes that wait time out while the worker stays blocked.
TEST_F(ExtensionUnitTest, HangingControlOutlastsTheTimeOut) {
    std::string cam = machine().plugCamera(devices::CameraSpec());
    devices::Fault hang;
    hang.kind = devices::Fault::Kind::hang;
    hang.target = devices::Target::read;
    machine().injectFault(cam, hang);
    OpenUnit unit;
    ASSERT_TRUE(unit.open());
    std::vector<uint8_t> answer;
    // The setup follows the library's order: select with 34, poll 35, then write the 7-byte header
    // through control 9. Only after that is the record read through control 10, which the injected
    // fault blocks.
    ASSERT_EQ(unit.request(0xFD, 0, 34, 1, &answer), S_OK);
    ASSERT_EQ(unit.request(0xFD, 0, 35, 1, &answer), S_OK);
    uint8_t header[7] = {0xFD, 0, 0, 35, 0, 133, 0};
    ULONG returned = 0;
    ASSERT_EQ(unit.property(9, false, header, 7, &returned), S_OK);

    // Under scale 50, `win32::realDuration(5000)` converts the library's 5000 ms into the real
    // time the scaled clock needs. GetTickCount, read on that clock, must then have advanced at
    // least 5000.
    win32test::setClockScale(50);
    std::promise<HRESULT> result;
    std::future<HRESULT> future = result.get_future();
    std::vector<uint8_t> record(256);
    // The worker owns the blocking property call. Its result comes back through the promise, so
    // the main thread can time out on the future while the worker is still blocked.
    std::thread worker([&] {
        ULONG bytes = 0;
        result.set_value(unit.property(10, true, record.data(), 256, &bytes));
    });
    // The time-out runs from a call the camera already holds.
    EXPECT_TRUE(untilACallHangs(machine()));
    DWORD start = GetTickCount();
    bool timedOut = future.wait_for(win32::realDuration(5000)) == std::future_status::timeout;
    EXPECT_TRUE(timedOut);
    EXPECT_GE(GetTickCount() - start, 5000u);
    EXPECT_EQ(machine().hangingCalls(), 1);

    // When the hang is released, the worker's call completes with S_OK and a record whose first
    // byte is 0xFF. The worker is joined before the scale is reset to 1 and before the future is
    // read.
    machine().releaseHangs();  // the driver returns at last
    worker.join();
    win32test::setClockScale(1);
    EXPECT_EQ(future.get(), S_OK);
    EXPECT_EQ(record[0], 0xFF);
}

}  // namespace
