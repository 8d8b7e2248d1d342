/*
 * Drives a dialog pane with two phone numbers and a Call button, and asks for the price of the
 * pair when the mouse reaches that button. UpdateData copies both numbers between members and
 * fields, so handlers read the fields first or write them after a change. A changed number sets
 * m_numbersChanged; the next hover in PreTranslateMessage then sends a charge request, OnCharge
 * keeps the text of the answer, and OnNotify hands it to the tool tip. Connection messages from
 * the sessions object switch the pane on and off. A small second dialog reads in a single number.
 */
#include "panes/ChildDlgDirectCall.h"
#include "app/TalvaneApp.h"

#include "app/ProgramHelpers.h"
#include "controls/WindowTranslation.h"
#include "foundation/ProductInfo.h"
#include "framework/DataExchange.h"
#include "panes/CallPanesHost.h"
#include "panes/CallPanesRes.h"
#include "skin/SkinImageList.h"
#include "skin/SkinInput.h"
#include "skin/SkinManager.h"

// The three ON_MESSAGE numbers are handed out together with m_hWnd in OnInitDialog, OnPhonebook
// and RequestCharge, and the answers come back to this window under them.
BEGIN_MESSAGE_MAP(CChildDlgDirectCall, CSkinDialog)
ON_BN_CLICKED(IDC_DIRECT_CALL, &CChildDlgDirectCall::OnCall)
ON_BN_CLICKED(IDC_DIRECT_PHONEBOOK, &CChildDlgDirectCall::OnPhonebook)
ON_BN_CLICKED(IDC_DIRECT_HELP, &CChildDlgDirectCall::OnHelp)
ON_EN_CHANGE(IDC_DIRECT_DESTINATION, &CChildDlgDirectCall::OnDestinationChange)
ON_CBN_EDITCHANGE(IDC_DIRECT_OWN_NUMBER, &CChildDlgDirectCall::OnOwnNumberEdit)
ON_CBN_SELCHANGE(IDC_DIRECT_OWN_NUMBER, &CChildDlgDirectCall::OnOwnNumberSelect)
ON_MESSAGE(CChildDlgDirectCall::kConnectionState, &CChildDlgDirectCall::OnConnectionState)
ON_MESSAGE(CChildDlgDirectCall::kNumberPicked, &CChildDlgDirectCall::OnNumberPicked)
ON_MESSAGE(CChildDlgDirectCall::kChargeAnswer, &CChildDlgDirectCall::OnCharge)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CChildDlgDirectCall::CChildDlgDirectCall(ICallPanesHost& host, ICallSessions& sessions, CWnd* parent)
    : CSkinDialog(IDD_DIRECT_CALL, false, parent), m_host(host), m_sessions(sessions)
{
}

CChildDlgDirectCall::~CChildDlgDirectCall()
{
    // Destroyed here and not in a base destructor, because OnDestroy still needs this class's
    // m_sessions and m_registered.
    if (m_hWnd != nullptr)
        DestroyWindow();
}

BOOL CChildDlgDirectCall::Create(CWnd* parent)
{
    return CSkinDialog::Create(IDD_DIRECT_CALL, parent);
}

void CChildDlgDirectCall::ApplySkin(CSkinManager& manager)
{
    // Old images go even when there is no window; loading needs one, so before Create the list
    // just ends up empty.
    GetImageList().Clear();
    if (m_hWnd != nullptr)
        GetImageList().LoadFromSkin(manager, this, "skin/view/view", "DirectCall");
}

void CChildDlgDirectCall::DoDataExchange(CDataExchange* pDX)
{
    CSkinDialog::DoDataExchange(pDX);
    // Both fields travel together: UpdateData(TRUE) replaces both members with what the controls
    // show. Code that sets one member has to call UpdateData(FALSE) before the next read, or the
    // new value is lost.
    DDX_Text(pDX, IDC_DIRECT_OWN_NUMBER, m_ownNumber);
    DDX_Text(pDX, IDC_DIRECT_DESTINATION, m_destination);
}

