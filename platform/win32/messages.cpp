// FormatMessageA with the system's message texts (English) for the codes this system meets.

#include <cstring>

#include "win_base.h"
#include "win_user.h"

namespace {

// One system message: its code and its text.
struct MessageText {
    DWORD code;
    const char* text;
};

// Texts end in "\r\n" as system texts do. Win32 codes and HRESULTs share one table as DWORDs, and
// a linear search returns the first match.
constexpr MessageText kSystemTexts[] = {
    {ERROR_SUCCESS, "The operation completed successfully.\r\n"},
    {ERROR_INVALID_FUNCTION, "Incorrect function.\r\n"},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r\n"},
    {ERROR_ACCESS_DENIED, "Access is denied.\r\n"},
    {ERROR_INVALID_HANDLE, "The handle is invalid.\r\n"},
    {ERROR_NOT_ENOUGH_MEMORY,
     "Not enough memory resources are available to process this command.\r\n"},
    {ERROR_INVALID_DATA, "The data is invalid.\r\n"},
    {ERROR_OUTOFMEMORY,
     "Not enough memory resources are available to complete this operation.\r\n"},
    {ERROR_NO_MORE_FILES, "There are no more files.\r\n"},
    {ERROR_BAD_LENGTH, "The program issued a command but the command length is incorrect.\r\n"},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning.\r\n"},
    {ERROR_NOT_SUPPORTED, "The request is not supported.\r\n"},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect.\r\n"},
    {ERROR_CALL_NOT_IMPLEMENTED, "This function is not supported on this system.\r\n"},
    {ERROR_SEM_TIMEOUT, "The semaphore timeout period has expired.\r\n"},
    {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small.\r\n"},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found.\r\n"},
    {ERROR_MORE_DATA, "More data is available.\r\n"},
    {ERROR_NO_MORE_ITEMS, "No more data is available.\r\n"},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress.\r\n"},
    {ERROR_INVALID_FLAGS, "Invalid flags.\r\n"},
    {ERROR_SERVICE_ALREADY_RUNNING, "An instance of the service is already running.\r\n"},
    {ERROR_FAILED_SERVICE_CONTROLLER_CONNECT,
     "The service process could not connect to the service controller.\r\n"},
    {ERROR_SERVICE_SPECIFIC_ERROR, "The service has returned a service-specific error code.\r\n"},
    {ERROR_NO_UNICODE_TRANSLATION,
     "No mapping for the Unicode character exists in the target multi-byte code page.\r\n"},
    {ERROR_DEVICE_NOT_CONNECTED, "The device is not connected.\r\n"},
    {ERROR_NOT_FOUND, "Element not found.\r\n"},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class.\r\n"},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists.\r\n"},
    {ERROR_CLASS_DOES_NOT_EXIST, "Class does not exist.\r\n"},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows.\r\n"},
    {static_cast<DWORD>(E_NOTIMPL), "Not implemented\r\n"},
    {static_cast<DWORD>(E_NOINTERFACE), "No such interface supported\r\n"},
    {static_cast<DWORD>(E_POINTER), "Invalid pointer\r\n"},
    {static_cast<DWORD>(E_ABORT), "Operation aborted\r\n"},
    {static_cast<DWORD>(E_FAIL), "Unspecified error\r\n"},
    {static_cast<DWORD>(E_UNEXPECTED), "Catastrophic failure\r\n"},
    {static_cast<DWORD>(RPC_E_CHANGED_MODE), "Cannot change thread mode after it is set.\r\n"},
};

// Tries an exact match first. If none is found and the code has 0x8007 as its high word, it
// retries with the low 16 bits, so HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED) yields "The
// device is not connected." A code that matches neither way gives nullptr.
const char* systemText(DWORD code) {
    for (const MessageText& entry : kSystemTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // An HRESULT made from a Win32 error has that error's text.
    if ((code & 0xFFFF0000u) == 0x80070000u) {
        DWORD win32Code = code & 0xFFFFu;
        for (const MessageText& entry : kSystemTexts) {
            if (entry.code == win32Code) {
                return entry.text;
            }
        }
    }
    return nullptr;
}

}  // namespace

// Only texts from the system; the language is not looked at (the texts are English). With
// FORMAT_MESSAGE_ALLOCATE_BUFFER, `buffer` receives a LocalAlloc'd text of at least `size`
// bytes. Returns the text's length without its terminator, 0 on failure.
DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPSTR buffer, DWORD size,
                     void*) {
    // Accepts only FROM_SYSTEM without the string or module flags, and only with a non-null
    // buffer. An id with no text then fails with ERROR_MR_MID_NOT_FOUND.
    if (!(flags & FORMAT_MESSAGE_FROM_SYSTEM) ||
        (flags & (FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_FROM_HMODULE)) || buffer == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const char* text = systemText(messageId);
    if (text == nullptr) {
        SetLastError(ERROR_MR_MID_NOT_FOUND);
        return 0;
    }
    size_t length = std::strlen(text);
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
        // Here size is a minimum allocation: a 16-character text with size 0 allocates 17 bytes,
        // and with size 64 it allocates 64. buffer is really the address of an LPSTR, which
        // receives the block to be freed with LocalFree.
        size_t bytes = length + 1 > size ? length + 1 : size;
        auto* allocated = static_cast<char*>(LocalAlloc(LMEM_FIXED, bytes));
        if (allocated == nullptr) {
            // LocalAlloc has already set ERROR_NOT_ENOUGH_MEMORY.
            return 0;
        }
        std::memcpy(allocated, text, length + 1);
        *reinterpret_cast<LPSTR*>(buffer) = allocated;
        return static_cast<DWORD>(length);
    }
    // size is the caller's buffer in bytes and must hold the terminator: "Invalid flags.\r\n" is
    // 16 characters and needs a size of 17.
    if (size < length + 1) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, text, length + 1);
    return static_cast<DWORD>(length);
}
