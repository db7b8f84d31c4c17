// Reading vendor and product ids out of symbolic links.

#include "UVCExtensionUnitManager.h"

#include <gtest/gtest.h>

namespace {

// Matching is case-blind, the ids come back in lower case, and pid_ must be followed by at least
// four characters, even at the very end of the link.
TEST(SourceIdTest, IdsAfterPrefixesInAnyCase) {
    struct Case {
        const char* link;
        bool found;
        const char* vid;
        const char* pid;
    } cases[] = {
        {"\\\\?\\usb#vid_2b93&pid_0003&mi_00#7&1&0&0000#{e5323777-f976-4f5b-9b55-b94699c46e44}"
         "\\global",
         true, "2b93", "0003"},
        {"\\\\?\\USB#VID_2B93&PID_E002&MI_00#7&1&0&0000#{E5323777}\\GLOBAL", true, "2b93", "e002"},
        {"\\\\?\\usb#vid_046d&pid_085c#abc", true, "046d", "085c"},
        {"\\\\?\\usb#vid_2b93&pid_00", false, "", ""},           // fewer than four after pid_
        {"\\\\?\\usb#vid_2b93&pid_0003", true, "2b93", "0003"},  // exactly four at the end
        {"\\\\?\\root#camera#0000", false, "", ""},
        {"", false, "", ""},
    };
    // Fresh output strings for each case; they are compared only when an id was found.
    for (const Case& c : cases) {
        std::string vid;
        std::string pid;
        EXPECT_EQ(getVidPid(c.link, vid, pid), c.found) << c.link;
        if (c.found) {
            EXPECT_EQ(vid, c.vid) << c.link;
            EXPECT_EQ(pid, c.pid) << c.link;
        }
    }
}

// "XX_" matches "xx_", and the id "ABC" comes back as "abc"; when fewer than three characters
// follow the prefix, the result is false and id keeps "keep".
TEST(SourceIdTest, GetIdAfterLeavesTheOutputAloneWhenTooShort) {
    std::string id = "keep";
    EXPECT_FALSE(getIdAfter("xx_ab", "XX_", 3, id));
    EXPECT_EQ(id, "keep");
    EXPECT_TRUE(getIdAfter("xx_ABC", "XX_", 3, id));
    EXPECT_EQ(id, "abc");
}

TEST(SourceIdTest, ToLowerChangesOnlyAsciiLetters) {
    EXPECT_EQ(toLower("\\\\?\\USB#VID_2B93&Pid_C002{65E8}"), "\\\\?\\usb#vid_2b93&pid_c002{65e8}");
    // The explicit length 6 keeps the embedded NUL, and bytes above 0x7F pass unchanged, as do '-'
    // and a NUL.
    EXPECT_EQ(toLower(std::string("\xC3\x84-Z\x00z", 6)), std::string("\xC3\x84-z\x00z", 6));
}

}  // namespace
