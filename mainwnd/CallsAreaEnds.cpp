// The window around a call's connection and end: out of the way or on top
// while the user talks, back to normal when the last call is over; the call
// left over when another ends is resumed; a telephone call or a
// phone-to-phone session that went well may lead to the offer to verify the
// caller id; once no call is left the WAN quality test runs again.
#include "mainwnd/CallsArea.h"

#include <vector>

#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/WanTestArea.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

// the window's place in the z-order changes, nothing else
constexpr UINT kZOrderOnly = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOOWNERZORDER;

bool IsTelephoneCallType(int32_t type)
{
    return type == 2 || type == 31;
}

} // namespace

void CCallsArea::OnCallConnectedWindow()
{
    if (m_site.Settings().hideOnConnection)
        m_site.Window().ShowWindow(SW_HIDE);
    if (m_kernel.Started() && m_kernel.ActiveCalls(nullptr) == 1 && m_site.Settings().onTopWhenConnected)
        ::SetWindowPos(m_site.Window().m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, kZOrderOnly);
}

void CCallsArea::OnCallFinalFollowUps(int slot, bool clickToCall)
{
    if (!m_kernel.Started())
        return;
    // the one call left, held for the one that ended, talks again
    std::vector<int> active;
    if (m_kernel.ActiveCalls(&active) == 1 && m_kernel.SessionDirection(active[0]) != 0)
        m_kernel.HoldSession(active[0], false);
    if (active.empty()) {
        ::SetWindowPos(m_site.Window().m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0, kZOrderOnly);
        // the WAN test measures the calls placed from this computer only
        if (!clickToCall)
            m_areas.wanTest.OnCallsOver();
    }
    if (!m_links.webConfig().verificationAfterConnect)
        return;
    int32_t cause = 0;
    CString duration;
    if (!m_kernel.SessionDurationText(slot, duration) || duration.IsEmpty())
        return;
    // a telephone call, or a phone-to-phone session, that went well offers
    // to verify the number as the caller ID
    if (clickToCall ? m_kernel.Click2CallEndCause(slot, cause) && cause == 1
                    : IsTelephoneCallType(m_kernel.SessionCallType(slot)) &&
                          m_kernel.SessionEndCause(slot, cause) && cause == 1)
        m_site.Window().PostMessage(kVerificationRequestMessage, clickToCall ? 9 : 8, 0);
}
