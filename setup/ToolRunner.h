#pragma once
// Runs a tool as a child process with an argument list (never through a shell), reads its
// standard output to the end and waits for it.

#include <cstddef>
#include <string>
#include <vector>

struct ToolResult {
    bool started = false;  // false: the program could not be run at all (see error)
    int exitCode = -1;     // the tool's exit status; -1 when it ended by a signal
    std::string output;    // standard output, at most the bound given to runTool
    std::string error;     // why the program could not be run
};

// The tool's output beyond maxOutput bytes is read and dropped, so the tool never blocks on a
// full pipe and the wizard never holds more than the bound.
ToolResult runTool(const std::string& program, const std::vector<std::string>& args,
                   size_t maxOutput = 64 * 1024);
