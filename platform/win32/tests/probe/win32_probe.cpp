// A small program that tests of the Windows stand-in start as a child process.
//   win32_probe clock      prints the clock's state and how long Sleep(400) lasted
#include <chrono>
#include <cstdio>
#include <cstring>

#include "win32_test_controls.h"
#include "windows.h"

namespace {

int clockProbe() {
    ULONGLONG ticks = GetTickCount64();
    auto before = std::chrono::steady_clock::now();
    Sleep(400);
    auto real = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - before);
    std::printf("ticks %llu scale %g sleep %lld\n", static_cast<unsigned long long>(ticks),
                win32test::clockScale(), static_cast<long long>(real.count()));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "clock") == 0) {
        return clockProbe();
    }
    std::fprintf(stderr, "usage: win32_probe clock\n");
    return 2;
}
