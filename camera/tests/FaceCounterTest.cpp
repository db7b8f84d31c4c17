// Counting rules of FaceCounter: motion, size, distance, exclusion zones, the overlap seams.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CountTestSupport.h"
#include "FaceCounter.h"

using count_test::box;
using count_test::countAfterMove;
using count_test::shifted;

namespace {

// The middle image: with no face on the left, every surviving face there is counted.
int countMiddleAfterMove(FaceCounter& counter, FaceBox face, int maxDistance = 0) {
    // With both side lists empty, the returned total is this face's own result, 1 or 0.
    return countAfterMove(counter, {}, {face}, {}, maxDistance);
}

// Both overlaps 421 give panorama offsets 0, 1179 and 2358 for left, middle and right, with no
// zones and no callback.
FaceCounter plainCounter() {
    return FaceCounter(421, 421, {}, nullptr);
}

// Sixteen slots, one reading each: a slot's first reading only seeds its mean, so there is no
// motion yet to count.
TEST(FaceCounterMotion, FirstSightingIsNeverCounted) {
    FaceCounter counter = plainCounter();
    std::vector<FaceBox> full;
    for (int slot = 0; slot < 16; ++slot) {
        full.push_back(box(10 + 80 * slot, 100, 300, 300, slot));
    }
    EXPECT_EQ(counter.count(full, full, full, 0), 0);
}

// Two hundred identical readings: the centre never moves away from the mean, so the energy stays
// 0.
TEST(FaceCounterMotion, StillFaceIsNeverCounted) {
    FaceCounter counter = plainCounter();
    const FaceBox face = box(500, 300, 120, 140, 4);
    for (int reading = 0; reading < 200; ++reading) {
        ASSERT_EQ(counter.count({}, {face}, {}, 0), 0) << "reading " << reading;
    }
}

// A jump in pixels from a still reading, and whether it should be counted.
struct JumpCase {
    int dx;
    int dy;
    bool counted;
};

void PrintTo(const JumpCase& c, std::ostream* os) {
    *os << "jump " << c.dx << "," << c.dy;
}

class FaceCounterJump : public testing::TestWithParam<JumpCase> {};

// From rest, one jump of d pixels adds 0.0099 * d^2 to the energy against the 0.5 threshold.
TEST_P(FaceCounterJump, SingleJumpAgainstThreshold) {
    // The first reading seeds the mean; a jump d then gives a step of 0.01 d and an energy of (0 +
    // 0.01 d * d) * 0.99. On one axis 7 gives 0.4851 and 8 gives 0.6336. Split over both axes, 5
    // and 5 give 0.495 and 5 and 6 give 0.6039. Motion for the middle image is motion[1].
    const JumpCase c = GetParam();
    FaceCounter counter = plainCounter();
    const FaceBox face = box(500, 300, 120, 140, 4);
    ASSERT_EQ(counter.count({}, {face}, {}, 0), 0);
    EXPECT_EQ(counter.count({}, {shifted(face, c.dx, c.dy)}, {}, 0), c.counted ? 1 : 0);
    const FaceMotion& m = counter.motion[1][4];
    EXPECT_NEAR(m.energyX + m.energyY, 0.0099 * (c.dx * c.dx + c.dy * c.dy), 1e-5);
}

// Negative jumps count the same, since the energy multiplies the difference by itself.
INSTANTIATE_TEST_SUITE_P(Jumps, FaceCounterJump,
                         testing::Values(JumpCase{7, 0, false}, JumpCase{8, 0, true},
                                         JumpCase{-8, 0, true}, JumpCase{0, 7, false},
                                         JumpCase{0, 8, true}, JumpCase{5, 5, false},
                                         JumpCase{5, 6, true}));

// The statistics follow the single-precision steps exactly (a double-precision computation
// differs from the second reading on).
TEST(FaceCounterMotion, StatisticsAreExactSinglePrecision) {
    FaceCounter counter = plainCounter();
    const int lefts[] = {101, 110, 97, 123, 140, 131};
    const int tops[] = {200, 203, 190, 211, 205, 199};
    // The reference treats a mean of -1 as unset, as the counter does. volatile forces every
    // intermediate into a float in memory, so no wider register precision creeps in and the
    // comparisons can be exact.
    volatile float meanX = -1.0f, energyX = 0.0f, meanY = -1.0f, energyY = 0.0f;
    for (int i = 0; i < 6; ++i) {
        const FaceBox face = box(lefts[i], tops[i], 77, 81, 2);
        counter.count({}, {face}, {}, 0);

        volatile float cx = static_cast<float>(face.x1 + face.x2) * 0.5f;
        volatile float cy = static_cast<float>(face.y1 + face.y2) * 0.5f;
        // On the first reading the mean starts at the centre itself, so dx and the step are 0.
        volatile float mx = meanX != -1.0f ? meanX : cx;
        volatile float my = meanY != -1.0f ? meanY : cy;
        volatile float dx = cx - mx;
        volatile float dy = cy - my;
        // Each reading moves the mean 1% toward the centre and adds step times difference to the
        // energy before decaying it by 0.99. This order of operations fixes the rounding being
        // checked.
        volatile float stepX = dx * 0.01f;
        volatile float stepY = dy * 0.01f;
        meanX = mx + stepX;
        meanY = my + stepY;
        volatile float squareX = stepX * dx;
        volatile float squareY = stepY * dy;
        volatile float sumX = energyX + squareX;
        volatile float sumY = energyY + squareY;
        energyX = sumX * 0.99f;
        energyY = sumY * 0.99f;

        const FaceMotion& m = counter.motion[1][2];
        EXPECT_EQ(m.meanX, meanX) << "reading " << i;
        EXPECT_EQ(m.energyX, energyX) << "reading " << i;
        EXPECT_EQ(m.meanY, meanY) << "reading " << i;
        EXPECT_EQ(m.energyY, energyY) << "reading " << i;
    }
}

// A box, and whether it passes the size and position checks once it has moved.
struct SizeCase {
    const char* name;
    FaceBox face;
    bool counted;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceCounterSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FaceCounterSize, PlausibleSizeAndPosition) {
    FaceCounter counter = plainCounter();
    EXPECT_EQ(countMiddleAfterMove(counter, GetParam().face), GetParam().counted ? 1 : 0);
}

// Width and height must each lie in 45..330 and the top at most at 900. Boxes whose right or
// bottom lies before their left or top are rejected.
INSTANTIATE_TEST_SUITE_P(
    Bounds, FaceCounterSize,
    testing::Values(SizeCase{"Smallest", box(400, 100, 45, 45, 0), true},
                    SizeCase{"Largest", box(400, 100, 330, 330, 0), true},
                    SizeCase{"Narrow", box(400, 100, 44, 100, 0), false},
                    SizeCase{"Wide", box(400, 100, 331, 100, 0), false},
                    SizeCase{"Short", box(400, 100, 100, 44, 0), false},
                    SizeCase{"Tall", box(400, 100, 100, 331, 0), false},
                    SizeCase{"LowestTop", box(400, 900, 100, 100, 0), true},
                    SizeCase{"TopTooLow", box(400, 901, 100, 100, 0), false},
                    SizeCase{"NegativeWidth", FaceBox{500, 100, 400, 200, 0}, false},
                    SizeCase{"NegativeHeight", FaceBox{400, 200, 500, 100, 0}, false}),
    [](const testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

// A rejected box keeps its slot's statistics; a missing one loses them.
TEST(FaceCounterMotion, RejectedBoxKeepsStatisticsMissingSlotResets) {
    FaceCounter counter = plainCounter();
    const FaceBox face = box(400, 100, 100, 100, 5);
    ASSERT_EQ(countMiddleAfterMove(counter, face), 1);
    const FaceMotion before = counter.motion[1][5];

    for (const FaceBox& rejected :
         {box(400, 100, 44, 100, 5), box(400, 100, 100, 331, 5), box(400, 901, 100, 100, 5)}) {
        EXPECT_EQ(counter.count({}, {rejected}, {}, 0), 0);
        EXPECT_TRUE(count_test::sameMotion(counter.motion[1][5], before));
    }
    EXPECT_EQ(counter.count({}, {face}, {}, 0), 1) << "its motion carried over";

    // A clearly different face in another slot, so that no history is handed over.
    EXPECT_EQ(counter.count({}, {box(1200, 600, 50, 50, 6)}, {}, 0), 0);
    EXPECT_TRUE(count_test::isUnset(counter.motion[1][5]));
    EXPECT_EQ(counter.count({}, {face}, {}, 0), 0) << "seen again for the first time";
}

// Distance limit in feet, face width in pixels, and whether the face is counted.
struct DistanceCase {
    int maxDistance;
    int width;
    bool counted;
};

void PrintTo(const DistanceCase& c, std::ostream* os) {
    *os << "width " << c.width << " limit " << c.maxDistance;
}

class FaceCounterDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(FaceCounterDistance, FaceWidthGivesDistance) {
    const DistanceCase c = GetParam();
    FaceCounter counter = plainCounter();
    // Height follows the width but never drops below 45, so narrow faces fail on distance rather
    // than on size.
    const int height = c.width < 45 ? 45 : c.width;
    EXPECT_EQ(countMiddleAfterMove(counter, box(300, 100, c.width, height, 1), c.maxDistance),
              c.counted ? 1 : 0)
        << "width " << c.width << " limit " << c.maxDistance;
}

INSTANTIATE_TEST_SUITE_P(Table, FaceCounterDistance,
                         testing::Values(DistanceCase{11, 54, true},    // 134 in, 11 ft
                                         DistanceCase{11, 53, false},   // 150 in, 13 ft
                                         DistanceCase{13, 53, true},    //
                                         DistanceCase{11, 330, true},   // 16 in, 1 ft
                                         DistanceCase{1, 275, true},    // 16 in
                                         DistanceCase{1, 274, false},   // 18 in rounds up to 2 ft
                                         DistanceCase{10, 56, true},    // 114 in, 10 ft
                                         DistanceCase{10, 55, false},   // 128 in, 11 ft
                                         DistanceCase{0, 53, true},     // no limit
                                         DistanceCase{-1, 53, true}));  // no limit

// A distance limit, a box reaching up to or past the image edge, and whether the skip message is
// expected.
struct GuardCase {
    int maxDistance;
    FaceBox face;
    bool printed;
};

void PrintTo(const GuardCase& c, std::ostream* os) {
    *os << "limit " << c.maxDistance << " x2 " << c.face.x2 << " y2 " << c.face.y2;
}

class FaceCounterDistanceGuard : public testing::TestWithParam<GuardCase> {};

// With a positive limit, a box whose right edge passes 1600 or whose bottom passes 1200 is skipped
// with a message on stdout. Without a limit the same box is counted silently.
TEST_P(FaceCounterDistanceGuard, BoxBeyondImageSkippedOnlyWithLimit) {
    const GuardCase c = GetParam();
    FaceCounter counter = plainCounter();
    testing::internal::CaptureStdout();
    const int n = countMiddleAfterMove(counter, c.face, c.maxDistance);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, c.printed ? 0 : 1);
    EXPECT_EQ(out, c.printed ? "Error!! = Skipping boxes with invaled width/height.\n" : "");
}

INSTANTIATE_TEST_SUITE_P(Bounds, FaceCounterDistanceGuard,
                         testing::Values(GuardCase{11, FaceBox{1400, 300, 1601, 400, 0}, true},
                                         GuardCase{11, FaceBox{1400, 300, 1600, 400, 0}, false},
                                         GuardCase{11, FaceBox{400, 900, 500, 1201, 0}, true},
                                         GuardCase{11, FaceBox{400, 900, 500, 1200, 0}, false},
                                         GuardCase{0, FaceBox{1400, 300, 1601, 400, 0}, false},
                                         GuardCase{-3, FaceBox{400, 900, 500, 1201, 0}, false}));

// Face lists for the three images, named by position, and the total expected across them.
struct SeamCase {
    const char* name;
    std::vector<FaceBox> right;   // position 0
    std::vector<FaceBox> middle;  // position 1
    std::vector<FaceBox> left;    // position 2
    int expected;
};

void PrintTo(const SeamCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceCounterSeam : public testing::TestWithParam<SeamCase> {};

TEST_P(FaceCounterSeam, OverlapCountedOnce) {
    const SeamCase& c = GetParam();
    FaceCounter counter = plainCounter();
    // Each image is counted against a threshold from the image to its left: the rightmost panorama
    // edge of its surviving faces plus 10, or 10 if none survive. A face counts when its panorama
    // left edge reaches it. In MiddleAtThreshold the left box ends at 1300, giving 1310, and the
    // middle box starts at 131 + 1179 = 1310, so both count. In RightmostMiddleFaceSets the slot-3
    // box ends at 2349, giving 2359 > 2358, so the right face is dropped.
    EXPECT_EQ(countAfterMove(counter, c.right, c.middle, c.left), c.expected);
}

// Panorama x offsets: left 0, middle 1179, right 2358.
INSTANTIATE_TEST_SUITE_P(
    Thresholds, FaceCounterSeam,
    testing::Values(
        SeamCase{"EmptyLeftMiddleFromZero", {}, {box(0, 300, 200, 200, 0)}, {}, 1},
        SeamCase{
            "LeftSeamSameFace", {}, {box(121, 300, 200, 200, 0)}, {box(1300, 300, 200, 200, 0)}, 1},
        SeamCase{"LeftSeamSameFaceRightCounted",
                 {box(0, 300, 200, 200, 0)},
                 {box(121, 300, 200, 200, 0)},
                 {box(1300, 300, 200, 200, 0)},
                 2},
        SeamCase{"MiddleAtThreshold",
                 {},
                 {box(131, 300, 200, 200, 0)},
                 {box(1000, 300, 300, 200, 0)},
                 2},
        SeamCase{
            "MiddleOneBelow", {}, {box(130, 300, 200, 200, 0)}, {box(1000, 300, 300, 200, 0)}, 1},
        SeamCase{"RightEdge2348", {box(0, 300, 200, 200, 0)}, {box(1000, 300, 169, 200, 0)}, {}, 2},
        SeamCase{"RightEdge2349", {box(0, 300, 200, 200, 0)}, {box(1001, 300, 169, 200, 0)}, {}, 1},
        SeamCase{"NoMiddleFace", {box(0, 300, 200, 200, 0)}, {}, {}, 1},
        SeamCase{"RightmostMiddleFaceSets",
                 {box(0, 300, 200, 200, 0)},
                 {box(1001, 300, 169, 200, 3), box(200, 300, 100, 100, 7)},
                 {},
                 2}),
    [](const testing::TestParamInfo<SeamCase>& info) { return std::string(info.param.name); });

// A face read twice in the middle image, moved between the readings, then checked against a given
// threshold and distance limit; count and maxRight are the expected outputs.
struct SurvivalCase {
    const char* name;
    FaceBox face;
    int move;  // pixels between the two readings
    int threshold;
    int maxDistance;
    int count;
    int maxRight;
};

void PrintTo(const SurvivalCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceCounterSurvival : public testing::TestWithParam<SurvivalCase> {};

// Only faces that pass every test extend the right edge, counted or not.
TEST_P(FaceCounterSurvival, RightEdgeOfSurvivingFaces) {
    const SurvivalCase& c = GetParam();
    // The zone 1900..2100 is in panorama pixels and covers the InZone face: 800..900 at offset
    // 1179 becomes 1979..2079.
    FaceCounter counter(421, 421, {ExclusionZone{1900, 0, 2100, 1200}}, nullptr);
    int count = -1;
    int maxRight = -1;
    // countIspFaces takes the faces, the position, its panorama offset, the threshold and the
    // distance limit, and writes the right edge and the count through the pointers. This first
    // call only builds motion.
    counter.countIspFaces({shifted(c.face, c.move)}, 1, 1179, c.threshold, c.maxDistance, &maxRight,
                          &count);
    counter.countIspFaces({c.face}, 1, 1179, c.threshold, c.maxDistance, &maxRight, &count);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(maxRight, c.maxRight);
}

// Counted: the face spans 1279..1479, reaches the threshold 1279 and sets maxRight to 1489. At
// threshold 1280 it is not counted yet still sets 1489. The still, zoned, too-far (width 53 is 13
// ft) and too-small faces leave the empty value 10.
INSTANTIATE_TEST_SUITE_P(
    Faces, FaceCounterSurvival,
    testing::Values(SurvivalCase{"Counted", box(100, 300, 200, 200, 0), 8, 1279, 0, 1, 1489},
                    SurvivalCase{"BelowThreshold", box(100, 300, 200, 200, 0), 8, 1280, 0, 0, 1489},
                    SurvivalCase{"Still", box(100, 300, 200, 200, 0), 0, 0, 0, 0, 10},
                    SurvivalCase{"InZone", box(800, 300, 100, 100, 0), 8, 0, 0, 0, 10},
                    SurvivalCase{"TooFar", box(100, 300, 53, 53, 0), 8, 0, 11, 0, 10},
                    SurvivalCase{"TooSmall", box(100, 300, 44, 53, 0), 8, 0, 0, 0, 10}),
    [](const testing::TestParamInfo<SurvivalCase>& info) { return std::string(info.param.name); });

TEST(FaceCounterSurvival, EmptyListLeavesTen) {
    FaceCounter counter = plainCounter();
    int count = -1;
    int maxRight = -1;
    // With no faces the count becomes 0 and maxRight 10, overwriting the -1 starting values.
    counter.countIspFaces({}, 2, 0, 0, 0, &maxRight, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(maxRight, 10);
}

// A box given as panorama corners, the zones, and whether its centre lies inside one of them.
struct ZoneCase {
    const char* name;
    FaceBox corners;  // panorama corners
    std::vector<ExclusionZone> zones;
    bool inside;
};

void PrintTo(const ZoneCase& c, std::ostream* os) {
    *os << c.name;
}

class ExclusionZoneTest : public testing::TestWithParam<ZoneCase> {};

TEST_P(ExclusionZoneTest, CentreStrictlyInside) {
    const ZoneCase& c = GetParam();
    // isInExclusionZone takes the corners in the order x1, y1, zones, x2, y2. A centre on a zone
    // edge is outside; only a centre strictly inside counts.
    EXPECT_EQ(isInExclusionZone(c.corners.x1, c.corners.y1, c.zones, c.corners.x2, c.corners.y2),
              c.inside);
}

// Shared square zone from 100 to 200 on both axes.
const ExclusionZone kZone{100, 100, 200, 200};

// JustInsideCorner has centre (199, 199), one short of the far edges. NegativeZone puts the origin
// strictly inside. HighCornersNoOverflow puts the centre x of 65535 between 65000 and 70000.
INSTANTIATE_TEST_SUITE_P(
    Edges, ExclusionZoneTest,
    testing::Values(
        ZoneCase{"Inside", FaceBox{140, 140, 160, 160, 0}, {kZone}, true},
        ZoneCase{"JustInside", FaceBox{100, 100, 103, 103, 0}, {kZone}, true},  // centre 101
        ZoneCase{"OnLeftEdge", FaceBox{90, 140, 110, 160, 0}, {kZone}, false},
        ZoneCase{"OnRightEdge", FaceBox{190, 140, 210, 160, 0}, {kZone}, false},
        ZoneCase{"OnTopEdge", FaceBox{140, 90, 160, 110, 0}, {kZone}, false},
        ZoneCase{"OnBottomEdge", FaceBox{140, 190, 160, 210, 0}, {kZone}, false},
        ZoneCase{"JustInsideCorner", FaceBox{198, 198, 200, 200, 0}, {kZone}, true},
        ZoneCase{"NoZones", FaceBox{140, 140, 160, 160, 0}, {}, false},
        ZoneCase{"SecondZone", FaceBox{540, 140, 560, 160, 0}, {kZone, {500, 100, 600, 200}}, true},
        ZoneCase{"NegativeZone", FaceBox{0, 0, 0, 0, 0}, {{-10, -10, 10, 10}}, true},
        ZoneCase{
            "HighCornersNoOverflow", FaceBox{65535, 0, 65535, 2, 0}, {{65000, 0, 70000, 5}}, true}),
    [](const testing::TestParamInfo<ZoneCase>& info) { return std::string(info.param.name); });

// Zones are in panorama pixels; a zone edge through the face's centre does not exclude it.
TEST(FaceCounterZones, ZoneInPanoramaPixels) {
    // Right-image face x 100..200 lies at panorama 2458..2558, centre 2508; y centre 350.
    const FaceBox face = box(100, 300, 100, 100, 0);
    struct {
        ExclusionZone zone;
        int expected;
    } cases[] = {
        {{2400, 300, 2600, 400}, 0}, {{2400, 300, 2508, 400}, 1}, {{2508, 300, 2600, 400}, 1},
        {{2400, 350, 2600, 400}, 1}, {{100, 300, 200, 400}, 1},  // the face's own-image coordinates
    };
    // The zone spanning the centre excludes the face. Zones whose edge passes through 2508 or 350
    // do not, and a zone in the image's own coordinates misses it.
    for (const auto& c : cases) {
        FaceCounter counter(421, 421, {c.zone}, nullptr);
        EXPECT_EQ(countAfterMove(counter, {face}, {}, {}), c.expected)
            << "zone " << c.zone.x1 << "," << c.zone.y1 << "," << c.zone.x2 << "," << c.zone.y2;
    }
}

TEST(FaceCounterPanorama, OverlapsSetOffsets) {
    // With overlaps 300 and 500 the middle image starts at 1300 and the right one at 2400.
    struct {
        ExclusionZone zone;
        int right;
        int middle;
    } cases[] = {{{1300, 0, 1500, 1200}, 1, 0}, {{2400, 0, 2600, 1200}, 0, 1}};
    for (const auto& c : cases) {
        // Overlaps 300 and 500 make offsets 1300 and 2400, each step being 1600 less one overlap.
        // The zone at 1300 catches only the middle face (centre 1400), and the zone at 2400 only
        // the right face (centre 2500).
        FaceCounter counter(300, 500, {c.zone}, nullptr);
        const FaceBox face = box(50, 300, 100, 100, 0);
        EXPECT_EQ(countAfterMove(counter, {}, {face}, {}), c.middle);
        FaceCounter other(300, 500, {c.zone}, nullptr);
        EXPECT_EQ(countAfterMove(other, {face}, {}, {}), c.right);
    }
}

}  // namespace
