/*
 * Provides time readings on the kit clock, local timestamp text, data-folder path resolution,
 * number parsing, and UTF-8 case mapping and trimming. The elapsed-time readings divide the kit
 * clock's nanoseconds, and the millisecond reading is also passed to kittimelog. The data root is
 * state shared under dataRootMutex: ofSetDataPathRoot sets it, and ofToDataPath gives it the
 * executable's "data/" folder on first use if nothing set it. Case mapping decodes UTF-8 code
 * point by code point and maps each through a C.UTF-8 locale, or maps only ASCII when that locale
 * could not be made.
 */
#include "ofUtils.h"

#include <sys/time.h>
#include <utf8cpp/utf8.h>

#include <locale.h>
#include <wctype.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <iterator>
#include <mutex>

#include "kit_clock.h"
#include "kit_time_log.h"
#include "ofFileUtils.h"

uint64_t ofGetElapsedTimeMillis() {
    int64_t nanos = kitclock::nowNanos();
    // The unsigned result cannot hold a negative reading, so zero and below read as 0; the
    // division truncates, so 1999999 ns reads as 1 ms.
    uint64_t ms = nanos > 0 ? static_cast<uint64_t>(nanos / 1000000) : 0;
    // Each millisecond reading is passed to kittimelog::reading before it is returned; the
    // microsecond and float readings are not.
    kittimelog::reading(ms);
    return ms;
}

uint64_t ofGetElapsedTimeMicros() {
    int64_t nanos = kitclock::nowNanos();
    return nanos > 0 ? static_cast<uint64_t>(nanos / 1000) : 0;
}

float ofGetElapsedTimef() {
    // Unlike the integer readings this one is not clamped, so a negative clock reading gives a
    // negative number of seconds.
    return static_cast<float>(static_cast<double>(kitclock::nowNanos()) / 1e9);
}

void ofSleepMillis(int millis) {
    // The deadline is taken on the kit clock, and the lambda returns false every time it is asked,
    // so it never requests an early wake.
    kitclock::sleepUntil(kitclock::nowNanos() + int64_t(millis) * 1000000, [] { return false; });
}

std::string ofGetTimestampString() {
    return ofGetTimestampString("%Y-%m-%d-%H-%M-%S-%i");
}

std::string ofGetTimestampString(const std::string& timestampFormat) {
    auto now = std::chrono::system_clock::now();
    auto sinceEpoch = now.time_since_epoch();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The remainder of the epoch milliseconds; for a time before the epoch it is negative, e.g.
    // -250, which the next step turns into 750.
    int millis = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    if (millis < 0) {
        millis += 1000;
    }
    std::tm local{};
    // Fills `local` in the local time zone; localtime_r writes into the caller's struct rather
    // than a shared one.
    localtime_r(&seconds, &local);

    // "%i" is ours; everything else goes to put_time ("%%" stays a literal percent sign).
    char digits[4];
    // millis is 0 to 999, so three digits always fit with the terminator; 7 becomes "007".
    std::snprintf(digits, sizeof digits, "%03d", millis);
    std::string format;
    for (size_t i = 0; i < timestampFormat.size(); ++i) {
        char c = timestampFormat[i];
        // Pairs are copied whole, so "%%i" stays "%%i" and put_time prints "%i"; a lone '%' at the
        // end has no pair and is copied as it is.
        if (c == '%' && i + 1 < timestampFormat.size()) {
            char next = timestampFormat[++i];
            if (next == 'i') {
                // The digits replace "%i" before put_time sees the format, so "%H:%i" at 42 ms
                // becomes "%H:042".
                format += digits;
            } else {
                format += c;
                format += next;
            }
        } else {
            format += c;
        }
    }
    std::ostringstream out;
    out << std::put_time(&local, format.c_str());
    return out.str();
}

namespace {

std::mutex dataRootMutex;
std::string dataRoot;  // absolute, ending with '/'; empty until first used

// Adds '/' only when it is missing; an empty path becomes "/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    return path;
}

}  // namespace

