/*
 * Runs an unattended phone that answers calls, arms a tape on the call's sound devices and hangs
 * up a set time after the tape is done. The kernel's observer posts a copy of each call set-up to
 * a message-only window, whose thread creates the call and handles its notices, while a second
 * thread watches the tapes and ends calls. Both threads reach the devices through m_lines, keyed
 * by call id and guarded by the kernel's calls lock. Start must come before LogOn, and Stop joins
 * both threads before it clears the lines.
 */
#include "testing/echo/EchoAnswerer.h"

#include "calls/CallNoticePayload.h"
#include "calls/LiveCall.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <chrono>
#include <condition_variable>

namespace {

// Holds the kernel's calls lock for one piece of work.
class CCallsLock
{
public:
    explicit CCallsLock(CKernel& kernel) : m_lock(*kernel.GetLockPointer()) { m_lock.Lock(INFINITE); }
    ~CCallsLock() { m_lock.Unlock(); }
    CCallsLock(const CCallsLock&) = delete;
    CCallsLock& operator=(const CCallsLock&) = delete;

private:
    CSyncObject& m_lock;
};

// while a call is on a line; without one the answerer only clears what it gathers
constexpr auto kWatchEvery = std::chrono::milliseconds(50);
constexpr auto kIdleWatchEvery = std::chrono::milliseconds(1000);

} // namespace

// Called from the window's thread and from the watcher, so lines are passed on one at a time. The
// callback runs with the lock held and must not call Say again, or it would deadlock.
void CEchoAnswerer::Say(const std::string& line)
{
    std::lock_guard<std::mutex> hold(m_sayLock);
    if (say)
        say(line);
}

bool CEchoAnswerer::Start(const TOptions& options)
{
    m_options = options;
    std::mutex ready;
    std::condition_variable made;
    bool done = false;
    // Windows delivers a window's messages to the thread that created it, so the thread that runs
    // the loop creates the window too.
    m_phone = std::thread([&] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &CEchoAnswerer::Proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "BrivoraEchoAnswerer";
        RegisterClassA(&windowClass);
        HWND window = CreateWindowA("BrivoraEchoAnswerer", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
        if (window != nullptr)
            SetWindowLongPtrA(window, GWLP_USERDATA, LONG_PTR(this));
        {
            std::lock_guard<std::mutex> hold(ready);
            m_window = window;
            done = true;
        }
        made.notify_all();
        if (window == nullptr)
            return;
        MSG message;
        while (GetMessageA(&message, nullptr, 0, 0) > 0)
            DispatchMessageA(&message);
        DestroyWindow(window);
    });
    {
        std::unique_lock<std::mutex> hold(ready);
        // The flag covers a window made before this wait begins, and a failed creation, which
        // leaves m_window null.
        made.wait(hold, [&] { return done; });
    }
    if (m_window == nullptr)
        return false;

    // the kernel's call set-ups go to the answerer's window, away from the kernel's threads
    m_client.window->SetMessageObserver([this](UINT message, WPARAM code, const CVoipSignalingMessageV2& m) {
        if (message == kernel_test::NotifyWindow::kKernelMessage && code == WPARAM(KernelEvent::CallSetup))
            PostMessageA(m_window, kIncoming, 0, LPARAM(new CVoipSignalingMessageV2(m)));
    });
    // The observer is in place before the client starts, so no early set-up is missed. If the
    // start fails, the window's thread is still running and Stop is needed to end it.
    int32_t stage = 0, code = 0;
    if (!m_client.Start(m_options.link, stage, code))
        return false;
    m_stop = false;
    m_watcher = std::thread([this] { Watch(); });
    return true;
}

bool CEchoAnswerer::LogOn(unsigned timeoutMs)
{
    // the kernel's log-on takes the password its owner keeps
    m_client.owner.password = m_options.password;
    CString password(m_options.password.c_str());
    m_client.kernel->Logon(m_options.user.c_str(), password);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_client.kernel->GetState() != CKernel::eStateLoggedOn) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        Sleep(20);
    }
    return true;
}

void CEchoAnswerer::Stop()
{
    m_stop = true;
    // Joined before the calls lock is taken below: the watcher takes that lock itself, so waiting
    // for it with the lock held could hang. The join can last about a second, the idle interval.
    if (m_watcher.joinable())
        m_watcher.join();
    if (m_client.kernel) {
        CCallsLock hold(*m_client.kernel);
        for (int slot = 0; slot < IP2PItf::kSlots; ++slot) {
            int32_t group = -1;
            if (m_client.kernel->GetCall(slot) != nullptr)
                m_client.kernel->EndSessionInSlot(slot, group);
        }
    }
    m_client.Stop();
    if (m_phone.joinable()) {
        PostMessageA(m_window, WM_QUIT, 0, 0);
        m_phone.join();
    }
    // Cleared last, with both threads joined and the client stopped, because calls use the devices
    // kept here.
    m_lines.clear();
}

