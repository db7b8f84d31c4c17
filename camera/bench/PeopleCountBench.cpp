// Counting on the simulated camera for 60 s of stand-in time: CPU time of the process (the
// bench's own thread left out) per monitor cycle, and threads and heap in use before the start and
// after the stop.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "PeopleCountCallBackInterface.h"
#include "Scenes.h"
#include "SimCameraCounts.h"
#include "ZazuVivePeopleCountAPI.h"
#include "machine.h"
#include "sim_camera.h"
#include "win32_test_controls.h"
#include "windows.h"

namespace {

using simtest::monitorCycles;
using simtest::threadCount;

constexpr double kStandInSeconds = 60;

class CountingCallback : public PeopleCountCallBackInterface {
public:
    void onChange(int numberOfPeople, bool) override {
        last = numberOfPeople;
        reportingThread = static_cast<int>(syscall(SYS_gettid));
    }
    void onError(std::string) override { ++errors; }
    std::atomic<int> last{-1};
    std::atomic<int> errors{0};
    std::atomic<int> reportingThread{0};
};

// CPU nanoseconds of every thread alive now, by thread id.
std::map<int, double> threadCpu() {
    std::map<int, double> result;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream stat(entry.path() / "schedstat");
        double ns = 0;
        if (stat >> ns)
            result[std::stoi(entry.path().filename().string())] = ns;
    }
    return result;
}

double cpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

size_t heapInUse() {
    return mallinfo2().uordblks;
}

struct RunFigures {
    double processCpu = 0;    // seconds, every thread
    double monitorCpu = 0;    // seconds, the monitor thread itself
    double pumpCpu = 0;       // seconds, the two device-change threads
    double reportingCpu = 0;  // seconds, the reporting thread
};

double threadCpuSeconds() {
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void sleepUntil(ULONGLONG tick) {
    for (ULONGLONG now = GetTickCount64(); now < tick; now = GetTickCount64())
        Sleep(static_cast<DWORD>(std::min<ULONGLONG>(tick - now, 1000)));
}

// One start, counting for the given stand-in time, one stop. The monitor's long-lived threads
// are those alive in two looks 300 ms apart at the end (a property worker lives about 10 ms),
// told apart by creation order: the back end's device-change thread, the monitor thread, the
// reporting thread. The bench's own thread only sleeps in between, and its CPU is left out.
RunFigures countFor(ZazuVivePeopleCountAPI& api, const std::string& id, CountingCallback& callback,
                    double seconds) {
    RunFigures figures;
    const auto before = threadCpu();
    const double cpuBefore = cpuSeconds();
    const double selfBefore = threadCpuSeconds();
    std::string error;
    api.start(id, 0, {}, 10, &callback, false, &error, -1);
    const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
    sleepUntil(end - 300);
    const auto firstLook = threadCpu();
    sleepUntil(end);
    const auto last = threadCpu();
    std::vector<int> longLived;
    for (const auto& t : last) {
        if (!before.count(t.first) && firstLook.count(t.first))
            longLived.push_back(t.first);
    }
    const int self = static_cast<int>(syscall(SYS_gettid));
    for (const auto& t : before) {
        if (t.first != self && last.count(t.first))
            figures.pumpCpu += last.at(t.first) - t.second;
    }
    for (size_t k = 0; k < longLived.size(); ++k) {
        const double cpu = last.at(longLived[k]);
        if (longLived[k] == callback.reportingThread) {
            figures.reportingCpu += cpu;
        } else if (k == 0) {
            figures.pumpCpu += cpu;
        } else {
            figures.monitorCpu += cpu;
        }
    }
    figures.processCpu = cpuSeconds() - cpuBefore - (threadCpuSeconds() - selfBefore);
    api.stop(id, &error);
    figures.monitorCpu /= 1e9;
    figures.pumpCpu /= 1e9;
    figures.reportingCpu /= 1e9;
    return figures;
}

void BM_CountingOnTheSimulatedCamera(benchmark::State& state) {
    const double scale = static_cast<double>(state.range(0));
    devices::Machine& machine = devicestest::machine();
    machine.reset();
    const std::string name = machine.plugCamera(devices::CameraSpec());
    devices::Scene scene;
    std::string error;
    devices::Scene::parse(simtest::kThreePeople, &scene, &error);
    machine.setScene(name, scene);
    win32test::setClockScale(scale);
    const std::string id = "ZazuVive__" + devices::CameraSpec().serial;

    for (auto _ : state) {
        ZazuVivePeopleCountAPI api(false);
        CountingCallback callback;
        // A first, longer run fills what lives as long as the process: the media-source cache.
        countFor(api, id, callback, kStandInSeconds + 10);
        const size_t threadsBefore = threadCount();
        machine.camera(name)->clearRequests();
        const size_t heapBefore = heapInUse();
        const RunFigures f = countFor(api, id, callback, kStandInSeconds);
        const size_t cycles = monitorCycles(machine.camera(name));
        // The simulated camera's request log holds what the run asked; it is not the library's.
        machine.camera(name)->clearRequests();
        const size_t heapAfter = heapInUse();
        auto perCycle = [&](double cpu) { return cycles ? cpu * 1000 / cycles : 0; };
        state.counters["cycles"] = static_cast<double>(cycles);
        state.counters["process_cpu_ms_per_cycle"] = perCycle(f.processCpu);
        state.counters["monitor_cpu_ms_per_cycle"] = perCycle(f.monitorCpu);
        // Property workers: what ended during the run (process minus the threads still alive).
        const double workersCpu = f.processCpu - f.monitorCpu - f.pumpCpu - f.reportingCpu;
        state.counters["workers_cpu_ms_per_cycle"] = perCycle(workersCpu);
        // The cycle's own work, without the device-change threads' fixed 10 ms passes.
        state.counters["cycle_cpu_ms_per_cycle"] =
            perCycle(f.monitorCpu + workersCpu + f.reportingCpu);
        state.counters["pumps_cpu_ms_per_cycle"] = perCycle(f.pumpCpu);
        state.counters["reporting_cpu_ms_per_cycle"] = perCycle(f.reportingCpu);
        state.counters["last_count"] = callback.last.load();
        state.counters["errors"] = callback.errors.load();
        state.counters["threads_before"] = static_cast<double>(threadsBefore);
        state.counters["threads_after_stop"] = static_cast<double>(threadCount());
        state.counters["heap_growth_bytes"] =
            static_cast<double>(heapAfter) - static_cast<double>(heapBefore);
        // Short runs after it: what each further start and stop leaves behind.
        constexpr int kShortRuns = 5;
        const size_t heapBeforeShortRuns = heapInUse();
        for (int k = 0; k < kShortRuns; ++k) {
            countFor(api, id, callback, 5);
            machine.camera(name)->clearRequests();
        }
        state.counters["heap_growth_bytes_per_short_run"] =
            (static_cast<double>(heapInUse()) - static_cast<double>(heapBeforeShortRuns)) /
            kShortRuns;
        state.counters["threads_after_short_runs"] = static_cast<double>(threadCount());
    }
    win32test::setClockScale(1);
    machine.reset();
}

// Argument: how many times faster than real time the stand-in clock runs.
BENCHMARK(BM_CountingOnTheSimulatedCamera)
    ->Arg(1)
    ->Arg(10)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
