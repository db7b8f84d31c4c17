/*
 * Counts the people in one reading of the three image processors' face boxes. count first hands
 * motion history over to faces the camera moved to another slot. It then counts positions 2, 1 and
 * 0 in that order, each shifted onto the panorama, and each passes the rightmost edge it covered
 * on as the next position's threshold. Last, it stores the lists for the next reading. A box
 * counts only when its size and top edge fit, its slot's motion energy has reached the threshold,
 * its distance is within the limit and its centre lies outside every exclusion zone. The motion
 * table and the previous lists carry state between readings.
 */
#include "FaceCounter.h"

#include "TextOut.h"

#include <cstdarg>
#include <cstdlib>
#include <string>
#include <utility>

// The motion arithmetic must give the same single-precision results on every build: this file is
// compiled without contraction of a * b + c into fused multiply-adds (see CMakeLists.txt).

namespace {

// Limits of the first filter, in the processor's own pixels: both sides from 45 to 330, and a top
// edge at row 900 or above.
constexpr int kMinFaceSize = 45;
constexpr int kMaxFaceSize = 330;
constexpr int kMaxFaceTop = 900;
// The mean moves 1% of the way toward each new centre, and the energy adds 0.01 times the squared
// step before keeping 99% of itself. Example: a centre 10 pixels from its mean adds 10 * 0.01 * 10
// = 1.0, leaving 0.99, which passes 0.5. A face sitting at its mean adds nothing and only decays.
constexpr float kMotionRate = 0.01f;
constexpr float kEnergyDecay = 0.99f;
constexpr float kMotionThreshold = 0.5f;
// Added to each position's rightmost edge, so a face in the next image must start at least 10
// pixels past it to be counted.
constexpr int kSeamMargin = 10;
constexpr int kImageWidth = 1600;
constexpr int kImageHeight = 1200;

// The two tables pair up entry by entry; makeWidthSteps picks the entry a given width falls into.
constexpr int kDistanceSteps = 42;
// Face width in pixels (falling) and the distance in inches it stands for (rising).
constexpr int faceWidthTable[kDistanceSteps] = {
    1200, 880, 641, 572, 503, 480, 386, 274, 265, 237, 220, 197, 195, 184,
    166,  155, 153, 149, 145, 140, 136, 121, 116, 113, 108, 104, 102, 100,
    93,   90,  87,  80,  77,  73,  68,  61,  58,  57,  56,  55,  54,  53};
constexpr int faceDistanceTable[kDistanceSteps] = {
    4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36,  38,  40,  42,  46,
    50, 52, 56, 58, 60, 62, 66, 68, 70, 72, 78, 84, 88, 90, 92, 98, 104, 114, 128, 134, 150};

// The table step k of every width 0..1200, searched once at compile time so that a reading costs
// one lookup per face.
struct WidthSteps {
    // Indexed by widths 0..1200, hence kImageHeight + 1 entries; each step 0..41 fits in a byte.
    uint8_t step[kImageHeight + 1];
};

constexpr WidthSteps makeWidthSteps() {
    WidthSteps steps{};
    for (int width = 0; width <= kImageHeight; ++width) {
        int k = 0;
        // k is the first step with table[k] >= width > table[k + 1]; when none exists (widths
        // 0..53) the loop stops at the last step, 41. Example: width 150 lies between 153 and 149,
        // so k = 16 and the distance is 36 inches; width 1200 gives k = 0, 4 inches.
        while (k + 1 < kDistanceSteps &&
               !(faceWidthTable[k] >= width && width > faceWidthTable[k + 1])) {
            ++k;
        }
        steps.step[width] = static_cast<uint8_t>(k);
    }
    return steps;
}

constexpr WidthSteps widthSteps = makeWidthSteps();

// Widths above 1200 never get here: the distance guard skips them first.
int faceDistanceInches(int width) {
    return faceDistanceTable[widthSteps.step[width]];
}

// The tests are strict: a centre on a zone's edge is outside it, a zone with x1 >= x2 or y1 >= y2
// never matches, and an empty list matches nothing.
bool centreInZone(int cx, int cy, const std::vector<ExclusionZone>& zones) {
    for (const ExclusionZone& zone : zones) {
        if (zone.x1 < cx && cx < zone.x2 && zone.y1 < cy && cy < zone.y2) {
            return true;
        }
    }
    return false;
}

bool validPosition(int isp) {
    return isp >= 0 && isp < FaceCounter::kPositions;
}

// The slot comes from the camera; anything beyond the record's 16 slots has no statistics.
bool validSlot(const FaceBox& box) {
    return box.slot < FaceCounter::kSlots;
}

// Bit n is set when slot n appears in the list; slots of 16 or more are left out.
unsigned slotMask(const std::vector<FaceBox>& faces) {
    unsigned mask = 0;
    for (const FaceBox& box : faces) {
        if (validSlot(box)) {
            mask |= 1u << box.slot;
        }
    }
    return mask;
}

}  // namespace

