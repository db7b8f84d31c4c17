// The device monitor's log and the names of the managers' hidden windows.

#include "DeviceMonitor.h"
#include "UVCExtensionUnitManager.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(DebugLogTest, WritesOnlyErrorsCutToTheBuffer) {
    std::string longText(2000, 'b');
    testing::internal::CaptureStdout();
    debugLog(1, "information %d\n", 1);
    debugLog(2, "debug %d\n", 2);
    debugLog(0, "%s", longText.c_str());
    debugLog(0, "%s", "50%d\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(1023, 'b') + "50%d\n");
}

TEST(DebugLogTest, WindowNamesShareTickAndRandomSuffix) {
    std::string className;
    std::string windowName;
    makeUniqueWindowNames(className, windowName);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(className, match, std::regex("XUMgr_Class_Name([1-9][0-9]*|0)_"
                                                              "([1-9][0-9]*|0)")))
        << className;
    EXPECT_EQ(windowName, "XUMgr_Wnd_Name" + match[1].str() + "_" + match[2].str());

    std::string secondClass;
    std::string secondWindow;
    makeUniqueWindowNames(secondClass, secondWindow);
    EXPECT_NE(secondClass, className);  // the next value of rand differs
}

}  // namespace