BOOL CChildDlgDirectCall::OnInitDialog()
{
    CSkinDialog::OnInitDialog();
    const struct
    {
        int kind;
        const char* id;
        UINT control;
    } bindings[] = {{kSkinStatic, "directcall.info", IDC_DIRECT_INFO},
                    {kSkinStatic, "directcall.st_anr", IDC_DIRECT_OWN_LABEL},
                    {kSkinStatic, "directcall.st_bnr", IDC_DIRECT_DESTINATION_LABEL},
                    {kSkinComboBoxV2, "directcall.cb_callerid", IDC_DIRECT_OWN_NUMBER},
                    {kSkinTextBox, "directcall.tb_bnr", IDC_DIRECT_DESTINATION},
                    {kSkinButton, "directcall.phonebook", IDC_DIRECT_PHONEBOOK},
                    {kSkinButton, "directcall.call", IDC_DIRECT_CALL},
                    {kSkinButton, "directcall.help", IDC_DIRECT_HELP}};
    // GetSkinControl looks controls up by these id strings, so the binding has to come before the
    // lookups below. Other methods repeat the same strings.
    for (const auto& b : bindings)
        BindSkinControl(b.kind, b.id, b.control);
    // The number fields start inactive; OnConnectionState or SetDestination activates them.
    if (auto* combo = dynamic_cast<CSkinComboV2*>(GetSkinControl("directcall.cb_callerid")))
        combo->SetActive(false);
    if (CWnd* phonebook = GetDlgItem(IDC_DIRECT_PHONEBOOK))
        phonebook->ShowWindow(SW_SHOW);
    if (m_toolTip.Create(this)) {
        m_toolTip.Activate(TRUE);
        // With a maximum width set, a tool tip honours line breaks in its text; 10000 pixels is
        // wide enough that it hardly wraps by itself.
        m_toolTip.SendMessage(TTM_SETMAXTIPWIDTH, 0, 10000);
        if (CallButton() != nullptr)
            m_toolTip.AddTool(CallButton());
    }
    if (auto* edit = dynamic_cast<CSkinEdit*>(GetSkinControl("directcall.tb_bnr")))
        edit->SetActive(false);
    // Registered last, since OnConnectionState works on the controls bound above.
    m_sessions.RegisterListener(true, m_hWnd, kConnectionState);
    m_registered = true;
    return TRUE;
}

void CChildDlgDirectCall::OnDestroy()
{
    // Unregistered with the same window and message as in OnInitDialog, while m_hWnd is still
    // valid. The flag skips this for a window that did not get as far as registering.
    if (m_registered)
        m_sessions.RegisterListener(false, m_hWnd, kConnectionState);
    m_registered = false;
    CSkinDialog::OnDestroy();
}

CString CChildDlgDirectCall::ProfileSection() const
{
    return "Click2Call\\" + m_sessions.CurrentUserName();
}

void CChildDlgDirectCall::StoreOwnNumber()
{
    m_host.WriteProfileString(ProfileSection(), "Cli", m_ownNumber);
}

void CChildDlgDirectCall::EnableCall(bool enable)
{
    if (CallButton() != nullptr)
        CallButton()->EnableWindow(enable);
}

// Switching off empties the own number in the member and the field but does not write the profile,
// so the stored number is read back at the next activation. The destination is kept.
void CChildDlgDirectCall::SetActive(bool active)
{
    if (m_hWnd == nullptr)
        return;
    if (auto* combo = dynamic_cast<CSkinComboV2*>(GetSkinControl("directcall.cb_callerid")))
        combo->SetActive(active);
    if (auto* edit = dynamic_cast<CSkinEdit*>(GetSkinControl("directcall.tb_bnr")))
        edit->SetActive(active);
    if (active)
        m_ownNumber = m_host.GetProfileString(ProfileSection(), "Cli");
    else
        m_ownNumber.Empty();
    UpdateData(FALSE);
}

void CChildDlgDirectCall::SetDestination(const CString& number)
{
    if (m_hWnd == nullptr)
        return;
    // The fields become active even while logged off; the Call button still waits for the log-on.
    if (auto* combo = dynamic_cast<CSkinComboV2*>(GetSkinControl("directcall.cb_callerid")))
        combo->SetActive(true);
    if (auto* edit = dynamic_cast<CSkinEdit*>(GetSkinControl("directcall.tb_bnr")))
        edit->SetActive(true);
    m_destination = number;
    UpdateData(FALSE);
    // as if typed: the field's own change notice does not come for every way of setting it
    EnableCall(!m_destination.IsEmpty() && m_sessions.IsLoggedOn());
    m_numbersChanged = true;
}

