#pragma once
// Time, data folder, browser and text helpers of the kit.

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

// Milliseconds since the kit started, on the kit clock (monotonic, 64-bit).
uint64_t ofGetElapsedTimeMillis();
uint64_t ofGetElapsedTimeMicros();
float ofGetElapsedTimef();
// Sleeps for millis on the kit clock (so a sped-up clock shortens the real wait).
void ofSleepMillis(int millis);

// Local wall-clock time. The format is strftime's, plus "%i" for the milliseconds in three digits.
std::string ofGetTimestampString();  // "%Y-%m-%d-%H-%M-%S-%i"
std::string ofGetTimestampString(const std::string& timestampFormat);

// Relative paths resolve inside the data folder (by default the folder "data" beside the
// executable); absolute paths stay as they are. The result is always an absolute path.
std::string ofToDataPath(const std::string& path, bool absolute = false);
// A relative root is taken beside the executable.
void ofSetDataPathRoot(const std::string& root);

// Opens an "http", "https" or "mailto" link with the desktop's opener, without a shell. Any other
// link is refused and logged at error level. The environment variable OFKIT_BROWSER (tests only)
// names another opener program; it gets the link as its only argument.
void ofLaunchBrowser(const std::string& url, bool uriEncodeQuery = false);

template <class T>
std::string ofToString(const T& value) {
    std::ostringstream out;
    out << value;
    return out.str();
}
template <class T>
std::string ofToString(const T& value, int precision) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(precision) << value;
    return out.str();
}
// 0 when the text does not begin with a number.
int ofToInt(const std::string& text);
float ofToFloat(const std::string& text);

// Case of UTF-8 text, code point by code point; bytes that are not valid UTF-8 stay as they are.
std::string ofToUpper(const std::string& text);
std::string ofToLower(const std::string& text);
// Without leading and trailing white space.
std::string ofTrim(const std::string& text);
