/*
 * Sends a log-on or a registration to the kernel and turns what comes back into state that the
 * wizard polls. OnPageStart clears the previous attempt and branches by mode; both branches check
 * the input, hand the password to the main window and then call the kernel. A registration's
 * answer returns as a window message to OnRegisterResult, which sets m_result, records refused
 * fields in m_rejection and shows the error. A log-on has no such handler here: IsPageBusy reads
 * the owner's last connection event instead. m_sent, m_aborted and m_result together decide what
 * the polled methods report.
 */
#include "dialogs/account/RegistrationProgressPage.h"

#include <memory>

#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AccountStore.h"
#include "foundation/ProductInfo.h"
#include "framework/DataExchange.h"
#include "framework/WinApp.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {
// Local checks end with these two values without asking the kernel. Both must stay in the list in
// IsPageFailed, or the wizard would wait on a page that has already given up.
constexpr int kResultNameRefused = 8;
constexpr int kResultPasswordRefused = 9;
constexpr int32_t kReasonRegistrationAborted = 9;
constexpr int kMaxFailedRegistrations = 5;
// the main window's last connection events that end a log-on
constexpr int kEventLoggedOn = 1;
constexpr int kEventLogonRefused = 17;
} // namespace

BEGIN_MESSAGE_MAP(CChildBusyDlg, CChildDialog)
ON_MESSAGE(CChildBusyDlg::kRegisterResult, &CChildBusyDlg::OnRegisterResult)
END_MESSAGE_MAP()

CChildBusyDlg::CChildBusyDlg(CWnd* parent, const TAccountLinks& links)
    : CChildDialog(IDD_REGISTRATION_PROGRESS, parent), m_links(links)
{
    m_statusText = "Registering...";
    m_birthDate.year = 1900;
    m_birthDate.month = 1;
    m_birthDate.day = 1;
}

void CChildBusyDlg::DoDataExchange(CDataExchange* pDX)
{
    CChildDialog::DoDataExchange(pDX);
    DDX_Text(pDX, IDC_PROGRESS_STATUS, m_statusText);
}

BOOL CChildBusyDlg::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    TranslateWindowTexts(this, false);
    return TRUE;
}

int CChildBusyDlg::Show(const char* text, const char* caption, UINT type)
{
    return m_links.shell->ShowMessage(m_hWnd, text, caption, type);
}

// An abort counts as failure whatever m_result holds, so an answer that arrives after the abort
// cannot undo it here.
bool CChildBusyDlg::IsPageFailed()
{
    if (m_aborted)
        return true;
    // Just the listed results fail the page. 0 is still waiting, 1 is success and 2 the
    // alternative, so none of these may be added to the list.
    switch (m_result) {
    case 8:
    case 9:
    case 14:
    case 15:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
    case 39:
    case 45:
        return true;
    default:
        return false;
    }
}

// Before anything was sent there is nothing to wait for, so a start that stopped at a check is not
// busy.
bool CChildBusyDlg::IsPageBusy()
{
    if (!m_sent || m_aborted)
        return false;
    // m_result stays 0 throughout a log-on, so testing it here would keep the page busy for good;
    // the owner's event tells the end instead.
    if (m_logOnMode) {
        const int event = m_links.owner->LastConnectionEvent();
        return event != kEventLoggedOn && event != kEventLogonRefused;
    }
    return m_result == 0;
}

// The state is cleared before the branch because the start methods may return early, and the
// polled methods would then report the last attempt's abort or result.
void CChildBusyDlg::OnPageStart()
{
    m_aborted = false;
    m_sent = false;
    m_result = 0;
    if (m_logOnMode)
        StartLogOn();
    else
        StartRegistration();
}

