#pragma once
// CLiveClick2Call: a click-to-call session of the running program. The
// service rings the user's own telephone and then the destination; this
// object sits in a P2P slot, sends the request (301) and the end (305) on the
// service link, follows the progress the kernel routes to its slot (312 to
// 317, 302, 305), runs its timers on the kernel's timer service under
// (16, call id, timer) and tells its owner window with the owner message
// (wParam the code, lParam the call id or a heap CString the receiver
// deletes). The machine itself is CClick2CallSession's.
//
// The main window makes one per session and starts it; once the clean-up
// notification (7) came, it has the kernel end the slot, which deletes the
// session. Every entry runs with the kernel's calls lock held. Windows only.
#include <windows.h>

#include <functional>

#include "calls/Click2Call.h"
#include "kernel/ICallDetails.h"

class CKernel;
class P2PItf;

class CLiveClick2Call final : public IClick2CallDetails, public IClick2CallHost
{
public:
    CLiveClick2Call(CKernel& kernel, P2PItf& p2p, HWND owner, UINT ownerMessage);
    ~CLiveClick2Call() override;

    // False, nothing sent and no slot kept, when not logged on or no slot was
    // free; the session's end cause says which. On true the slot holds it.
    bool Start(const CString& aSide, const CString& bSide, int32_t sourceTag, bool hideOwnNumber,
               bool destinationIsContact);
    CClick2CallSession& Session() { return m_session; }
    // Trace lines besides the debugger's and the kernel's log; the usage counter (12) of a
    // connected session. The contact-offer timer (4) is the kernel's to set
    // (CKernel::StartAutoAddContactTimer), as a call's is.
    std::function<void(const CString&)> trace;
    std::function<void(int32_t counter)> countUsage;

    // --- IClick2Call
    void OnMessage(const CVoipSignalingMessageV2& message) override;
    void HandleEvent(int event, const void* data) override;
    void EndWithReason(const char* text, int reason) override;
    void OnTimer(uintptr_t subKind) override;

    // --- IClick2CallDetails
    CString GetStatusText() override;
    bool GetDurationText(CString& text) override;
    bool GetTimeText(CString& text, bool timeOnly) override;
    CString GetDisplayText() override;
    bool IsActive() override { return m_session.IsActive(); }
    void GetParties(CString& aSide, CString& bSide) override;
    int32_t GetEndCause() const override { return m_session.m_endCause; }

    // --- IClick2CallHost
    int32_t AllocateSlot() override;
    void SendRequest() override;
    void SendEnd(int32_t cause) override;
    void StartTimer(int32_t kind, uint32_t ms, bool repeat) override;
    void KillTimer(int32_t kind) override;
    void PauseTimer(int32_t kind) override;
    void Notify(Click2CallNotification code) override;
    void NotifyText(Click2CallNotification code, const CString& text) override;
    void CountUsage(int32_t counter) override;
    void Trace(const CString& line) override;
    bool IsLoggedOn() override;
    uint32_t TickCount() override;
    int64_t Now() override;

private:
    CKernel& m_kernel;
    P2PItf& m_p2p;
    HWND m_owner;
    UINT m_ownerMessage;
    CClick2CallSession m_session{this};
};
