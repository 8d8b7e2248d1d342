/*
 * Runs the log-on dialog: three child pages behind one tab control, for an existing account, a new
 * one and name suggestions. OK leads to LogOnExisting, which hands name and password to the kernel
 * and closes without waiting for the answer, or to RegisterNew, which checks the form, sends it
 * and waits in a modal busy dialog. The kernel's answers come back as window messages whose
 * handlers end the busy dialog, choose the next page or close. While m_registering is set m_busy
 * exists, and m_newsletterPending marks a newsletter request that is still open.
 */
#include "dialogs/account/LogonDlg.h"

#include <memory>

#include "app/TalvaneApp.h"
#include "controls/UiTimers.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountStore.h"
#include "foundation/ProductInfo.h"
#include "framework/DataExchange.h"
#include "signalling/IeRecords.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

constexpr UINT_PTR kFocusPageTimer = 1;
constexpr UINT_PTR kFocusPasswordTimer = 2;
constexpr UINT_PTR kNewsletterTimer = 3;
constexpr UINT kFocusDelayMs = 200;
constexpr UINT kNewsletterWaitMs = 5000;
constexpr int kCaptchaLength = 6;
constexpr int32_t kReasonRegistrationAborted = 9;

// Works on a copy, so the caller's string keeps its blanks until the result is assigned back.
std::string Trimmed(const CString& text)
{
    CString copy = text;
    copy.Trim();
    return std::string(copy);
}

} // namespace

BEGIN_MESSAGE_MAP(CLogonDlgV2, CCaptionDialog)
ON_WM_CREATE()
ON_WM_TIMER()
ON_BN_CLICKED(IDOK, &CLogonDlgV2::OnBnClickedOk)
ON_NOTIFY(TCN_SELCHANGE, IDC_LOGON_TAB, &CLogonDlgV2::OnTcnSelchangeTab)
ON_MESSAGE(CLogonDlgV2::kRegisterResult, &CLogonDlgV2::OnRegisterResult)
ON_MESSAGE(CLogonDlgV2::kRegisterAbort, &CLogonDlgV2::OnRegisterAbort)
ON_MESSAGE(CLogonDlgV2::kNewsletterResult, &CLogonDlgV2::OnNewsletterResult)
END_MESSAGE_MAP()

CLogonDlgV2::CLogonDlgV2(CWnd* owner, bool showInTaskBar, const TAccountLinks& links)
    : CCaptionDialog(IDD_LOGON, owner), m_existing(this, links.shell), m_new(this, links.shell),
      m_suggestions(this, links.shell), m_links(links), m_showInTaskBar(showInTaskBar)
{
    // A valid date, 1 January 1900, stands here until RegisterNew copies the one from the page.
    m_birthDate.year = 1900;
    m_birthDate.month = 1;
    m_birthDate.day = 1;
}

void CLogonDlgV2::DoDataExchange(CDataExchange* pDX)
{
    CCaptionDialog::DoDataExchange(pDX);
    // This runs again at each UpdateData, but the tab control is to be attached only once.
    if (m_tab.m_hWnd == nullptr)
        DDX_Control(pDX, IDC_LOGON_TAB, m_tab);
}

int CLogonDlgV2::OnCreate(LPCREATESTRUCT create)
{
    if (CCaptionDialog::OnCreate(create) == -1)
        return -1;
    // The pages are created along with the dialog window, because OnInitDialog and SelectPage
    // already use their window handles.
    m_existing.Create(IDD_LOGON_EXISTING, this);
    m_new.Create(IDD_LOGON_NEW, this);
    m_suggestions.Create(IDD_LOGON_SUGGESTIONS, this);
    return 0;
}

// Any number other than 0 or 1 gives the suggestions page, so the result is never null.
CLogonPageBase* CLogonDlgV2::Page(int page)
{
    switch (page) {
    case 0:
        return &m_existing;
    case 1:
        return &m_new;
    default:
        return &m_suggestions;
    }
}

