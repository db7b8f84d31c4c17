#pragma once
// What tests and benches count while the library runs against a simulated camera.

#include <cstddef>
#include <filesystem>

#include "sim_camera.h"

namespace simtest {

// Threads alive in this process.
inline size_t threadCount() {
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The monitor cycles the camera has seen: one stream-state request each.
inline size_t monitorCycles(devices::SimCamera* camera) {
    size_t n = 0;
    for (const auto& r : camera->requests())
        n += r.request == 0xFE && r.index == 56;
    return n;
}

}  // namespace simtest
