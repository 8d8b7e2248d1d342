// The window around a call's connection and end: out of the way or on top
// while the user talks, back to normal when the last call is over; the call
// left over when another ends is resumed; a telephone call that went well
// may lead to the offer to verify the caller id; once no call is left the WAN
// quality test runs again.
#include "mainwnd/TalvaneDlg.h"

#include <vector>

#include "kernel/Kernel.h"
#include "mainwnd/WanTestArea.h"

using namespace main_ids;

namespace {

// the window's place in the z-order changes, nothing else
constexpr UINT kZOrderOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

bool IsTelephoneCallType(int32_t type)
{
    return type == 2 || type == 31;
}

} // namespace

void CTalvaneDlg::OnCallConnectedWindow()
{
    if (m_settings.hideOnConnection)
        ShowWindow(SW_HIDE);
    CKernel& kernel = CKernel::GetInstance();
    if (kernel.IsStarted() && kernel.GetActiveCalls(nullptr) == 1 && m_settings.onTopWhenConnected)
        ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, kZOrderOnly);
}

void CTalvaneDlg::OnCallFinalFollowUps(int slot)
{
    CKernel& kernel = CKernel::GetInstance();
    if (!kernel.IsStarted())
        return;
    // the one call left, held for the one that ended, talks again
    std::vector<int> active;
    if (kernel.GetActiveCalls(&active) == 1 && kernel.GetSessionDirection(active[0]) != 0)
        kernel.HoldSession(active[0], false, false);
    if (active.empty()) {
        ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, kZOrderOnly);
        m_wanTest->OnCallsOver();
    }
    int32_t cause = 0;
    CString duration;
    if (ContactsWebConfig().verificationAfterConnect && kernel.GetSessionDurationText(slot, duration) &&
        !duration.IsEmpty() && IsTelephoneCallType(kernel.GetSessionCallType(slot)) &&
        kernel.GetSessionEndCause(slot, cause) && cause == 1)
        PostMessage(kVerificationRequestMessage, 8, 0);
}
