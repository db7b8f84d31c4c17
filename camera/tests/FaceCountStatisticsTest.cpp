// The three-reading smoothing window.

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <vector>

#include "FaceCountStatistics.h"

namespace {

// One case: the readings fed to addSample in order, and what getMostFrequent must then return.
struct WindowCase {
    std::vector<int> samples;
    int expected;
};

// Names a failing case by its readings in gtest output; the expected value is left out.
void PrintTo(const WindowCase& c, std::ostream* os) {
    *os << "samples";
    for (int s : c.samples) {
        *os << " " << s;
    }
}

class FaceCountStatisticsWindow : public testing::TestWithParam<WindowCase> {};

TEST_P(FaceCountStatisticsWindow, MostFrequentOfLastThree) {
    FaceCountStatistics statistics;
    for (int sample : GetParam().samples) {
        statistics.addSample(sample);
    }
    EXPECT_EQ(statistics.getMostFrequent(), GetParam().expected);
}

// Fewer than three readings give 0. After that only the last three count: a repeated value wins,
// and with no repeat the smallest one does. So {2, 3, 4}, {4, 3, 2} and {3, 4, 2} all give 2, {0,
// 48, 47} gives 0 and {-5, 3, 9} gives -5.
INSTANTIATE_TEST_SUITE_P(
    Counts, FaceCountStatisticsWindow,
    testing::Values(WindowCase{{}, 0}, WindowCase{{5}, 0}, WindowCase{{5, 5}, 0},
                    WindowCase{{1, 1, 3}, 1}, WindowCase{{1, 1, 3, 3}, 3},
                    WindowCase{{0, 48, 47}, 0}, WindowCase{{48, 48, 0}, 48},
                    WindowCase{{2, 5, 2}, 2}, WindowCase{{5, 2, 2}, 2}, WindowCase{{2, 3, 4}, 2},
                    WindowCase{{4, 3, 2}, 2}, WindowCase{{3, 4, 2}, 2},
                    WindowCase{{9, 9, 9, 1, 2}, 1},  // only the last three count
                    WindowCase{{INT_MAX, 7, INT_MAX}, INT_MAX}, WindowCase{{-5, 3, 9}, -5}));

// After four readings the window holds three, oldest first, so reading 1 has left from the front.
TEST(FaceCountStatistics, WindowSlidesOldestFirst) {
    FaceCountStatistics statistics;
    for (int sample : {1, 2, 3, 4}) {
        statistics.addSample(sample);
    }
    EXPECT_EQ(statistics.sampleCount, 3);
    EXPECT_EQ(statistics.samples[0], 2);
    EXPECT_EQ(statistics.samples[1], 3);
    EXPECT_EQ(statistics.samples[2], 4);
}

}  // namespace
