#include "FaceCountStatistics.h"

#include <algorithm>

void FaceCountStatistics::addSample(int count) {
    if (sampleCount == 3) {
        samples[0] = samples[1];
        samples[1] = samples[2];
        sampleCount = 2;
    }
    samples[sampleCount] = count;
    ++sampleCount;
}

int FaceCountStatistics::getMostFrequent() {
    if (sampleCount < 3) {
        return 0;
    }
    const int a = samples[0];
    const int b = samples[1];
    const int c = samples[2];
    // Any equal pair outvotes the third value; with three different values the smallest wins.
    if (a == b || a == c) {
        return a;
    }
    if (b == c) {
        return b;
    }
    return std::min({a, b, c});
}
