// A program that embeds the camera wrapper the way the service does: connect the camera, track
// people with a 10-second period, and print every change of the count as "count N at T" (T in
// stand-in milliseconds since the start).
//
//   counting_wrapper LOG_FILE SECONDS [FINAL_COUNT QUIET]
//
// It runs for SECONDS of the stand-in clock; with the last two it ends sooner, once its standard
// input has ended (the test that drives the scene has made its last change) and the count is
// FINAL_COUNT and has not changed for QUIET seconds.

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ofMain.h"
#include "ofxZazuVive.h"
#include "windows.h"

namespace {

// Whether standard input has reached its end, without waiting for it.
bool inputEnded() {
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) {
        return false;
    }
    char byte;
    return read(STDIN_FILENO, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 5) {
        std::fprintf(stderr, "usage: counting_wrapper LOG_FILE SECONDS [FINAL_COUNT QUIET]\n");
        return 2;
    }
    auto millis = [](const char* seconds) { return std::strtoull(seconds, nullptr, 10) * 1000; };
    const bool settles = argc == 5;
    const int finalCount = settles ? std::atoi(argv[3]) : 0;
    const ULONGLONG quiet = settles ? millis(argv[4]) : 0;
    ofSetLogLevel(OF_LOG_NOTICE);
    ofLogToFile(argv[1], false);
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG end = start + millis(argv[2]);
    int result = 0;
    {
        ofxZazuVive zazuVive;
        while (!zazuVive.connectCamera()) {
            if (GetTickCount64() > end)
                return 1;
            Sleep(1000);
        }
        if (!zazuVive.startPeopleTracking(10))
            return 1;
        int last = -1;
        ULONGLONG changed = 0;
        for (ULONGLONG now = GetTickCount64(); now < end; now = GetTickCount64()) {
            const int count = zazuVive.getPeopleCount();
            if (count != last) {
                std::printf("count %d at %llu\n", count,
                            static_cast<unsigned long long>(now - start));
                std::fflush(stdout);
                last = count;
                changed = now;
            }
            if (zazuVive.takeErrorFlag()) {
                std::printf("error %s\n", zazuVive.getErrorText().c_str());
                result = 1;
                break;
            }
            if (settles && count == finalCount && now - changed >= quiet && inputEnded())
                break;
            Sleep(500);
        }
        zazuVive.stopPeopleTracking();
    }
    ofLogToConsole();
    return result;
}
