#pragma once
// The systemd units that stand for one service: NAME.service (the program), NAME.timer (the
// delayed automatic start) and the drop-in NAME.service.d/recovery.conf (the failure actions).

#include <cstdint>
#include <optional>
#include <string>

namespace sc {

// Empty when `path` can be registered exactly as the program of a unit; else why not.
std::string checkProgramPath(const std::string& path);

// Empty when systemd takes `path` as a file name at all: UTF-8 as systemd reads it, no "." or
// ".." component, no component over 255 bytes, shorter than 4096 bytes; else why not.
std::string checkPathName(const std::string& path);

// One word of an Exec line, quoted: `%`, `\` and `"` escaped; `$` doubled where systemd expands
// variables (everywhere but the executable itself).
std::string execWord(const std::string& text, bool executable);

std::string serviceUnit(const std::string& name, const std::string& programPath);

// The program a service unit written by serviceUnit runs; nullopt when its ExecStart line is not
// one that serviceUnit writes.
std::optional<std::string> registeredProgram(const std::string& unitText);

// The unit text with its ExecStart and WorkingDirectory lines made for `programPath`, every other
// line kept; nullopt when the unit has not exactly one ExecStart line.
std::optional<std::string> withProgram(const std::string& unitText, const std::string& programPath);
std::string timerUnit(const std::string& name);
std::string recoveryDropIn(uint32_t resetSeconds, uint32_t restartDelayMs);

}  // namespace sc