// As count's offsets show, ispOverlap0 is the overlap between positions 2 and 1, and ispOverlap1
// the overlap between positions 1 and 0.
FaceCounter::FaceCounter(int ispOverlap0, int ispOverlap1, std::vector<ExclusionZone> zones,
                         PeopleCountCallBack* callback)
    : ispOverlap{ispOverlap0, ispOverlap1}, zones(std::move(zones)), callback(callback) {}

int FaceCounter::count(std::vector<FaceBox> faces0, std::vector<FaceBox> faces1,
                       std::vector<FaceBox> faces2, int maxDistance) {
    // The previous lists are replaced below, so they can be handed over instead of copied.
    reconcileFaceSlots(std::move(previousFaces[0]), faces0, 0);
    reconcileFaceSlots(std::move(previousFaces[1]), faces1, 1);
    reconcileFaceSlots(std::move(previousFaces[2]), faces2, 2);

    // Reconciling comes first because countIspFaces resets the motion of every slot missing from
    // the reading, and that includes the vanished slots whose history matchNewFace copies.
    int count2 = 0;
    int right2 = 0;
    // Position 2 starts the panorama at x = 0 with threshold 0, so each of its surviving faces
    // counts.
    countIspFaces(faces2, 2, 0, 0, maxDistance, &right2, &count2);
    int count1 = 0;
    int right1 = 0;
    // Example: an overlap of 200 gives offset 1400. A position-2 face ending at x 1450 makes
    // right2 1460, so a position-1 face with x1 = 50 (panorama 1450) is not counted again.
    countIspFaces(faces1, 1, kImageWidth - ispOverlap[0], right2, maxDistance, &right1, &count1);
    int count0 = 0;
    int right0 = 0;
    // Position 0 starts at 3200 minus both overlaps.
    countIspFaces(faces0, 0, 2 * kImageWidth - ispOverlap[1] - ispOverlap[0], right1, maxDistance,
                  &right0, &count0);

    // Stored only after counting, so the next call compares against this reading.
    previousFaces[0] = std::move(faces0);
    previousFaces[1] = std::move(faces1);
    previousFaces[2] = std::move(faces2);
    return count2 + count1 + count0;
}

