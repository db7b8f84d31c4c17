#pragma once

// The window of the last three counts; its most frequent value smooths away one-reading blips.
class FaceCountStatistics {
public:
    virtual ~FaceCountStatistics() = default;

    void addSample(int count);
    // 0 until three samples are held.
    int getMostFrequent();

    int samples[3] = {0, 0, 0};  // oldest first
    int sampleCount = 0;
};
