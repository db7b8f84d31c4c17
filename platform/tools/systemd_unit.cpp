#include "systemd_unit.h"

#include <initializer_list>

namespace sc {

namespace {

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

std::string serviceUnit(const std::string& name, const std::string& programPath) {
    // A program whose path systemd will not run directly is started through env, which execs it
    // in the same process, so the notify protocol still speaks for the service.
    std::string command = unsafeForExecutable(programPath)
                              ? "/usr/bin/env " + execWord(programPath, false)
                              : execWord(programPath, true);
    // The trailing slash keeps a blank at the end of the folder's name: systemd strips blanks at
    // the end of a value.
    return lines({"# Written by sc create.", "[Unit]", "Description=" + name, "", "[Service]",
                  "Type=notify", "ExecStart=" + command,
                  "WorkingDirectory=" + escapePercent(folderOf(programPath)) + "/"});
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
