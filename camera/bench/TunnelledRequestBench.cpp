// One tunnelled device-to-host request against the simulated camera: open, header set, answer
// get, close.

#include "UVCDevice.h"
#include "UVCExtensionUnitManager.h"
#include "WinUVCMgr.h"
#include "WorkerThreads.h"

#include <machine.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Every iteration opens the camera, sends one request and closes it again, so the time measured
// covers a whole open, transfer and close cycle.
void TunnelledVersionRequest(benchmark::State& state) {
    devices::Machine& machine = devicestest::machine();
    // Resetting the simulated machine first means that this camera is the only device the stack
    // can find.
    machine.reset();
    devices::CameraSpec spec;
    spec.friendlyName = "Bench Cam";
    spec.serial = "BENCH0001";
    machine.plugCamera(spec);
    // COM is initialised on the benchmark thread before the device stack is built on it.
    CoInitialize(nullptr);
    auto device = std::make_unique<UVCDevice>(new WinUVCMgr(new UVCExtensionUnitManager()));
    // The first open activates the media source; the measured ones reuse it.
    if (!device->openZazuVive2Dev("Bench Cam__BENCH0001")) {
        state.SkipWithError("cannot open the simulated camera");
        return;
    }
    device->closeZazuVive2Dev();
    // Its size matches the answer length of 88 passed to the transfer below.
    uint8_t versions[88];
    for (auto _ : state) {
        // Because of the &&, a failed open skips the transfer, and the close below still runs in
        // every case.
        bool ok = device->openZazuVive2Dev("Bench Cam__BENCH0001") &&
                  device->sendUsbControlTransfer(0xDF, 0xFE, 0, 254, versions, 88);
        device->closeZazuVive2Dev();
        if (!ok) {
            state.SkipWithError("request failed");
            // Google Benchmark needs the loop to be left after SkipWithError, so this breaks out
            // instead of going on.
            break;
        }
        benchmark::DoNotOptimize(versions);
    }
    // The device goes first, then its worker threads are waited for, and only then is the machine
    // reset.
    device.reset();
    WorkerThreads::waitUntilAllEnded();
    machine.reset();
}
// Real time counts the waits on the device stack as well as this thread's CPU time. Only the
// aggregates of the five repetitions are reported.
BENCHMARK(TunnelledVersionRequest)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