void FaceCounter::countIspFaces(std::vector<FaceBox> faces, int isp, int xOffset, int threshold,
                                int maxDistance, int* maxRight, int* count) {
    *count = 0;
    *maxRight = 0;
    // An invalid position counts nothing, returns 10 as the next threshold and leaves the motion
    // table untouched.
    if (!validPosition(isp)) {
        *maxRight += kSeamMargin;
        return;
    }
    // Flags the slots present in this reading; slots left unflagged are reset once the loop is
    // done.
    bool seen[kSlots] = {};
    for (const FaceBox& box : faces) {
        if (!validSlot(box)) {
            continue;
        }
        // Marked before any test, so that a rejected box keeps its slot's statistics.
        seen[box.slot] = true;

        const int w = box.x2 - box.x1;
        const int h = box.y2 - box.y1;
        // Dropped before the motion update, so such a box neither counts nor moves its slot's
        // mean.
        if (w < kMinFaceSize || w > kMaxFaceSize || h < kMinFaceSize || h > kMaxFaceSize ||
            box.y1 > kMaxFaceTop) {
            continue;
        }

        FaceMotion& m = motion[isp][box.slot];
        const float cx = static_cast<float>(box.x1 + box.x2) * 0.5f;
        const float cy = static_cast<float>(box.y1 + box.y2) * 0.5f;
        // -1 marks a slot without samples, so the first sample becomes the mean with step 0: a new
        // face never counts on its first reading.
        const float mx = m.meanX != -1.0f ? m.meanX : cx;
        const float my = m.meanY != -1.0f ? m.meanY : cy;
        const float dx = cx - mx;
        const float dy = cy - my;
        m.meanX = mx + (dx * kMotionRate);
        m.meanY = my + (dy * kMotionRate);
        m.energyX = (m.energyX + (dx * kMotionRate) * dx) * kEnergyDecay;
        m.energyY = (m.energyY + (dy * kMotionRate) * dy) * kEnergyDecay;
        // A face that has not moved enough is skipped but keeps this reading's update.
        if (m.energyX + m.energyY < kMotionThreshold) {
            continue;
        }

        // Only with a distance limit; the tests keep the width inside widthSteps and the corners
        // inside the 1600 x 1200 image.
        if (maxDistance > 0) {
            if (h <= 0 || w <= 0 || h > kImageHeight || w > kImageHeight || box.y2 > kImageHeight ||
                box.x2 > kImageWidth) {
                printText("Error!! = Skipping boxes with invaled width/height.\n");
                continue;
            }
            // Whole feet, a half foot counting upward.
            const int feet = (faceDistanceInches(w) + 6) / 12;
            // Example: width 150 gives 36 inches, (36 + 6) / 12 = 3 feet; width 60 lies between 61
            // and 58, giving 92 inches and 8 feet.
            if (feet > maxDistance) {
                continue;
            }
        }

        // Shifted into panorama coordinates; the y values need no shift.
        const int left = box.x1 + xOffset;
        const int right = box.x2 + xOffset;
        // The zone test over 16-bit corners, as isInExclusionZone does, without copying the zones.
        const int zoneX = (static_cast<uint16_t>(left) + static_cast<uint16_t>(right)) >> 1;
        // A face in a zone is neither counted nor allowed to raise maxRight, so it hides no face
        // in the next image.
        if (centreInZone(zoneX, (box.y1 + box.y2) >> 1, zones)) {
            continue;
        }
        // threshold is the previous position's maxRight, so a face starting before that edge plus
        // margin was already counted there.
        if (left >= threshold) {
            ++*count;
        }
        // Also for a face below the threshold: it still covers the next image's overlap.
        if (right > *maxRight) {
            *maxRight = right;
        }
    }
    *maxRight += kSeamMargin;

    // An unflagged slot returns to the empty statistics, so a face that reappears there starts
    // over and must move again before it counts.
    for (int slot = 0; slot < kSlots; ++slot) {
        if (!seen[slot]) {
            motion[isp][slot] = FaceMotion();
        }
    }
}

void FaceCounter::reconcileFaceSlots(std::vector<FaceBox> previous, std::vector<FaceBox> current,
                                     int isp) {
    // A slot in previousSlots but not in currentSlots has vanished; the reverse is a new slot.
    const unsigned previousSlots = slotMask(previous);
    const unsigned currentSlots = slotMask(current);
    std::vector<FaceBox> vanished;
    for (const FaceBox& box : previous) {
        if (validSlot(box) && (currentSlots & (1u << box.slot)) == 0) {
            vanished.push_back(box);
        }
    }
    // With nothing vanished, any new slot keeps the empty statistics its reset left.
    if (vanished.empty()) {
        return;
    }
    for (const FaceBox& box : current) {
        // Only slots absent from the previous reading are candidates, because a slot that stayed
        // already has its own history.
        if (validSlot(box) && (previousSlots & (1u << box.slot)) == 0) {
            matchNewFace(isp, box, vanished);
        }
    }
}

