// The request mapping of UVCDevice, against a recording extension-unit access.

#include "UVCDevice.h"
#include "UVCInterface.h"

#include <win32_test_controls.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each exchange is one getProperty or setProperty call on the fake. The bytes field stays empty
// for a get.
struct Exchange {
    bool get;
    int selector;
    std::vector<uint8_t> bytes;  // written for a set
};

// Answers gets from `answers` (by selector) and records every exchange.
class RecordingUVC : public UVCInterface {
public:
    // The fake writes into the vector the fixture owns, so a test can clear and inspect the log
    // between calls.
    explicit RecordingUVC(std::vector<Exchange>* log) : log(log) {}
    bool enumerateDevices(std::vector<std::string>* ids) override {
        ids->push_back("Cam__SER1");
        return true;
    }
    bool open(std::string id) override {
        opens.push_back(id);
        return openSucceeds;
    }
    void close() override { ++closes; }
    void closeAndShutDown() override { ++shutDowns; }
    bool getZazuViveDeviceInfo(uint16_t* vid, uint16_t* pid, std::string* serial,
                               std::string* name) override {
        if (!infoSucceeds) {
            return false;
        }
        *vid = 0x2b93;
        *pid = 0x0003;
        *serial = serialNumber;
        *name = "Cam";
        return true;
    }
    // A get is logged before the failure check, so a failing selector still appears in the log.
    bool getProperty(int selector, uint8_t* buffer, int size) override {
        log->push_back({true, selector, {}});
        if (failSelector == selector) {
            return false;
        }
        // operator[] adds an empty answer for any selector not set up, which yields an all-zero
        // buffer.
        std::vector<uint8_t>& answer = answers[selector];
        // The whole buffer is zeroed first. An answer shorter than size is therefore padded with
        // zeros, and a longer one is cut to size.
        std::memset(buffer, 0, size);
        if (!answer.empty()) {
            std::memcpy(buffer, answer.data(), std::min<size_t>(answer.size(), size));
        }
        return true;
    }
    bool setProperty(int selector, uint8_t* buffer, int size) override {
        // A set records a copy of the bytes it was given, then fails only for failSelector.
        log->push_back({false, selector, std::vector<uint8_t>(buffer, buffer + size)});
        return failSelector != selector;
    }

    std::vector<Exchange>* log;
    std::map<int, std::vector<uint8_t>> answers;
    std::vector<std::string> opens;
    int closes = 0;
    int shutDowns = 0;
    // -1 matches no selector the tests use, so by default every exchange succeeds.
    int failSelector = -1;
    bool openSucceeds = true;
    bool infoSucceeds = true;
    // At 16 characters, the serial is longer than the 12 that getStringDescriptor returns.
    std::string serialNumber = "0123456789ABCDEF";
};

class UVCDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture keeps the raw pointer to steer and inspect the fake after handing it to the
        // device, and never deletes it itself.
        uvc = new RecordingUVC(&log);
        device = std::make_unique<UVCDevice>(uvc);
    }
    bool openDevice() {
        bool ok = device->openZazuVive2Dev("Cam__SER1");
        // The log is cleared so that exchanges made while opening do not count in the tests.
        log.clear();
        return ok;
    }
    std::string send(uint8_t type, uint8_t request, uint16_t value, uint16_t index, uint8_t* data,
                     uint16_t length, bool* result) {
        // The result goes out through the pointer because the return value carries the captured
        // console text.
        testing::internal::CaptureStdout();
        *result = device->sendUsbControlTransfer(type, request, value, index, data, length);
        return testing::internal::GetCapturedStdout();
    }

    std::vector<Exchange> log;
    RecordingUVC* uvc = nullptr;
    std::unique_ptr<UVCDevice> device;
};

TEST_F(UVCDeviceTest, HostToDeviceBlockCarriesHeaderDataAndZeros) {
    ASSERT_TRUE(openDevice());
    uint8_t data[2] = {0xAB, 0xCD};
    bool ok = false;
    // The header is laid out as request, value, index and length, each 16-bit value little-endian.
    // Worked through: 0xFE, then 1 as 01 00, 54 as 36 00, and 2 as 02 00. The two data bytes
    // follow, and zeros pad the block to 263 bytes, which is 7 plus 256.
    EXPECT_EQ(send(0x5F, 0xFE, 1, 54, data, 2, &ok), "");
    ASSERT_TRUE(ok);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_FALSE(log[0].get);
    EXPECT_EQ(log[0].selector, EU_CTRL_GENERIC_263B_XFER);
    std::vector<uint8_t> expected = {0xFE, 0x01, 0x00, 0x36, 0x00, 0x02, 0x00, 0xAB, 0xCD};
    expected.resize(263, 0);
    EXPECT_EQ(log[0].bytes, expected);
}

