#pragma once
// Hands a heap payload to a window with SendNotifyMessage: the window deletes
// it once the message was accepted; a payload that could not be delivered (no
// such window, or the send failed) is deleted here at once, so none is lost.
// SendNotifyMessage to a window of the calling thread runs its handler at
// once; PostPayload always goes through the window's queue, for what the
// handler may take long over (a message box) while the caller holds a lock.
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

template <class T> bool PostPayload(HWND window, UINT message, WPARAM wParam, std::unique_ptr<T> payload)
{
    if (window == nullptr || !IsWindow(window))
        return false;
    if (!PostMessageA(window, message, wParam, reinterpret_cast<LPARAM>(payload.get())))
        return false;
    payload.release(); // the receiver's now
    return true;
}
