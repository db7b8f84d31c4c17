#include "systemd_unit.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

namespace sc {

namespace {

// Runs a program whose path systemd would not run itself.
constexpr char kEnv[] = "/usr/bin/env";

// systemd refuses these in the name of the program it runs (not in its arguments).
bool unsafeForExecutable(const std::string& path) {
    return path.find_first_of("\\\"'") != std::string::npos;
}

// Specifiers are expanded in every setting written here.
std::string escapePercent(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') {
            out += '%';
        }
    }
    return out;
}

std::string lines(std::initializer_list<std::string> items) {
    std::string text;
    for (const std::string& item : items) {
        text += item + "\n";
    }
    return text;
}

// The length of the character at `at` when systemd takes it as UTF-8, else 0: the shortest form
// of a code point up to U+10FFFF that is neither a surrogate nor a noncharacter.
size_t utf8Length(const std::string& text, size_t at) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return 1;
    }
    size_t length = (lead & 0xE0) == 0xC0   ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || text.size() - at < length) {
        return 0;
    }
    uint32_t code = lead & (0xFFu >> (length + 1));
    for (size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return 0;
        }
        code = code << 6 | (next & 0x3Fu);
    }
    const uint32_t shortest = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    bool noncharacter = (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
    return code >= shortest && code <= 0x10FFFF && !surrogate && !noncharacter ? length : 0;
}

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string checkProgramPath(const std::string& path) {
    if (path.empty() || path[0] != '/') {
        return "the program path is not absolute";
    }
    if (path.back() == '/') {
        return "the program path names a folder";
    }
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7F) {
            return "the program path holds a line break or another control character";
        }
    }
    if (unsafeForExecutable(path) && path.find('=') != std::string::npos) {
        // env, which runs such a path, would take it for a variable
        return "systemd cannot run a program whose path holds '=' and a quote or backslash";
    }
    return {};
}

std::string checkPathName(const std::string& path) {
    // systemd's limits: PATH_MAX with its terminating zero, NAME_MAX.
    constexpr size_t kLongestPath = 4095;
    constexpr size_t kLongestName = 255;
    if (path.size() > kLongestPath) {
        return "the program path is longer than 4095 bytes";
    }
    for (size_t at = 0; at < path.size();) {
        size_t length = utf8Length(path, at);
        if (length == 0) {
            return "the program path is not UTF-8";
        }
        at += length;
    }
    for (size_t start = 0; start < path.size();) {
        size_t end = std::min(path.find('/', start), path.size());
        std::string_view name(path.data() + start, end - start);
        if (name == "." || name == "..") {
            return "the program path is not normalized (a \".\" or \"..\" component)";
        }
        if (name.size() > kLongestName) {
            return "a name in the program path is longer than 255 bytes";
        }
        start = end + 1;
    }
    return {};
}

std::string execWord(const std::string& text, bool executable) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
        } else if (c == '%' || (c == '$' && !executable)) {
            out += c;
        }
        out += c;
    }
    return out + "\"";
}

namespace {

// The two lines that name the program and its folder.
std::string execStartLine(const std::string& programPath) {
    // A program whose path systemd will not run directly is started through env, which execs it
    // in the same process, so the notify protocol still speaks for the service.
    return "ExecStart=" + (unsafeForExecutable(programPath)
                               ? kEnv + std::string(" ") + execWord(programPath, false)
                               : execWord(programPath, true));
}

std::string workingDirectoryLine(const std::string& programPath) {
    // The trailing slash keeps a blank at the end of the folder's name: systemd strips blanks at
    // the end of a value.
    return "WorkingDirectory=" + escapePercent(folderOf(programPath)) + "/";
}

// The text of one quoted word as execWord writes it; nullopt for any other form.
std::optional<std::string> unquoteWord(const std::string& word, bool executable) {
    if (word.size() < 2 || word.front() != '"' || word.back() != '"') {
        return std::nullopt;
    }
    std::string text;
    for (size_t at = 1; at + 1 < word.size(); ++at) {
        char c = word[at];
        bool doubled = c == '%' || (c == '$' && !executable);
        if (c == '\\' || doubled) {
            if (at + 2 >= word.size() || (doubled && word[at + 1] != c)) {
                return std::nullopt;
            }
            c = word[++at];
        } else if (c == '"') {
            return std::nullopt;
        }
        text += c;
    }
    return text;
}

}  // namespace

std::string serviceUnit(const std::string& name, const std::string& programPath) {
    return lines({"# Written by sc create.", "[Unit]", "Description=" + name, "", "[Service]",
                  "Type=notify", execStartLine(programPath), workingDirectoryLine(programPath)});
}

std::optional<std::string> registeredProgram(const std::string& unitText) {
    const std::string key = "\nExecStart=";
    size_t start = unitText.find(key);
    if (start == std::string::npos) {
        return std::nullopt;
    }
    start += key.size();
    size_t end = unitText.find('\n', start);
    std::string command = unitText.substr(start, end == std::string::npos ? end : end - start);
    const std::string env = kEnv + std::string(" ");
    bool throughEnv = command.compare(0, env.size(), env) == 0;
    std::optional<std::string> program =
        unquoteWord(throughEnv ? command.substr(env.size()) : command, !throughEnv);
    // A path serviceUnit would write otherwise is not one it wrote.
    if (!program || unsafeForExecutable(*program) != throughEnv) {
        return std::nullopt;
    }
    return program;
}

std::optional<std::string> withProgram(const std::string& unitText,
                                       const std::string& programPath) {
    std::string text;
    int execStarts = 0;
    for (size_t start = 0; start < unitText.size();) {
        size_t end = unitText.find('\n', start);
        size_t next = end == std::string::npos ? unitText.size() : end + 1;
        std::string line = unitText.substr(start, next - start);
        if (line.rfind("ExecStart=", 0) == 0) {
            ++execStarts;
            line = execStartLine(programPath) + (end == std::string::npos ? "" : "\n");
        } else if (line.rfind("WorkingDirectory=", 0) == 0) {
            line = workingDirectoryLine(programPath) + (end == std::string::npos ? "" : "\n");
        }
        text += line;
        start = next;
    }
    if (execStarts != 1) {
        return std::nullopt;
    }
    return text;
}

std::string timerUnit(const std::string& name) {
    return lines({"# Written by sc create: the delayed automatic start of " + name + ".service.",
                  "[Unit]", "Description=Delayed start of " + name, "", "[Timer]", "OnBootSec=120s",
                  "Unit=" + name + ".service", "", "[Install]", "WantedBy=timers.target"});
}

std::string recoveryDropIn(uint32_t resetSeconds, uint32_t restartDelayMs) {
    // The one restart action repeats for every failure, so the start limit must never stop it:
    // the window is the reset period, the burst more starts than the delay lets into it.
    uint64_t starts =
        restartDelayMs == 0 ? UINT64_MAX : uint64_t{resetSeconds} * 1000 / restartDelayMs + 2;
    std::string limit = "StartLimitIntervalSec=0";  // no limit at all
    if (resetSeconds != 0 && starts <= UINT32_MAX) {
        limit = "StartLimitIntervalSec=" + std::to_string(resetSeconds) +
                "s\nStartLimitBurst=" + std::to_string(starts);
    }
    return lines({"# Written by sc failure.", "[Unit]", limit, "", "[Service]",
                  "Restart=on-failure", "RestartSec=" + std::to_string(restartDelayMs) + "ms"});
}

}  // namespace sc
