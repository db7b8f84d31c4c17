// The device monitor's log and the names of the managers' hidden windows.

#include "DeviceMonitor.h"
#include "UVCExtensionUnitManager.h"

#include <gtest/gtest.h>

namespace {

// Only level 0 is printed; levels 1 and 2 are dropped. Long text is cut to 1023 characters. "50%d"
// is passed as an argument rather than as the format, so it is printed as it stands.
TEST(DebugLogTest, WritesOnlyErrorsCutToTheBuffer) {
    std::string longText(2000, 'b');
    testing::internal::CaptureStdout();
    debugLog(1, "information %d\n", 1);
    debugLog(2, "debug %d\n", 2);
    debugLog(0, "%s", longText.c_str());
    debugLog(0, "%s", "50%d\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(1023, 'b') + "50%d\n");
}

// The names carry a suffix of two decimal numbers joined by "_", with no leading zeros. The window
// name shares that suffix with the class name.
TEST(DebugLogTest, WindowNamesShareTickAndRandomSuffix) {
    std::string className;
    std::string windowName;
    makeUniqueWindowNames(className, windowName);
    const std::string classPrefix = "XUMgr_Class_Name";
    ASSERT_EQ(className.rfind(classPrefix, 0), 0u) << className;
    const std::string suffix = className.substr(classPrefix.size());
    size_t underscore = suffix.find('_');
    ASSERT_NE(underscore, std::string::npos) << className;
    for (const std::string& number :
         {suffix.substr(0, underscore), suffix.substr(underscore + 1)}) {
        ASSERT_FALSE(number.empty()) << className;
        EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << className;
        EXPECT_TRUE(number == "0" || number[0] != '0') << className;  // no leading zeros
    }
    EXPECT_EQ(windowName, "XUMgr_Wnd_Name" + suffix);

    std::string secondClass;
    std::string secondWindow;
    makeUniqueWindowNames(secondClass, secondWindow);
    // A second call must yield different names, because rand returns a new value.
    EXPECT_NE(secondClass, className);  // the next value of rand differs
}

}  // namespace