BOOL CLogonDlgV2::OnInitDialog()
{
    CCaptionDialog::OnInitDialog();
    SetWindowText(m_links.shell->FormatText(IDS_LOGON_TITLE, GetProductName()));
    CTalvaneApp::SetDialogIcons(m_hWnd);
    TranslateWindowTexts(this, false);

    m_tab.InsertItem(0, m_links.shell->LoadText(IDS_TAB_EXISTING));
    // Once an account has been registered the second tab is not offered, and page 0 opens whatever
    // m_currentPage was set to before.
    if (m_links.owner->GetRegistrationCount() < 1) {
        m_tab.InsertItem(1, m_links.shell->LoadText(IDS_TAB_NEW));
        SelectPage(m_currentPage);
    } else {
        SelectPage(0);
    }

    // A known name is filled in on the first page, but the password only when the stored auto
    // log-on value is 1. The password is then selected as a whole, so that typing replaces it.
    if (m_currentPage == 0 && !m_userName.IsEmpty()) {
        m_existing.m_userName = m_userName;
        if (account_store::ReadAutoLogon(0) == 1)
            m_existing.m_password = m_password;
        m_existing.UpdateData(FALSE);
        if (!m_existing.m_password.IsEmpty())
            ::SendDlgItemMessageA(m_existing.m_hWnd, IDC_EXISTING_PASSWORD, EM_SETSEL, 0, -1);
        UiSetTimer(m_hWnd, kFocusPasswordTimer, kFocusDelayMs);
    } else {
        UiSetTimer(m_hWnd, kFocusPageTimer, kFocusDelayMs);
    }
    // The style gives a window that has an owner its own task-bar button.
    if (m_showInTaskBar)
        ModifyStyleEx(0, WS_EX_APPWINDOW);
    Page(m_currentPage)->UpdateOkButton();
    return FALSE; // the timers place the focus
}

void CLogonDlgV2::SelectPage(int page)
{
    // Before the window exists only the number is kept. OnInitDialog later opens that page.
    m_currentPage = page;
    if (m_hWnd == nullptr)
        return;
    m_tab.SetCurSel(page);
    for (int i = 0; i < 3; ++i)
        Page(i)->ShowWindow(SW_HIDE);
    CRect area, item;
    m_tab.GetClientRect(&area);
    // Only the height of the first tab is used, to start the page below the row of tabs. With a
    // client area of 300 by 200, a tab height of 20 and frames of 3, the page covers 3,23 to
    // 297,197 before it is mapped from the tab control's coordinates to the dialog's.
    m_tab.SendMessage(TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
    area.left += ::GetSystemMetrics(SM_CXDLGFRAME);
    area.right -= ::GetSystemMetrics(SM_CXDLGFRAME);
    area.top += item.Height() + ::GetSystemMetrics(SM_CYDLGFRAME);
    area.bottom -= ::GetSystemMetrics(SM_CYDLGFRAME);
    ::MapWindowPoints(m_tab.m_hWnd, m_hWnd, reinterpret_cast<POINT*>(&area), 2);
    // The page goes directly after the tab control in the Z order, which is also the order in
    // which the Tab key moves through the dialog.
    CLogonPageBase* shown = Page(page);
    ::SetWindowPos(shown->m_hWnd, m_tab.m_hWnd, area.left, area.top, area.Width(), area.Height(),
                   SWP_SHOWWINDOW);
    HWND first = ::GetNextDlgTabItem(shown->m_hWnd, nullptr, FALSE);
    if (first != nullptr)
        ::SetFocus(first);
    if (page == 0)
        m_existing.RefreshAutoLogon();
    else if (page == 1)
        m_new.RefreshAutoLogon();
    shown->UpdateOkButton();
}

void CLogonDlgV2::OnTcnSelchangeTab(NMHDR*, LRESULT* result)
{
    // With an account already registered, whatever tab is clicked leads back to page 0.
    SelectPage(m_links.owner->GetRegistrationCount() >= 1 ? 0 : m_tab.GetCurSel());
    *result = 0;
}

void CLogonDlgV2::OnBnClickedOk()
{
    // a click that was queued before the busy dialog took over must not start a second registration
    if (m_registering)
        return;
    // Pages 1 and 2 share RegisterNew: a suggestion only replaces the name, the rest of the form
    // stays that of page 1.
    if (m_currentPage == 0)
        LogOnExisting();
    else
        RegisterNew();
}

void CLogonDlgV2::LogOnExisting()
{
    UpdateData(TRUE);
    m_existing.UpdateData(TRUE);
    m_existing.AddToHistory(m_existing.m_userName);
    m_userName = m_existing.m_userName;
    m_password = m_existing.m_password;
    // Zero means that nothing is missing. Otherwise one message names what is, and the dialog
    // stays open with the kernel not asked.
    UINT missing = 0;
    if (m_userName.IsEmpty() && m_password.IsEmpty())
        missing = IDS_LOGON_BOTH_MISSING;
    else if (m_userName.IsEmpty())
        missing = IDS_LOGON_NAME_MISSING;
    else if (m_password.IsEmpty())
        missing = IDS_LOGON_PASSWORD_MISSING;
    if (missing != 0) {
        m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(missing), nullptr, MB_ICONINFORMATION);
        return;
    }
    m_links.owner->RaiseLogonFlag();
    // The kernel takes the main window's password once the server answers the
    // connection, which over TCP can be before this dialog has even ended: the
    // window keeps what was typed before the kernel is asked, else that answer
    // logs on with no password, or with the last user's.
    CString kept = m_password;
    m_links.owner->EncipherPasswordForStorage(kept);
    CString copy = m_password; // the kernel wipes what it is given
    m_links.kernel->Logon(m_userName, copy);
    // Has to follow EncipherPasswordForStorage, since it saves the password the owner holds and
    // takes m_password only if that one is empty.
    SaveAccount();
    // IDOK says that the log-on was started, not that the server accepted it.
    EndDialog(IDOK);
}

