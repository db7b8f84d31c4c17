/*
 * Turns script text into lists of words and parses single words into numbers, each within fixed
 * limits. splitScript cuts '#' comments, splits each line on whitespace, drops lines left empty
 * and records each kept line's 1-based number so callers can point at the source line in errors.
 * parseNumber and parseInteger accept a word only when all of it converts. readWholeFile reads in
 * 4096-byte chunks and gives up as soon as the text passes kMaxScriptBytes.
 */
#include "text_lines.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace devices {

bool splitScript(const std::string& text, std::vector<std::vector<std::string>>* lines,
                 std::vector<int>* lineNumbers, std::string* error) {
    if (text.size() > kMaxScriptBytes) {
        *error = "file too large";
        return false;
    }
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // number counts every line, blank and comment-only ones included, so the recorded numbers
    // match the text: "a\n\n# x\nb" gives lines {a} and {b} with numbers 1 and 4.
    while (std::getline(in, line)) {
        ++number;
        // The limit counts raw lines, not kept ones, so a file of 20001 comment lines is rejected.
        if (static_cast<size_t>(number) > kMaxScriptLines) {
            *error = "too many lines";
            return false;
        }
        size_t hash = line.find('#');
        if (hash != std::string::npos) {
            line.resize(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        std::string word;
        while (words >> word) {
            w.push_back(word);
        }
        if (!w.empty()) {
            lines->push_back(std::move(w));
            lineNumbers->push_back(number);
        }
    }
    return true;
}

bool parseNumber(const std::string& word, double* value) {
    if (word.empty() || word.size() > 32) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    double v = std::strtod(word.c_str(), &end);
    // Rejects overflow (errno ERANGE), trailing characters as in "12px", and the inf and nan
    // spellings strtod accepts.
    if (errno != 0 || end != word.c_str() + word.size() || !std::isfinite(v)) {
        return false;
    }
    *value = v;
    return true;
}

bool parseInteger(const std::string& word, long min, long max, long* value) {
    if (word.empty() || word.size() > 20) {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Base 0 takes a 0x prefix as hex and a leading 0 as octal, so "010" parses as 8.
    long v = std::strtol(word.c_str(), &end, 0);
    if (errno != 0 || end != word.c_str() + word.size() || v < min || v > max) {
        return false;
    }
    *value = v;
    return true;
}

bool readWholeFile(const std::string& path, std::string* text, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string data;
    char buffer[4096];
    // The loop also runs for the last partial chunk: read fails at end of file, but gcount still
    // holds the bytes it did read.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        data.append(buffer, static_cast<size_t>(in.gcount()));
        if (data.size() > kMaxScriptBytes) {
            *error = path + ": file too large";
            return false;
        }
    }
    *text = std::move(data);
    return true;
}

}  // namespace devices
