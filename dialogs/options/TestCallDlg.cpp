/*
 * Drives a test call from one button, which starts it and, once connected, stops it. StartTestCall
 * checks the log-on and other calls, then gets a slot from the owner; from there the messages
 * handled in OnCallEvent move the page on. m_callId is the slot that EndCall may still end,
 * m_connected decides what a click does, and m_running reports the page as busy until closing
 * event 6. Hanging up is therefore only a request, and the page returns to its idle state when
 * that event arrives.
 */
#include "dialogs/options/TestCallDlg.h"

#include <memory>

#include "calls/CallRecord.h"
#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsIds.h"

BEGIN_MESSAGE_MAP(CTestCallDlg, CChildDialog)
ON_BN_CLICKED(IDC_TEST_CALL_BUTTON, &CTestCallDlg::StartTestCall)
ON_MESSAGE(CTestCallDlg::kCallEvent, &CTestCallDlg::OnCallEvent)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CTestCallDlg::CTestCallDlg() : CChildDialog(IDD_TEST_CALL, nullptr) {}

BOOL CTestCallDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_status.SubclassDlgItem(IDC_TEST_CALL_STATUS, this);
    ::GetWindowRect(::GetDlgItem(m_hWnd, IDC_TEST_CALL_STATUS), &m_statusRect);
    // Kept in client coordinates, the form InvalidateRect expects for this window.
    ScreenToClient(&m_statusRect);
    return TRUE;
}

void CTestCallDlg::ShowStatusText(const CString& text)
{
    m_status.SetText(text);
    InvalidateRect(&m_statusRect);
}

void CTestCallDlg::ShowStatus(UINT text)
{
    if (m_owner)
        ShowStatusText(m_owner->LoadText(text));
}

void CTestCallDlg::EnableButton(bool enable)
{
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_TEST_CALL_BUTTON), enable ? TRUE : FALSE);
}

void CTestCallDlg::StartTestCall()
{
    if (!m_owner)
        return;
    if (!m_owner->IsLoggedOn()) {
        m_owner->ShowMessage(m_hWnd, m_owner->LoadText(IDS_NOT_LOGGED_ON), nullptr, MB_OK);
        return;
    }
    // Disabled before anything else, so that a second click cannot start another call during
    // set-up. The failure paths below enable it again; otherwise events 5, 6 and 7 do.
    EnableButton(false);
    if (m_connected) {
        // the call's closing event enables the button again
        CanLeavePage(false);
        return;
    }
    ShowStatus(IDS_STARTING);
    m_owner->CancelNetworkCheck();
    // A test call is not started beside another call. Only the first active call is examined, to
    // choose the wording: starting and incoming (1), starting and outgoing (2), starting in
    // another way, or simply present.
    if (m_owner->GetActiveCallCount() > 0) {
        const int other = m_owner->GetActiveCallIdAt(0);
        int direction = 0;
        if (m_owner->IsSessionStarting(other, direction))
            ShowStatus(direction == 1   ? IDS_SOMEONE_CALLING
                       : direction == 2 ? IDS_ALREADY_CALLING
                                        : IDS_ONE_CALLSETUP);
        else
            ShowStatus(IDS_OTHER_CALL);
        EnableButton(true);
        return;
    }
    CString endReason;
    const int slot = m_owner->StartTestCall(m_hWnd, kCallEvent, kEchoAccount, endReason);
    // A negative slot means no call exists, so m_running and m_callId stay untouched and the
    // reason is shown.
    if (slot < 0) {
        CString text;
        text.Format(m_owner->LoadText(IDS_UNABLE_TO_START), static_cast<const char*>(endReason));
        ShowStatusText(text);
        EnableButton(true);
        return;
    }
    m_owner->CountUsage(kUsageCounter);
    m_running = true;
    m_callId = slot;
    m_owner->PlayDialTones();
}