// Rebuilds the list and settles the current own number. If the sessions object gives a caller ID,
// a number stored in the profile wins and the caller ID only fills an empty one. Without a caller
// ID the first flagged number is taken, then the top entry of the list; if there is none, the
// stored number stays. The result is stored.
void CChildDlgDirectCall::FillCallerIdCombo()
{
    // Fetches the destination as well, so that UpdateData(FALSE) at the end does not put back an
    // older one.
    UpdateData(TRUE);
    auto* combo = dynamic_cast<CSkinComboV2*>(GetSkinControl("directcall.cb_callerid"));
    if (combo == nullptr)
        return;
    combo->ResetContent();
    m_ownNumber = m_host.GetProfileString(ProfileSection(), "Cli");
    CString numbers[5];
    bool flagged[5] = {};
    m_host.GetOwnNumbers(numbers, flagged);
    CString firstFlagged;
    for (int i = 0; i < 5; ++i) {
        if (numbers[i].IsEmpty())
            continue;
        // A number is listed if it is flagged itself or is the same as a flagged one. With slot 3
        // flagged and the same number unflagged in slot 0, both are added, but only slot 3 can
        // become firstFlagged.
        bool verified = false;
        for (int j = 0; j < 5; ++j)
            verified =
                verified || (flagged[j] && !numbers[j].IsEmpty() && SameOwnNumber(numbers[i], numbers[j]));
        if (!verified)
            continue;
        // each goes to the top, so the last one ends up first
        combo->AddEntry(numbers[i]);
        if (firstFlagged.IsEmpty() && flagged[i])
            firstFlagged = numbers[i];
    }
    const CString callerId = m_sessions.GetCallerIdForCalls();
    if (!callerId.IsEmpty()) {
        // CB_SELECTSTRING with -1 searches the whole list and compares only the beginning of each
        // entry. Without a match m_ownNumber stays empty.
        if (m_ownNumber.IsEmpty() &&
            combo->SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(callerId.GetString())) != CB_ERR)
            m_ownNumber = callerId;
    } else if (!firstFlagged.IsEmpty()) {
        m_ownNumber = firstFlagged;
    } else if (combo->GetCount() > 0) {
        combo->GetLBText(0, m_ownNumber);
    }
    UpdateData(FALSE);
    StoreOwnNumber();
}

// --- controls

void CChildDlgDirectCall::OnCall()
{
    UpdateData(TRUE);
    m_host.StartDirectCall(m_destination);
}

void CChildDlgDirectCall::OnPhonebook()
{
    // The choice comes back later as kNumberPicked, handled in OnNumberPicked.
    m_host.ShowDirectCallPhonebook(m_hWnd, kNumberPicked);
}

void CChildDlgDirectCall::OnHelp()
{
    m_host.OpenUrlWithLanguage(m_host.GetSiteUrl(1));
}

void CChildDlgDirectCall::OnDestinationChange()
{
    UpdateData(TRUE);
    // a number put in while logged off does not make the pane usable
    EnableCall(!m_destination.IsEmpty() && m_sessions.IsLoggedOn());
    m_numbersChanged = true;
}

void CChildDlgDirectCall::OnOwnNumberEdit()
{
    UpdateData(TRUE);
    StoreOwnNumber();
    m_numbersChanged = true;
}

void CChildDlgDirectCall::OnOwnNumberSelect()
{
    UpdateData(TRUE);
    auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_DIRECT_OWN_NUMBER));
    const int selected = combo != nullptr ? combo->GetCurSel() : CB_ERR;
    // CBN_SELCHANGE comes before the edit part shows the new choice, so UpdateData has just read
    // the old text; the entry is taken from the list instead.
    if (selected != CB_ERR)
        combo->GetLBText(selected, m_ownNumber);
    StoreOwnNumber();
    m_numbersChanged = true;
}

LRESULT CChildDlgDirectCall::OnConnectionState(WPARAM state, LPARAM)
{
    // State 3 alone activates the pane. FillCallerIdCombo comes last because it reads the fields
    // that SetActive has just written.
    if (state == 3) {
        SetActive(true);
        EnableCall(!m_destination.IsEmpty());
        FillCallerIdCombo();
    } else {
        // Makes the first hover after the next log-on ask for the price again.
        m_numbersChanged = true;
        SetActive(false);
        if (auto* combo = static_cast<CComboBox*>(GetDlgItem(IDC_DIRECT_OWN_NUMBER)))
            combo->ResetContent();
        EnableCall(false);
    }
    return 0;
}

LRESULT CChildDlgDirectCall::OnNumberPicked(WPARAM, LPARAM text)
{
    // The sender passes a CString made with new, and ownership comes with it: it is deleted here
    // once copied.
    auto* number = reinterpret_cast<CString*>(text);
    if (number == nullptr)
        return 0;
    m_destination = *number;
    delete number;
    UpdateData(FALSE);
    EnableCall(!m_destination.IsEmpty() && m_sessions.IsLoggedOn());
    m_numbersChanged = true;
    return 0;
}

// --- the price as the Call button's tool tip

