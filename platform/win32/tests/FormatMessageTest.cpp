/*
 * Checks that FormatMessageA gives the system message texts, both into a buffer it allocates and
 * into one the caller provides. It must fail with the expected last error for unknown codes and
 * too-small buffers. The file also checks that OutputDebugString keeps its texts as UTF-8 in call
 * order, and that GetModuleHandleW knows only the program's own module.
 */
#include <string>

#include <gtest/gtest.h>

#include "win32_test_controls.h"
#include "windows.h"

namespace {

// With ALLOCATE_BUFFER, FormatMessageA allocates the text and stores its address through the
// buffer argument; that is why `&buffer` is cast to LPSTR below. IGNORE_INSERTS lets the call pass
// no arguments.
constexpr DWORD kSystemFlags =
    FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;

// The text as the system's callers take it: allocated, exactly the returned length.
std::string allocatedText(DWORD code, DWORD* result = nullptr) {
    LPSTR buffer = nullptr;
    DWORD length =
        FormatMessageA(kSystemFlags, nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                       reinterpret_cast<LPSTR>(&buffer), 0, nullptr);
    if (result != nullptr) {
        *result = length;
    }
    // On failure the returned text tells whether a buffer was still handed out. A test then sees
    // "(no buffer)" rather than an empty string.
    if (length == 0) {
        return buffer == nullptr ? "(no buffer)" : "(buffer despite failure)";
    }
    std::string text(buffer, length);
    // The returned length excludes the terminator, so the NUL must sit at `buffer[length]`.
    // LocalFree returns null when it frees the buffer.
    EXPECT_EQ(buffer[length], '\0');
    EXPECT_EQ(LocalFree(buffer), nullptr);
    return text;
}

TEST(FormatMessageTest, GivesTheSystemTexts) {
    struct Case {
        DWORD code;
        const char* text;
    };
    // HRESULTs are cast to DWORD to be passed as message codes.
    // HRESULT_FROM_WIN32(ERROR_NOT_FOUND) must give the same text as ERROR_NOT_FOUND itself.
    const Case cases[] = {
        {static_cast<DWORD>(E_ABORT), "Operation aborted\r\n"},
        {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
        {static_cast<DWORD>(E_INVALIDARG), "The parameter is incorrect.\r\n"},
        {static_cast<DWORD>(E_OUTOFMEMORY),
         "Not enough memory resources are available to complete this operation.\r\n"},
        {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
        {ERROR_NOT_FOUND, "Element not found.\r\n"},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
        {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired.\r\n"},
        {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
        {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
         "The service process could not connect to the service controller.\r\n"},
        {static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_NOT_FOUND)), "Element not found.\r\n"},
        {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class.\r\n"},
        {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist.\r\n"},
        {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(allocatedText(c.code), c.text);
    }
}

TEST(FormatMessageTest, UnknownCodeGivesNothing) {
    // `result` starts at 1 and the last error at 0, so both checks prove that the failing call
    // wrote them.
    DWORD result = 1;
    SetLastError(0);
    EXPECT_EQ(allocatedText(0x20001234u, &result), "(no buffer)");
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
}

TEST(FormatMessageTest, FillsACallersBufferWhenItIsLargeEnough) {
    const std::string expected = "The handle is invalid.\r\n";
    char buffer[64];
    DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // The expected text is 24 characters, so `exact` is 25, counting the NUL. One character less
    // makes the call return 0 with ERROR_INSUFFICIENT_BUFFER.
    DWORD exact = static_cast<DWORD>(expected.size() + 1);
    ASSERT_EQ(FormatMessageA(flags, nullptr, ERROR_INVALID_HANDLE, 0, buffer, exact, nullptr),
              expected.size());
    EXPECT_EQ(std::string(buffer), expected);

    SetLastError(0);
    EXPECT_EQ(FormatMessageA(flags, nullptr, ERROR_INVALID_HANDLE, 0, buffer, exact - 1, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(DebugOutputTest, KeepsTheTextsAsUtf8InOrder) {
    win32test::clearDebugOutput();
    // The wide text is stored as UTF-8, each é as the bytes C3 A9. A null pointer adds no entry.
    OutputDebugStringW(L"Service: r\u00e9sum\u00e9");
    OutputDebugStringA("second");
    OutputDebugStringW(nullptr);
    std::vector<std::string> expected = {"Service: r\xc3\xa9sum\xc3\xa9", "second"};
    EXPECT_EQ(win32test::debugOutput(), expected);
    win32test::clearDebugOutput();
    EXPECT_TRUE(win32test::debugOutput().empty());
}

TEST(ModuleTest, ProgramModuleIsKnownOtherNamesAreNot) {
    // A null name gives the program's module, the same handle on every call. An unknown name gives
    // null and ERROR_MOD_NOT_FOUND.
    EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), GetModuleHandleW(nullptr));
    EXPECT_EQ(GetModuleHandleW(L"other.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
