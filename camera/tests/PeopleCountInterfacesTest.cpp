// The change filter in front of the application's callback.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "OnChangeCB.h"
#include "ReportRecorder.h"

namespace {

using simtest::ReportRecorder;

// Seven pairs go in and five come out. The first {0,false} passes, while the second {2,false} and
// the second {3,true} repeat the pair before them and are dropped.
TEST(OnChangeCB, PassesOnlyChanges) {
    ReportRecorder user;
    OnChangeCB filter(&user);
    const std::pair<int, bool> received[] = {{0, false}, {2, false}, {2, false}, {2, true},
                                             {3, true},  {3, true},  {2, false}};
    for (const auto& r : received) {
        filter.onChange(r.first, r.second);
    }
    const std::vector<std::pair<int, bool>> expected = {
        {0, false}, {2, false}, {2, true}, {3, true}, {2, false}};
    EXPECT_EQ(user.changesNow(), expected);
}

// Errors bypass the filter: repeats and an empty message all reach the user.
TEST(OnChangeCB, ErrorsAlwaysPass) {
    ReportRecorder user;
    OnChangeCB filter(&user);
    filter.onError("Cannot get cam stream state\n");
    filter.onError("Cannot get cam stream state\n");
    filter.onError("");
    const std::vector<std::string> expected = {"Cannot get cam stream state\n",
                                               "Cannot get cam stream state\n", ""};
    EXPECT_EQ(user.errorsNow(), expected);
}

// With no user callback the pair is still stored, so once a user is attached the repeated {4,true}
// is dropped and only {5,true} arrives.
TEST(OnChangeCB, WithoutUserCallbackStillStoresLastPair) {
    OnChangeCB filter(nullptr);
    filter.onChange(4, true);
    filter.onError("lost");
    EXPECT_EQ(filter.lastCount, 4);
    EXPECT_TRUE(filter.lastBusy);

    ReportRecorder user;
    filter.userCallback = &user;
    filter.onChange(4, true);
    filter.onChange(5, true);
    EXPECT_EQ(user.changesNow(), (std::vector<std::pair<int, bool>>{{5, true}}));
}

}  // namespace
