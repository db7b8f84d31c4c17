#pragma once
// One child program run to its end: an argument list (no shell), its standard output read with
// a bound, its standard error passed through or read with it.

#include <cstddef>
#include <string>
#include <vector>

namespace sc {

struct ChildResult {
    bool started = false;  // false: the program could not be run; `error` says why
    int exitStatus = -1;   // -1 when the child ended by a signal
    std::string output;    // at most `maxOutput` bytes; the rest is read and dropped
    std::string error;
};

enum class ErrorOutput { passedOn, read };

ChildResult runChild(const std::vector<std::string>& arguments, size_t maxOutput,
                     ErrorOutput errorOutput = ErrorOutput::passedOn);

}  // namespace sc