// Checks the form in a fixed order: name length, captcha, the name's other rules, password,
// e-mail. The first failure shows its message and returns with the dialog open, so the owner and
// the kernel get nothing until every check has passed.
void CLogonDlgV2::RegisterNew()
{
    IAccountShell& shell = *m_links.shell;
    // Drops what the server refused last time, as the new attempt may use other values.
    m_rejection = account_rules::TRejection();
    m_new.UpdateData(TRUE);
    m_new.m_userName = Trimmed(m_new.m_userName).c_str();
    if (m_suggestionsTab) {
        m_suggestions.m_userName = Trimmed(m_suggestions.m_userName).c_str();
    }
    // Only the name can come from the suggestions page. The password and all other fields are read
    // from page 1 even when page 2 is shown.
    m_userName = m_currentPage == 2 ? m_suggestions.m_userName : m_new.m_userName;
    m_password = m_new.m_password;
    m_firstName = m_new.m_firstName;
    m_middleName = m_new.m_middleName;
    m_lastName = m_new.m_lastName;
    m_email = m_new.m_email;
    m_homePhone = m_new.m_homePhone;
    m_mobilePhone = m_new.m_mobilePhone;
    m_city = m_new.m_city;
    m_birthDate.year = static_cast<uint16_t>(m_new.m_birthYear);
    m_birthDate.month = static_cast<uint16_t>(m_new.m_birthMonth);
    m_birthDate.day = static_cast<uint16_t>(m_new.m_birthDay);
    m_gender = m_new.m_gender;
    m_country = m_new.m_country;

    auto focusNew = [this](int id) { ::SetFocus(::GetDlgItem(m_new.m_hWnd, id)); };
    const std::string name(m_userName);
    // Both limits are themselves allowed. A wrong length is reported before the captcha is looked
    // at, so the captcha stays as it is.
    if (name.size() > static_cast<size_t>(account_rules::kMaxUserNameLength) ||
        name.size() < static_cast<size_t>(account_rules::kMinUserNameLength)) {
        const account_rules::TNameCheck check = account_rules::CheckNewUserName(name, true);
        shell.ShowMessage(m_hWnd, shell.FormatText(check.textId, check.number), nullptr, MB_OK);
        return;
    }
    if (!m_new.m_captcha.Verify(m_new.m_captchaEntry)) {
        // The captcha entry is on page 1, so a mistake made from page 2 leads there. The chosen
        // suggestion is put into the name field first, or the next OK would send the old name.
        // UpdateData(FALSE) keeps the other fields, because their members were read from the
        // controls above.
        if (m_currentPage == 2) {
            m_new.m_userName = m_suggestions.m_userName;
            m_new.UpdateData(FALSE);
            SelectPage(1);
        }
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_CAPTCHA_WRONG), nullptr, MB_OK);
        // A refused entry gets a new captcha, so the user can't try again on the old one.
        m_new.m_captcha.Regenerate(kCaptchaLength);
        focusNew(IDC_CAPTCHA_ENTRY);
        return;
    }
    const account_rules::TNameCheck check = account_rules::CheckNewUserName(name, true);
    // This text has a place for the offending character, the other name texts are shown as they
    // are loaded.
    if (check.textId == IDS_NAME_BAD_CHARACTER) {
        shell.ShowMessage(m_hWnd, shell.FormatText(check.textId, check.character), nullptr, MB_OK);
        return;
    }
    if (check.textId != 0) {
        focusNew(IDC_NEW_USERNAME);
        shell.ShowMessage(m_hWnd, shell.LoadText(check.textId), nullptr, MB_OK);
        return;
    }
    CString error;
    // On failure the shell supplies the reason in error, which is shown as it is.
    if (!shell.ValidateNewPassword(m_password, m_new.m_retyped, error)) {
        focusNew(IDC_NEW_PASSWORD);
        shell.ShowMessage(m_hWnd, error, nullptr, MB_ICONERROR);
        return;
    }
    if (m_email.IsEmpty()) {
        focusNew(IDC_NEW_EMAIL);
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_EMAIL_MANDATORY), nullptr, MB_OK);
        return;
    }
    if (!shell.IsValidEmailAddress(m_email)) {
        focusNew(IDC_NEW_EMAIL);
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_EMAIL_INVALID), nullptr, MB_OK);
        return;
    }

    m_homePhone.Trim();
    m_mobilePhone.Trim();
    // The owner learns name and password before the kernel is asked, for the same reason as in
    // LogOnExisting.
    m_links.owner->SetCurrentUserName(m_userName);
    CString kept = m_password;
    m_links.owner->EncipherPasswordForStorage(kept);
    // The flag is cleared with the tab, so that a further taken name can insert it again at
    // position 2.
    if (m_suggestionsTab) {
        m_tab.DeleteItem(2);
        m_suggestionsTab = false;
    }
    // Register takes the password by non-const reference and gets this local copy, so m_password
    // stays usable for SaveAccount.
    CString password = m_links.owner->DecipherStoredPassword();
    m_links.kernel->Register(m_hWnd, kRegisterResult, m_userName, password, m_email, m_firstName,
                             m_middleName, m_lastName, m_homePhone, m_mobilePhone, m_city, m_birthDate,
                             m_gender, m_country);
    m_busy = std::make_unique<CBusyDlg>(this);
    m_busy->SetAbortNotification(m_hWnd, kRegisterAbort);
    // Set only after m_busy exists and cleared before it is destroyed, because the message
    // handlers call m_busy whenever this flag is up.
    m_registering = true;
    const int outcome = m_busy->ShowModal("Registering...");
    m_registering = false;
    m_busy.reset();
    // 1 is an accepted registration, 2 any other answer and 3 an abort by the user. For 2 and 3
    // nothing is left to do here, as OnRegisterResult or OnRegisterAbort has already run inside
    // ShowModal.
    if (outcome == 1) {
        m_existing.AddToHistory(m_userName);
        SaveAccount();
        EndDialog(IDOK);
    }
}

