/*
 * Runs the log-on pages for an existing account, a new registration and the choice of another user
 * name. Typing in a page copies its controls into members through UpdateData; UpdateOkButton then
 * judges those members, and SetDriven passes the result to the host's button. The same pages serve
 * a stand-alone dialog and a wizard: the host supplies the button and says which of the two it is.
 * Auto-logon and newsletter clicks go straight to account_store, without waiting for the log-on.
 * The captcha text is compared in CanLeavePage, while typing only tests that something was
 * entered.
 */
#include "dialogs/account/LogonPages.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>

#include "app/WindowHelpers.h"
#include "contacts/ContactsRes.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountServices.h"
#include "dialogs/account/AccountStore.h"
#include "foundation/ProductInfo.h"
#include "framework/DataExchange.h"
#include "framework/Dc.h"
#include "framework/WinApp.h"

namespace {

constexpr COLORREF kNotAcceptable = RGB(255, 230, 230);
constexpr COLORREF kAcceptable = RGB(175, 255, 175);
constexpr COLORREF kLabelColor = RGB(60, 60, 60);
constexpr COLORREF kNoteColor = RGB(128, 128, 128);
// The registration fields whose colour tells whether the service would take them.
constexpr int kCheckedEdits[5] = {IDC_NEW_USERNAME, IDC_NEW_PASSWORD, IDC_NEW_RETYPED, IDC_NEW_EMAIL,
                                  IDC_CAPTCHA_ENTRY};
// Small labels of the new-account page.
constexpr LONG kLabelFontHeight = -9;
// The order matches m_labels: the new-account page attaches entry i to m_labels[i], so this table,
// that array and the loop bound of 9 must change together.
constexpr UINT kNewAccountLabels[9] = {IDC_LABEL_1579, IDC_LABEL_1580, IDC_LABEL_1619,
                                       IDC_LABEL_1509, IDC_LABEL_1510, IDC_LABEL_1302,
                                       IDC_LABEL_1303, IDC_LABEL_1306, IDC_LABEL_1300};
constexpr int kSiteRetrievePassword = 6;
// The registration form's country list, opened (dialog units).
constexpr LONG kCountryListWidthDu = 140;

bool Checked(HWND dialog, int id)
{
    return ::IsDlgButtonChecked(dialog, id) == BST_CHECKED;
}

} // namespace

// --- common

CLogonPageBase::CLogonPageBase(UINT templateId, ILogonPageHost* host, IAccountShell* shell)
    : CChildDialog(templateId, nullptr), m_host(host), m_shell(shell)
{
}

// Turns Enter inside a page into a click on the host's button, which lies outside the page's own
// window. The click is posted, so it is handled only after this message. The key still goes on to
// the base class, and a page opts out by clearing m_forwardEnter.
BOOL CLogonPageBase::PreTranslateMessage(MSG* pMsg)
{
    if (m_forwardEnter && pMsg->message == WM_KEYDOWN && pMsg->wParam == VK_RETURN && m_host != nullptr) {
        HWND button = m_host->GetDrivenButton();
        if (button != nullptr) {
            ::PostMessageA(button, WM_LBUTTONDOWN, 0, 0);
            ::PostMessageA(button, WM_LBUTTONUP, 0, 0);
        }
    }
    return CChildDialog::PreTranslateMessage(pMsg);
}

// May be called again for the same toggle: a control that already has a window is not subclassed
// twice, but its host is set anew. If the template lacks the id, the toggle is left without a
// host.
void CLogonPageBase::AttachToggle(CThemedToggle& toggle, UINT id)
{
    if (toggle.m_hWnd == nullptr && !toggle.SubclassDlgItem(id, this))
        return;
    if (m_host != nullptr && m_host->IsWizardHost())
        toggle.SetWizardHost(m_host);
    else
        toggle.SetLogonHost(m_host);
}

void CLogonPageBase::AttachLabel(CMyStatic& label, UINT id, COLORREF colour)
{
    if (label.m_hWnd == nullptr && !label.SubclassDlgItem(id, this))
        return;
    label.SetColor(colour);
}

