#pragma once
// The folder through which named objects are shared with other processes, and the files in it.
// A root program opens them, so only a folder and files of the program's own user are used: a
// folder someone else made first (or a link put in its place) could otherwise decide what memory
// the program takes for its mutex.

#include <string>

#include "win_types.h"

namespace win32 {

// The folder of names shared with other processes; empty when there is none.
std::string namedObjectsFolder();

// The folder, made when missing, opened as a descriptor: -1 with the last error set when it
// cannot be, or when it is not a real folder of the effective user closed to group and others
// (ERROR_ACCESS_DENIED).
int openNamedObjectsFolder(const std::string& path);

// The file `name` in the opened folder, made (mode 0600) when missing: -1 with the last error
// set when it cannot be opened, or when it is not a regular file of the effective user with mode
// 0600 (ERROR_ACCESS_DENIED); nothing is left open then.
int openNamedObjectFile(int folder, const std::string& name);

// A name as a file name, one for each distinct name: letters, digits, '-' and '_' as they are,
// every other byte of a character's UTF-8 as %XX, and a unit that is no character (a lone
// surrogate) as %u and eight hex digits; a long one keeps its start and a hash of the whole.
std::string namedObjectFileName(const std::wstring& name);

// The Windows error for a failed file operation's errno.
DWORD namedObjectError(int error);

}  // namespace win32
