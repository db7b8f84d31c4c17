// GetCommandLineW from /proc/self/cmdline and CommandLineToArgvW.

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "shellapi.h"
#include "win32_text.h"

namespace {

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

// An argument after the program's name, quoted so that the splitting below gives it back.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    // An argument without space, tab, newline, vertical tab or quote goes in bare; an empty one is
    // quoted, or splitting would lose it.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote gets one of its own.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Example: `C:\my dir\` becomes `"C:\my dir\\"`; the doubled backslash keeps the closing quote
    // from being read as escaped.
    line.append(backslashes * 2, L'\\');  // they stand before the closing quote
    line += L'"';
}

// The program's name takes no escapes: it is quoted when it holds blanks; a quote cannot be
// part of it.
void appendProgramName(std::wstring& line, std::wstring name) {
    // Quotes are removed because splitting ends a quoted program name at the next quote, with no
    // escapes.
    name.erase(std::remove(name.begin(), name.end(), L'"'), name.end());
    bool quote = name.empty() || name.find_first_of(L" \t") != std::wstring::npos;
    if (quote) {
        line += L'"';
    }
    line += name;
    if (quote) {
        line += L'"';
    }
}

// /proc/self/cmdline separates arguments with NUL bytes; the final NUL adds no empty argument
// because the loop stops at the end of the bytes, but an empty argument in the middle is kept.
std::wstring processCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::wstring> arguments;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        arguments.push_back(win32::fromUtf8(bytes.data() + start, end - start));
        start = end + 1;
    }
    std::wstring line;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i == 0) {
            appendProgramName(line, arguments[i]);
        } else {
            line += L' ';
            appendQuoted(line, arguments[i]);
        }
    }
    return line;
}

std::wstring programPath() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not add a terminator, so only `length` characters are converted; a failed read
    // gives an empty path.
    return length > 0 ? win32::fromUtf8(path, static_cast<size_t>(length)) : std::wstring();
}

std::vector<std::wstring> splitCommandLine(const wchar_t* p) {
    std::vector<std::wstring> arguments;
    std::wstring name;
    // A quoted program name runs to the next quote, blanks included; an unquoted one ends at the
    // first blank.
    if (*p == L'"') {
        for (++p; *p != L'\0' && *p != L'"'; ++p) {
            name += *p;
        }
        if (*p == L'"') {
            ++p;
        }
    } else {
        for (; *p != L'\0' && !isBlank(*p); ++p) {
            name += *p;
        }
    }
    arguments.push_back(name);

    for (;;) {
        // Blanks between arguments are skipped, so trailing blanks add no empty argument.
        while (isBlank(*p)) {
            ++p;
        }
        if (*p == L'\0') {
            break;
        }
        std::wstring argument;
        bool quoted = false;
        while (*p != L'\0' && (quoted || !isBlank(*p))) {
            if (*p == L'\\') {
                size_t backslashes = 0;
                for (; *p == L'\\'; ++p) {
                    ++backslashes;
                }
                // Backslashes count only before a quote: three backslashes and a quote give one
                // backslash and a literal quote, while two give one backslash and leave the quote
                // to toggle quoting.
                if (*p == L'"') {
                    argument.append(backslashes / 2, L'\\');
                    if (backslashes % 2 == 1) {
                        argument += L'"';
                        ++p;
                    }
                } else {
                    argument.append(backslashes, L'\\');
                }
            } else if (*p == L'"') {
                // Inside quotes a doubled quote is a literal one and quoting continues: `"a""b"`
                // gives a"b.
                if (quoted && p[1] == L'"') {
                    argument += L'"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                argument += *p++;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace

LPWSTR GetCommandLineW() {
    // Built once and never freed, so the returned pointer stays valid for the life of the process.
    static std::wstring* line = new std::wstring(processCommandLine());
    return &(*line)[0];
}

LPWSTR* CommandLineToArgvW(LPCWSTR commandLine, int* argumentCount) {
    if (argumentCount == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::vector<std::wstring> arguments;
    // A null or empty line gives a single argument, the program's path.
    if (commandLine == nullptr || *commandLine == L'\0') {
        arguments.push_back(programPath());
    } else {
        arguments = splitCommandLine(commandLine);
    }

    // One block: the pointer list (ending with null), then the texts.
    size_t pointers = (arguments.size() + 1) * sizeof(LPWSTR);
    size_t bytes = pointers;
    for (const std::wstring& argument : arguments) {
        bytes += (argument.size() + 1) * sizeof(wchar_t);
    }
    auto* block = static_cast<unsigned char*>(LocalAlloc(LMEM_FIXED, bytes));
    if (block == nullptr) {
        // On allocation failure `argumentCount` is left untouched.
        return nullptr;
    }
    auto* list = reinterpret_cast<LPWSTR*>(block);
    auto* text = reinterpret_cast<wchar_t*>(block + pointers);
    for (size_t i = 0; i < arguments.size(); ++i) {
        list[i] = text;
        std::wmemcpy(text, arguments[i].c_str(), arguments[i].size() + 1);
        text += arguments[i].size() + 1;
    }
    list[arguments.size()] = nullptr;
    *argumentCount = static_cast<int>(arguments.size());
    return list;
}
