// The call, direct-call and hang-up buttons follow the calls and what the
// window holds to call (every 500 ms).
#include "mainwnd/TalvaneDlg.h"

#include "kernel/Kernel.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"

namespace {

// A direction of 1 marks an incoming call still being set up; AnswerCall treats 2 as an outgoing
// one. A null pane counts as no calls, so callers may pass it unchecked.
bool IncomingCallRings(CChildDlgActiveCalls* pane)
{
    if (!pane)
        return false;
    CKernel& kernel = CKernel::GetInstance();
    for (int i = 0; i < pane->GetCallCount(); ++i) {
        int32_t direction = 0;
        if (kernel.IsSessionStarting(pane->GetCallIdAt(i), direction) && direction == 1)
            return true;
    }
    return false;
}

void Enable(CWnd* button, bool enabled)
{
    // The window is touched only when its state really changes, so the regular update leaves a
    // settled button alone.
    if (button && button->m_hWnd && (button->IsWindowEnabled() != FALSE) != enabled)
        button->EnableWindow(enabled);
}

} // namespace

void CTalvaneDlg::UpdateCallButtons()
{
    UpdateDialogControls(this, FALSE);
    const bool call = CallButtonAllowed();
    Enable(GetDlgItem(IDC_MAIN_OFFHOOK), call);
    Enable(GetDlgItem(IDC_MAIN_DIRECTCALL), call);
    Enable(GetDlgItem(IDC_MAIN_ONHOOK), HangUpAllowed());
}

bool CTalvaneDlg::CallButtonAllowed()
{
    // Ringing is tested first, so a call can be answered within the pause below and without being
    // logged on.
    if (IncomingCallRings(ActiveCallsPane()))
        return true;
    // With a last tick of 10000, the buttons stay off through 12000 and may come back from 12001.
    if (m_commandHooks.tickCount() - m_lastCallButtonTick <= 2000 || !LoggedOn())
        return false;
    if (!GetInfoComboText().IsEmpty())
        return true;
    if (m_currentViewTab != IDC_MAIN_SHOW_CONTACTS || !ContactsPane() || !ContactsPane()->m_hWnd)
        return false;
    const CContactListCtrl& list = ContactsPane()->List();
    const auto* item = list.GetFirstSelectedItem();
    if (!item || !CContactListModel::IsContactKind(item->kind))
        return false;
    // A contact of type 3 needs a number to be callable; the other types pass without one.
    return list.GetItemContactType(item) != 3 || !list.GetItemNumber(item, -1).IsEmpty();
}

bool CTalvaneDlg::HangUpAllowed()
{
    if (!LoggedOn())
        return false;
    CChildDlgActiveCalls* pane = ActiveCallsPane();
    if (IncomingCallRings(pane))
        return true;
    if (!pane || pane->GetCallCount() == 0)
        return false;
    if (pane->GetCallCount() == 1)
        return pane->IsCallActiveAt(0);
    // With several calls the selection decides, if there is one, much as EndCall later picks what
    // to end.
    return pane->GetSelectedCount() == 0 ? pane->HasActiveCall() : pane->HasActiveSelectedCall();
}
