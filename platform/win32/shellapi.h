#pragma once
// The process's command line in its Windows form and its splitting into arguments.

#include "win_base.h"

extern "C++" {

// The process's arguments joined as a Windows command line, each quoted as needed so that
// CommandLineToArgvW gives them back. Valid for the life of the process.
LPWSTR GetCommandLineW();

// Splits a command line by Windows' rules: arguments are separated by spaces and tabs outside
// quotes; 2n backslashes before a quote give n backslashes and the quote begins or ends a
// quoted part, 2n+1 backslashes before a quote give n backslashes and a literal quote, other
// backslashes are literal, and "" inside a quoted part gives a literal quote. The program's
// name (the first argument) ends at the next quote if it begins with one, else at the first
// space or tab; backslashes there are literal. An empty command line gives the path of the
// program. The list is one block to free with LocalFree; null (with the last error) on
// failure.
LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount);

}  // extern "C++"