LRESULT CLogonDlgV2::OnRegisterResult(WPARAM, LPARAM lParam)
{
    IAccountShell& shell = *m_links.shell;
    // The handler owns the message that lParam points to and frees it on every return. A zero
    // lParam counts as no answer and still gets a verdict.
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const bool hasResult = message && message->IsPresent(EIe::ResultV1);
    // Without a result element a default one stands in, so its code and text can be read below
    // without a further check.
    const IEResultV1 result = hasResult ? message->m_ResultV1 : IEResultV1();
    const account_rules::TRegistrationVerdict verdict = account_rules::DecideRegistrationAnswer(
        message != nullptr, hasResult, result.code, result.text.IsEmpty());
    // an answer with no registration running (a late one) must not end the next busy dialog early
    if (message && m_registering)
        m_busy->Finish(2);

    switch (verdict.action) {
    case account_rules::RegistrationAction::Accepted:
        // An accepted answer has already called Finish(2) above and now calls Finish(1).
        // RegisterNew saves the account only if ShowModal returns this 1.
        if (m_registering)
            m_busy->Finish(1);
        m_links.owner->OnAccountRegistered();
        if (account_store::ReadNewsLetter(0) == 1)
            SendNewsletterRequest();
        else
            ShowRegistrationSuccess();
        return 0;
    // The dialog stays open and offers other names built on the refused one. The tab is inserted
    // only if it isn't there yet, and m_baseName must be set before FillSuggestions.
    case account_rules::RegistrationAction::NameTaken:
        m_rejection.userName = true;
        m_rejection.userNameValue = std::string(m_userName);
        if (!m_suggestionsTab) {
            m_tab.InsertItem(2, shell.LoadText(IDS_TAB_SUGGESTIONS));
            m_suggestionsTab = true;
        }
        m_suggestions.m_baseName = m_userName;
        m_suggestions.FillSuggestions();
        SelectPage(2);
        return 0;
    case account_rules::RegistrationAction::VersionRefused:
        ++m_failedRegistrations;
        shell.ShowMessage(m_hWnd, shell.LoadText(verdict.textId), GetProductName(), MB_ICONERROR);
        return 0;
    case account_rules::RegistrationAction::Close:
        EndDialog(IDCANCEL);
        return 0;
    // The only action that goes on below the switch, the others have returned by now.
    case account_rules::RegistrationAction::ShowError:
        break;
    }

    if (verdict.userNameRejected) {
        m_rejection.userName = true;
        m_rejection.userNameValue = std::string(m_userName);
    }
    if (verdict.passwordRejected) {
        m_rejection.password = true;
        m_rejection.passwordValue = std::string(m_password);
    }
    if (verdict.emailRejected) {
        m_rejection.email = true;
        m_rejection.emailValue = std::string(m_email);
    }
    if (verdict.counted)
        ++m_failedRegistrations;
    CString text;
    // The server's own text comes first where the verdict asks for it. Two of the other texts have
    // a place for the product name, the rest are loaded as they are.
    if (verdict.textTakesServerText)
        text = shell.FormatText(verdict.textId, result.text.GetString());
    else if (verdict.textId == IDS_REG_EMAIL_TAKEN || verdict.textId == IDS_REG_NOT_AVAILABLE)
        text = shell.FormatText(verdict.textId, GetProductName().GetString());
    else
        text = shell.LoadText(verdict.textId);
    CString caption;
    // A caption code of 5 gives "Registration error - (5)".
    caption.Format("Registration error - (%d)", verdict.captionCode);
    if (message)
        m_new.UpdateOkButton();

    if (!text.IsEmpty())
        shell.ShowMessage(m_hWnd, text, caption, MB_ICONERROR);
    // The fields to correct are on page 1. The switch comes before the focus is set, since
    // SelectPage moves the focus to the page's first control.
    if (m_currentPage == 2)
        SelectPage(1);
    if (verdict.focusControl != 0)
        ::SetFocus(::GetDlgItem(m_new.m_hWnd, static_cast<int>(verdict.focusControl)));
    // Reaching the limit is enough to close the dialog. Failures add up over all attempts made in
    // this dialog, since RegisterNew doesn't reset the count.
    if (m_failedRegistrations >= kMaxFailedRegistrations) {
        EndDialog(IDCANCEL);
        shell.ShowMessage(m_hWnd, shell.LoadText(IDS_REG_TOO_MANY), GetProductName(), MB_ICONERROR);
    }
    return 0;
}