// Ends the call if its slot is still active, then forgets the slot, so a repeated call from
// leaving, aborting or destroying the page does nothing. m_running is left alone, since the
// closing event has yet to arrive.
void CTestCallDlg::EndCall()
{
    if (m_owner && m_callId >= 0 && m_owner->IsSessionActive(m_callId))
        m_owner->EndSession(m_callId, m_owner->LoadText(IDS_CALL_ENDED_BY_USER));
    m_callId = -1;
}

bool CTestCallDlg::CanLeavePage(bool)
{
    EndCall();
    return true;
}

void CTestCallDlg::OnPageAbort()
{
    // the host waits for the closing event to clear it
    m_running = true;
    EndCall();
}

void CTestCallDlg::OnDestroy()
{
    EndCall();
    CChildDialog::OnDestroy();
}

// The second argument depends on the code: a slot number for some events, a pointer to a heap
// record for others. The slot value below may be used only in cases whose event carries a slot.
LRESULT CTestCallDlg::OnCallEvent(WPARAM code, LPARAM record)
{
    const int slot = int(record);
    switch (code) {
    case 0:
        if (m_owner && m_owner->GetPriorityClass() != HIGH_PRIORITY_CLASS)
            m_owner->SetPriorityClass(HIGH_PRIORITY_CLASS);
        break;
    case 1:
        if (m_owner && m_owner->GetPriorityClass() != NORMAL_PRIORITY_CLASS)
            m_owner->SetPriorityClass(NORMAL_PRIORITY_CLASS);
        break;
    case 3:
        delete reinterpret_cast<TCallFields*>(record);
        break;
    case 4:
        ShowStatus(IDS_CONNECTING);
        break;
    case 5:
        ShowStatus(IDS_CALL_ENDED);
        EnableButton(true);
        break;
    case 6:
        if (m_owner) {
            // The slot comes from the message, because EndCall may already have set m_callId to
            // -1.
            m_owner->EndSessionInSlot(slot);
            if (m_owner->GetPriorityClass() != NORMAL_PRIORITY_CLASS)
                m_owner->SetPriorityClass(NORMAL_PRIORITY_CLASS);
        }
        m_running = false;
        ShowStatus(IDS_CALL_ENDED);
        // Must be cleared with the button's wording, or the next click would try to hang up
        // instead of starting a call.
        m_connected = false;
        ::SetDlgItemTextA(m_hWnd, IDC_TEST_CALL_BUTTON,
                          m_owner ? m_owner->LoadText(IDS_MAKE_TEST_CALL) : CString());
        EnableButton(true);
        break;
    case 7:
        ShowStatus(IDS_CONNECTED);
        m_connected = true;
        ::SetDlgItemTextA(m_hWnd, IDC_TEST_CALL_BUTTON,
                          m_owner ? m_owner->LoadText(IDS_STOP_TEST_CALL) : CString());
        EnableButton(true);
        break;
    case 12: {
        int other = -1;
        if (m_owner && m_owner->GetCallOtherPartyId(slot, other) && other != -1)
            m_owner->PlayRingBack(true);
        break;
    }
    case 13: {
        int other = -1, direction = 0;
        // Event 13 stops the ring-back tone unless the other party's session is itself still
        // ringing outwards (direction 2); then the tone goes on.
        const bool ringingOut = m_owner && m_owner->GetCallOtherPartyId(slot, other) && other != -1 &&
                                m_owner->IsSessionRinging(other, direction) && direction == 2;
        if (m_owner && !ringingOut)
            m_owner->PlayRingBack(false);
        break;
    }
    case 14:
    case 19:
    case 20:
    case 21:
        // The text is not shown here, but the page owns it and must free it.
        delete reinterpret_cast<CString*>(record);
        break;
    case 15:
        ShowStatus(IDS_ON_HOLD);
        break;
    case 23:
        ShowStatus(IDS_REMOTE_HOLD);
        break;
    default:
        break;
    }
    if (code <= 25)
        InvalidateRect(&m_statusRect);
    return 0;
}
