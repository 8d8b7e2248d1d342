#pragma once
// Hands a heap payload to a window with SendNotifyMessage: the window deletes
// it once the message was accepted; a payload that could not be delivered (no
// such window, or the send failed) is deleted here at once, so none is lost.
#include <windows.h>

#include <memory>

template <class T>
bool SendNotifyPayload(HWND window, UINT message, WPARAM wParam, std::unique_ptr<T> payload)
{
    if (window == nullptr || !IsWindow(window))
        return false;
    if (!SendNotifyMessageA(window, message, wParam, reinterpret_cast<LPARAM>(payload.get())))
        return false;
    payload.release(); // the receiver's now
    return true;
}
