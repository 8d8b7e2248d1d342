#pragma once
// CWindowMsgDelivery: hands the window messages that the connection server
// sends back (WindowMsgV1) to the windows of this program, on a thread of its
// own. The window gets the address of the element's text in wParam and the
// message in lParam, both valid while it handles the message; the kernel's
// receive path holds the kernel lock, which the window's thread may be waiting
// for, so the delivery must not happen there.
//
// Each delivery waits at most kWaitMs. A window that did not answer in time
// may still handle the message later, so its copy is kept (at most
// kMaxStranded of them, freed with this object); while that many are kept,
// further messages are dropped unsent.
//
// Post may come from any thread; m_lock guards the queue, the stranded copies
// and the stop flag, and is never held while a window is sent to. Windows only.
#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class CVoipSignalingMessageV2;

class CWindowMsgDelivery
{
public:
    static constexpr uint32_t kWaitMs = 5000;
    static constexpr size_t kMaxQueued = 64;
    static constexpr size_t kMaxStranded = 16;

    CWindowMsgDelivery();
    CWindowMsgDelivery(const CWindowMsgDelivery&) = delete;
    CWindowMsgDelivery& operator=(const CWindowMsgDelivery&) = delete;
    ~CWindowMsgDelivery();

    bool Start();
    // Delivers what is queued, then ends the thread.
    void Stop();
    // Takes the message for the window; false (the message freed) when it is
    // not taken: not started, or too many waiting.
    bool Post(HWND window, UINT message, std::unique_ptr<CVoipSignalingMessageV2> content);

private:
    struct TItem
    {
        HWND window;
        UINT message;
        std::unique_ptr<CVoipSignalingMessageV2> content;
    };

    static unsigned __stdcall ThreadProc(void* self);
    void Run();
    void Deliver(TItem& item);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<TItem> m_queue;
    std::vector<std::unique_ptr<CVoipSignalingMessageV2>> m_stranded;
    bool m_stop = false;
    void* m_thread = nullptr; // touched by Start and Stop only, on the owner's thread
};