// A stand-alone host's button is greyed when not allowed, a wizard's is hidden.
// enableRatherThanShow makes a wizard's button grey too, so it stays visible. Without a host or a
// button nothing happens, which lets pages call this unconditionally.
void CLogonPageBase::SetDriven(bool allowed, bool enableRatherThanShow)
{
    if (m_host == nullptr)
        return;
    HWND button = m_host->GetDrivenButton();
    if (button == nullptr)
        return;
    if (!m_host->IsWizardHost() || enableRatherThanShow)
        ::EnableWindow(button, allowed ? TRUE : FALSE);
    else
        ::ShowWindow(button, allowed ? SW_SHOW : SW_HIDE);
}

// --- existing account

BEGIN_MESSAGE_MAP(CLogonDlgV2Existing, CLogonPageBase)
ON_CBN_EDITCHANGE(IDC_EXISTING_USERNAME, &CLogonDlgV2Existing::OnTextChanged)
ON_EN_CHANGE(IDC_EXISTING_PASSWORD, &CLogonDlgV2Existing::OnTextChanged)
ON_CBN_SELCHANGE(IDC_EXISTING_USERNAME, &CLogonDlgV2Existing::OnUserNameSelected)
ON_BN_CLICKED(IDC_AUTOLOGON, &CLogonDlgV2Existing::OnAutoLogonClicked)
END_MESSAGE_MAP()

CLogonDlgV2Existing::CLogonDlgV2Existing(ILogonPageHost* host, IAccountShell* shell)
    : CLogonPageBase(IDD_LOGON_EXISTING, host, shell)
{
}

void CLogonDlgV2Existing::DoDataExchange(CDataExchange* pDX)
{
    CLogonPageBase::DoDataExchange(pDX);
    // UpdateData runs this on every edit, so the combo is bound only the first time; binding a
    // control that is already attached would subclass it again.
    if (m_userNames.m_hWnd == nullptr)
        DDX_Control(pDX, IDC_EXISTING_USERNAME, m_userNames);
    DDX_Text(pDX, IDC_EXISTING_USERNAME, m_userName);
    DDX_Text(pDX, IDC_EXISTING_PASSWORD, m_password);
}

void CLogonDlgV2Existing::AddToHistory(const CString& userName)
{
    m_userNames.AddEntry(userName);
}

BOOL CLogonDlgV2Existing::OnInitDialog()
{
    CLogonPageBase::OnInitDialog();
    TranslateWindowTexts(this, false);
    AttachToggle(m_autoLogonBox, IDC_AUTOLOGON);
    if (m_forgotPassword.m_hWnd != nullptr || m_forgotPassword.SubclassDlgItem(IDC_FORGOT_PASSWORD, this))
        m_forgotPassword.SetUrl(GetSiteUrl(kSiteRetrievePassword));
    m_userNames.Load("Usernames", "Name");
    RefreshAutoLogon();
    // Comes after the history is loaded, so that the edits end up showing the values held in
    // m_userName and m_password.
    UpdateData(FALSE);
    return TRUE;
}

// Writes the state back at once, so the store holds what the box shows even if the user never
// clicks it. The new-account page uses the same stored flag, so calling this after a change there
// brings this box into line.
void CLogonDlgV2Existing::RefreshAutoLogon()
{
    const bool on = account_store::ReadAutoLogon(1) != 0;
    ::CheckDlgButton(m_hWnd, IDC_AUTOLOGON, on ? BST_CHECKED : BST_UNCHECKED);
    account_store::WriteAutoLogon(on);
}

// Judges the members, not the controls, so callers must refresh m_userName and m_password first.
void CLogonDlgV2Existing::UpdateOkButton()
{
    SetDriven(!m_userName.IsEmpty() && !m_password.IsEmpty(), false);
}

void CLogonDlgV2Existing::OnTextChanged()
{
    UpdateData(TRUE);
    UpdateOkButton();
}

void CLogonDlgV2Existing::OnUserNameSelected()
{
    // Needed for the password; the name it reads may still be the old edit text and is replaced
    // below from the list. With no selection, the edit text stands.
    UpdateData(TRUE);
    // the edit shows the picked name only after this notification
    const int selected = m_userNames.GetCurSel();
    if (selected >= 0)
        m_userNames.GetLBText(selected, m_userName);
    UpdateOkButton();
}

void CLogonDlgV2Existing::OnAutoLogonClicked()
{
    account_store::WriteAutoLogon(Checked(m_hWnd, IDC_AUTOLOGON));
}

