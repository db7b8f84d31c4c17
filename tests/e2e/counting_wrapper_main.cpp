// A program that embeds the camera wrapper the way the service does: connect the camera, track
// people with a 10-second period, and print every change of the count as "count N at T" (T in
// stand-in milliseconds since the start).
//
//   counting_wrapper LOG_FILE SECONDS

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ofMain.h"
#include "ofxZazuVive.h"
#include "windows.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: counting_wrapper LOG_FILE SECONDS\n");
        return 2;
    }
    ofSetLogLevel(OF_LOG_NOTICE);
    ofLogToFile(argv[1], false);
    const ULONGLONG start = GetTickCount64();
    const ULONGLONG end = start + std::strtoull(argv[2], nullptr, 10) * 1000;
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
        while (GetTickCount64() < end) {
            const int count = zazuVive.getPeopleCount();
            if (count != last) {
                std::printf("count %d at %llu\n", count,
                            static_cast<unsigned long long>(GetTickCount64() - start));
                std::fflush(stdout);
                last = count;
            }
            if (zazuVive.takeErrorFlag()) {
                std::printf("error %s\n", zazuVive.getErrorText().c_str());
                result = 1;
                break;
            }
            Sleep(500);
        }
        zazuVive.stopPeopleTracking();
    }
    ofLogToConsole();
    return result;
}
