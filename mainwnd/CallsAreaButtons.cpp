// The call, direct-call and hang-up buttons follow the calls and what the
// window holds to call (every 500 ms).
#include "mainwnd/CallsArea.h"

#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgContacts.h"
#include "skin/SkinDialog.h"

namespace {

// Only a real change of state reaches EnableWindow, so the regular refresh does not repaint
// buttons that already stand right; a missing button or one without a window is skipped.
void Enable(CWnd* button, bool enabled)
{
    if (button && button->m_hWnd && (button->IsWindowEnabled() != FALSE) != enabled)
        button->EnableWindow(enabled);
}

} // namespace

// Asks the kernel about each listed call in turn and stops at the first session that is starting
// with direction 1. Without a pane nothing rings.
bool CCallsArea::IncomingCallRings(CChildDlgActiveCalls* pane)
{
    if (!pane)
        return false;
    for (int i = 0; i < pane->GetCallCount(); ++i) {
        int32_t direction = 0;
        if (m_kernel.SessionStarting(pane->GetCallIdAt(i), direction) && direction == 1)
            return true;
    }
    return false;
}

void CCallsArea::UpdateCallButtons()
{
    CSkinDialog& window = m_site.Window();
    // Runs before the three buttons are set below, so their state from this method is the last
    // word. FALSE leaves controls without a handler as they are.
    window.UpdateDialogControls(&window, FALSE);
    const bool call = CallButtonAllowed();
    Enable(window.GetDlgItem(IDC_MAIN_OFFHOOK), call);
    Enable(window.GetDlgItem(IDC_MAIN_DIRECTCALL), call);
    Enable(window.GetDlgItem(IDC_MAIN_ONHOOK), HangUpAllowed());
}

// The 2000 ms after the last press count too, because CallButtonAllowed refuses during that time
// and the button has to come back afterwards.
bool CCallsArea::CallButtonsMayChange()
{
    const CChildDlgActiveCalls* pane = ActiveCallsPane();
    return (pane && pane->GetCallCount() > 0) || m_links.tickCount() - m_links.lastCallButtonTick() <= 2000;
}

bool CCallsArea::CallButtonAllowed()
{
    // Checked before the pause and the login, so a ringing call can be answered at any moment.
    if (IncomingCallRings(ActiveCallsPane()))
        return true;
    // A press at tick 10000 keeps the button off up to and including tick 12000.
    if (m_links.tickCount() - m_links.lastCallButtonTick() <= 2000 || !m_links.loggedOn())
        return false;
    if (!m_links.infoText().IsEmpty())
        return true;
    // With no text entered, only a contact selected on the visible contacts tab can be called.
    if (m_links.currentViewTab() != IDC_MAIN_SHOW_CONTACTS || !ContactsPane() || !ContactsPane()->m_hWnd)
        return false;
    const CContactListCtrl& list = ContactsPane()->List();
    const auto* item = list.GetFirstSelectedItem();
    if (!item || !CContactListModel::IsContactKind(item->kind))
        return false;
    // A contact of type 3 needs a number; the other types pass without one.
    return list.GetItemContactType(item) != 3 || !list.GetItemNumber(item, -1).IsEmpty();
}

bool CCallsArea::HangUpAllowed()
{
    // Unlike the call button, hang-up needs the login even while a call rings.
    if (!m_links.loggedOn())
        return false;
    CChildDlgActiveCalls* pane = ActiveCallsPane();
    if (IncomingCallRings(pane))
        return true;
    if (!pane || pane->GetCallCount() == 0)
        return false;
    if (pane->GetCallCount() == 1)
        return pane->IsCallActiveAt(0);
    // With several calls and no selection, one active call is enough; once rows are selected, only
    // the selection decides.
    return pane->GetSelectedCount() == 0 ? pane->HasActiveCall() : pane->HasActiveSelectedCall();
}

int CCallsArea::ListedCallCount()
{
    CChildDlgActiveCalls* pane = ActiveCallsPane();
    return pane ? pane->GetCallCount() : 0;
}

std::vector<int> CCallsArea::ListedCallIds()
{
    std::vector<int> ids;
    if (CChildDlgActiveCalls* pane = ActiveCallsPane())
        for (int i = 0, n = pane->GetCallCount(); i < n; ++i)
            ids.push_back(pane->GetCallIdAt(i));
    return ids;
}

std::vector<CTrayArea::TCallItem> CCallsArea::ListedRunningCalls()
{
    std::vector<CTrayArea::TCallItem> calls;
    CChildDlgActiveCalls* pane = ActiveCallsPane();
    // The kernel must run before the rows are asked for their state.
    if (!pane || !m_kernel.Started())
        return calls;
    for (int i = 0, n = pane->GetCallCount(); i < n; ++i)
        if (pane->IsCallActiveAt(i))
            calls.push_back({pane->GetCallIdAt(i), pane->GetDisplayTextAt(i)});
    return calls;
}

bool CCallsArea::SelectedContact(CContactRecord& contact, CString& rowName)
{
    CChildDlgContacts* pane = ContactsPane();
    if (m_links.currentViewTab() != IDC_MAIN_SHOW_CONTACTS || !pane || !pane->m_hWnd)
        return false;
    const CContactListCtrl& list = pane->List();
    const auto* item = list.GetFirstSelectedItem();
    if (!item || !CContactListModel::IsContactKind(item->kind) || !item->data)
        return false;
    // Filled before the lookup, so rowName can be set although the method returns false.
    rowName = list.GetItemContactName(item);
    return m_kernel.FindContact(item->data->key, item->data->contactType, &contact);
}