LRESULT CLogonDlgV2::OnRegisterAbort(WPARAM, LPARAM)
{
    // The kernel is logged off first, then the busy dialog ends with 3, which RegisterNew treats
    // as not registered.
    m_links.kernel->Logoff(kReasonRegistrationAborted, "Registration aborted by user");
    if (m_registering)
        m_busy->Finish(3);
    return 0;
}

void CLogonDlgV2::SendNewsletterRequest()
{
    IEMailRequestV1 request;
    request.address = m_userName;
    request.configText = m_links.kernel->GetNewsletterEmail();
    request.mailType = "ENewsletterRequest";
    // Format takes variable arguments, so strings are passed as character pointers through
    // GetString.
    request.parameters.Format("email adres=%s;oruproduct=%d;brand=%d;domain=%s", m_email.GetString(),
                              GetPartnerId(), GetBrandId(), GetServiceDomain().GetString());
    request.flags = 0;
    request.partnerId = GetPartnerId();
    // The flag and the timer are set before the request goes out, so that even a very quick answer
    // finds them. Whichever comes first, the answer or the end of the 5 seconds, clears the flag,
    // and the other then shows no second success message.
    m_newsletterPending = true;
    UiSetTimer(m_hWnd, kNewsletterTimer, kNewsletterWaitMs);
    m_links.kernel->SendMailRequest(m_hWnd, kNewsletterResult, request);
}

