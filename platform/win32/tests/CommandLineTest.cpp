/*
 * Checks how command lines are split into arguments and how a started program's own command line
 * is built. A table of lines goes through CommandLineToArgvW via split, which copies the returned
 * array and frees it, and each result is compared with an expected argument list. Separate tests
 * cover the empty line and a missing count pointer. The last test copies a probe program into a
 * folder whose name has a blank, starts it with awkward arguments, and compares both the command
 * line it printed and the arguments it split back out.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"
#include "shellapi.h"
#include "windows.h"

namespace {

std::vector<std::wstring> split(const wchar_t* commandLine) {
    int count = -1;
    LPWSTR* list = CommandLineToArgvW(commandLine, &count);
    std::vector<std::wstring> arguments;
    if (list == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.emplace_back(list[i]);
    }
    // The array must end with a null entry after the count arguments, as C's argv does. LocalFree
    // then releases the whole block, strings included.
    EXPECT_EQ(list[count], nullptr);
    LocalFree(list);
    return arguments;
}

struct SplitCase {
    const wchar_t* commandLine;
    std::vector<std::wstring> arguments;
};

TEST(CommandLineToArgvWTest, SplitsByTheQuotingRules) {
    // Backslashes are literal unless they come before a quote. In "a\\\"b", three backslashes and
    // a quote give one backslash and a literal quote. In "a\\\\\"b", four give two backslashes and
    // the quote opens a quoted part.
    const SplitCase cases[] = {
        {LR"(app "a b c" d e)", {L"app", L"a b c", L"d", L"e"}},
        {LR"(app "ab\"c" "\\" d)", {L"app", L"ab\"c", L"\\", L"d"}},
        {LR"(app a\\\b d"e f"g h)", {L"app", LR"(a\\\b)", L"de fg", L"h"}},
        {LR"(app a\\\"b c d)", {L"app", LR"(a\"b)", L"c", L"d"}},
        {LR"(app a\\\\"b c" d e)", {L"app", LR"(a\\b c)", L"d", L"e"}},
        {LR"(app a"b"" c d)", {L"app", L"ab\" c d"}},
        {L"app \"\" b", {L"app", L"", L"b"}},
        {L"app\ta\t\tb  ", {L"app", L"a", L"b"}},
        {L"app \"unterminated quote", {L"app", L"unterminated quote"}},
        {LR"(app trailing\)", {L"app", LR"(trailing\)"}},
        {L"app cl\u00e9 \u65e5\u672c", {L"app", L"cl\u00e9", L"\u65e5\u672c"}},
        // The program's name: up to the closing quote, backslashes literal.
        {LR"("C:\Program Files\app.exe" x)", {LR"(C:\Program Files\app.exe)", L"x"}},
        {LR"(C:\dir\\app.exe "x")", {LR"(C:\dir\\app.exe)", L"x"}},
        {LR"("C:\a b\"next)", {LR"(C:\a b\)", L"next"}},
        {L"app", {L"app"}},
    };
    for (const SplitCase& c : cases) {
        // Prints the command line of the failing case, so a mismatch shows which row of the table
        // failed.
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.commandLine)));
        EXPECT_EQ(split(c.commandLine), c.arguments);
    }
}

TEST(CommandLineToArgvWTest, EmptyLineGivesTheProgramsPath) {
    std::vector<std::wstring> arguments = split(L"");
    ASSERT_EQ(arguments.size(), 1u);
    // Only the part after the last '/' is compared, so the test passes wherever the binary was
    // built.
    EXPECT_EQ(arguments[0].substr(arguments[0].rfind(L'/') + 1), L"win32_tests");
}

TEST(CommandLineToArgvWTest, NeedsACountToFill) {
    SetLastError(0);
    EXPECT_EQ(CommandLineToArgvW(L"app x", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// getline drops each newline, and a trailing newline adds no empty last element.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        out.push_back(line);
    }
    return out;
}

// A program in a folder whose name has a blank gets back every argument it was started with.
TEST(GetCommandLineWTest, QuotesTheArgumentsSoThatTheSplitGivesThemBack) {
    // mkdtemp overwrites the XXXXXX in place and returns the same buffer, so the template must be
    // a writable array and not a string literal.
    char folderTemplate[] = "/tmp/win32-args-XXXXXX";
    std::string folder = mkdtemp(folderTemplate);
    // The blank in the folder name forces the program's own path to be quoted in the command line.
    std::string program = folder + "/with blank/win32_probe";
    std::filesystem::create_directory(folder + "/with blank");
    std::filesystem::copy_file(WIN32_PROBE, program);
    chmod(program.c_str(), 0755);

    const std::vector<std::string> arguments = {
        "args",
        "plain",
        "two words",
        "",
        "quote\"inside",
        "trailing\\",
        "end\\\\",
        "in\\\"side",
        "tab\there",
        "caf\xc3\xa9",
        "\\\\server\\share\\",
    };
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    childprocess::ChildProcess probe(argv, childprocess::pipedOutput());
    ASSERT_TRUE(probe.started());
    ASSERT_EQ(probe.finish(), 0);
    // The folder is removed once the child has finished, before its output is checked.
    std::filesystem::remove_all(folder);

    std::vector<std::string> printed = lines(probe.output());
    // The probe is expected to print the whole command line first, then one line per argument, so
    // argv.size() + 1 lines.
    ASSERT_EQ(printed.size(), argv.size() + 1) << probe.output();
    // Only arguments with a blank, a tab, a quote or nothing at all are quoted. "in\"side" becomes
    // "in\\\"side": its backslash is doubled before the quote, then the quote is escaped. "end\\"
    // stays bare with both backslashes because no quote follows.
    EXPECT_EQ(printed[0], "\"" + program +
                              "\" args plain \"two words\" \"\" \"quote\\\"inside\" trailing\\ "
                              "end\\\\ \"in\\\\\\\"side\" \"tab\there\" caf\xc3\xa9 "
                              "\\\\server\\share\\");
    for (size_t i = 0; i < argv.size(); ++i) {
        EXPECT_EQ(printed[i + 1], argv[i]) << i;
    }
}

}  // namespace