BOOL CChildDlgDirectCall::PreTranslateMessage(MSG* pMsg)
{
    // Dial keys go to the host before the dialog sees them.
    if (pMsg->message == WM_KEYDOWN && m_host.HandleDialKey(pMsg))
        return TRUE;
    // Enter in the own-number box stops here. The focus is usually in the combo box's inner edit
    // window, hence the IsChild test.
    if (pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN) {
        CWnd* combo = GetDlgItem(IDC_DIRECT_OWN_NUMBER);
        if (combo != nullptr && (pMsg->hwnd == combo->m_hWnd || ::IsChild(combo->m_hWnd, pMsg->hwnd)))
            return TRUE;
    }
    if (!m_sessions.RequestChargeInfoEnabled()) {
        m_chargeText.Empty();
    } else if (pMsg->message == WM_MOUSEMOVE && CallButton() != nullptr &&
               pMsg->hwnd == CallButton()->m_hWnd) {
        m_tipBuffer.Empty();
        // One request for each change of numbers, not one for each mouse move. The old price is
        // dropped first, so it cannot show for the new pair.
        if (CallButton()->IsWindowEnabled() && m_numbersChanged) {
            m_chargeText.Empty();
            RequestCharge();
            m_numbersChanged = false;
        }
    }
    // The tool tip control times its display by the mouse messages relayed to it.
    if (m_toolTip.m_hWnd != nullptr)
        m_toolTip.RelayEvent(pMsg);
    return CSkinDialog::PreTranslateMessage(pMsg);
}

void CChildDlgDirectCall::RequestCharge()
{
    UpdateData(TRUE);
    CString key;
    int type = 0;
    const int country = m_host.GetCountryCode();
    // Only whether a contact was found goes into the request; key and type are just required
    // outputs.
    const bool found = m_sessions.FindContactByNumber(m_destination, country, key, type);
    m_sessions.SendChargeRequest(m_hWnd, kChargeAnswer, &m_transaction, country, m_ownNumber, m_destination,
                                 found);
}

LRESULT CChildDlgDirectCall::OnCharge(WPARAM wParam, LPARAM answer)
{
    TChargeAnswer read;
    // the answer is ours to release on every path
    if (answer != 0)
        m_sessions.ReadChargeAnswer(answer, &read);
    // The high word names the request. An answer to an earlier one no longer matches m_transaction
    // and is dropped, after it has been read.
    const auto transaction = static_cast<uint16_t>(HIWORD(wParam));
    if (transaction != m_transaction)
        return 0;
    if (LOWORD(wParam) == 0) {
        if (read.type == 134) {
            m_sessions.CancelRequest(m_transaction);
            if (read.result == 1) {
                m_chargeText = BuildChargeText(read, [](uint64_t amount) {
                    CString text;
                    FormatAmount(static_cast<int64_t>(amount), text);
                    return text;
                });
                // a new text shows at the next hover
                m_toolTip.Activate(FALSE);
                m_toolTip.Activate(TRUE);
            }
        }
    } else if (LOWORD(wParam) == 1) {
        m_sessions.CancelRequest(m_transaction);
        m_transaction = 0;
    }
    return 0;
}

CString CChildDlgDirectCall::ToolTipFor(HWND tool)
{
    CWnd* call = CallButton();
    // An empty result means no tip: for other tools, for a disabled button, or while no price is
    // known.
    if (call != nullptr && tool == call->m_hWnd && !m_chargeText.IsEmpty() && call->IsWindowEnabled())
        return m_chargeText;
    return CString();
}

BOOL CChildDlgDirectCall::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header->code == TTN_GETDISPINFOA) {
        auto* info = reinterpret_cast<NMTTDISPINFOA*>(lParam);
        if (info->uFlags & TTF_IDISHWND) {
            // The tool tip gets a pointer and not a copy, so the text has to live in a member that
            // outlasts this call.
            m_tipBuffer = ToolTipFor(reinterpret_cast<HWND>(header->idFrom));
            info->lpszText = const_cast<char*>(m_tipBuffer.GetString());
            *pResult = 0;
            return TRUE;
        }
    }
    return CSkinDialog::OnNotify(wParam, lParam, pResult);
}

// --- the own-number dialog

CDirectCallNumberDlg::CDirectCallNumberDlg(CWnd* parent) : CDialog(IDD_DIRECT_CALL_NUMBER, parent) {}

BOOL CDirectCallNumberDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    CTalvaneApp::SetDialogIcons(m_hWnd);
    SetWindowText(GetProductName());
    TranslateWindowTexts(this, false);
    return TRUE;
}

void CDirectCallNumberDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // m_number is the dialog's result: a value set beforehand appears in the edit field, and the
    // typed text is read back into it.
    DDX_Text(pDX, IDC_DIRECT_NUMBER_EDIT, m_number);
}