TEST_F(UVCDeviceTest, LengthMustBeOneTo256) {
    ASSERT_TRUE(openDevice());
    uint8_t data[300] = {};
    struct Case {
        uint16_t length;
        bool accepted;
    } cases[] = {{0, false}, {1, true}, {256, true}, {257, false}};
    for (const Case& c : cases) {
        // Bounds are checked in both directions before any exchange. At 0 and 257 the message is
        // printed and nothing reaches the fake.
        for (uint8_t type : {uint8_t(0xDF), uint8_t(0x5F)}) {
            log.clear();
            bool ok = false;
            std::string out = send(type, 0xFD, 0, 35, data, c.length, &ok);
            EXPECT_EQ(ok, c.accepted) << c.length;
            if (c.accepted) {
                EXPECT_EQ(out, "");
                EXPECT_FALSE(log.empty());
            } else {
                EXPECT_EQ(out,
                          "sendUsbControlTransfer: maximum supported length = 256, "
                          "requested data_size = " +
                              std::to_string(c.length) + "\n");
                EXPECT_TRUE(log.empty());
            }
        }
    }
}

TEST_F(UVCDeviceTest, OnlyVendorRequestTypesPass) {
    ASSERT_TRUE(openDevice());
    uint8_t data[4] = {};
    // 0xC0 and 0x40 are refused as well, although their type bits are vendor, like those of 0xDF
    // and 0x5F. Acceptance therefore depends on more than the type bits.
    for (uint8_t type : {uint8_t(0xC0), uint8_t(0x40), uint8_t(0x00), uint8_t(0x80)}) {
        bool ok = true;
        EXPECT_EQ(send(type, 0xFD, 0, 35, data, 1, &ok),
                  "sendUsbControlTransfer: invalid request_type. Only vendor command is "
                  "supported\n");
        EXPECT_FALSE(ok);
    }
    EXPECT_TRUE(log.empty());
}

// One row per road of the device-to-host table.
struct Road {
    const char* name;
    uint8_t request;
    uint16_t value;
    uint16_t index;
    std::vector<Exchange> exchanges;
    // firstByte is what data[0] holds after the call. Set-type roads and the road with no exchange
    // write 1, and get roads write the first byte of the answer.
    uint8_t firstByte;
};

TEST_F(UVCDeviceTest, DeviceToHostRequestsTakeTheirRoads) {
    // Each row maps a request to its exchanges. The single-byte gets use selectors 8, 12 and 13.
    // LED, with value 5 giving 1 and value 0 giving 0, is a set on 15. 0xFE at index 49 sets 16
    // with the value little-endian. Other requests send a 7-byte header on 9, and the tunnelled
    // ones then get 10.
    const std::vector<Road> roads = {
        {"spi read", 0xC1, 0, 0, {{true, 8, {}}}, 0x11},
        {"fpga loaded", 0xDD, 0, 0, {{true, 12, {}}}, 0x22},
        {"system loaded", 0xDF, 0, 0, {{true, 13, {}}}, 0x33},
        {"led on", 0xDE, 5, 0, {{false, 15, {1}}}, 1},
        {"led off", 0xDE, 0, 0, {{false, 15, {0}}}, 1},
        {"no exchange", 0xD2, 0, 0, {}, 1},
        {"preset prop id", 0xFE, 0x1234, 49, {{false, 16, {0x34, 0x12}}}, 1},
        {"header only", 0xC8, 2, 3, {{false, 9, {0xC8, 2, 0, 3, 0, 4, 0}}}, 1},
        {"tunnelled", 0xFD, 0, 35, {{false, 9, {0xFD, 0, 0, 35, 0, 4, 0}}, {true, 10, {}}}, 0x44},
        {"preset wait", 0xFE, 0, 66, {{false, 9, {0xFE, 0, 0, 66, 0, 4, 0}}, {true, 10, {}}}, 0x44},
    };
    uvc->answers[8] = {0x11};
    uvc->answers[12] = {0x22};
    uvc->answers[13] = {0x33};
    // Five answer bytes are set, but only the first four reach data, because the length is 4.
    uvc->answers[10] = {0x44, 0x45, 0x46, 0x47, 0x48};
    ASSERT_TRUE(openDevice());
    for (const Road& road : roads) {
        log.clear();
        uint8_t data[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        bool ok = false;
        // The length of 4 appears little-endian as 04 00 in every header row.
        EXPECT_EQ(send(0xDF, road.request, road.value, road.index, data, 4, &ok), "") << road.name;
        EXPECT_TRUE(ok) << road.name;
        EXPECT_EQ(data[0], road.firstByte) << road.name;
        ASSERT_EQ(log.size(), road.exchanges.size()) << road.name;
        for (size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].get, road.exchanges[i].get) << road.name;
            EXPECT_EQ(log[i].selector, road.exchanges[i].selector) << road.name;
            EXPECT_EQ(log[i].bytes, road.exchanges[i].bytes) << road.name;
        }
    }
}