void CChildBusyDlg::StartLogOn()
{
    IAccountShell& shell = *m_links.shell;
    UINT missing = 0;
    // The case with both fields empty is tested first; otherwise the name-only text would hide
    // that the password is missing too.
    if (m_userName.IsEmpty() && m_password.IsEmpty())
        missing = IDS_LOGON_BOTH_MISSING;
    else if (m_userName.IsEmpty())
        missing = IDS_LOGON_NAME_MISSING;
    else if (m_password.IsEmpty())
        missing = IDS_LOGON_PASSWORD_MISSING;
    // Returning here leaves m_sent false, so the page is neither busy nor waiting for an event.
    if (missing != 0) {
        Show(shell.LoadText(missing), nullptr, MB_ICONINFORMATION);
        return;
    }
    // 2 is neither of the events that end a log-on (1 and 17). Without this reset an old 17 would
    // make IsPageBusy return false as soon as m_sent is set.
    m_links.owner->SetLastConnectionEvent(2);
    m_links.owner->RaiseLogonFlag();
    // The kernel takes the main window's password once the server answers the
    // connection, as after the log-on dialog: the window keeps what was typed
    // before the kernel is asked.
    m_links.owner->SetCurrentUserName(m_userName);
    // A copy is passed on, so m_password keeps what was typed. The password for the kernel is then
    // read back from the window, which is why the storing call has to come first.
    CString kept = m_password;
    m_links.owner->EncipherPasswordForStorage(kept);
    CString password = m_links.owner->DecipherStoredPassword();
    m_links.kernel->Logon(m_userName, password);
    m_sent = true;
    SaveAccount();
}

void CChildBusyDlg::StartRegistration()
{
    IAccountShell& shell = *m_links.shell;
    // Refused values of an earlier attempt are dropped here; OnRegisterResult fills this again
    // from the new answer.
    m_rejection = account_rules::TRejection();
    // Trimmed before the check, so the name that is checked is also the one that is sent, stored
    // and remembered as refused.
    m_userName.Trim();
    const account_rules::TNameCheck check = account_rules::CheckNewUserName(std::string(m_userName), false);
    if (check.textId != 0) {
        // The three kinds of text take different arguments: a bad character is shown itself, the
        // missing-letter text takes nothing, and the rest are formatted with the number from the
        // check.
        CString text;
        if (check.textId == IDS_NAME_BAD_CHARACTER)
            text = shell.FormatText(check.textId, check.character);
        else if (check.textId == IDS_NAME_NEEDS_LETTER)
            text = shell.LoadText(check.textId);
        else
            text = shell.FormatText(check.textId, check.number);
        Show(text, nullptr, MB_OK);
        m_result = kResultNameRefused;
        return;
    }
    CString error;
    if (!shell.ValidateNewPassword(m_password, m_retyped, error)) {
        Show(error, nullptr, MB_ICONERROR);
        m_result = kResultPasswordRefused;
        return;
    }
    // An empty address and a malformed one get different texts but end alike, with result 8.
    if (m_email.IsEmpty() || !shell.IsValidEmailAddress(m_email)) {
        Show(shell.LoadText(m_email.IsEmpty() ? IDS_EMAIL_MANDATORY : IDS_EMAIL_INVALID), nullptr, MB_OK);
        m_result = kResultNameRefused;
        return;
    }
    m_homePhone.Trim();
    m_mobilePhone.Trim();
    m_result = 0;
    // the wizard reads the last log-on event while this page waits: a refusal
    // from before must not pass for this registration's answer
    m_links.owner->SetLastConnectionEvent(2);
    m_links.owner->SetCurrentUserName(m_userName);
    CString kept = m_password;
    m_links.owner->EncipherPasswordForStorage(kept);
    CString password = m_links.owner->DecipherStoredPassword();
    // The window handle and message number tell the kernel where to deliver the answer, which
    // OnRegisterResult then receives.
    m_links.kernel->Register(m_hWnd, kRegisterResult, m_userName, password, m_email, m_firstName,
                             m_middleName, m_lastName, m_homePhone, m_mobilePhone, m_city, m_birthDate,
                             m_gender, m_country);
    m_sent = true;
    // stored before any answer, so the next start offers the name tried
    m_accountKept = !account_store::SaveTriedAccount(m_userName, AccountPassword());
}

