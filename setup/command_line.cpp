#include "command_line.h"

#include <sstream>
#include <utf8.h>

#include "wizard_values.h"

const Utf8Converter utf8Converter;

bool Utf8Converter::toBytes(const std::wstring& wide, std::string& utf8) const {
    // As UTF-16 first, so that a surrogate pair becomes one code point and a lone surrogate is
    // caught by the decoder.
    std::u16string units;
    for (wchar_t c : wide) {
        auto point = static_cast<uint32_t>(c);
        if (point > 0x10FFFF) {
            return false;
        }
        if (point > 0xFFFF) {
            point -= 0x10000;
            units += char16_t(0xD800 + (point >> 10));
            units += char16_t(0xDC00 + (point & 0x3FF));
        } else {
            units += char16_t(point);
        }
    }
    std::string bytes;
    try {
        utf8::utf16to8(units.begin(), units.end(), std::back_inserter(bytes));
    } catch (const utf8::exception&) {
        return false;
    }
    utf8 = std::move(bytes);
    return true;
}

int32_t minutesArgument(const std::string& text) {
    std::istringstream in(text);
    int32_t value = 0;
    in >> value;  // a failed extraction gives 0; one out of range the nearest bound
    return value;
}

namespace {

// The argument as UTF-8, or empty when it cannot be converted: never half a value.
std::string argumentText(LPWSTR argument) {
    std::string text;
    if (!utf8Converter.toBytes(argument, text)) {
        return {};
    }
    return text;
}

}  // namespace

void takeArguments(int count, LPWSTR* arguments) {
    if (count >= 2) {
        std::string last = argumentText(arguments[count - 1]);
        verboseLogging = last == "d" || last == "f";
    }
    if (count >= 7) {
        argClientID = argumentText(arguments[1]);
        argSecret = argumentText(arguments[2]);
        argRoomName = argumentText(arguments[3]);
        argRoomId = argumentText(arguments[4]);
        argAutoBookMinutes = minutesArgument(argumentText(arguments[5]));
        argAutoReleaseMinutes = minutesArgument(argumentText(arguments[6]));
    }
}
