#pragma once
// Parts of the messaging stand-in that the device notifications and the windows of other
// processes use.

#include <cstdint>
#include <memory>
#include <vector>

#include "win32_device_test_controls.h"
#include "win_user.h"

namespace win32 {

// SendMessageTimeoutW with a payload kept alive until the window has handled the message (the
// sender may give up waiting first). Returns false when the window is gone or the time ran out.
bool sendMessageKeeping(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        std::shared_ptr<void> payload, UINT timeoutMs, LRESULT* result);
// Top-level windows that are not message-only, in creation order.
std::vector<HWND> topLevelWindows();

// A window handle carries its process's id in its upper 32 bits.
inline uintptr_t processHandleBits(DWORD process) {
    return static_cast<uintptr_t>(process) << 32;
}
inline DWORD processOfHandle(HWND window) {
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(window) >> 32);
}
static_assert(sizeof(uintptr_t) >= 8, "window handles hold a process id");

// What a WM_COPYDATA receiver gets: the record and its own copy of the data.
struct CopiedData {
    COPYDATASTRUCT header{};
    std::vector<unsigned char> bytes;
};
// `size` bytes from `data`, or zeros when `data` is null.
std::shared_ptr<CopiedData> copyData(ULONG_PTR id, const void* data, DWORD size);

// This process's message-only windows (messaging.cpp).
HWND findMessageOnlyWindow(HWND after, LPCWSTR className, LPCWSTR windowName);
bool isMessageOnlyWindow(HWND window);
int messageOnlyWindowCount();

// Other processes' message-only windows (remote_windows.cpp). Call publishMessageOnlyWindows
// without the messaging lock whenever the number of this process's message-only windows changed.
void publishMessageOnlyWindows();
HWND findRemoteMessageOnlyWindow(HWND after, LPCWSTR className, LPCWSTR windowName);
bool sendRemoteCopyData(HWND window, WPARAM wParam, const COPYDATASTRUCT& data, UINT timeoutMs,
                        LRESULT* result);

// Runs the test hook for `point`, if one is set (messaging.cpp).
void messagingHook(win32test::MessagingPoint point);

}  // namespace win32