// --- new account

BEGIN_MESSAGE_MAP(CLogonDlgV2New, CLogonPageBase)
ON_CONTROL_RANGE(EN_CHANGE, IDC_NEW_USERNAME, IDC_CAPTCHA_ENTRY, &CLogonDlgV2New::OnEditChanged)
ON_CONTROL_RANGE(CBN_SELCHANGE, IDC_NEW_DAY, IDC_NEW_MONTH, &CLogonDlgV2New::OnDateChanged)
ON_CBN_SELCHANGE(IDC_NEW_GENDER, &CLogonDlgV2New::OnGenderChanged)
ON_CBN_SELCHANGE(IDC_NEW_COUNTRY, &CLogonDlgV2New::OnCountryChanged)
ON_BN_CLICKED(IDC_AUTOLOGON, &CLogonDlgV2New::OnAutoLogonClicked)
ON_BN_CLICKED(IDC_NEWSLETTER, &CLogonDlgV2New::OnNewsLetterClicked)
END_MESSAGE_MAP()

CLogonDlgV2New::CLogonDlgV2New(ILogonPageHost* host, IAccountShell* shell)
    : CLogonPageBase(IDD_LOGON_NEW, host, shell)
{
}

void CLogonDlgV2New::DoDataExchange(CDataExchange* pDX)
{
    CLogonPageBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_NEW_USERNAME, m_userName);
    DDX_Text(pDX, IDC_NEW_EMAIL, m_email);
    DDX_Text(pDX, IDC_NEW_PASSWORD, m_password);
    DDX_Text(pDX, IDC_NEW_RETYPED, m_retyped);
    DDX_Text(pDX, IDC_NEW_HOME_PHONE, m_homePhone);
    DDX_Text(pDX, IDC_NEW_MOBILE_PHONE, m_mobilePhone);
    DDX_Text(pDX, IDC_NEW_CITY, m_city);
    DDX_Text(pDX, IDC_NEW_FIRST_NAME, m_firstName);
    DDX_Text(pDX, IDC_NEW_MIDDLE_NAME, m_middleName);
    DDX_Text(pDX, IDC_NEW_LAST_NAME, m_lastName);
    DDX_Text(pDX, IDC_CAPTCHA_ENTRY, m_captchaEntry);
    if (m_captcha.m_hWnd == nullptr)
        DDX_Control(pDX, IDC_CAPTCHA, m_captcha);
}