TEST_F(UVCDeviceTest, TunnelledAnswerCopiesExactlyTheRequestedLength) {
    std::vector<uint8_t> answer(256);
    for (size_t i = 0; i < answer.size(); ++i) {
        answer[i] = static_cast<uint8_t>(i + 1);
    }
    uvc->answers[10] = answer;
    ASSERT_TRUE(openDevice());
    uint8_t data[256];
    std::memset(data, 0xEE, sizeof(data));
    bool ok = false;
    // The answer counts 1 to 256, so the check confirms that exactly 133 bytes are copied and byte
    // 133 keeps its 0xEE fill.
    send(0xDF, 0xFD, 0, 35, data, 133, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::memcmp(data, answer.data(), 133), 0);
    EXPECT_EQ(data[133], 0xEE);
}

TEST_F(UVCDeviceTest, SingleByteGetWritesOnlyTheFirstByte) {
    // Although the fake answers two bytes and three are requested, the system-loaded road copies
    // only one byte.
    uvc->answers[13] = {0x01, 0x02};
    ASSERT_TRUE(openDevice());
    uint8_t data[3] = {0xEE, 0xEE, 0xEE};
    bool ok = false;
    send(0xDF, 0xDF, 0, 0, data, 3, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(data[0], 0x01);
    EXPECT_EQ(data[1], 0xEE);
    EXPECT_EQ(data[2], 0xEE);
}

TEST_F(UVCDeviceTest, FailedExchangesNameTheirControl) {
    struct Case {
        uint8_t type;
        uint8_t request;
        uint16_t index;
        int failSelector;
        const char* message;
    } cases[] = {
        {0xDF, 0xC1, 0, 8, "sendUsbControlTransfer: getProperty EU_CTRL_GET_SPI_READ failed\n"},
        {0xDF, 0xDD, 0, 12, "sendUsbControlTransfer: getProperty EU_CTRL_GET_FPGA_LOADED failed\n"},
        {0xDF, 0xDF, 0, 13,
         "sendUsbControlTransfer: getProperty EU_CTRL_GET_SYSTEM_PROGRAMMED failed\n"},
        {0xDF, 0xDE, 0, 15, "sendUsbControlTransfer: setProperty EU_CTRL_LED_ON_OFF failed\n"},
        {0xDF, 0xFE, 49, 16, "sendUsbControlTransfer: setProperty EU_CTRL_PRESET_PROP_ID failed\n"},
        {0xDF, 0xFD, 35, 9,
         "sendUsbControlTransfer: setProperty EU_CTRL_GENERIC_7B_XFER failed at bRequest 0xfd\n"},
        {0xDF, 0xC9, 0, 9,
         "sendUsbControlTransfer: setProperty EU_CTRL_GENERIC_7B_XFER failed at bRequest 0xc9\n"},
        {0xDF, 0xFD, 35, 10,
         "sendUsbControlTransfer: getProperty EU_CTRL_GENERIC_256B_XFER failed at bRequest "
         "0xfd\n"},
        {0x5F, 0xFE, 54, 11,
         "sendUsbControlTransfer: setProperty EU_CTRL_GENERIC_263B_XFER failed at bRequest "
         "0xfe\n"},
    };
    // The fake fails one selector per row. The message names the control, and generic transfers
    // also name the request. For 0xFD failing at 10, the header set succeeded and the get failed.
    // 0xC9 fails at its header, as header-only requests do.
    ASSERT_TRUE(openDevice());
    for (const Case& c : cases) {
        uvc->failSelector = c.failSelector;
        uint8_t data[2] = {0xEE, 0xEE};
        bool ok = true;
        EXPECT_EQ(send(c.type, c.request, 0, c.index, data, 2, &ok), c.message);
        EXPECT_FALSE(ok);
    }
}

TEST_F(UVCDeviceTest, ClosedDeviceRefusesEverything) {
    uint8_t data[2] = {};
    bool ok = true;
    EXPECT_EQ(send(0xDF, 0xD2, 0, 0, data, 1, &ok), "sendUsbControlTransfer: no device opened\n");
    EXPECT_FALSE(ok);

    USB_DEVICE_DESCRIPTOR descriptor;
    // The descriptor is filled with 0x5A so the test can show that a refused call writes nothing.
    std::memset(&descriptor, 0x5A, sizeof(descriptor));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->getDeviceDescriptor(&descriptor));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "getDeviceDescriptor: no device opened\n");
    EXPECT_EQ(reinterpret_cast<uint8_t*>(&descriptor)[0], 0x5A);

    char text[16];
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->getStringDescriptor(3, 0x409, text, sizeof(text)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "getStringDescriptor: no device opened\n");
}