LRESULT CALLBACK CEchoAnswerer::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* self = reinterpret_cast<CEchoAnswerer*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr && message == kCallMessage) {
        self->OnCallNote(wParam, lParam);
        return 0;
    }
    if (self != nullptr && message == kIncoming) {
        self->OnIncoming(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void CEchoAnswerer::OnIncoming(CVoipSignalingMessageV2* request)
{
    // The posted copy belongs to this method from here on, so each return below frees it.
    std::unique_ptr<CVoipSignalingMessageV2> owned(request);
    // the kernel passes up only the set-ups that came on the service's link
    const TSessionRequest read = ReadSessionRequest(*request, true);
    // only users call the echo test; a call from a telephone number is no call of ours
    if (read.hasSource && read.sourceType == kPartyPhone) {
        Say("REFUSED telephone");
        return;
    }
    // Declared before the call, so that a refused call is destroyed before the devices it was
    // given.
    auto line = std::make_unique<TLine>(m_options.timing);
    CLiveCall::TSetup setup;
    setup.devices = &line->devices;
    setup.registerEngine = false;
    CCallsLock hold(*m_client.kernel);
    auto call =
        std::make_unique<CLiveCall>(*m_client.kernel, *m_client.engine, m_window, kCallMessage, 3, setup);
    if (!call->StartInboundP2P(read, 0, false, 0)) {
        Say("REFUSED " + std::to_string(call->Machine().m_nEndCause));
        return;
    }
    // the slot holds the call from now on; its devices stay until the slot is given back
    const int id = call.release()->GetCallId();
    m_lines[id] = std::move(line);
}

void CEchoAnswerer::OnCallNote(WPARAM code, LPARAM value)
{
    const CCallNoticePayload notice(code, value);
    if (PayloadOf(notice.Code()) != CallNoticePayload::Slot)
        return;
    const int id = notice.Slot();
    CCallsLock hold(*m_client.kernel);
    auto* call = dynamic_cast<CLiveCall*>(m_client.kernel->GetCall(id));
    const auto line = m_lines.find(id);
    switch (notice.Code()) {
    case CallNotice::LocalRinging:
        if (call != nullptr && line != m_lines.end()) {
            call->Answer();
            Say("ANSWERED " + std::to_string(id));
        }
        break;
    case CallNotice::Connected:
        if (line != m_lines.end())
            line->second->devices.tape.Arm();
        break;
    case CallNotice::ToHistory:
        Say("ENDED " + std::to_string(id) + " " +
            std::to_string(call != nullptr ? call->Machine().m_nEndCause : -1));
        break;
    case CallNotice::Released: {
        int32_t group = -1;
        m_client.kernel->EndSessionInSlot(id, group);
        // the call and its voice engine are gone: its devices may go too
        m_lines.erase(id);
        break;
    }
    default:
        break;
    }
}

void CEchoAnswerer::Watch()
{
    bool lines = false;
    while (!m_stop) {
        // The last look sets the pause: a call that arrives just after an idle look can wait up to
        // a second for its first one, then gets one about every 50 ms.
        std::this_thread::sleep_for(lines ? kWatchEvery : kIdleWatchEvery);
        lines = WatchCalls();
        // nobody reads the kernel's messages and traces here: a demo runs for hours
        m_client.window->Take();
        std::scoped_lock traces(m_client.shell.m_lock);
        m_client.shell.traces.clear();
        m_client.shell.allTraces.clear();
        m_client.shell.reports.clear();
    }
}

bool CEchoAnswerer::WatchCalls()
{
    CCallsLock hold(*m_client.kernel);
    const auto now = std::chrono::steady_clock::now();
    for (auto& [id, line] : m_lines) {
        const CEchoTape::Phase phase = line->devices.tape.GetPhase();
        if (phase == CEchoTape::Phase::Waiting)
            continue;
        // Accepts later phases too, so a playback that starts and finishes between two looks is
        // still told, once.
        if (phase >= CEchoTape::Phase::PlayingBack && !line->toldPlayback) {
            line->toldPlayback = true;
            Say("PLAYBACK " + std::to_string(id));
        }
        if (phase != CEchoTape::Phase::Done || line->hungUp)
            continue;
        // A zero time point means the end was not seen yet. With hangUpAfterMs at 500, a tape
        // first seen done at 10.00 s is hung up at the first look from 10.50 s on.
        if (line->doneAt == std::chrono::steady_clock::time_point{})
            line->doneAt = now;
        if (now - line->doneAt < std::chrono::milliseconds(m_options.hangUpAfterMs))
            continue;
        // Set even when the slot is already empty, so the hang-up is tried once. The line stays in
        // the map until the Released notice, as the call may still use its devices.
        line->hungUp = true;
        if (ICall* call = m_client.kernel->GetCall(id)) {
            call->EndWithReason("", 1, 1000);
            Say("HANGUP " + std::to_string(id));
        }
    }
    return !m_lines.empty();
}