void CChildBusyDlg::OnPageAbort()
{
    m_links.kernel->Logoff(kReasonRegistrationAborted, "Registration aborted by user");
    m_aborted = true;
}

// Takes over the answer, sets the page's result, then acts on the verdict. Acceptance, a taken
// name and a plain close return inside the switch; the two remaining actions fall out of it into
// the shared error handling below.
LRESULT CChildBusyDlg::OnRegisterResult(WPARAM, LPARAM lParam)
{
    IAccountShell& shell = *m_links.shell;
    // Ownership is taken first, so the message is deleted on each of the return paths. It may be
    // null, which is passed on to the verdict as a missing message.
    std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const bool hasResult = message && message->IsPresent(EIe::ResultV1);
    // Without a result element a default one stands in, so the code and text can be read below
    // without testing again.
    const IEResultV1 result = hasResult ? message->m_ResultV1 : IEResultV1();
    // Set ahead of the message boxes, so the polled methods already see the new result while a box
    // is open.
    m_result = account_rules::RegistrationPageResult(hasResult, result.code);
    const account_rules::TRegistrationVerdict verdict = account_rules::DecideRegistrationAnswer(
        message != nullptr, hasResult, result.code, result.text.IsEmpty());
    const CString product = GetProductName();

    switch (verdict.action) {
    case account_rules::RegistrationAction::Accepted:
        if (AfxGetApp() != nullptr)
            AfxGetApp()->WriteProfileInt("GettingStarted", "RegisterUserSucceeded", 1);
        m_links.owner->OnAccountRegistered();
        account_store::AccountAccepted();
        // the account a user logged on with gives way only now
        if (m_accountKept)
            SaveAccount();
        Show(shell.FormatText(IDS_REG_SUCCESS, m_userName.GetString(), product.GetString()), product,
             MB_ICONINFORMATION);
        return 0;
    case account_rules::RegistrationAction::NameTaken:
        // The refused value is stored beside the flag, so it can be told later whether the user
        // has changed the field since.
        m_rejection.userName = true;
        m_rejection.userNameValue = std::string(m_userName);
        return 0;
    case account_rules::RegistrationAction::Close:
        return 0;
    case account_rules::RegistrationAction::VersionRefused:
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
    // OnPageStart does not reset this count, so it adds up over the attempts made with this
    // object.
    if (verdict.counted)
        ++m_failedRegistrations;
    CString text;
    if (verdict.textTakesServerText)
        text = shell.FormatText(verdict.textId, result.text.GetString());
    else if (verdict.textId == IDS_REG_EMAIL_TAKEN || verdict.textId == IDS_REG_NOT_AVAILABLE)
        text = shell.FormatText(verdict.textId, product.GetString());
    else
        text = shell.LoadText(verdict.textId);
    CString caption;
    if (verdict.action == account_rules::RegistrationAction::VersionRefused)
        caption = product;
    else
        caption.Format("Registration error - (%d)", verdict.captionCode);
    // An empty text means no box, but the count below is still tested.
    if (!text.IsEmpty())
        Show(text, caption, MB_ICONERROR);
    // Four counted failures let the user go on; the fifth ends the dialog.
    if (m_failedRegistrations >= kMaxFailedRegistrations) {
        EndDialog(IDCANCEL);
        Show(shell.LoadText(IDS_REG_TOO_MANY), product, MB_ICONERROR);
    }
    return 0;
}

CString CChildBusyDlg::AccountPassword()
{
    // the window's password, kept only for a user who logs on automatically
    return account_store::ReadAutoLogon(0) == 1 ? m_links.owner->DecipherStoredPassword() : CString();
}

void CChildBusyDlg::SaveAccount()
{
    account_store::SaveAccount(m_userName, AccountPassword());
}
