#pragma once
// The test build's record of the kit clock as the program saw it. OFKIT_TEST_TIME_LOG names a
// file to which the kit appends a line at the start of each frame of the loop ("frame N", N
// frames done before it), for each reading of ofGetElapsedTimeMillis ("clock MS") and at the
// start and the end of each URL request ("request MS METHOD URL", "answer MS STATUS [ERROR]"),
// all in kit milliseconds. A test tells from it when the program's loop took its decisions, in
// the program's own time. The build to install has no such file.

#include <cstdint>
#include <string>

namespace kittimelog {

void frame(uint64_t framesDone);
void reading(uint64_t ms);
void request(const std::string& method, const std::string& url);
void answer(int status, const std::string& error);

}  // namespace kittimelog
