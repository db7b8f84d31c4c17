#pragma once
// The library's texts from Windows: wide texts in UTF-8, and the system's message for an error.

#include "windows.h"

#include <string>

// UTF-8 form of `wide`; empty when the input is empty or cannot be converted.
std::string wideToNarrow(const std::wstring& wide);

// The system's message text for the error code (FormatMessageA); empty when it has none.
std::string systemErrorText(DWORD error);
