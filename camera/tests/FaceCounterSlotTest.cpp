// FaceCounter's hand-over of motion history when the camera moves a face to another slot, and its
// handling of slot numbers the camera's record cannot hold.

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "CountTestSupport.h"
#include "FaceCounter.h"

using count_test::box;
using count_test::RecordingCallBack;
using count_test::sameMotion;
using count_test::shifted;

namespace {

// Shared fixture: both overlaps 421, no exclusion zones, and a callback that keeps every info line
// so the comparison text can be checked word for word.
class FaceSlotTest : public testing::Test {
protected:
    RecordingCallBack trace;
    FaceCounter counter{421, 421, {}, &trace};
};

// Slot 3 vanishes at position 0 and slot 7 comes into use with nearly the same box.
TEST_F(FaceSlotTest, NewSlotTakesMovingFacesHistory) {
    // box takes left, top, width and height, so this one spans 600..750 by 300..460, with centre
    // (675, 380). Two readings 8 pixels apart give slot 3 enough motion to be counted.
    const FaceBox before = box(600, 300, 150, 160, 3);
    ASSERT_EQ(counter.count({shifted(before, 8)}, {}, {}, 0), 0);
    ASSERT_EQ(counter.count({before}, {}, {}, 0), 1);
    trace.infos.clear();

    // Slot 7 has never been seen, yet it is counted on its first reading because slot 3's motion
    // is handed to it. The logged limits come from the mean size. Widths 148 and 150 average 149,
    // half of that is 74 for the centres and a fifth, 29, for the widths. Heights average 159,
    // giving 79 and 31.
    EXPECT_EQ(counter.count({box(604, 302, 148, 158, 7)}, {}, {}, 0), 1) << "counted at once";
    const std::vector<std::string> expected = {
        "People Count::Same Face: xc, yc, w, h = (678, 381, 148, 158) & (675 380 150 160). "
        "xc_diff 3, yc_diff 1, w_diff 2, h_diff 2, wc_th 74, hc_th 79, w_th 29, h_th 31",
        "People Count: ISP 0 face 7 and face 3 is SAME ID Changed"};
    EXPECT_EQ(trace.infos, expected);
    EXPECT_TRUE(count_test::isUnset(counter.motion[0][3])) << "the vanished slot is reset";
}

TEST_F(FaceSlotTest, ReconcileCopiesAllFourFields) {
    const FaceMotion moving{612.5f, 0.75f, 380.25f, 0.125f};
    counter.motion[2][3] = moving;
    // The fractional values make a partial or rounded copy show up in sameMotion; the last
    // argument picks motion[2].
    counter.reconcileFaceSlots({box(600, 300, 150, 160, 3)}, {box(604, 302, 148, 158, 7)}, 2);
    EXPECT_TRUE(sameMotion(counter.motion[2][7], moving));
    EXPECT_TRUE(sameMotion(counter.motion[2][3], moving)) << "reset later, by the count";
    // Each comparison logs two lines, the measured differences and then the decision, so the
    // decision is the second.
    ASSERT_EQ(trace.infos.size(), 2u);
    EXPECT_EQ(trace.infos[1], "People Count: ISP 2 face 7 and face 3 is SAME ID Changed");
}

TEST_F(FaceSlotTest, DifferentFaceStartsAfresh) {
    const FaceBox before = box(600, 300, 150, 160, 3);
    counter.count({shifted(before, 8)}, {}, {}, 0);
    ASSERT_EQ(counter.count({before}, {}, {}, 0), 1);
    trace.infos.clear();

    // The 60 x 60 box is far off on every measure. Its centres differ by 555 and 250 against
    // limits 52 and 55, and its sizes by 90 and 100 against 21 and 22. So slot 7 starts without
    // history and is not counted.
    EXPECT_EQ(counter.count({box(1200, 600, 60, 60, 7)}, {}, {}, 0), 0);
    const std::vector<std::string> expected = {
        "People Count::Same Face: xc, yc, w, h = (1230, 630, 60, 60) & (675 380 150 160). "
        "xc_diff 555, yc_diff 250, w_diff 90, h_diff 100, wc_th 52, hc_th 55, w_th 21, h_th 22",
        "People Count: ISP 0 face 7 and face 3 is *NOT* the SAME face"};
    EXPECT_EQ(trace.infos, expected);
}

// Every vanished face is compared; the last match's statistics remain.
TEST_F(FaceSlotTest, SeveralVanishedLastMatchWins) {
    // Both vanished slots lie within 2 pixels of the new box, so each one matches and each copy
    // overwrites the last; the second slot's values end up in slot 9.
    const FaceMotion first{10.0f, 1.0f, 20.0f, 2.0f};
    const FaceMotion second{30.0f, 3.0f, 40.0f, 4.0f};
    counter.motion[1][2] = first;
    counter.motion[1][4] = second;
    const FaceBox newFace = box(400, 300, 100, 100, 9);
    counter.reconcileFaceSlots({box(402, 300, 100, 100, 2), box(398, 302, 100, 100, 4)}, {newFace},
                               1);
    EXPECT_TRUE(sameMotion(counter.motion[1][9], second));
    ASSERT_EQ(trace.infos.size(), 4u);
    EXPECT_EQ(trace.infos[1], "People Count: ISP 1 face 9 and face 2 is SAME ID Changed");
    EXPECT_EQ(trace.infos[3], "People Count: ISP 1 face 9 and face 4 is SAME ID Changed");

    // A later non-matching face does not undo an earlier match.
    counter.motion[1][9] = FaceMotion();
    // Slot 4's box is now far away, so only slot 2 matches and its values stay in slot 9.
    counter.reconcileFaceSlots({box(402, 300, 100, 100, 2), box(1200, 800, 50, 50, 4)}, {newFace},
                               1);
    EXPECT_TRUE(sameMotion(counter.motion[1][9], first));
    EXPECT_EQ(trace.infos.back(), "People Count: ISP 1 face 9 and face 4 is *NOT* the SAME face");
}

// A comparison needs a slot present only in the current list and another present only in the
// previous one. Moving within the same slot, appearing from nothing or vanishing to nothing logs
// no text.
TEST_F(FaceSlotTest, NoTextWithoutBothNewAndVanishedSlot) {
    const FaceBox a = box(400, 300, 100, 100, 3);
    const FaceBox b = box(800, 300, 100, 100, 7);
    struct {
        const char* name;
        std::vector<FaceBox> previous;
        std::vector<FaceBox> current;
    } cases[] = {{"new slot only", {a}, {a, b}},
                 {"vanished slot only", {a, b}, {a}},
                 {"same slots, moved", {a}, {shifted(a, 300)}},
                 {"from nothing", {}, {a}},
                 {"to nothing", {a}, {}}};
    for (const auto& c : cases) {
        counter.reconcileFaceSlots(c.previous, c.current, 0);
        EXPECT_TRUE(trace.infos.empty()) << c.name;
    }
}

// One pair of boxes for isSameFace, and whether they should be judged the same face.
struct SameFaceCase {
    const char* name;
    FaceBox a;
    FaceBox b;
    bool same;
};

void PrintTo(const SameFaceCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceSameTest : public testing::TestWithParam<SameFaceCase> {};

TEST_P(FaceSameTest, CentreOrSizeRule) {
    FaceCounter counter(421, 421, {}, nullptr);
    // Two boxes are the same if both centre differences are within half the mean size, or both
    // size differences are within a fifth of it. SizeAtLimit: widths 100 and 122 average 111, a
    // fifth truncates to 22, and the difference 22 is within it. At 123 the mean is 111.5, the
    // limit is still 22 and the difference is 23.
    EXPECT_EQ(counter.isSameFace(GetParam().a, GetParam().b), GetParam().same);
}

// a: centre (250, 250), 100 x 100. Against a 140 x 140 box the size rule fails (40 > 24) and the
// centres may lie 60 apart; against far boxes only the size rule can hold.
INSTANTIATE_TEST_SUITE_P(Rules, FaceSameTest,
                         testing::Values(SameFaceCase{"CentreXAtLimit", box(200, 200, 100, 100, 0),
                                                      box(240, 180, 140, 140, 1), true},
                                         SameFaceCase{"CentreXBeyond", box(200, 200, 100, 100, 0),
                                                      box(241, 180, 140, 140, 1), false},
                                         SameFaceCase{"CentreYAtLimit", box(200, 200, 100, 100, 0),
                                                      box(180, 240, 140, 140, 1), true},
                                         SameFaceCase{"CentreYBeyond", box(200, 200, 100, 100, 0),
                                                      box(180, 241, 140, 140, 1), false},
                                         SameFaceCase{"SizeAtLimit", box(200, 200, 100, 100, 0),
                                                      box(1000, 800, 122, 100, 1), true},
                                         SameFaceCase{"WidthBeyond", box(200, 200, 100, 100, 0),
                                                      box(1000, 800, 123, 100, 1), false},
                                         SameFaceCase{"HeightAtLimit", box(200, 200, 100, 100, 0),
                                                      box(1000, 800, 100, 122, 1), true},
                                         SameFaceCase{"HeightBeyond", box(200, 200, 100, 100, 0),
                                                      box(1000, 800, 100, 123, 1), false}),
                         [](const testing::TestParamInfo<SameFaceCase>& info) {
                             // The case name becomes the test name, so names must be unique
                             // identifiers.
                             return std::string(info.param.name);
                         });

// Without a callback the match is still made and the motion still copied; only the text is absent.
TEST(FaceSlotNoCallback, DecisionAndCopyWithoutTrace) {
    FaceCounter counter(421, 421, {}, nullptr);
    const FaceMotion moving{612.5f, 0.75f, 380.25f, 0.125f};
    counter.motion[0][3] = moving;
    counter.reconcileFaceSlots({box(600, 300, 150, 160, 3)}, {box(604, 302, 148, 158, 7)}, 0);
    EXPECT_TRUE(sameMotion(counter.motion[0][7], moving));
}

// Slot numbers come from the camera; those beyond its 16 slots must not reach the statistics.
TEST_F(FaceSlotTest, OutOfRangeSlotsAreIgnored) {
    // Of the four slot numbers only 2 is below 16, so the three counted faces are slot 2, once in
    // each image.
    const std::vector<FaceBox> faces = {box(100, 300, 100, 100, 16), box(400, 300, 100, 100, 2),
                                        box(700, 300, 100, 100, 255),
                                        box(1000, 300, 100, 100, 65535)};
    EXPECT_EQ(count_test::countAfterMove(counter, faces, faces, faces), 3);
    for (int reading = 0; reading < 3; ++reading) {
        // Alternating unshifted and 8-pixel-shifted boxes in the right image keep feeding readings
        // that carry the out-of-range slots.
        counter.count(count_test::shiftedAll(faces, 8 * (reading % 2)), faces, faces, 0);
    }

    // Slots 300 and 40, on either side of a comparison and as new or vanished, produce no
    // comparison text.
    counter.reconcileFaceSlots({box(400, 300, 100, 100, 3)}, {box(400, 300, 100, 100, 300)}, 1);
    counter.reconcileFaceSlots({box(400, 300, 100, 100, 300)}, {box(400, 300, 100, 100, 3)}, 1);
    counter.matchNewFace(1, box(400, 300, 100, 100, 40), {box(400, 300, 100, 100, 3)});
    counter.matchNewFace(1, box(400, 300, 100, 100, 3), {box(400, 300, 100, 100, 40)});
    EXPECT_TRUE(trace.infos.empty());
}

TEST_F(FaceSlotTest, OutOfRangePositionIsIgnored) {
    // Positions run from 0 to 2 and these three fall outside. So nothing is counted, maxRight gets
    // its empty value of 10, and matchNewFace compares nothing.
    for (int isp : {-1, 3, 1000}) {
        int count = -1;
        int maxRight = -1;
        counter.countIspFaces({box(400, 300, 100, 100, 2)}, isp, 0, 0, 0, &maxRight, &count);
        EXPECT_EQ(count, 0);
        EXPECT_EQ(maxRight, 10);
        counter.matchNewFace(isp, box(400, 300, 100, 100, 5), {box(400, 300, 100, 100, 3)});
    }
    EXPECT_TRUE(trace.infos.empty());
}

}  // namespace
