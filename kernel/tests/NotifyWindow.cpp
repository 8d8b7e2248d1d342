/*
 * Implements a window that turns each application message it receives into a Record and disposes
 * of the payload. Proc passes such a message to Handle, which asks KindOf what the parameters
 * carry, reads and deletes the payload, then appends the record and wakes the waiters. Tests read
 * the result through Take, Records, Codes or WaitFor. The settings, records and deletion count are
 * shared between the test's and the window's threads under m_lock, while creation, message
 * handling and destruction stay on the thread that owns the window.
 */
#include "kernel/tests/NotifyWindow.h"

#include "framework/String.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <chrono>
#include <utility>

namespace kernel_test {

namespace {

constexpr char kClassName[] = "BrivoraKernelTestWindow";
// Posted to the thread, not to a window, to end the message loop. The loop compares just the
// number, so messages posted to the window must not use it.
constexpr UINT kQuit = WM_APP + 100;

void RegisterClassOnce()
{
    // A function-local static runs its initialiser once, even with several threads constructing
    // windows; registering the same class name a second time would fail.
    static const bool registered = [] {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kClassName;
        return RegisterClassA(&windowClass) != 0;
    }();
    (void)registered;
}

} // namespace

NotifyWindow::NotifyWindow(bool ownThread, bool visible) : m_ownThread(ownThread)
{
    RegisterClassOnce();
    if (!ownThread) {
        Create(visible);
        return;
    }
    // Started in the body rather than the initialiser list, because the lambda uses the mutex, the
    // condition variable and the flag, which are declared after m_thread and must be built first.
    m_thread = std::thread([this, visible] {
        Create(visible);
        {
            std::scoped_lock lock(m_lock);
            m_ready = true;
        }
        m_changed.notify_all();
        MSG message;
        // GetMessageA gives 0 for WM_QUIT and -1 for an error; both end the loop.
        while (GetMessageA(&message, nullptr, 0, 0) > 0) {
            if (message.message == kQuit)
                break;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Windows lets only the creating thread destroy a window, so it happens here and not in
        // the destructor. The handle is already null if Destroy closed the window earlier.
        if (m_window != nullptr)
            DestroyWindow(m_window);
        m_window = nullptr;
    });
    // Once this returns, the handle and thread id are set and the thread has a message queue, so
    // the destructor's PostThreadMessageA has somewhere to go. The flag covers a thread that is
    // ready before the wait begins.
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [this] { return m_ready; });
}

NotifyWindow::~NotifyWindow()
{
    if (m_ownThread) {
        PostThreadMessageA(m_threadId, kQuit, 0, 0);
        m_thread.join();
    } else {
        // Without a thread of its own, the object must be destroyed on the thread that constructed
        // it, since DestroyWindow works only there.
        Destroy();
    }
}

void NotifyWindow::Create(bool visible)
{
    m_threadId = GetCurrentThreadId();
    // A window that need not be seen is message-only: it takes no part in the
    // desktop's traffic between top-level windows, which a test thread that is
    // not pumping its messages would hold up for every other program.
    m_window = visible ? CreateWindowExA(0, kClassName, "kernel test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                         200, 100, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr)
                       : CreateWindowExA(0, kClassName, "kernel test", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                         GetModuleHandleA(nullptr), nullptr);
    // The class procedure is DefWindowProcA, so messages sent during creation are not recorded.
    // The object pointer goes in before Proc is installed, so that Proc finds it from its first
    // message on.
    SetWindowLongPtrA(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrA(m_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Proc));
}

void NotifyWindow::Destroy()
{
    if (m_ownThread) {
        // The send makes Proc destroy the window on its own thread and returns when that is done.
        // The message loop keeps running until the destructor ends it.
        SendMessageA(m_window, WM_CLOSE, 0, 0);
        return;
    }
    if (m_window != nullptr)
        DestroyWindow(m_window);
    m_window = nullptr;
}

void NotifyWindow::SetKind(UINT message, Payload kind)
{
    std::scoped_lock lock(m_lock);
    m_kinds[message] = kind;
}

void NotifyWindow::SetTaker(UINT message, Taker taker)
{
    std::scoped_lock lock(m_lock);
    m_kinds[message] = Payload::Taken;
    m_takers[message] = std::move(taker);
}

void NotifyWindow::SetHandlerHook(std::function<void()> hook)
{
    std::scoped_lock lock(m_lock);
    m_hook = std::move(hook);
}

void NotifyWindow::SetMessageObserver(MessageObserver observer)
{
    std::scoped_lock lock(m_lock);
    m_messageObserver = std::move(observer);
}

void NotifyWindow::SetHandlerDelay(UINT message, unsigned ms)
{
    std::scoped_lock lock(m_lock);
    m_delays[message] = ms;
}

LRESULT CALLBACK NotifyWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    // The range is WM_APP up to 0xBFFF; numbers from 0xC000 on belong to registered window
    // messages and go to the default procedure.
    if (self != nullptr && message >= WM_APP && message < 0xC000) {
        self->Handle(message, wParam, lParam);
        return 1;
    }
    if (self != nullptr && message == WM_CLOSE) {
        DestroyWindow(window);
        self->m_window = nullptr;
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Called with m_lock held, as it reads m_kinds. For the kernel's message the event code in wParam
// decides, and a code outside the known range counts as having no payload; other numbers use what
// SetKind or SetTaker stored.
NotifyWindow::Payload NotifyWindow::KindOf(UINT message, WPARAM wParam)
{
    if (message == kKernelMessage) {
        if (wParam >= WPARAM(kKernelEventCount))
            return Payload::None;
        switch (PayloadOf(KernelEvent(wParam))) {
        case KernelPayload::Message:
            return Payload::Message;
        case KernelPayload::Text:
            return Payload::Text;
        case KernelPayload::GroupId:
            return Payload::Cell;
        case KernelPayload::StatusChange:
            return Payload::StatusChange;
        case KernelPayload::ContactChange:
            return Payload::ContactChange;
        case KernelPayload::Group:
            return Payload::Group;
        case KernelPayload::Contact:
            return Payload::Contact;
        case KernelPayload::Number:
            return Payload::None;
        }
    }
    auto found = m_kinds.find(message);
    return found == m_kinds.end() ? Payload::None : found->second;
}

void NotifyWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    unsigned delay = 0;
    Record record;
    std::function<void()> hook;
    Taker taker;
    MessageObserver observer;
    {
        // The settings are copied out so that the hook, delay, observer and taker run without
        // m_lock. They may block or call this object's methods, and the mutex is not recursive.
        std::scoped_lock lock(m_lock);
        observer = m_messageObserver;
        record.kind = KindOf(message, wParam);
        // The Taken kind is to be set through SetTaker, which stores the function along with it;
        // calling an empty one would throw.
        if (record.kind == Payload::Taken)
            taker = m_takers[message];
        auto found = m_delays.find(message);
        delay = found == m_delays.end() ? 0 : found->second;
        hook = m_hook;
    }
    if (hook)
        hook();
    record.message = message;
    record.wParam = wParam;
    record.thread = GetCurrentThreadId();
    if (delay != 0)
        Sleep(delay);
    int deleted = 0;
    Payload kind = record.kind;
    // Only the local kind is narrowed; the record keeps RequestOutcome. A wParam of 0x00050000 has
    // low word 0 and carries a message, while 0x00050001 carries none and falls to the default
    // case.
    if (kind == Payload::RequestOutcome)
        kind = (wParam & 0xFFFF) == 0 ? Payload::Message : Payload::None;
    switch (kind) {
    case Payload::Message: {
        auto* content = reinterpret_cast<CVoipSignalingMessageV2*>(lParam);
        if (content != nullptr) {
            record.type = content->m_Header.messageType;
            // Optional elements are read only when present; a missing one is recorded as 0, so a
            // record cannot tell it from a real 0.
            record.result = content->IsPresent(EIe::ResultV1) ? content->m_ResultV1.code : 0;
            record.queryId = content->IsPresent(EIe::QueryIdV1) ? uint32_t(content->m_QueryIdV1) : 0;
            // The observer's reference is valid only during the call, as the message is deleted
            // right after it.
            if (observer)
                observer(message, wParam, *content);
            delete content;
            deleted = 1;
        }
        break;
    }
    case Payload::Text: {
        auto* text = reinterpret_cast<CString*>(lParam);
        if (text != nullptr) {
            record.text = text->GetString();
            delete text;
            deleted = 1;
        }
        break;
    }
    case Payload::Cell: {
        auto* cell = reinterpret_cast<uint32_t*>(lParam);
        if (cell != nullptr) {
            record.cell = *cell;
            delete cell;
            deleted = 1;
        }
        break;
    }
    case Payload::WindowMsg: {
        const auto* text = reinterpret_cast<const CString*>(wParam);
        const auto* content = reinterpret_cast<const CVoipSignalingMessageV2*>(lParam);
        record.text = text != nullptr ? text->GetString() : "";
        record.type = content != nullptr ? content->m_Header.messageType : -1;
        break;
    }
    case Payload::Contact: {
        auto* contact = reinterpret_cast<CContactRecord*>(lParam);
        record.text = contact->m_userName.GetString();
        record.contactType = contact->m_contactType;
        record.groupNumber = contact->m_groupNumber;
        delete contact;
        deleted = 1;
        break;
    }
    case Payload::Group: {
        auto* group = reinterpret_cast<CContactGroup*>(lParam);
        record.cell = group->m_groupNumber;
        record.text = group->m_name.GetString();
        delete group;
        deleted = 1;
        break;
    }
    case Payload::StatusChange: {
        auto* change = reinterpret_cast<CKernel::TStatusChange*>(lParam);
        record.text = change->userName.GetString();
        record.contactType = change->contactType;
        record.oldStatus = change->oldStatus;
        record.newStatus = change->newStatus;
        record.silent = change->silent;
        delete change;
        deleted = 1;
        break;
    }
    case Payload::ContactChange: {
        auto* change = reinterpret_cast<CKernel::TContactChange*>(lParam);
        record.text = change->newUserName.GetString();
        record.oldName = change->oldUserName.GetString();
        record.contactType = change->contact.m_contactType;
        record.groupNumber = change->contact.m_groupNumber;
        delete change;
        deleted = 1;
        break;
    }
    // The taker owns the payload, so it counts as one deletion whatever the taker did with it.
    case Payload::Taken:
        taker(wParam, lParam, record);
        deleted = 1;
        break;
    default:
        record.cell = uint32_t(lParam);
        break;
    }
    {
        // The record is added after the payload is gone and together with the count, so a test
        // that sees the record also sees its deletion counted.
        std::scoped_lock lock(m_lock);
        m_records.push_back(record);
        m_deleted += deleted;
    }
    m_changed.notify_all();
}

std::vector<NotifyWindow::Record> NotifyWindow::Take()
{
    // Empties the records but leaves the deletion count, which runs for the life of the object.
    std::scoped_lock lock(m_lock);
    return std::exchange(m_records, {});
}

std::vector<NotifyWindow::Record> NotifyWindow::Records()
{
    std::scoped_lock lock(m_lock);
    return m_records;
}

std::vector<int> NotifyWindow::Codes()
{
    std::scoped_lock lock(m_lock);
    std::vector<int> codes;
    for (const Record& record : m_records)
        if (record.message == kKernelMessage)
            codes.push_back(int(record.wParam));
    return codes;
}

int NotifyWindow::PayloadsDeleted()
{
    std::scoped_lock lock(m_lock);
    return m_deleted;
}

// The condition runs with m_lock held, so it must look only at the records it is given and not
// call Records or Take on the same window. It is tested before the deadline, so even a timeout of
// 0 checks once.
bool NotifyWindow::WaitFor(const std::function<bool(const std::vector<Record>&)>& done, unsigned timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::unique_lock lock(m_lock);
            if (done(m_records))
                return true;
            // Another thread handles the messages here, so sleeping on the condition variable is
            // enough. If this thread owns the window, sleeping would keep them from arriving, so
            // the code below pumps instead, after m_lock is released because Handle takes it.
            if (m_ownThread || GetCurrentThreadId() != m_threadId) {
                if (m_changed.wait_until(lock, deadline, [&] { return done(m_records); }))
                    return true;
                return false;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // The window is this thread's: its messages come in while we pump.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG message;
        // PeekMessageA also runs Proc for messages sent from other threads, even when it finds no
        // posted one to return. The 20 ms limit on the wait above brings the loop back to the
        // condition and the deadline when nothing arrives.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
}

} // namespace kernel_test
