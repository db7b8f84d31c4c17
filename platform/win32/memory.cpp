// COM start-up per thread and the COM and local allocators.

#include <cstdlib>

#include "win32_test_controls.h"
#include "win_base.h"

namespace {

// COM's state on this thread: how often it was initialised and in which mode.
thread_local int comInitCount = 0;
thread_local DWORD comMode = 0;

}  // namespace

HRESULT CoInitializeEx(LPVOID, DWORD coInit) {
    DWORD mode = coInit & COINIT_APARTMENTTHREADED;
    if (comInitCount > 0 && mode != comMode) {
        return RPC_E_CHANGED_MODE;
    }
    comMode = mode;
    return comInitCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(LPVOID reserved) {
    return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

void CoUninitialize() {
    if (comInitCount > 0) {
        --comInitCount;
    }
}

LPVOID CoTaskMemAlloc(SIZE_T size) {
    return std::malloc(size == 0 ? 1 : size);
}

void CoTaskMemFree(LPVOID memory) {
    std::free(memory);
}

// Only fixed memory: the handle is the memory's address.
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
    if (bytes == 0) {
        bytes = 1;
    }
    void* memory = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes) : std::malloc(bytes);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

HLOCAL LocalFree(HLOCAL memory) {
    std::free(memory);
    return nullptr;
}

namespace win32test {

bool comInitializedOnThisThread() {
    return comInitCount > 0;
}

}  // namespace win32test
