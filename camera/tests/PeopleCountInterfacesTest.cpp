// The change filter in front of the application's callback, and the defaults of the interfaces.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "OnChangeCB.h"
#include "PeopleCountCallBack.h"
#include "ZazuViveIntelligentVideoInterface.h"

namespace {

class RecordingUserCallback : public PeopleCountCallBackInterface {
public:
    void onChange(int numberOfPeople, bool cameraBusy) override {
        changes.emplace_back(numberOfPeople, cameraBusy);
    }
    void onError(std::string message) override { errors.push_back(message); }

    std::vector<std::pair<int, bool>> changes;
    std::vector<std::string> errors;
};

TEST(OnChangeCB, PassesOnlyChanges) {
    RecordingUserCallback user;
    OnChangeCB filter(&user);
    const std::pair<int, bool> received[] = {{0, false}, {2, false}, {2, false}, {2, true},
                                             {3, true},  {3, true},  {2, false}};
    for (const auto& r : received) {
        filter.onChange(r.first, r.second);
    }
    const std::vector<std::pair<int, bool>> expected = {
        {0, false}, {2, false}, {2, true}, {3, true}, {2, false}};
    EXPECT_EQ(user.changes, expected);
}

TEST(OnChangeCB, ErrorsAlwaysPass) {
    RecordingUserCallback user;
    OnChangeCB filter(&user);
    filter.onError("Cannot get cam stream state\n");
    filter.onError("Cannot get cam stream state\n");
    filter.onError("");
    const std::vector<std::string> expected = {"Cannot get cam stream state\n",
                                               "Cannot get cam stream state\n", ""};
    EXPECT_EQ(user.errors, expected);
}

TEST(OnChangeCB, WithoutUserCallbackStillStoresLastPair) {
    OnChangeCB filter(nullptr);
    filter.onChange(4, true);
    filter.onError("lost");
    EXPECT_EQ(filter.lastCount, 4);
    EXPECT_TRUE(filter.lastBusy);

    RecordingUserCallback user;
    filter.userCallback = &user;
    filter.onChange(4, true);
    filter.onChange(5, true);
    EXPECT_EQ(user.changes, (std::vector<std::pair<int, bool>>{{5, true}}));
}

// A back end that implements only the pure operations.
class ListingOnlyBackEnd : public ZazuViveIntelligentVideoInterface {
public:
    std::vector<std::string> getDevices() override { return {"Cam__1"}; }
    bool getCameraInfo(std::string, CameraInfo*, std::string*) override { return false; }
};

class SilentCallBack : public PeopleCountCallBack {
public:
    void onChange(int, bool) override { ++calls; }
    void onError(std::string) override { ++calls; }
    int calls = 0;
};

TEST(ZazuViveIntelligentVideoInterface, StartAndStopUnsupportedByDefault) {
    ListingOnlyBackEnd backEnd;
    SilentCallBack callback;
    std::string error = "previous text";
    EXPECT_FALSE(
        backEnd.start("Cam__1", &callback, 2, {ExclusionZone{0, 0, 10, 10}}, true, 11, &error));
    EXPECT_EQ(error, "Unsupported");
    error = "previous text";
    EXPECT_FALSE(backEnd.stop("Cam__1", &error));
    EXPECT_EQ(error, "Unsupported");
    EXPECT_EQ(callback.calls, 0);

    // No error text wanted: still false, and nothing is written through the null pointer.
    EXPECT_FALSE(backEnd.start("Cam__1", &callback, 0, {}, false, 0, nullptr));
    EXPECT_FALSE(backEnd.stop("Cam__1", nullptr));
}

TEST(PeopleCountCallBack, DefaultOnInfoHasNoEffect) {
    SilentCallBack callback;
    PeopleCountCallBack& base = callback;
    base.onInfo("");
    base.onInfo(std::string(5000, 'x'));
    EXPECT_EQ(callback.calls, 0);
}

}  // namespace