TEST_F(UVCDeviceTest, DeviceDescriptorHoldsFixedValuesAndIds) {
    ASSERT_TRUE(openDevice());
    USB_DEVICE_DESCRIPTOR descriptor;
    ASSERT_TRUE(device->getDeviceDescriptor(&descriptor));
    ASSERT_EQ(sizeof(descriptor), 18u);
    // Laid out as USB descriptor fields, the fixed values surround the ids from
    // getZazuViveDeviceInfo: vendor 0x2b93 at bytes 8–9 and product 0x0003 at bytes 10–11, both
    // little-endian. iSerialNumber is 3, the one index getStringDescriptor accepts.
    const uint8_t expected[18] = {18,   1,    0,    0,    0xEF, 2, 1, 9, 0x93,
                                  0x2b, 0x03, 0x00, 0x02, 0x00, 1, 4, 3, 1};
    EXPECT_EQ(std::memcmp(&descriptor, expected, 18), 0);

    // When the device information fails, the descriptor is refused with that call's message.
    uvc->infoSucceeds = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->getDeviceDescriptor(&descriptor));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "getZazuViveDeviceInfo: failed to get device information\n");
}

TEST_F(UVCDeviceTest, SerialStringNeedsIndexThreeAndThirteenBytes) {
    ASSERT_TRUE(openDevice());
    struct Case {
        uint8_t index;
        uint16_t size;
        const char* serial;
        const char* message;
        const char* text;
    } cases[] = {
        {3, 13, "0123456789ABCDEF", "", "0123456789AB"},
        {3, 64, "SHORT", "", "SHORT"},
        {3, 12, "0123456789ABCDEF", "getStringDescriptor: buffer size too small\n", nullptr},
        {2, 64, "0123456789ABCDEF", "getStringDescriptor: invalid index 0x2\n", nullptr},
    };
    for (const Case& c : cases) {
        uvc->serialNumber = c.serial;
        char text[64];
        std::memset(text, 'x', sizeof(text));
        testing::internal::CaptureStdout();
        bool ok = device->getStringDescriptor(c.index, 0x409, text, c.size);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(ok, c.text != nullptr);
        if (c.text != nullptr) {
            EXPECT_STREQ(text, c.text);
            // For every accepted case, bytes 12 and 13 are checked. The first 13 bytes are
            // written, with zeros after a short serial, and byte 13 is left as it was even with
            // room for 64.
            EXPECT_EQ(text[12], '\0');
            EXPECT_EQ(text[13], 'x');
        }
    }
}

TEST_F(UVCDeviceTest, ReopenNeedsAnEarlierOpen) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reopenZazuVive2Dev: no device opened before\n");

    ASSERT_TRUE(device->openZazuVive2Dev("Cam__SER1"));
    device->closeZazuVive2Dev();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(device->reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reopenZazuVive2Dev: reopenning dev Cam__SER1\n");
    // Reopening calls open again with the remembered identifier, so the fake sees the same
    // identifier twice.
    EXPECT_EQ(uvc->opens, (std::vector<std::string>{"Cam__SER1", "Cam__SER1"}));
}

TEST_F(UVCDeviceTest, FailedOpenLeavesTheDeviceClosedAndKeepsTheOldPath) {
    ASSERT_TRUE(device->openZazuVive2Dev("Cam__SER1"));
    uvc->openSucceeds = false;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(device->openZazuVive2Dev("Other__X"));
    // A failed open prints nothing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    uint8_t data[1];
    bool ok = true;
    EXPECT_EQ(send(0xDF, 0xD2, 0, 0, data, 1, &ok), "sendUsbControlTransfer: no device opened\n");
    uvc->openSucceeds = true;
    testing::internal::CaptureStdout();
    // The failed open did not replace the remembered identifier. Reopening therefore goes back to
    // Cam__SER1 rather than Other__X.
    EXPECT_TRUE(device->reopenZazuVive2Dev());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "reopenZazuVive2Dev: reopenning dev Cam__SER1\n");
}