BOOL CLogonDlgV2New::OnInitDialog()
{
    CLogonPageBase::OnInitDialog();
    TranslateWindowTexts(this, false);
    for (int i = 0; i < 9; ++i) {
        AttachLabel(m_labels[i], kNewAccountLabels[i], kLabelColor);
        m_labels[i].SetFontHeight(kLabelFontHeight);
    }
    AttachToggle(m_autoLogonBox, IDC_AUTOLOGON);
    AttachToggle(m_newsLetterBox, IDC_NEWSLETTER);
    HWND gender = ::GetDlgItem(m_hWnd, IDC_NEW_GENDER);
    // Without a shell there are no texts to load, so the gender list stays empty and the cue and
    // newsletter caption are not set.
    if (m_shell != nullptr) {
        ::SendMessageA(gender, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(m_shell->LoadText(IDS_FEMALE).GetString()));
        ::SendMessageA(gender, CB_ADDSTRING, 0,
                       reinterpret_cast<LPARAM>(m_shell->LoadText(IDS_MALE).GetString()));
        const CString cue = m_shell->LoadText(IDS_EMAIL_CUE);
        // One wide character per ANSI byte is enough, and the extra one takes the terminator,
        // which the length of -1 makes the conversion write. The cue banner message takes UTF-16
        // text even though the rest of the page uses ANSI calls.
        std::wstring wide(cue.GetLength() + 1, L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, cue, -1, wide.data(), static_cast<int>(wide.size()));
        ::SendDlgItemMessageW(m_hWnd, IDC_NEW_EMAIL, EM_SETCUEBANNER, FALSE,
                              reinterpret_cast<LPARAM>(wide.c_str()));
        ::SetDlgItemTextA(m_hWnd, IDC_NEWSLETTER, m_shell->FormatText(IDS_NEWSLETTER_BOX, GetProductName()));
    }
    m_countryPicker.SubclassDlgItem(IDC_NEW_COUNTRY, this);
    if (m_flags.LoadFromResource(IDR_FLAG_SHEET, "PNG"))
        m_countryPicker.FillCountries(m_flags, 16, 11, true, false, "");
    // the narrow box shows the flag; the list opens wide enough for the names
    RECT box{0, 0, kCountryListWidthDu, 0};
    ::MapDialogRect(m_hWnd, &box);
    ::SendMessageA(m_countryPicker.m_hWnd, CB_SETDROPPEDWIDTH, WPARAM(box.right), 0);
    // Zero means no country was chosen, so nothing is preselected. The selection has to follow the
    // filling of the list.
    if (m_country != 0)
        m_countryPicker.SelectCountry(m_country);
    // These limits stop typing and pasting but not text set by the program, so a preset value can
    // still be longer. The 39 for user name and password equals the upper bound in IsAcceptable.
    const struct
    {
        int id;
        int limit;
    } limits[] = {{IDC_NEW_USERNAME, 39},   {IDC_NEW_EMAIL, 79},        {IDC_NEW_PASSWORD, 39},
                  {IDC_NEW_HOME_PHONE, 39}, {IDC_NEW_MOBILE_PHONE, 39}, {IDC_NEW_CITY, 39},
                  {IDC_NEW_FIRST_NAME, 39}, {IDC_NEW_MIDDLE_NAME, 19},  {IDC_NEW_LAST_NAME, 39}};
    for (const auto& l : limits)
        ::SendDlgItemMessageA(m_hWnd, l.id, EM_LIMITTEXT, l.limit, 0);
    FillDateCombos();
    RefreshAutoLogon();
    const bool news = account_store::ReadNewsLetter(1) != 0;
    ::CheckDlgButton(m_hWnd, IDC_NEWSLETTER, news ? BST_CHECKED : BST_UNCHECKED);
    account_store::WriteNewsLetter(news);
    // Entry i of m_checkedEdits belongs to entry i of kCheckedEdits, a pairing ColourEdit relies
    // on. The first colours come from the current members, so an empty user name starts out in the
    // not-acceptable colour.
    for (int i = 0; i < 5; ++i) {
        m_checkedEdits[i].SubclassDlgItem(kCheckedEdits[i], this);
        ColourEdit(kCheckedEdits[i]);
    }
    return TRUE;
}

// Ids outside kCheckedEdits are ignored, so OnEditChanged can pass any edit of its range, such as
// the city.
void CLogonDlgV2New::ColourEdit(UINT id)
{
    for (int i = 0; i < 5; ++i)
        if (kCheckedEdits[i] == static_cast<int>(id))
            m_checkedEdits[i].SetBkColor(IsAcceptable(id) ? kAcceptable : kNotAcceptable);
}

void CLogonDlgV2New::FillDateCombos()
{
    SYSTEMTIME today{};
    ::GetLocalTime(&today);
    FillDateComboBoxes(::GetDlgItem(m_hWnd, IDC_NEW_DAY), ::GetDlgItem(m_hWnd, IDC_NEW_MONTH),
                       ::GetDlgItem(m_hWnd, IDC_NEW_YEAR), BirthDate(m_birthYear, m_birthMonth, m_birthDay),
                       today.wYear);
}

void CLogonDlgV2New::RefreshAutoLogon()
{
    const bool on = account_store::ReadAutoLogon(1) != 0;
    ::CheckDlgButton(m_hWnd, IDC_AUTOLOGON, on ? BST_CHECKED : BST_UNCHECKED);
    account_store::WriteAutoLogon(on);
}

// Tests the members, so UpdateData(TRUE) must have run since the last edit. For the length-checked
// fields, 3 characters fail, 4 and 39 pass and 40 fail. Without a shell no e-mail address is
// acceptable.
bool CLogonDlgV2New::IsAcceptable(UINT id)
{
    auto between = [](const CString& s) { return s.GetLength() >= 4 && s.GetLength() <= 39; };
    switch (id) {
    case IDC_NEW_USERNAME:
        return between(m_userName);
    case IDC_NEW_PASSWORD:
        return between(m_password);
    case IDC_NEW_RETYPED:
        return between(m_retyped);
    case IDC_NEW_EMAIL:
        return m_shell != nullptr && m_shell->IsValidEmailAddress(m_email);
    case IDC_CAPTCHA_ENTRY:
        return !m_captchaEntry.IsEmpty();
    default:
        return true;
    }
}

