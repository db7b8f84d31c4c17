#pragma once
// The wizard's command line: client ID, secret, room name, room identifier, minutes before
// booking, minutes before release, and a last "d" or "f" for verbose logging.

#include <string>

#include "windows.h"

// UTF-16 (or code points, as wide texts hold them here) to UTF-8; a text it cannot convert,
// such as one with an unpaired surrogate, is a failure and gives nothing.
class Utf8Converter {
public:
    bool toBytes(const std::wstring& wide, std::string& utf8) const;
};
extern const Utf8Converter utf8Converter;

// Fills the seven process-wide values from the split command line; arguments[0] is the
// program's name and count includes it.
void takeArguments(int count, LPWSTR* arguments);

// A decimal number read as a stream extracts a 32-bit integer: leading blanks skipped, sign and
// digits up to the first other character; 0 when no number leads.
int32_t minutesArgument(const std::string& text);
