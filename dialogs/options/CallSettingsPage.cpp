/*
 * Edits call forwarding and the area code in a copy of the user's own record, and the own number
 * in the profile. Loading fills the members from both and pushes them to the controls. On apply
 * the controls are read back and the record is fetched afresh and changed for the host to pick up,
 * while the own number is written at once. Connection-state messages reload or re-enable the
 * controls in between. m_filtering marks the times when the page itself sets the texts, so that
 * the area code handler ignores them.
 */
#include "dialogs/options/CallSettingsPage.h"

#include <string>

#include "app/ProgramHelpers.h"
#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsRules.h"
#include "framework/DataExchange.h"

BEGIN_MESSAGE_MAP(COptionsPageCallSettings, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageCallSettings::OnApply)
ON_MESSAGE(COptionsPage::kConnectionState, &COptionsPageCallSettings::OnConnectionState)
ON_WM_SHOWWINDOW()
ON_CBN_SELCHANGE(IDC_CALLS_FORWARD_MODE, &COptionsPageCallSettings::OnModeChanged)
ON_BN_CLICKED(IDC_CALLS_FORWARD_ENABLED, &COptionsPageCallSettings::OnModeChanged)
ON_EN_CHANGE(IDC_CALLS_AREA_CODE, &COptionsPageCallSettings::OnAreaCodeChanged)
ON_WM_DESTROY()
END_MESSAGE_MAP()

namespace {
constexpr char kClickToCallValue[] = "Cli";
constexpr UINT kPopupDelayMs = 100;
} // namespace

COptionsPageCallSettings::COptionsPageCallSettings(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_CALL_SETTINGS, parent), m_host(host)
{
}

// Each user has a section of their own: for a user named me it is Click2Call\me. The name is asked
// for at each call, so loading after another log-on reads that user's number.
CString COptionsPageCallSettings::ClickToCallSection()
{
    return "Click2Call\\" + m_host.CurrentUserName();
}

void COptionsPageCallSettings::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    const int titles[4] = {IDC_CALLS_FORWARD_TITLE, IDC_CALLS_P2P_TITLE, IDC_CALLS_WAITING_TITLE,
                           IDC_CALLS_AREA_TITLE};
    for (int i = 0; i < 4; ++i)
        DDX_Control(pDX, titles[i], m_titles[i]);
    // The order matters: OnInitDialog sets the texts by index, 0 for the charge note, 1 for the
    // own number, 2 for the area code.
    const int notes[3] = {IDC_CALLS_CHARGE_NOTE, IDC_CALLS_OWN_NUMBER_NOTE, IDC_CALLS_AREA_CODE_NOTE};
    for (int i = 0; i < 3; ++i)
        DDX_Control(pDX, notes[i], m_notes[i]);
    DDX_Control(pDX, IDC_PICTURE_1287, m_chargePicture);
    DDX_CBIndex(pDX, IDC_CALLS_FORWARD_MODE, m_forwardMode);
    DDX_Text(pDX, IDC_CALLS_FORWARD_TO, m_forwardTo);
    DDX_Check(pDX, IDC_CALLS_FORWARD_ENABLED, m_forwardEnabled);
    DDX_Text(pDX, IDC_CALLS_OWN_NUMBER, m_ownNumber);
    DDX_Check(pDX, IDC_CALLS_WAITING, m_callWaiting);
    DDX_Text(pDX, IDC_CALLS_AREA_CODE, m_areaCode);
}

BOOL COptionsPageCallSettings::OnInitDialog()
{
    m_filtering = true; // loading the controls is no typing
    HWND mode = ::GetDlgItem(m_hWnd, IDC_CALLS_FORWARD_MODE);
    // The item's position is the forwarding value itself, so "When offline" must stay at index 2.
    // The items are added before the base call because the exchange in it selects by index, which
    // fails on an empty list.
    for (const char* item : {"Never", "Always", "When offline", "When offline, away or not available"})
        ::SendMessageA(mode, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
    COptionsPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_chargePicture.LoadFromResource(IDR_PICTURE_CHARGE, "PNG");
    m_info.Create(this);
    m_info.SetFlag(true);
    const CString product = m_host.ProductName();
    m_notes[0].SetText(m_host.FormatText(IDS_CHARGE_NOTE, static_cast<const char*>(product),
                                         static_cast<const char*>(m_host.SiteUrl(7)),
                                         static_cast<const char*>(m_host.SiteUrl(8))));
    m_notes[1].SetText(m_host.FormatText(IDS_P2P_NOTE, static_cast<const char*>(m_host.SiteUrl(9))));
    m_notes[2].SetText(m_host.FormatText(IDS_AREA_CODE_NOTE, static_cast<const char*>(m_host.SiteUrl(10))));
    // From here on state messages can reach this window; m_listening makes OnDestroy withdraw only
    // a registration that was made.
    m_host.RegisterListener(true, m_hWnd, kConnectionState);
    m_listening = true;
    LoadFromProfile();
    SetEditCueBanner(::GetDlgItem(m_hWnd, IDC_CALLS_FORWARD_TO), m_host.LoadText(IDS_FORWARD_CUE));
    SetEditCueBanner(::GetDlgItem(m_hWnd, IDC_CALLS_OWN_NUMBER), m_host.LoadText(IDS_OWN_NUMBER_CUE));
    ::SendDlgItemMessageA(m_hWnd, IDC_CALLS_FORWARD_TO, EM_LIMITTEXT, kMaxNumber, 0);
    ::SendDlgItemMessageA(m_hWnd, IDC_CALLS_OWN_NUMBER, EM_LIMITTEXT, kMaxNumber, 0);
    ::SendDlgItemMessageA(m_hWnd, IDC_CALLS_AREA_CODE, EM_LIMITTEXT, kMaxAreaCode, 0);
    // Follows LoadFromProfile because the destination is enabled by the mode selected in the combo
    // box at this point.
    UpdateControls();
    m_filtering = false;
    return TRUE;
}

// Overwrites both members and controls, so forwarding, area code or own number typed but not yet
// applied are replaced when a log-on brings the page here.
void COptionsPageCallSettings::LoadFromProfile()
{
    // The flag is put back to its earlier value, not simply cleared: OnInitDialog calls this with
    // it set and needs it to stay set until its own end.
    const bool filtering = m_filtering;
    m_filtering = true;
    m_editedRecord = m_host.OwnRecord();
    m_areaCode = m_editedRecord.m_areaCode;
    m_forwardMode = m_editedRecord.m_forwarding;
    // A stored value outside 1 to 3, such as 7 or -1, is shown as 0, the "Never" item.
    if (m_forwardMode < 1 || m_forwardMode > 3)
        m_forwardMode = 0;
    m_forwardTo = m_editedRecord.m_forwardNumbers[0];
    m_forwardEnabled = m_editedRecord.m_forwardActive[0] ? 1 : 0;
    m_ownNumber = m_host.GetProfileText(ClickToCallSection(), kClickToCallValue, "");
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CALLS_OWN_NUMBER), TRUE);
    UpdateData(FALSE);
    m_filtering = filtering;
}