TEST_F(UVCDeviceTest, ReleaseShutsTheMediaSourceDown) {
    ASSERT_TRUE(openDevice());
    device->releaseZazuVive2Dev();
    // Release calls closeAndShutDown once on the back end and leaves the device closed.
    EXPECT_EQ(uvc->shutDowns, 1);
    uint8_t data[1];
    bool ok = true;
    EXPECT_EQ(send(0xDF, 0xD2, 0, 0, data, 1, &ok), "sendUsbControlTransfer: no device opened\n");
}

TEST_F(UVCDeviceTest, LoggerReplacementAndLevel) {
    struct Collecting : Logger {
        void print(const char* text) override { texts += text; }
        std::string texts;
    } collecting;
    device->setLogger(nullptr);  // ignored
    device->setLogger(&collecting);
    device->setLogLevel(0);
    testing::internal::CaptureStdout();
    // At level 0 the level-0 message is kept and sent to the collecting logger, not to stdout.
    EXPECT_FALSE(device->reopenZazuVive2Dev());
    ASSERT_TRUE(device->openZazuVive2Dev("Cam__SER1"));
    EXPECT_TRUE(device->reopenZazuVive2Dev());  // its level-1 text is filtered
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(collecting.texts, "reopenZazuVive2Dev: no device opened before\n");
}

TEST(LoggerTest, CutsAtTheBufferAndNeverReformats) {
    Logger logger(2);
    std::string longText(2000, 'a');
    testing::internal::CaptureStdout();
    // The 2000-character text is cut to 1023 characters, leaving room for the terminator in a
    // 1024-byte buffer.
    Logger::log(&logger, 0, "%s", longText.c_str());
    // A percent sign inside an argument is printed as is, because the text is not formatted a
    // second time.
    Logger::log(&logger, 2, "%s", "100%s done\n");
    // Level 3 is above the logger's level of 2, so the message is dropped.
    Logger::log(&logger, 3, "dropped\n");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(1023, 'a') + "100%s done\n");
}

}  // namespace

namespace {

TEST_F(UVCDeviceTest, PresetRequestWaitsBeforeReadingTheAnswer) {
    ASSERT_TRUE(openDevice());
    // A scale above 1 shortens waits such as the 3300 ms case, while scale 1, used below, is real
    // speed.
    win32test::setClockScale(20);
    struct Case {
        uint16_t value;
        DWORD waitMs;
    } cases[] = {{0, 10}, {1, 300}, {2, 300}, {3, 3300}, {4, 70}, {5, 10}, {6, 0}};
    // The fake answers at once: the wait is the calling thread's sleeps, by its own clock one of
    // the wait's time.
    auto sleepsOfThisThread = [] {
        std::vector<DWORD> sleeps;
        for (const win32test::ThreadClockRecord& t : win32test::clockRecords()) {
            if (t.thread != std::this_thread::get_id())
                continue;
            for (const win32test::ClockEvent& e : t.events) {
                if (e.kind == win32test::ClockEvent::Kind::sleep)
                    sleeps.push_back(e.requested);
            }
        }
        return sleeps;
    };
    for (const Case& c : cases) {
        uint8_t data[8];
        DWORD start = GetTickCount();
        win32test::recordClock(true);
        const bool sent = device->sendUsbControlTransfer(0xDF, 0xFE, c.value, 66, data, 8);
        win32test::recordClock(false);
        ASSERT_TRUE(sent);
        DWORD elapsed = GetTickCount() - start;
        // Elapsed ticks must reach the wait, and this thread must have made exactly one sleep of
        // that length, or none at all for value 6.
        EXPECT_GE(elapsed, c.waitMs) << c.value;
        EXPECT_EQ(sleepsOfThisThread(),
                  c.waitMs == 0 ? std::vector<DWORD>{} : std::vector<DWORD>{c.waitMs})
            << c.value;
    }
    // Other indexes of request 0xFE do not wait; at real speed, so that a host that runs the
    // test late cannot make that look long.
    win32test::setClockScale(1);
    uint8_t data[8];
    DWORD start = GetTickCount();
    ASSERT_TRUE(device->sendUsbControlTransfer(0xDF, 0xFE, 3, 254, data, 8));
    EXPECT_LT(GetTickCount() - start, 1000u);
}

}  // namespace
