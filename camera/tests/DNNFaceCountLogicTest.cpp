// Counting and smoothing of RududAzezor's face-data blocks, handed to the logic directly.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CountTestSupport.h"
#include "DNNFaceCountLogic.h"
#include "dnn/DnnFace.h"

using count_test::Change;
using count_test::RecordingCallBack;

namespace {

// This is the exact stdout expected when the logic rejects a box for its width or height.
const char kBoxMessage[] = "Error!! = Skipping boxes with invaled width/height.\n";

using dnntest::Face;

// Valid records (status 2) of the given faces; faceCount is their number unless given.
std::unique_ptr<DnnFaceData> block(const std::vector<Face>& faces, int32_t status = 2,
                                   uint32_t busy = 0,
                                   std::optional<int32_t> faceCount = std::nullopt) {
    // make_unique value-initialises the block, so the records past the given faces stay
    // zero-filled.
    auto data = std::make_unique<DnnFaceData>();
    for (size_t i = 0; i < faces.size(); ++i) {
        const Face& f = faces[i];
        // The record's fields run in this order: valid flag, three zero bytes, x1, x2, y1, y2,
        // then frame size and confidence. This differs from Face's x1, y1, x2, y2 order.
        data->faces[i] = DnnFaceRecord{static_cast<uint8_t>(f.valid),
                                       {0, 0, 0},
                                       f.x1,
                                       f.x2,
                                       f.y1,
                                       f.y2,
                                       f.frameWidth,
                                       f.frameHeight,
                                       f.confidence};
    }
    // faceCount can be set apart from the number of records filled, so a block can claim more or
    // fewer entries than it holds.
    data->faceCount = faceCount.value_or(static_cast<int32_t>(faces.size()));
    data->busy = busy;
    data->status = status;
    return data;
}

// A box of the given size in panorama pixels, its top left corner at (1000, 300).
Face sized(float width, float height) {
    return Face{1000, 300, 1000 + width, 300 + height};
}

// Each case builds a fresh logic with its own zones, a minimum confidence of 0.5 and its distance
// limit. The logic counts a single-face block, and the test checks both the count and anything
// printed.
TEST(DNNFaceCountLogicTest, CountsTheFacesThatPassEachTest) {
    struct Case {
        const char* what;
        Face face;
        int maxDistance;
        std::vector<ExclusionZone> zones;
        int counted;
        bool boxMessage;
    };
    // This is the largest float below 0.5. It shows that a confidence equal to the minimum passes
    // but anything lower does not.
    const float justBelow = std::nextafter(0.5f, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each distance pair brackets its limit: the face is counted at the given number of feet and
    // not at one foot less. The 1920 by 540 cases show scaling to the panorama by a factor of two,
    // since 50 by 60 becomes 100 by 120. The edge cases treat 3840 and 1080 as the last valid
    // coordinates.
    const Case cases[] = {
        {"confidence equal to the minimum", {10, 10, 110, 130, 0.5f}, 0, {}, 1, false},
        {"confidence just below the minimum", {10, 10, 110, 130, justBelow}, 0, {}, 0, false},
        {"entry not valid", {10, 10, 110, 130, 0.9f, 0}, 0, {}, 0, false},
        {"100 by 120 is 100 inches, 8 feet", sized(100, 120), 8, {}, 1, false},
        {"100 by 120 beyond 7 feet", sized(100, 120), 7, {}, 0, false},
        {"100 by 100 falls to the 132-inch row, 11 feet", sized(100, 100), 11, {}, 1, false},
        {"100 by 100 beyond 10 feet", sized(100, 100), 10, {}, 0, false},
        {"30 by 40 is below every row: 500 inches, 42 feet", sized(30, 40), 42, {}, 1, false},
        {"30 by 40 beyond 41 feet", sized(30, 40), 41, {}, 0, false},
        {"833 by 1018 is the nearest row", {0, 0, 833, 1018}, 1, {}, 1, false},
        {"scaled from a 1920 by 540 frame: 100 by 120",
         {500, 150, 550, 210, 0.9f, 1, 1920, 540},
         8,
         {},
         1,
         false},
        {"scaled from a 1920 by 540 frame, beyond 7 feet",
         {500, 150, 550, 210, 0.9f, 1, 1920, 540},
         7,
         {},
         0,
         false},
        {"scaling truncates toward zero: 99.9 wide is 99", sized(99.9f, 120), 8, {}, 0, false},
        {"negative edge, distance test off", {-50, 100, 50, 200}, 0, {}, 1, false},
        {"negative edge in a zone at its 16-bit centre",
         {-50, 100, 50, 200},
         0,
         {{32000, 100, 33000, 200}},
         0,
         false},
        {"negative edge, distance test on", {-50, 100, 50, 200}, 1, {}, 0, true},
        {"negative maxDistance is off", {-50, 100, 50, 200}, -1, {}, 1, false},
        {"no width", {100, 100, 100, 200}, 1, {}, 0, true},
        {"right edge beyond the panorama", {3700, 100, 3841, 200}, 1, {}, 0, true},
        {"bottom edge beyond the panorama", {100, 1000, 200, 1081}, 1, {}, 0, true},
        {"box reaching both far edges", {3740, 980, 3840, 1080}, 11, {}, 1, false},
        {"no frame size, distance test on", {10, 10, 110, 130, 0.9f, 1, 0, 0}, 1, {}, 0, true},
        {"no frame size, distance test off", {10, 10, 110, 130, 0.9f, 1, 0, 0}, 0, {}, 1, false},
        {"NaN edge, distance test on", {nan, 10, 110, 130}, 1, {}, 0, true},
        {"centre strictly inside a zone",
         {100, 100, 200, 200},
         0,
         {{100, 100, 200, 200}},
         0,
         false},
        {"centre on a zone's edge", {100, 100, 200, 200}, 0, {{150, 0, 300, 300}}, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without a callback, countDnnFaces still returns the count, which is all this case
        // checks.
        DNNFaceCountLogic logic(nullptr, c.zones, 0.5f, c.maxDistance);
        testing::internal::CaptureStdout();
        // Stdout is captured per case, so a rejection message is tied to the box that caused it.
        EXPECT_EQ(logic.countDnnFaces(*block({c.face})), c.counted);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.boxMessage ? kBoxMessage : "");
    }
}

// Every one of the kDnnMaxFaces records is valid, so the count shows exactly how many entries were
// read.
TEST(DNNFaceCountLogicTest, ReadsAsManyEntriesAsTheBlockSaysAndNoMore) {
    const std::vector<Face> all(kDnnMaxFaces, Face{10, 10, 110, 130});
    struct Case {
        int32_t faceCount;
        int counted;
    };
    // A negative faceCount reads nothing, and any value above 1024 reads only 1024 entries.
    const Case cases[] = {{0, 0},       {-5, 0},      {INT32_MIN, 0},   {3, 3},
                          {1024, 1024}, {1025, 1024}, {INT32_MAX, 1024}};
    DNNFaceCountLogic logic(nullptr, {}, 0.3f, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faceCount);
        EXPECT_EQ(logic.countDnnFaces(*block(all, 2, 0, c.faceCount)), c.counted);
    }
}

TEST(DNNFaceCountLogicTest, ReportsTheMostFrequentOfThreeWithTheBlocksBusyFlag) {
    RecordingCallBack recorder;
    DNNFaceCountLogic logic(&recorder, {}, 0.3f, 0);
    const Face face{10, 10, 110, 130};
    // The first two blocks only fill the three-sample window, so no change is reported yet.
    logic.onDnnFaceData(*block({face}, 2, 0x01));
    logic.onDnnFaceData(*block({face}, 2, 0x01));
    EXPECT_TRUE(recorder.changes.empty());
    // Status 7 is neither of the error statuses, so this block still adds a sample. The samples 1,
    // 1, 3 report 1, with busy taken from this block's low byte, 0x01.
    logic.onDnnFaceData(*block({face, face, face}, 7, 0x01));
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{1, true}}));
    // Only the low byte tells.
    logic.onDnnFaceData(*block({face, face, face}, -1, 0xFF00));
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{1, true}, {3, false}}));
    // An empty block adds a sample of 0. The samples 3, 3, 0 still give 3, now busy because of the
    // 0x80 in the low byte.
    logic.onDnnFaceData(*block({}, 2, 0x80));
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{1, true}, {3, false}, {3, true}}));
    EXPECT_TRUE(recorder.errors.empty());
}

