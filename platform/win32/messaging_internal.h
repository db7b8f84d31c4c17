#pragma once
// Parts of the messaging stand-in that the device notifications use.

#include <memory>
#include <vector>

#include "win_user.h"

namespace win32 {

// SendMessageTimeoutW with a payload kept alive until the window has handled the message (the
// sender may give up waiting first). Returns false when the window is gone or the time ran out.
bool sendMessageKeeping(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                        std::shared_ptr<void> payload, UINT timeoutMs, LRESULT* result);
// Top-level windows that are not message-only, in creation order.
std::vector<HWND> topLevelWindows();

}  // namespace win32
