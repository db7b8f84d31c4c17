#pragma once
// Line and word splitting with limits, shared by the scene and fault parsers.

#include <string>
#include <vector>

namespace devices {

inline constexpr size_t kMaxScriptBytes = 1 << 20;
inline constexpr size_t kMaxScriptLines = 20000;

// Splits text into lines of words; '#' starts a comment. False when the text is too large.
bool splitScript(const std::string& text, std::vector<std::vector<std::string>>* lines,
                 std::vector<int>* lineNumbers, std::string* error);
// A finite decimal number (seconds, pixels); false for anything else.
bool parseNumber(const std::string& word, double* value);
bool parseInteger(const std::string& word, long min, long max, long* value);
bool readWholeFile(const std::string& path, std::string* text, std::string* error);

}  // namespace devices