void FaceCounter::matchNewFace(int isp, FaceBox newFace, std::vector<FaceBox> vanished) {
    // Both values index the motion table, so both are checked here.
    if (!validPosition(isp) || !validSlot(newFace)) {
        return;
    }
    // Every vanished face is compared; with several matches the last one's statistics remain.
    for (const FaceBox& gone : vanished) {
        if (!validSlot(gone)) {
            continue;
        }
        if (isSameFace(newFace, gone)) {
            sendInfo("People Count: ISP %d face %d and face %d is SAME ID Changed", isp,
                     newFace.slot, gone.slot);
            // Copied, not moved: the vanished slot is absent from this reading, so countIspFaces
            // resets its entry afterwards.
            motion[isp][newFace.slot] = motion[isp][gone.slot];
        } else {
            sendInfo("People Count: ISP %d face %d and face %d is *NOT* the SAME face", isp,
                     newFace.slot, gone.slot);
        }
    }
}

bool FaceCounter::isSameFace(FaceBox a, FaceBox b) {
    const int axc = (a.x1 + a.x2) >> 1;
    const int ayc = (a.y1 + a.y2) >> 1;
    const int aw = a.x2 - a.x1;
    const int ah = a.y2 - a.y1;
    const int bxc = (b.x1 + b.x2) >> 1;
    const int byc = (b.y1 + b.y2) >> 1;
    const int bw = b.x2 - b.x1;
    const int bh = b.y2 - b.y1;

    const int xcDiff = std::abs(axc - bxc);
    const int ycDiff = std::abs(ayc - byc);
    const int wDiff = std::abs(aw - bw);
    const int hDiff = std::abs(ah - bh);
    // The centre limits are half the mean side and the size limits a fifth of it, rounded down by
    // integer division.
    const int wcTh = (aw + bw) / 4;
    const int hcTh = (ah + bh) / 4;
    const int wTh = (aw + bw) / 10;
    const int hTh = (ah + bh) / 10;

    sendInfo(
        "People Count::Same Face: xc, yc, w, h = (%d, %d, %d, %d) & (%d %d %d %d). xc_diff %d, "
        "yc_diff %d, w_diff %d, h_diff %d, wc_th %d, hc_th %d, w_th %d, h_th %d",
        axc, ayc, aw, ah, bxc, byc, bw, bh, xcDiff, ycDiff, wDiff, hDiff, wcTh, hcTh, wTh, hTh);

    // Either test is enough. Example: (100,100,200,200) and (140,100,240,200) have centres 40 and
    // 0 apart against limits 50 and 50, so they match. The size test alone matches boxes within a
    // fifth of each other's size anywhere in the image.
    return (xcDiff <= wcTh && ycDiff <= hcTh) || (wDiff <= wTh && hDiff <= hTh);
}

void FaceCounter::sendInfo(const char* format, ...) {
    // With no callback nothing is formatted.
    if (callback == nullptr) {
        return;
    }
    va_list args;
    va_start(args, format);
    std::string text = vformatText(kTextBufferSize, format, args);
    va_end(args);
    callback->onInfo(text);
}

bool isInExclusionZone(uint16_t x1, uint16_t y1, std::vector<ExclusionZone> zones, uint16_t x2,
                       uint16_t y2) {
    // The uint16_t values are promoted to int before adding, so the sum does not wrap at 16 bits.
    return centreInZone((x1 + x2) >> 1, (y1 + y2) >> 1, zones);
}
