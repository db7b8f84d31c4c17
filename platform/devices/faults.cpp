/*
 * Turns the text of a fault script into a list of Fault records, one per script line, and names
 * targets back for display. load reads a file and hands its text to parse. parse takes word lists
 * with their line numbers from splitScript, reads a verb and its arguments on each line, then any
 * trailing from, until and times clauses. Errors come back as text prefixed with the line number,
 * and the output script is replaced only when every line parses.
 */
#include "faults.h"

#include "text_lines.h"

namespace devices {

namespace {

// Pairs a script word with its target. The table serves both parsing and targetName, and it leaves
// out control, whose word carries a selector.
struct TargetName {
    const char* name;
    Target target;
};
constexpr TargetName kTargets[] = {
    {"any", Target::any},
    {"loaded", Target::loaded},
    {"version", Target::version},
    {"stream", Target::stream},
    {"facebox", Target::facebox},
    {"setup-isp", Target::setupIsp},
    {"poll", Target::poll},
    {"read", Target::read},
    {"sensitivity", Target::sensitivity},
    {"device-descriptor", Target::deviceDescriptor},
    {"string-descriptor", Target::stringDescriptor},
    {"shutdown", Target::shutdown},
};

// Fills f's target, plus the selector for control, from one word; any other word returns false and
// leaves f as it was. For "control:13" the word starts with the eight-character prefix, so its
// tail "13" is parsed within 0 to 255 and gives Target::control with selector 13.
bool parseTarget(const std::string& word, Fault* f) {
    if (word.rfind("control:", 0) == 0) {
        long selector = 0;
        if (!parseInteger(word.substr(8), 0, 255, &selector)) {
            return false;
        }
        f->target = Target::control;
        f->selector = static_cast<int>(selector);
        return true;
    }
    for (const TargetName& t : kTargets) {
        if (word == t.name) {
            f->target = t.target;
            return true;
        }
    }
    return false;
}

std::string at(int line, const std::string& what) {
    return "line " + std::to_string(line) + ": " + what;
}

}  // namespace

// Reverse lookup of kTargets. control is handled first because it has no table entry, and any
// value outside the table gives "?".
const char* targetName(Target target) {
    if (target == Target::control) {
        return "control";
    }
    for (const TargetName& t : kTargets) {
        if (t.target == target) {
            return t.name;
        }
    }
    return "?";
}

bool FaultScript::parse(const std::string& text, FaultScript* script, std::string* error) {
    std::vector<std::vector<std::string>> lines;
    std::vector<int> numbers;
    // lines and numbers are parallel: numbers[i] is the script line that lines[i] came from, and
    // it is used only in messages.
    if (!splitScript(text, &lines, &numbers, error)) {
        return false;
    }
    // Faults collect in a local script so that *script stays as it was when any line fails.
    FaultScript result;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& w = lines[i];
        int n = numbers[i];
        Fault f;
        size_t k = 1;
        const std::string& verb = w[0];
        // Reads the target at k and steps past it. On a missing or unknown word it sets the error,
        // and the caller returns false.
        auto needTarget = [&]() {
            if (k >= w.size() || !parseTarget(w[k], &f)) {
                *error = at(n, verb + " needs a target (" +
                                   "loaded, version, stream, facebox, "
                                   "setup-isp, poll, read, sensitivity, device-descriptor, "
                                   "string-descriptor, shutdown, any or control:N)");
                return false;
            }
            ++k;
            return true;
        };
        if (verb == "fail") {
            f.kind = Fault::Kind::fail;
            if (!needTarget()) {
                return false;
            }
        } else if (verb == "short") {
            f.kind = Fault::Kind::shortAnswer;
            long bytes = 0;
            if (!needTarget()) {
                return false;
            }
            // The count goes into shortBytes and must lie within 0 to 65535; for example, "short
            // read 4" gives target read and shortBytes 4.
            if (k >= w.size() || !parseInteger(w[k], 0, 65535, &bytes)) {
                *error = at(n, "short needs a byte count");
                return false;
            }
            f.shortBytes = static_cast<int>(bytes);
            ++k;
        } else if (verb == "hang") {
            f.kind = Fault::Kind::hang;
            if (!needTarget()) {
                return false;
            }
            double seconds = 0;
            // The "for S" pair is optional; without it hangMs keeps -1, a hang until released.
            // Seconds are capped at 1e9 so the milliseconds fit in int64, and 2.5 becomes 2500.
            if (k + 1 < w.size() && w[k] == "for") {
                if (!parseNumber(w[k + 1], &seconds) || seconds < 0 || seconds > 1e9) {
                    *error = at(n, "hang for needs seconds");
                    return false;
                }
                f.hangMs = static_cast<int64_t>(seconds * 1000);
                k += 2;
            }
        } else if (verb == "answer") {
            f.kind = Fault::Kind::answer;
            if (!needTarget()) {
                return false;
            }
            // Hex bytes run until the first clause keyword. Each word must be exactly two
            // characters and is read with a "0x" prefix, so "answer version 01 ff" gives {0x01,
            // 0xFF}; a 257th byte is rejected.
            while (k < w.size() && w[k] != "from" && w[k] != "until" && w[k] != "times") {
                long byte = 0;
                if (w[k].size() != 2 || !parseInteger("0x" + w[k], 0, 255, &byte) ||
                    f.answerBytes.size() >= 256) {
                    *error = at(n, "answer bytes are two hex digits each, at most 256");
                    return false;
                }
                f.answerBytes.push_back(static_cast<uint8_t>(byte));
                ++k;
            }
            if (f.answerBytes.empty()) {
                *error = at(n, "answer needs bytes");
                return false;
            }
        } else if (verb == "loading") {
            f.kind = Fault::Kind::loading;
        } else if (verb == "never-ready") {
            f.kind = Fault::Kind::neverReady;
            long isp = 0;
            // "all" is stored as -1, the same as the default; otherwise the ISP must be 0, 1 or 2.
            if (k < w.size() && w[k] == "all") {
                f.isp = -1;
            } else if (k < w.size() && parseInteger(w[k], 0, 2, &isp)) {
                f.isp = static_cast<int>(isp);
            } else {
                *error = at(n, "never-ready needs an ISP (0, 1, 2 or all)");
                return false;
            }
            ++k;
        } else if (verb == "unplug" && k < w.size() && w[k] == "at") {
            f.kind = Fault::Kind::unplugAt;
            f.times = 1;
            // The time is stored in from, so a later "from" clause would replace it.
            if (k + 1 >= w.size() || !parseNumber(w[k + 1], &f.from) || f.from < 0) {
                *error = at(n, "unplug at needs seconds");
                return false;
            }
            k += 2;
        } else if (verb == "unplug" && k < w.size() && w[k] == "on") {
            f.kind = Fault::Kind::unplugOn;
            f.times = 1;
            ++k;
            if (!needTarget()) {
                return false;
            }
        } else if (verb == "unplug" && k < w.size() && w[k] == "after") {
            f.kind = Fault::Kind::unplugAfter;
            f.times = 1;
            ++k;
            if (!needTarget()) {
                return false;
            }
            // The isp qualifier is optional and is accepted only for setup-isp, poll and read;
            // without it isp stays -1, meaning all.
            if (k < w.size() && w[k] == "isp") {
                long isp = 0;
                const bool perIsp = f.target == Target::setupIsp || f.target == Target::poll ||
                                    f.target == Target::read;
                if (!perIsp || k + 1 >= w.size() || !parseInteger(w[k + 1], 0, 2, &isp)) {
                    *error = at(n, "isp needs 0, 1 or 2 and a setup-isp, poll or read target");
                    return false;
                }
                f.isp = static_cast<int>(isp);
                k += 2;
            }
        } else {
            *error = at(n, "unknown fault " + verb);
            return false;
        }
        // Trailing clauses come in pairs, in any order, and a repeated one overwrites the earlier
        // value. For example, "fail read from 2 until 5 times 3" sets from 2, until 5 and times 3.
        // Seconds must not be negative, and times lies within 1 to 1000000.
        while (k < w.size()) {
            double seconds = 0;
            long count = 0;
            if (k + 1 < w.size() && w[k] == "from" && parseNumber(w[k + 1], &seconds) &&
                seconds >= 0) {
                f.from = seconds;
            } else if (k + 1 < w.size() && w[k] == "until" && parseNumber(w[k + 1], &seconds) &&
                       seconds >= 0) {
                f.until = seconds;
            } else if (k + 1 < w.size() && w[k] == "times" &&
                       parseInteger(w[k + 1], 1, 1000000, &count)) {
                f.times = static_cast<int>(count);
            } else {
                *error = at(n, "expected from S, until S or times N at " + w[k]);
                return false;
            }
            k += 2;
        }
        result.faults.push_back(f);
    }
    *script = std::move(result);
    return true;
}

bool FaultScript::load(const std::string& path, FaultScript* script, std::string* error) {
    std::string text;
    if (!readWholeFile(path, &text, error)) {
        return false;
    }
    if (!parse(text, script, error)) {
        *error = path + ": " + *error;
        return false;
    }
    return true;
}

}  // namespace devices
