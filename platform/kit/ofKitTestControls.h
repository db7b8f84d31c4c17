#pragma once
// Controls of the kit for tests only; the programs never call them.
//
// The kit clock (ofGetElapsedTimeMillis, frame pacing) can be moved and sped up. A process
// started by a test reads the environment variable OFKIT_CLOCK="<scale>[,<offset ms>]" at start.
// The URL loader reads OFKIT_TEST_CONNECT_TO (one or more CURLOPT_CONNECT_TO entries separated
// by ',', e.g. "portal.pelorin.test:443:127.0.0.1:40123") and OFKIT_TEST_CA_BUNDLE (a PEM file
// trusted in place of the built-in choice) at each request. The log reads OFKIT_TEST_LOG_BYTES
// (the bound of a log file in bytes, in place of 10 MiB) at each ofLogToFile. OFKIT_TEST_TIME_LOG
// names a file in which the kit records its frames, clock readings and requests (kit_time_log.h).

#include <cstdint>
#include <functional>
#include <string>

namespace ofkittest {

// Moves the kit clock forward (or back) by ms.
void moveElapsedTime(int64_t ms);
// From now on the kit clock runs scale times as fast as real time (continuously: no jump).
void setTimeScale(double scale);
double getTimeScale();
// Threads waiting for the kit clock to reach a time (the loop between two frames,
// ofSleepMillis), so that a test can change the clock once such a wait has begun.
int threadsWaitingForTheClock();

// CA bundle trusted by the URL loader in this process; empty: back to the built-in choice.
void setCABundle(const std::string& path);

// Called each time the log, having renamed a full file to "<name>.1", opens the new "<name>";
// returning false fails that open as when no descriptor is left. Runs under the log's lock, so
// it must not log. Empty: no hook. The build to install keeps none.
void setLogFileOpenHook(std::function<bool()> hook);

// Called with each text a font is asked to draw, at its place, before it is painted (also
// without a GL context, where nothing is painted), so that a test without a window reads what a
// page shows; the current colour is the text's. Set and called on the drawing thread. Empty: no
// hook. The build to install keeps none.
void setDrawnTextHook(std::function<void(const std::string& text, float x, float y)> hook);

}  // namespace ofkittest
