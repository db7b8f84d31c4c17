// RawFaceDataCB: panorama order of the processors, smoothing and timing of reports, readings
// without faces, the busy flag.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "CountTestSupport.h"
#include "RawFaceDataCB.h"

using count_test::box;
using count_test::Change;
using count_test::RecordingCallBack;

namespace {

// Expected info text, checked in the timing test once for each 'N' in the script.
const char kNoFaceText[] = "PeopleCount Info: No face data ...";

// Plays events: 'F' a reading with one face that moves 8 pixels each time it is seen (never
// counted the first time), 'N' a reading without faces, 'B' / 'b' the stream turning busy / idle.
void play(RawFaceDataCB& cb, const std::string& events) {
    // Counts only 'F' events, so the face's x runs 300, 308, 316 and so on, whatever 'N', 'B' or
    // 'b' events fall between them.
    int seen = 0;
    for (char event : events) {
        switch (event) {
            case 'F':
                // The face goes in the second list (processor 1) with slot 5, which is why later
                // tests look at previousFaces[1] and motion[1][5].
                cb.onRawFaceData({}, {box(300 + 8 * seen++, 300, 100, 100, 5)}, {});
                break;
            case 'N':
                cb.onNoFaceData();
                break;
            case 'B':
                cb.onStreamBusy(true);
                break;
            case 'b':
                cb.onStreamBusy(false);
                break;
        }
    }
}

// One script and the changes it must produce, in report order.
struct TimingCase {
    const char* events;
    std::vector<Change> reports;
};

// Lets gtest show the event script instead of raw bytes when naming or printing a failing case.
void PrintTo(const TimingCase& c, std::ostream* os) {
    *os << c.events;
}

class RawFaceDataTiming : public testing::TestWithParam<TimingCase> {};

TEST_P(RawFaceDataTiming, ReportsOncePerSampleFromTheThird) {
    const TimingCase& c = GetParam();
    RecordingCallBack callback;
    RawFaceDataCB cb(&callback, {}, 421, 421, 0, false);
    play(cb, c.events);
    EXPECT_EQ(callback.changes, c.reports) << c.events;
    const std::string events = c.events;
    // Each empty reading yields exactly one info text, even one that adds no sample, and the 'F'
    // readings here add no infos of their own.
    const size_t noFaceReadings = std::count(events.begin(), events.end(), 'N');
    EXPECT_EQ(callback.infos, std::vector<std::string>(noFaceReadings, kNoFaceText));
    EXPECT_TRUE(callback.errors.empty());
}

// Counts per 'F': 0 at its first sighting, then 1.
INSTANTIATE_TEST_SUITE_P(
    Sequences, RawFaceDataTiming,
    testing::Values(
        TimingCase{"FF", {}}, TimingCase{"FFF", {{1, false}}},
        TimingCase{"FFFF", {{1, false}, {1, false}}},
        TimingCase{"FFNNN", {}},             // three empty readings add nothing
        TimingCase{"FFNNNN", {{0, false}}},  // the fourth adds a 0: (0, 1, 0)
        TimingCase{"FFFNNNNN", {{1, false}, {1, false}, {0, false}}},    // (1,1,0), (1,0,0)
        TimingCase{"FFFNNFNNNN", {{1, false}, {1, false}, {1, false}}},  // a face resets the run
        TimingCase{"NNNNFF", {{0, false}}},
        TimingCase{"FFBNF", {{1, true}}},  // busy set before an empty reading that adds nothing
        TimingCase{"FFFBNNNN", {{1, false}, {1, true}}},
        TimingCase{"BFFFbF", {{1, true}, {1, false}}}));

// isP3 picks the panorama layout; maxDistance 0 leaves the small face counted, while 11 drops it,
// as the two FarFace cases show.
struct PanoramaCase {
    const char* name;
    bool isP3;
    int maxDistance;
    std::vector<FaceBox> isp0;
    std::vector<FaceBox> isp1;
    int reported;
};

void PrintTo(const PanoramaCase& c, std::ostream* os) {
    *os << c.name;
}

class RawFaceDataPanorama : public testing::TestWithParam<PanoramaCase> {};

TEST_P(RawFaceDataPanorama, ProcessorsPlacedAndLimitApplied) {
    const PanoramaCase& c = GetParam();
    RecordingCallBack callback;
    RawFaceDataCB cb(&callback, {}, 421, 421, c.maxDistance, c.isP3);
    // The move alternates 0, 8, 0, so every face has shifted between readings; three readings give
    // exactly one report, as in the timing cases.
    for (int reading = 0; reading < 3; ++reading) {
        const int move = 8 * (reading % 2);
        cb.onRawFaceData(count_test::shiftedAll(c.isp0, move), count_test::shiftedAll(c.isp1, move),
                         {});
    }
    ASSERT_EQ(callback.changes.size(), 1u);
    EXPECT_EQ(callback.changes[0].numberOfPeople, c.reported);
}

// Processor 0's face at x 100..200: for a P3 camera the left image (panorama 100), counted; else
// the right image (panorama 2458), below the middle face's seam threshold 2489.
INSTANTIATE_TEST_SUITE_P(
    Cameras, RawFaceDataPanorama,
    testing::Values(
        PanoramaCase{
            "Other", false, 0, {box(100, 300, 100, 100, 0)}, {box(1000, 300, 300, 100, 0)}, 1},
        PanoramaCase{"P3", true, 0, {box(100, 300, 100, 100, 0)}, {box(1000, 300, 300, 100, 0)}, 2},
        PanoramaCase{"FarFaceLimited", false, 11, {}, {box(300, 300, 53, 53, 0)}, 0},
        PanoramaCase{"FarFaceUnlimited", false, 0, {}, {box(300, 300, 53, 53, 0)}, 1}),
    [](const testing::TestParamInfo<PanoramaCase>& info) { return std::string(info.param.name); });

// Gives each list a distinct slot (1, 2, 3), so the test can see which input list ended up in
// which stored position.
TEST(RawFaceDataCB, P3OuterListsTradePlaces) {
    const FaceBox a = box(100, 300, 100, 100, 1);
    const FaceBox b = box(500, 300, 100, 100, 2);
    const FaceBox c = box(900, 300, 100, 100, 3);
    for (bool isP3 : {false, true}) {
        // A null callback is allowed; here only the counter's stored faces are inspected.
        RawFaceDataCB cb(nullptr, {}, 421, 421, 0, isP3);
        cb.onRawFaceData({a}, {b}, {c});
        const auto& previous = cb.faceCounter->previousFaces;
        ASSERT_EQ(previous[0].size(), 1u);
        ASSERT_EQ(previous[1].size(), 1u);
        ASSERT_EQ(previous[2].size(), 1u);
        EXPECT_EQ(previous[0][0].slot, isP3 ? 3 : 1);
        EXPECT_EQ(previous[1][0].slot, 2);
        EXPECT_EQ(previous[2][0].slot, isP3 ? 1 : 3);
    }
}

// Six empty readings, more than the four that add a zero sample, must still leave the tracked
// face's motion and its stored slot untouched.
TEST(RawFaceDataCB, NoFaceReadingLeavesCounterAlone) {
    RecordingCallBack callback;
    RawFaceDataCB cb(&callback, {}, 421, 421, 0, false);
    play(cb, "FF");
    // Processor 1, slot 5: the face that play puts there.
    const FaceMotion before = cb.faceCounter->motion[1][5];
    for (int i = 0; i < 6; ++i) {
        cb.onNoFaceData();
    }
    EXPECT_TRUE(count_test::sameMotion(cb.faceCounter->motion[1][5], before));
    ASSERT_EQ(cb.faceCounter->previousFaces[1].size(), 1u);
    EXPECT_EQ(cb.faceCounter->previousFaces[1][0].slot, 5);
}

// Errors reach the callback verbatim, trailing newline and empty text included, and add no change.
TEST(RawFaceDataCB, ErrorPassedUnchanged) {
    RecordingCallBack callback;
    RawFaceDataCB cb(&callback, {}, 421, 421, 0, false);
    cb.onError("Cannot get cam stream state\n");
    cb.onError("");
    EXPECT_EQ(callback.errors, (std::vector<std::string>{"Cannot get cam stream state\n", ""}));
    EXPECT_TRUE(callback.changes.empty());
}

// Two overlapping boxes in processor 0 with different slots; the second reading's trace links new
// slot 7 to old slot 3.
TEST(RawFaceDataCB, CounterTracesReachTheCallback) {
    RecordingCallBack callback;
    RawFaceDataCB cb(&callback, {}, 421, 421, 0, false);
    cb.onRawFaceData({box(600, 300, 150, 160, 3)}, {}, {});
    cb.onRawFaceData({box(604, 302, 148, 158, 7)}, {}, {});
    ASSERT_EQ(callback.infos.size(), 2u);
    EXPECT_EQ(callback.infos[1], "People Count: ISP 0 face 7 and face 3 is SAME ID Changed");
}

// With no callback the state still advances; the final 'F' ends the run of empty readings, so
// noDataCount is 0, and cameraBusy stays set because no 'b' follows the 'B'.
TEST(RawFaceDataCB, WithoutCallbackNothingIsReported) {
    RawFaceDataCB cb(nullptr, {}, 421, 421, 0, false);
    play(cb, "FFFBNNNNNF");
    cb.onError("lost");
    EXPECT_EQ(cb.statistics.sampleCount, 3);
    EXPECT_EQ(cb.noDataCount, 0);
    EXPECT_TRUE(cb.cameraBusy);
}

}  // namespace