TEST(DNNFaceCountLogicTest, ErrorStatusesAreReportedPerBlockAndAddNoSample) {
    RecordingCallBack recorder;
    DNNFaceCountLogic logic(&recorder, {}, 0.3f, 0);
    const Face face{10, 10, 110, 130};
    // These three good blocks fill the window with 1, 1, 3 and report the first change, {1,
    // false}.
    for (int faces : {1, 1, 3}) {
        logic.onDnnFaceData(*block(std::vector<Face>(static_cast<size_t>(faces), face)));
    }
    // Statuses 0 and 1 each give their own error message, once per block, and report no change.
    logic.onDnnFaceData(*block({face}, 0));
    logic.onDnnFaceData(*block({face}, 1));
    logic.onDnnFaceData(*block({face}, 0));
    EXPECT_EQ(recorder.errors,
              (std::vector<std::string>{
                  "DNN based people count not supported in this HW",
                  "DNN based people count is turned off from the RududAzezor setting",
                  "DNN based people count not supported in this HW"}));
    // The window still holds 1, 1, 3: five faces make it 1, 3, 5, whose smallest is 1.
    logic.onDnnFaceData(*block(std::vector<Face>(5, face)));
    EXPECT_EQ(recorder.changes, (std::vector<Change>{{1, false}, {1, false}}));
}

// Error statuses and a full window must both be handled when there is no callback to report to.
TEST(DNNFaceCountLogicTest, WithoutACallbackNothingIsReported) {
    DNNFaceCountLogic logic(nullptr, {}, 0.3f, 0);
    for (int32_t status : {0, 1, 2, 2, 2}) {
        logic.onDnnFaceData(*block({Face{10, 10, 110, 130}}, status));
    }
}

// A failed start gives its reason through the string, not through the callback's errors.
TEST(DNNFaceCountLogicTest, StartRefusesWhileRududAzezorDoesNotRun) {
    // Stdout is captured until after the logic is destroyed, so its destructor's output is checked
    // too.
    testing::internal::CaptureStdout();
    {
        RecordingCallBack recorder;
        DNNFaceCountLogic logic(&recorder, {}, 0.3f, 0);
        std::string error;
        EXPECT_FALSE(logic.start(&error));
        EXPECT_EQ(error, "RududAzezor is not running");
        EXPECT_TRUE(recorder.errors.empty());
    }
    // No window was made, so no class is unregistered.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