void CLogonDlgV2::ShowRegistrationSuccess()
{
    IAccountShell& shell = *m_links.shell;
    const CString product = GetProductName();
    shell.ShowMessage(m_hWnd, shell.FormatText(IDS_REG_SUCCESS, m_userName.GetString(), product.GetString()),
                      product, MB_ICONINFORMATION);
}

LRESULT CLogonDlgV2::OnNewsletterResult(WPARAM, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    // An empty or late answer is dropped here. After an empty one the flag and the timer stay, so
    // the timer still ends the wait.
    if (!message || !m_newsletterPending)
        return 0;
    m_newsletterPending = false;
    UiKillTimer(m_hWnd, kNewsletterTimer);
    ShowRegistrationSuccess();
    return 0;
}

void CLogonDlgV2::OnTimer(UINT_PTR id)
{
    // Each timer fires once. It is stopped before anything else, because a message box below
    // handles window messages and the same timer could fire again under it. This also holds for
    // ids passed on to the base class.
    UiKillTimer(m_hWnd, id);
    switch (id) {
    case kFocusPageTimer: {
        HWND first = ::GetNextDlgTabItem(Page(m_currentPage)->m_hWnd, nullptr, FALSE);
        if (first != nullptr)
            ::SetFocus(first);
        break;
    }
    case kFocusPasswordTimer:
        ::SetFocus(::GetDlgItem(m_existing.m_hWnd, IDC_EXISTING_PASSWORD));
        break;
    case kNewsletterTimer:
        if (m_newsletterPending) {
            // Cleared before the message box opens, so that an answer arriving while it is shown
            // is ignored.
            m_newsletterPending = false;
            m_links.kernel->CancelMailRequest();
            ShowRegistrationSuccess();
        }
        break;
    default:
        CCaptionDialog::OnTimer(id);
        break;
    }
}

void CLogonDlgV2::SaveAccount()
{
    // The owner's stored password is preferred, and the one typed in this dialog is used only if
    // the owner has none. The local copy is emptied after saving.
    CString password = m_links.owner->DecipherStoredPassword();
    if (password.IsEmpty())
        password = m_password;
    account_store::SaveAccount(m_userName, password);
    password.Empty();
}
