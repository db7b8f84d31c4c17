#pragma once
// Unit files written whole: a temporary file in the same folder, flushed, then put in place, so
// systemd never reads half a unit.

#include <string>

namespace sc {

// Each returns 0 or the errno of the step that failed.
int createFile(const std::string& path, const std::string& content);   // EEXIST if present
int replaceFile(const std::string& path, const std::string& content);  // overwrites
int makeFolder(const std::string& path);                               // present is fine
int readUnit(const std::string& path, std::string& content);           // EFBIG if over 1 MiB

}  // namespace sc