void COptionsPageCallSettings::UpdateControls()
{
    HWND mode = ::GetDlgItem(m_hWnd, IDC_CALLS_FORWARD_MODE);
    HWND destination = ::GetDlgItem(m_hWnd, IDC_CALLS_FORWARD_TO);
    // While logged off this returns before the exchange, so the members keep what they hold.
    if (!m_host.IsLoggedOn()) {
        ::EnableWindow(mode, FALSE);
        ::EnableWindow(destination, FALSE);
        return;
    }
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_CALLS_OWN_NUMBER), TRUE);
    UpdateData(TRUE);
    ::EnableWindow(mode, TRUE);
    const LRESULT selected = ::SendMessageA(mode, CB_GETCURSEL, 0, 0);
    // With nothing selected, the destination's enabled state stays as it was. Item 3 gives mode 3
    // and opens the destination, item 0 closes it.
    if (selected != CB_ERR) {
        m_forwardMode = selected >= 1 && selected <= 3 ? int(selected) : 0;
        ::EnableWindow(destination, m_forwardMode != 0 ? TRUE : FALSE);
    }
}

LRESULT COptionsPageCallSettings::OnConnectionState(WPARAM state, LPARAM)
{
    // Other states only change what is enabled. The reload goes first so that UpdateControls works
    // from the newly loaded mode.
    if (state == 3)
        LoadFromProfile();
    UpdateControls();
    return 0;
}

void COptionsPageCallSettings::OnShowWindow(BOOL show, UINT status)
{
    COptionsPage::OnShowWindow(show, status);
    if (show)
        UpdateControls();
}

void COptionsPageCallSettings::OnModeChanged()
{
    UpdateControls();
}

// Takes out whatever is not a digit as soon as it is typed or pasted: 03a0 becomes 030, the caret
// moves to the end and a pop-up names the allowed characters.
void COptionsPageCallSettings::OnAreaCodeChanged()
{
    if (m_filtering)
        return;
    m_info.Hide();
    UpdateData(TRUE);
    std::string code(m_areaCode);
    if (!options_rules::KeepDigitsOnly(code))
        return;
    // Setting the edit's text sends EN_CHANGE back to this handler; the flag makes that nested
    // call return at once.
    m_filtering = true;
    m_areaCode = code.c_str();
    UpdateData(FALSE);
    m_filtering = false;
    HWND edit = ::GetDlgItem(m_hWnd, IDC_CALLS_AREA_CODE);
    ::SetFocus(edit);
    ::SendMessageA(edit, EM_SETSEL, m_areaCode.GetLength(), m_areaCode.GetLength());
    m_info.ShowTextAtWindow(CWnd::FromHandle(edit), kPopupDelayMs,
                            m_host.FormatText(IDS_INVALID_CHARACTER, '0', '9'));
}

LRESULT COptionsPageCallSettings::OnApply(WPARAM, LPARAM)
{
    UpdateData(TRUE);
    // Fetched again so that changes made to the record while the dialog was open are kept. The
    // untouched copy is taken before the edits, so the two records differ only in the four fields
    // set below.
    m_editedRecord = m_host.OwnRecord();
    m_recordAtApply = m_editedRecord;
    m_editedRecord.m_forwarding = m_forwardMode;
    m_editedRecord.m_areaCode = m_areaCode;
    // Only the first forwarding entry is edited here; any others go through as fetched.
    m_editedRecord.m_forwardActive[0] = m_forwardEnabled == 1;
    m_editedRecord.m_forwardNumbers[0] = m_forwardTo;
    m_applied = true;
    m_host.WriteProfileText(ClickToCallSection(), kClickToCallValue, m_ownNumber);
    m_host.RefreshDirectCallBanner(m_host.IsLoggedOn());
    return 0;
}

void COptionsPageCallSettings::OnDestroy()
{
    // The registration names this window, so it is withdrawn while the handle is still valid.
    if (m_listening)
        m_host.RegisterListener(false, m_hWnd, kConnectionState);
    m_listening = false;
    COptionsPage::OnDestroy();
}