// The order matters: UpdateData brings the new text into the members that both the button rule and
// the colour test read.
void CLogonDlgV2New::OnEditChanged(UINT id)
{
    UpdateData(TRUE);
    UpdateOkButton();
    ColourEdit(id);
}

// Reads all three combos whichever one changed, so the stored year, month and day come from the
// same moment.
void CLogonDlgV2New::OnDateChanged(UINT)
{
    const TDate birth =
        GetDateFromComboBoxes(::GetDlgItem(m_hWnd, IDC_NEW_DAY), ::GetDlgItem(m_hWnd, IDC_NEW_MONTH),
                              ::GetDlgItem(m_hWnd, IDC_NEW_YEAR));
    m_birthYear = birth.year, m_birthMonth = birth.month, m_birthDay = birth.day;
}

void CLogonDlgV2New::OnGenderChanged()
{
    HWND combo = ::GetDlgItem(m_hWnd, IDC_NEW_GENDER);
    const int selected = static_cast<int>(::SendMessageA(combo, CB_GETCURSEL, 0, 0));
    // Cleared first, so no selection, no shell or an unknown text leaves 0. Otherwise 1 stands for
    // male and 2 for female, found by comparing texts, so the order of the list does not matter.
    m_gender = 0;
    if (selected < 0 || m_shell == nullptr)
        return;
    char text[64] = {};
    // The reported length leaves out the terminator, hence the strict comparison: 63 characters
    // fit into the buffer, while 64 would not and leave the text empty.
    if (::SendMessageA(combo, CB_GETLBTEXTLEN, selected, 0) < static_cast<LRESULT>(sizeof text))
        ::SendMessageA(combo, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(text));
    if (m_shell->LoadText(IDS_MALE) == text)
        m_gender = 1;
    else if (m_shell->LoadText(IDS_FEMALE) == text)
        m_gender = 2;
}

void CLogonDlgV2New::OnCountryChanged()
{
    UpdateData(TRUE);
    m_country = m_countryPicker.GetSelectedCountry();
}

void CLogonDlgV2New::OnAutoLogonClicked()
{
    account_store::WriteAutoLogon(Checked(m_hWnd, IDC_AUTOLOGON));
}

void CLogonDlgV2New::OnNewsLetterClicked()
{
    account_store::WriteNewsLetter(Checked(m_hWnd, IDC_NEWSLETTER));
}

void CLogonDlgV2New::UpdateOkButton()
{
    const bool complete = !m_userName.IsEmpty() && !m_password.IsEmpty() && !m_retyped.IsEmpty() &&
                          !m_email.IsEmpty() && !m_captchaEntry.IsEmpty();
    const bool wizard = m_host != nullptr && m_host->IsWizardHost();
    // In a wizard, or without a host, the page's own rejection counts; the stand-alone dialog
    // keeps it on the host. The null test must come before the call through m_host.
    const account_rules::TRejection& rejection =
        wizard || m_host == nullptr ? m_rejection : m_host->GetHostRejection();
    SetDriven(account_rules::NewUserMayProceed(complete, rejection, std::string(m_userName),
                                               std::string(m_password), std::string(m_email), wizard),
              false);
}

// Going back is always allowed. Going forward needs a matching captcha; a mismatch draws a new
// one, puts the focus on the entry and keeps the user on the page. Without a shell the refusal
// still holds, only the message is left out.
bool CLogonDlgV2New::CanLeavePage(bool goingBack)
{
    if (goingBack)
        return true;
    UpdateData(TRUE);
    if (m_captcha.Verify(m_captchaEntry))
        return true;
    if (m_shell != nullptr)
        m_shell->ShowMessage(m_hWnd, m_shell->LoadText(IDS_CAPTCHA_WRONG), nullptr, MB_OK);
    m_captcha.Regenerate(6);
    GotoDlgCtrl(GetDlgItem(IDC_CAPTCHA_ENTRY));
    return false;
}

// --- other user names

