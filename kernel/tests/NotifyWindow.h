#pragma once
// A real window (message-only unless it must be visible) that records every
// message the kernel sends it and deletes
// the heap payloads as the program's windows do (the payload's kind follows
// from the message and its code). It lives either on the test's thread (the
// kernel's sends from that thread then arrive at once; other threads' sends
// arrive while the test waits in WaitFor) or on a thread of its own.
#include <windows.h>

#include "kernel/KernelEvents.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CVoipSignalingMessageV2;

namespace kernel_test {

class NotifyWindow
{
public:
    enum class Payload
    {
        None,
        Message,        // a heap copy of a signalling message
        Text,           // a heap string
        Cell,           // a heap 32-bit cell
        RequestOutcome, // low word of wParam 0: a message copy; 1: a time-out without payload
        WindowMsg,      // wParam the element's text, lParam the message: borrowed, not deleted
        Contact,        // a heap CContactRecord
        Group,          // a heap CContactGroup
        StatusChange,   // a heap CKernel::TStatusChange
        ContactChange,  // a heap CKernel::TContactChange
        Taken,          // handed to the taker set for the message number
    };

    struct Record
    {
        UINT message = 0;
        WPARAM wParam = 0;
        Payload kind = Payload::None;
        int32_t type = -1; // of a message payload
        int32_t result = 0;
        uint32_t queryId = 0;
        std::string text; // of a text payload, or the WindowMsgV1 text
        uint32_t cell = 0;
        DWORD thread = 0; // the thread that handled it
        // Contact payloads: the (new) user name in text, a group's number in
        // cell and its name in text.
        int32_t contactType = 0;
        int32_t oldStatus = 0;
        int32_t newStatus = 0;
        bool silent = false;
        std::string oldName;
        uint64_t groupNumber = 0;
    };

    static constexpr UINT kKernelMessage = kernel_window::kEventMessage;

    explicit NotifyWindow(bool ownThread = false, bool visible = false);
    NotifyWindow(const NotifyWindow&) = delete;
    NotifyWindow& operator=(const NotifyWindow&) = delete;
    ~NotifyWindow();

    HWND Handle() const { return m_window; }
    // The payload of another message number (the kernel's own is known).
    void SetKind(UINT message, Payload kind);
    // Payloads of layers above the kernel: the taker owns the payload of every
    // message of that number and may fill the record.
    using Taker = std::function<void(WPARAM wParam, LPARAM lParam, Record& record)>;
    void SetTaker(UINT message, Taker taker);
    void Destroy();

    std::vector<Record> Take();
    std::vector<Record> Records();
    // The kernel message codes recorded so far, in order.
    std::vector<int> Codes();
    // Waits (pumping this thread's messages when the window is this thread's)
    // until the records satisfy the condition; false at the deadline.
    bool WaitFor(const std::function<bool(const std::vector<Record>&)>& done, unsigned timeoutMs = 10000);
    // Heap payloads received and deleted.
    int PayloadsDeleted();

    // Delay in the handler of messages of this number (to test bounded waits).
    void SetHandlerDelay(UINT message, unsigned ms);
    // Runs in the handler of every message, before it is recorded.
    void SetHandlerHook(std::function<void()> hook);
    // Sees each message copy that comes as a payload (with its wParam)
    // before it is deleted.
    using MessageObserver = std::function<void(UINT message, WPARAM wParam, const CVoipSignalingMessageV2&)>;
    void SetMessageObserver(MessageObserver observer);

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Create(bool visible);
    void Handle(UINT message, WPARAM wParam, LPARAM lParam);
    Payload KindOf(UINT message, WPARAM wParam);

    HWND m_window = nullptr;
    bool m_ownThread;
    std::thread m_thread;
    DWORD m_threadId = 0;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Record> m_records;
    std::map<UINT, Payload> m_kinds;
    std::map<UINT, Taker> m_takers;
    std::map<UINT, unsigned> m_delays;
    std::function<void()> m_hook;
    MessageObserver m_messageObserver;
    int m_deleted = 0;
    bool m_ready = false;
};

// Live CVoipSignalingMessageV2 objects on the heap (LiveMessages.cpp counts
// the allocations of exactly their size), so a lost payload shows.
long LiveHeapMessages();

} // namespace kernel_test
