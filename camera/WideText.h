#pragma once
// The library's conversion of texts from Windows (wide) to UTF-8.

#include <string>

// UTF-8 form of `wide`; empty when the input is empty or cannot be converted.
std::string wideToNarrow(const std::wstring& wide);