void ofSetDataPathRoot(const std::string& root) {
    // A root not starting with '/' is joined to the executable's folder, so "data" becomes that
    // folder plus "data/".
    std::string absolute = !root.empty() && root[0] == '/'
                               ? root
                               : ofFilePath::join(ofFilePath::getCurrentExeDir(), root);
    std::lock_guard<std::mutex> lock(dataRootMutex);
    dataRoot = withSlash(absolute);
}

std::string ofToDataPath(const std::string& path, bool /*absolute*/) {
    // Absolute paths bypass the root; the second parameter is ignored either way.
    if (!path.empty() && path[0] == '/') {
        return path;
    }
    std::string root;
    {
        std::lock_guard<std::mutex> lock(dataRootMutex);
        // Defaulted under the lock, so concurrent first calls all see the same root.
        if (dataRoot.empty()) {
            dataRoot = ofFilePath::getCurrentExeDir() + "data/";
        }
        root = dataRoot;
    }
    // Joined without any normalizing: "g/logo.png" becomes the root followed by "g/logo.png".
    return root + path;
}

int ofToInt(const std::string& text) {
    int value = 0;
    std::istringstream in(text);
    in >> value;
    // Extraction stops at the first character that cannot continue the number, so "12abc" gives
    // 12; "abc" and out-of-range text set failbit and give 0.
    return in.fail() ? 0 : value;
}

float ofToFloat(const std::string& text) {
    float value = 0;
    std::istringstream in(text);
    in >> value;
    return in.fail() ? 0 : value;
}

namespace {

// Case mapping by the Unicode tables of the C.UTF-8 locale, whatever the program's locale is.
locale_t unicodeLocale() {
    // Made once, by thread-safe static initialization; it is (locale_t)0 when C.UTF-8 cannot be
    // made, which each mapping lambda checks.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// Bytes that are not valid UTF-8 are kept as they are.
template <class Map>
std::string mapCase(const std::string& text, Map map) {
    std::string out;
    out.reserve(text.size());
    auto sink = std::back_inserter(out);
    for (auto it = text.begin(); it != text.end();) {
        char32_t c = 0;
        try {
            // On success `it` moves past the whole sequence; on failure the catch copies the byte
            // at `it` unchanged and steps one byte on.
            c = utf8::next(it, text.end());
        } catch (const utf8::exception&) {
            out += *it++;
            continue;
        }
        try {
            // If the mapped value is not a valid code point, append throws and the original code
            // point is written instead.
            utf8::append(map(c), sink);
        } catch (const utf8::invalid_code_point&) {
            utf8::append(c, sink);
        }
    }
    return out;
}

}  // namespace

std::string ofToUpper(const std::string& text) {
    locale_t locale = unicodeLocale();
    return mapCase(text, [locale](char32_t c) -> char32_t {
        if (locale == static_cast<locale_t>(0)) {
            // Without the locale only ASCII is mapped: 'a' becomes 'A', while any code point from
            // 0x80 up is returned unchanged.
            return c < 0x80 ? static_cast<char32_t>(std::toupper(static_cast<int>(c))) : c;
        }
        return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), locale));
    });
}

std::string ofToLower(const std::string& text) {
    locale_t locale = unicodeLocale();
    return mapCase(text, [locale](char32_t c) -> char32_t {
        if (locale == static_cast<locale_t>(0)) {
            return c < 0x80 ? static_cast<char32_t>(std::tolower(static_cast<int>(c))) : c;
        }
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
    });
}

std::string ofTrim(const std::string& text) {
    // The cast keeps bytes of 0x80 and above from reaching isspace as negative values.
    auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && isSpace(text[begin])) {
        ++begin;
    }
    // Stopping at begin keeps all-space text from being scanned twice: "  " gives "".
    while (end > begin && isSpace(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}
