/*
 * Tells whether a snapshot of the running processes holds one whose executable name, lower-cased,
 * equals the program's name plus ".exe".
 */
#include "RududAzezorProcess.h"

#include "windows.h"
// After windows.h, on which it builds.
#include "tlhelp32.h"

namespace {

// Lowers only A to Z and leaves every other byte as it is.
std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

}  // namespace

bool isProcessRunning() {
    const std::string sought = lowerAscii(kDnnProgram + ".exe");
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32W entry;
    entry.dwSize = sizeof(entry);
    bool found = false;
    if (Process32FirstW(snapshot, &entry)) {
        do {
            std::string name;
            for (const WCHAR* unit = entry.szExeFile; *unit != 0; ++unit) {
                // Keeps the low byte of each UTF-16 unit, so only ASCII names compare exactly.
                name.push_back(static_cast<char>(*unit & 0xFF));
            }
            found = lowerAscii(name) == sought;
        } while (!found && Process32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return found;
}