BEGIN_MESSAGE_MAP(CLogonDlgV2Suggestions, CLogonPageBase)
ON_CONTROL_RANGE(BN_CLICKED, IDC_SUGGESTION_FIRST, IDC_SUGGESTION_OWN,
                 &CLogonDlgV2Suggestions::OnSuggestionClicked)
ON_EN_CHANGE(IDC_SUGGESTION_NAME, &CLogonDlgV2Suggestions::OnOwnNameChanged)
END_MESSAGE_MAP()

CLogonDlgV2Suggestions::CLogonDlgV2Suggestions(ILogonPageHost* host, IAccountShell* shell)
    : CLogonPageBase(IDD_LOGON_SUGGESTIONS, host, shell)
{
    // Enter on this page is not turned into a click on the host's button; it gets just the base
    // class's handling.
    m_forwardEnter = false;
}

void CLogonDlgV2Suggestions::DoDataExchange(CDataExchange* pDX)
{
    CLogonPageBase::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_SUGGESTION_NAME, m_userName);
}

BOOL CLogonDlgV2Suggestions::OnInitDialog()
{
    CLogonPageBase::OnInitDialog();
    TranslateWindowTexts(this, false);
    AttachLabel(m_note, IDC_SUGGESTION_NOTE, kNoteColor);
    for (int i = 0; i < 6; ++i)
        AttachToggle(m_choices[i], IDC_SUGGESTION_FIRST + UINT(i));
    OnSuggestionClicked(IDC_SUGGESTION_FIRST);
    return TRUE;
}

// Builds each name from m_baseName and a number: base "anna" with number 27 gives "anna27". The
// page then starts over with an empty own name and the first suggestion chosen.
void CLogonDlgV2Suggestions::FillSuggestions()
{
    for (int i = 0; i < 5; ++i) {
        // Two separate statements fix which draw becomes r1; as direct arguments their order of
        // evaluation would be unspecified.
        const uint32_t r1 = static_cast<uint32_t>(std::rand());
        const uint32_t r2 = static_cast<uint32_t>(std::rand());
        CString text;
        text.Format("%s%u", m_baseName.GetString(), account_rules::SuggestionNumber(i, r1, r2));
        ::SetDlgItemTextA(m_hWnd, IDC_SUGGESTION_FIRST + i, text);
    }
    m_userName.Empty();
    UpdateData(FALSE);
    // Must come last: it puts the first caption into m_userName, which was just emptied, and
    // restores the first choice should clearing the edit have triggered OnOwnNameChanged.
    OnSuggestionClicked(IDC_SUGGESTION_FIRST);
}

// Checks one button and clears the others by hand, then stores the choice as an offset: the third
// suggestion gives 2, and 5 is the user's own name. For a suggestion the button's caption is
// itself the user name.
void CLogonDlgV2Suggestions::OnSuggestionClicked(UINT id)
{
    for (int i = IDC_SUGGESTION_FIRST; i <= IDC_SUGGESTION_OWN; ++i)
        ::CheckDlgButton(m_hWnd, i, static_cast<UINT>(i) == id ? BST_CHECKED : BST_UNCHECKED);
    m_choice = static_cast<int>(id) - IDC_SUGGESTION_FIRST;
    if (id == IDC_SUGGESTION_OWN) {
        m_userName.Empty();
    } else {
        GetDlgItemText(static_cast<int>(id), m_userName);
    }
    UpdateOkButton();
}

void CLogonDlgV2Suggestions::OnOwnNameChanged()
{
    UpdateData(TRUE);
    // Typing a name selects the own-name choice. The buttons are set here rather than through
    // OnSuggestionClicked, which would empty the m_userName just read.
    if (m_choice != 5) {
        m_choice = 5;
        for (int i = IDC_SUGGESTION_FIRST; i <= IDC_SUGGESTION_OWN; ++i)
            ::CheckDlgButton(m_hWnd, i, i == IDC_SUGGESTION_OWN ? BST_CHECKED : BST_UNCHECKED);
    }
    UpdateOkButton();
}

// A suggestion always allows going on; only the own-name choice needs text. Passing true greys the
// button even in a wizard, instead of hiding it.
void CLogonDlgV2Suggestions::UpdateOkButton()
{
    SetDriven(m_choice != 5 || !m_userName.IsEmpty(), true);
}
