// What each kind of the library's texts puts on standard output: plain messages in full,
// level-filtered logs cut to their buffer, callback texts formatted the same way.

#include "CameraSources.h"
#include "DeviceMonitor.h"
#include "Logger.h"
#include "TextOut.h"
#include "WinUVCMgr.h"
#include "ZazuVive2CamMgr.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// 1500 characters, longer than the 1023-character cut, so any truncation shows.
const std::string kLong(1500, 'x');

// A case name, the code that prints, and the exact standard output expected from it.
struct PrintCase {
    const char* name;
    std::function<void()> emit;
    std::string expected;
};

TEST(TextOutTest, EachKindOfTextReachesStandardOutputAsBefore) {
    const PrintCase cases[] = {
        {"a plain message is never cut",
         [] { printText("No device with friendly name %s found\n", kLong.c_str()); },
         "No device with friendly name " + kLong + " found\n"},
        {"an argument is never used as a format",
         [] { printText("Dev %s failed to get vid, pid, name or serial\n", "50%d%n"); },
         "Dev 50%d%n failed to get vid, pid, name or serial\n"},
        {"a library message without a device",
         [] {
             // A null device pointer makes the function print its own complaint.
             uint16_t vid = 0;
             uint16_t pid = 0;
             std::string name;
             std::string serial;
             getZazuViveNameAndSerial(nullptr, &vid, &pid, name, serial);
         },
         "getZazuViveNameAndSerial: invalid device pointer\n"},
        {"the extension-unit layer's own message",
         [] {
             // With no device opened, setProperty prints a message.
             WinUVCMgr uvc(nullptr);
             uint8_t byte = 0;
             uvc.setProperty(1, &byte, 1);
         },
         "WinUVCMgr::setProperty - no device opened\n"},
        {"a logger passes its levels and drops the rest",
         [] {
             // Level 1 lets levels 0 and 1 through and drops level 2.
             Logger logger(1);
             Logger::log(&logger, 0, "error %d\n", 0);
             Logger::log(&logger, 1, "information %x\n", 0xabu);
             Logger::log(&logger, 2, "debug\n");
         },
         "error 0\ninformation ab\n"},
        {"a logger cuts at its buffer",
         [] {
             // Output stops at 1023 characters, and no newline appears because the format has
             // none.
             Logger logger(0);
             Logger::log(&logger, 0, "%s%s", kLong.c_str(), kLong.c_str());
         },
         std::string(1023, 'x')},
        {"the device monitor's log prints errors only",
         [] {
             // Level 1 is dropped. The level-0 text is cut to 1023 characters, all of them 'x', so
             // the "|100%s\n" tail never appears.
             debugLog(1, "information\n");
             debugLog(0, "%s|%s\n", kLong.c_str(), "100%s");
         },
         (kLong + "|100%s\n").substr(0, 1023)},
        {"texts of all kinds keep their order",
         [] {
             // printText, the logger and debugLog share the stream in call order; writeText prints
             // "%d\n" as literal text.
             Logger logger(1);
             printText("a");
             Logger::log(&logger, 0, "b");
             debugLog(0, "c");
             writeText("%d\n");
         },
         "abc%d\n"},
    };
    // Output is captured separately for each case, so one case's text cannot leak into the next.
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        c.emit();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected);
    }
}

TEST(TextOutTest, FormattedTextsForCallersAndKeys) {
    // kTextBufferSize cuts the result to 1023 characters, size 0 sets no limit, and size 4 keeps 3
    // characters of "2b93:c002", giving "2b9".
    EXPECT_EQ(formatText(kTextBufferSize, "%s", kLong.c_str()), std::string(1023, 'x'));
    EXPECT_EQ(formatText(0, "%s", kLong.c_str()), kLong);
    EXPECT_EQ(formatText(4, "%04x:%04x", 0x2b93u, 0xc002u), "2b9");
    // A text ends at its first NUL, as the C string it was before.
    EXPECT_EQ(formatText(kTextBufferSize, "%c1.2", '\0'), "");
    // A version whose top byte is zero formats as an empty string.
    EXPECT_EQ(ZazuVive2CamMgr::getCameraGeneration(0x2b93, 0xc002), "P2sG");
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(0x41020304u), "A0.2.3.4");
    EXPECT_EQ(ZazuVive2CamMgr::formatVersion(0x00020304u), "");
}

}  // namespace
