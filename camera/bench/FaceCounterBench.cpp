// Time of FaceCounter::count on a full reading: 16 moving faces in each of the three images,
// some of them in the overlaps, one exclusion zone and the distance limit on.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "FaceCounter.h"

namespace {

class SilentCallback : public PeopleCountCallBack {
public:
    void onChange(int, bool) override {}
    void onError(std::string) override {}
    void onInfo(std::string text) override { benchmark::DoNotOptimize(text.size()); }
};

// Every face of the reading shifted by `shift` pixels; alternating two shifts keeps all faces
// moving, so every box goes through every test.
std::vector<FaceBox> fullList(int shift) {
    std::vector<FaceBox> faces;
    for (uint16_t slot = 0; slot < FaceCounter::kSlots; ++slot) {
        const int x1 = 10 + 95 * slot + shift;  // slots 0..4 and 12..15 lie in the overlaps
        const int y1 = 100 + (slot % 4) * 200;
        faces.push_back(FaceBox{static_cast<uint16_t>(x1), static_cast<uint16_t>(y1),
                                static_cast<uint16_t>(x1 + 60 + slot),
                                static_cast<uint16_t>(y1 + 70), slot});
    }
    return faces;
}

void BM_FaceCounterCountFullReading(benchmark::State& state) {
    SilentCallback callback;
    FaceCounter counter(421, 421, {ExclusionZone{2000, 0, 2200, 1200}}, &callback);
    const std::vector<FaceBox> readings[2] = {fullList(0), fullList(8)};
    const int maxDistance = 20;
    for (int i = 0; i < 4; ++i) {
        counter.count(readings[i & 1], readings[i & 1], readings[i & 1], maxDistance);
    }
    int i = 0;
    for (auto _ : state) {
        const std::vector<FaceBox>& reading = readings[i & 1];
        benchmark::DoNotOptimize(counter.count(reading, reading, reading, maxDistance));
        ++i;
    }
}

BENCHMARK(BM_FaceCounterCountFullReading)->Repetitions(15)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
