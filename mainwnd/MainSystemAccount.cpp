// The main window's balance display, banner and account page, the caller-ID verification and the
// echo test call.
#include "mainwnd/TalvaneDlg.h"

#include <commctrl.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/LanguageList.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
#include "controls/HistoryCombo.h"
#include "controls/HtmlDraw.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountPageDlg.h"
#include "dialogs/account/ChangePasswordDlg.h"
#include "dialogs/account/DisplayPictureDlg.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/account/VerifyWizard.h"
#include "dialogs/options/SystemNoteDlgs.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "kernel/UserFiles.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/SystemRules.h"
#include "mainwnd/MainMostUsed.h"
#include "panes/StartPageRules.h"
#include "skin/SkinButton.h"
#include "skin/SkinStatic.h"
#include "signalling/SignalingTexts.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

using namespace main_ids;

namespace {

// Keeps the account side of the window in step with the service's answers. Account figures come in
// through UpdateBalanceDisplay, which stores them behind shown-flags, decides about the
// low-balance page and asks for a fitting banner; CopyAccountFigures hands the stored figures on.
// The account page and the caller-ID verification work as request and reply: the sender leaves a
// transaction number in the window, and the reply handler drops a message that carries another
// one. A refused call leads to the verification or to the no-credit page. Several steps use a hook
// if one is set and fall back to the kernel otherwise.
constexpr UINT kAccountPageRequestType = 33;
constexpr UINT kAccountPageAnswerType = 132;
constexpr UINT kVerificationAnswerType = 131;
constexpr int32_t kAccountPageTimeoutMs = 5000;
// Runs 2000 ms longer than the request's own 5000 ms, so the kernel's outcome has time to arrive
// before this timer fires.
constexpr UINT kAccountPageTimerMs = 7000;
constexpr int32_t kVerificationNeededCause = 55;
constexpr int kNoCreditPageKind = 7;

// The wizard's fixed-line code comes from the window, which keeps it.
class CWindowCodeOwner final : public IVerifyCodeOwner
{
public:
    // Keeps a plain reference, so the window has to outlive this object; OnVerificationRequest
    // holds it on the stack for one run of the wizard.
    explicit CWindowCodeOwner(CTalvaneDlg& window) : m_window(window) {}
    CString ComputeVerificationCode(const char* userName, const char* number, int digits) override
    {
        return m_window.ComputeVerificationCode(userName, number, digits);
    }

private:
    CTalvaneDlg& m_window;
};

} // namespace

// --- balance, banner and the account page

void CTalvaneDlg::UpdateBalanceDisplay(const CVoipSignalingMessageV2* message)
{
    // Without a message the balance counts as unknown. The free-days, voucher and bonus flags stay
    // as the last message left them.
    if (!message) {
        m_balanceShown = false;
        if (m_systemHooks.updateStartBalance)
            m_systemHooks.updateStartBalance(nullptr);
        return;
    }
    // The flags follow the newest message: an element it lacks hides that figure, while the old
    // value stays in its member. Readers therefore have to check the flag first, as
    // CopyAccountFigures does.
    m_freeDaysShown = message->IsPresent(EIe::FreeDaysExpirationInfoV1);
    if (m_freeDaysShown)
        m_freeDaysInfo = message->m_FreeDaysExpirationInfoV1;
    m_voucherShown = message->IsPresent(EIe::VoucherExpirationInfoV1);
    if (m_voucherShown)
        m_voucherInfo = message->m_VoucherExpirationInfoV1;
    m_bonusShown = message->IsPresent(EIe::BonusV2);
    if (m_bonusShown)
        m_bonus = message->m_BonusV2;
    // Becomes 1 if the element is present and its value is not zero; an absent element counts as
    // 0.
    m_userProperties = message->IsPresent(EIe::OruUserPropertiesV1) && message->m_OruUserPropertiesV1 ? 1 : 0;

    if (message->IsPresent(EIe::BalanceV4)) {
        const IEBalanceV4& balance = message->m_BalanceV4;
        // The service counts credit as a negative amount: -500 gives a credit of 500, and a
        // positive amount is a debt.
        const int64_t credit = -balance.amount;
        const CString plain = FormatBalanceAmount(balance, true);
        CString amount;
        // If the currency cannot be formatted, the plain amount is shown, so the text still has a
        // figure.
        if (!FormatCurrency(balance.currency, plain, amount, -1))
            amount = plain;
        CString text;
        text.Format(LoadTranslatedText(IDS_SYS_CREDITS), amount.GetString());
        m_credits.SetWindowText(text);
        CSkinElement* element = nullptr;
        // The field is revealed for a positive credit, and not against a skin that leaves the
        // element undefined or wants it kept hidden. A credit of zero or less changes the text but
        // not the visibility.
        if (credit > 0 && FindSkinElement("credits", &element) && element && element->defined &&
            !element->keepHidden)
            m_credits.ShowWindow(SW_SHOW);
        LayoutCredits();
        m_balanceShown = true;
        m_balance = balance;
        SetCurrencyCode(balance.currency);
        // A positive credit lifts the SMS limit that a resume from suspend sets in
        // OnPowerBroadcast. With no credit the flag keeps its value, and the hook below hears of
        // it either way.
        if (credit > 0)
            m_smsLimit = false;
        if (m_systemHooks.applySmsLimit)
            m_systemHooks.applySmsLimit(m_smsLimit);

        // Without the hook the threshold is 0. The free-days and voucher flags go into the
        // decision too, so they have to be updated before this point.
        const int32_t threshold = m_systemHooks.lowBalanceCents ? m_systemHooks.lowBalanceCents() : 0;
        const CString section = m_settings.userName + "\\AutoLogon";
        switch (DecideLowBalance(credit, threshold, m_freeDaysShown, m_voucherShown)) {
        case ELowBalance::Show:
            // A stored LowBalance other than 0 holds the page back for this user.
            if (m_profile.GetInt(section, "LowBalance", 0) == 0 && m_systemHooks.showAccountPage)
                m_systemHooks.showAccountPage(m_settings.userName, LoadTranslatedText(IDS_SYS_LOW_BALANCE));
            break;
        case ELowBalance::Reset: {
            int shown = 0;
            // Writes the 0 only over a stored value that differs, which spares the profile a write
            // with each balance that comes in.
            if (m_profile.QueryInt(section, "LowBalance", shown) && shown != 0)
                m_profile.WriteInt(section, "LowBalance", 0);
            break;
        }
        case ELowBalance::Nothing:
            break;
        }
        const int language = GetActiveLanguageFile().GetLanguageCode16();
        // ShowBanner takes the condition as text and reads its first character, so the kind is
        // wrapped into a one-character string.
        const char condition[2] = {char(balance.balanceKind), 0};
        ShowBanner(m_settings.userName, &language, balance.currency, &balance.amount, condition, nullptr);
    } else {
        m_balanceShown = false;
    }
    // Runs with or without a balance in the message; the time goes along if the service sent one,
    // otherwise a null pointer.
    if (m_systemHooks.updateStartBalance)
        m_systemHooks.updateStartBalance(message->IsPresent(EIe::DateTimeV1) ? &message->m_DateTimeV1
                                                                             : nullptr);
}

void CTalvaneDlg::ShowBanner(const char* userName, const int* language, const char* currency,
                             const int64_t* amount, const char* condition, const char* number)
{
    // An exit step other than -1 means that the exit has begun, so no new page is loaded into a
    // window that is going away.
    if (m_exitStep != -1)
        return;
    TBannerValues values;
    values.userName = userName ? userName : "";
    values.language = language ? *language : 0;
    values.currency = currency ? currency : "";
    // Tells an unknown balance from a balance of zero: both leave amount at 0, but a null pointer
    // also leaves hasBalance false.
    values.hasBalance = amount != nullptr;
    values.amount = amount ? *amount : 0;
    values.condition = condition ? condition[0] : 0;
    values.number = number ? number : "";
    m_bannerAddress = GetClientServiceUrl() + "/banner/banner.aspx?" + BuildBannerQuery(values);
    // the skin may place the banner in the window or in one of its panes
    CSkinElement* element = nullptr;
    auto isBanner = [](CSkinElement* e) { return e && e->kind == kSkinBrowser && e->browser; };
    if (!FindSkinElement("banner", &element) || !isBanner(element)) {
        element = nullptr;
        // The window's own banner element comes first; after that the first pane with a created
        // window and a usable browser element wins.
        for (auto& pane : m_panes) {
            CSkinElement* found = nullptr;
            if (pane->m_hWnd && pane->FindSkinElement("banner", &found) && isBanner(found)) {
                element = found;
                break;
            }
        }
    }
    // With no place for a banner the address is still kept in m_bannerAddress.
    if (!element)
        return;
    element->browser->RefreshLayout();
    if (element->window && element->window->m_hWnd)
        element->window->ShowWindow(SW_HIDE);
    element->browser->ShowBanner(m_bannerAddress);
}

void CTalvaneDlg::UpdateAddCreditsLink(const char* userName)
{
    auto* link = dynamic_cast<CSkinHyperlink*>(GetSkinControl("link.addcredits"));
    if (!link)
        return;
    // For the user name ann the link ends in /myaccount/?username=ann; without a name it stays the
    // bare account page.
    CString address = GetWebsiteUrl() + "/myaccount/";
    // the name goes into a query: escaped, it cannot add parameters of its own
    if (userName && *userName)
        address += "?username=" + EscapeUrlValue(userName);
    link->SetURL(address);
}

bool CTalvaneDlg::RequestAccountPage()
{
    // The GUID is created last in this condition, so a second click during a pending request
    // cannot replace the GUID that the service was asked to register.
    if (m_settings.userName.IsEmpty() || m_accountPageRequestPending || !CreateGuidString(m_accountPageGuid))
        return false;
    // Set before sending, because the reply handler ignores replies while this flag is false.
    m_accountPageRequestPending = true;
    bool sent = false;
    if (m_systemHooks.sendAccountPageRequest) {
        sent = m_systemHooks.sendAccountPageRequest(m_accountPageGuid, m_accountPageTransaction);
    } else if (CKernel::GetInstance().IsStarted()) {
        CVoipSignalingMessageV2 request;
        request.m_Header.messageType = kAccountPageRequestType;
        request.m_GuidV1 = m_accountPageGuid;
        request.SetPresent(EIe::GuidV1);
        sent = CKernel::GetInstance().SendRequest(m_hWnd, kAccountPageReplyMessage, &m_accountPageTransaction,
                                                  request, kAccountPageTimeoutMs, 1);
    }
    // False as the result does not mean that no page came up: here the page opens at once, without
    // the GUID and so without the automatic log-on.
    if (!sent) {
        // nothing was asked: the page opens as it is
        m_accountPageRequestPending = false;
        m_accountPageGuid.Empty();
        OpenAccountPage();
        return false;
    }
    SetTimer(kTimerAccountPage, kAccountPageTimerMs, nullptr);
    return true;
}

LRESULT CTalvaneDlg::OnAccountPageReply(WPARAM wParam, LPARAM reply)
{
    // The reply arrives as a raw pointer that this handler owns. Taking it before the checks frees
    // it on the early return as well.
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(reply));
    // The high word carries the transaction and the low word the outcome: 0x002A0000 is outcome 0
    // of transaction 42. A late reply to an earlier request stops here.
    if (!m_accountPageRequestPending || HIWORD(wParam) != m_accountPageTransaction)
        return 0;
    m_accountPageRequestPending = false;
    auto cancel = [this] {
        if (m_systemHooks.cancelRequest)
            m_systemHooks.cancelRequest(m_accountPageTransaction);
        else if (CKernel::GetInstance().IsStarted())
            CKernel::GetInstance().CancelRequest(m_accountPageTransaction);
    };
    switch (LOWORD(wParam)) {
    case 1:
        KillTimer(kTimerAccountPage);
        cancel();
        m_accountPageTransaction = 0;
        // the service never registered this GUID: the page asks for the log-on itself
        m_accountPageGuid.Empty();
        OpenAccountPage();
        break;
    case 0:
        if (answer && answer->m_Header.messageType == kAccountPageAnswerType) {
            cancel();
            // The page opens with its GUID once the service confirms it with result code 1;
            // OpenAccountPage then builds the log-on address from it.
            if (answer->IsPresent(EIe::ResultV1) && answer->m_ResultV1.code == 1) {
                KillTimer(kTimerAccountPage);
                OpenAccountPage();
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

void CTalvaneDlg::OpenAccountPage()
{
    CString address = GetAutoLogonUrl();
    // Both the name and the GUID are needed for the log-on address. The failure paths empty the
    // GUID first, which is how they get the plain address here.
    if (!m_settings.userName.IsEmpty() && !m_accountPageGuid.IsEmpty())
        address = AccountPageLogonAddress(address, m_settings.userName, m_accountPageGuid);
    if (m_systemHooks.openUrl)
        m_systemHooks.openUrl(address);
    else
        CHtmlDraw::OpenLink(address);
}

// --- a call the service refused

void CTalvaneDlg::OnCallRefused(const CVoipSignalingMessageV2* message)
{
    // Acts on a message that has both an end cause and a result with code 1; other endings of a
    // call pass without a word.
    if (!message || !message->IsPresent(EIe::EndCauseV1) || !message->IsPresent(EIe::ResultV1) ||
        message->m_ResultV1.code != 1)
        return;
    // the number the call needs is not verified yet: the wizard asks for it
    if (message->m_EndCauseV1.cause == kVerificationNeededCause) {
        // Posted rather than called, so the handling of the refusal returns first and the wizard
        // does not depend on the message passed in here.
        PostMessage(kVerificationRequestMessage, 3, 3);
        return;
    }
    // Other causes than the missing verification are answered with the no-credit text.
    if (m_systemHooks.runAccountPage)
        m_systemHooks.runAccountPage(LoadTranslatedText(IDS_SYS_NO_CREDIT), kNoCreditPageKind);
}

// --- caller-ID verification

CString CTalvaneDlg::ComputeVerificationCode(const char* first, const char* second, int digits)
{
    // The code is kept for OnVerificationReply, which compares the service's answer against it. A
    // new call overwrites it, so the last computed code is the one that counts.
    m_expectedVerificationCode = MakeVerificationCode(first, second, digits);
    return m_expectedVerificationCode;
}

CString CTalvaneDlg::GetClickToCallNumber()
{
    return m_profile.GetText("Click2Call\\" + m_settings.userName, "Cli", "");
}

LRESULT CTalvaneDlg::OnVerificationRequest(WPARAM kindValue, LPARAM valueValue)
{
    int kind = LOWORD(kindValue);
    const int value = LOWORD(valueValue);
    CString number;
    // Kinds 8 and 9 are unasked offers and have to pass the checks below; other kinds go straight
    // to the wizard.
    if (kind == 8 || kind == 9) {
        // offers after a call: only to whom they can help, and three times at most
        if ((m_systemHooks.ownNumberVerified && m_systemHooks.ownNumberVerified()) ||
            (m_systemHooks.ownNumberSlotsFull && m_systemHooks.ownNumberSlotsFull()))
            return 0;
        const CString section = "Verification\\" + m_settings.userName;
        const int count = m_profile.GetInt(section, "Count", 0);
        if (count >= 3)
            return 0;
        // Counted before the wizard opens, so an offer that the user closes counts too. The stored
        // count goes 0, 1, 2, 3, and the fourth offer ends at the check above. It is kept per user
        // name.
        m_profile.WriteInt(section, "Count", count + 1);
        if (kind == 9)
            number = GetClickToCallNumber();
        // The wizard knows both offers as kind 7; what is left of the difference is the number
        // that kind 9 fills in beforehand.
        kind = 7;
    }
    if (m_systemHooks.runVerifyWizard) {
        m_systemHooks.runVerifyWizard(kind, value, number);
        return 0;
    }
    // The wizard gets the addresses of these three locals, so they have to stay alive until
    // RunVerifyWizard returns.
    CKernelVerifyLink services(CKernel::GetInstance(), nullptr);
    CMainAccountShell shell;
    CWindowCodeOwner codeOwner(*this);
    RunVerifyWizard(&services, &shell, this, kind, &codeOwner, nullptr, number, value, false);
    return 0;
}

void CTalvaneDlg::SetVerificationRelayTransaction(uint16_t transaction, HWND waiting)
{
    // Takes over a request that was sent elsewhere: from here on OnVerificationReply accepts its
    // replies and passes the outcome to the waiting window.
    m_verificationTransaction = transaction;
    m_verificationWaiting = waiting;
    m_verificationDone = false;
}

bool CTalvaneDlg::StartVerificationRelay(HWND waiting, const CString& text, CVoipSignalingMessageV2& request)
{
    // The waiting window and the cleared flag are in place before the request goes out, so a reply
    // finds them ready. They stay set even if sending fails and the result is false.
    m_verificationWaiting = waiting;
    m_verificationText = text;
    m_verificationDone = false;
    return CKernel::GetInstance().IsStarted() &&
           CKernel::GetInstance().SendRequest(m_hWnd, kVerificationReplyMessage, &m_verificationTransaction,
                                              request, 120000, 1);
}

LRESULT CTalvaneDlg::OnVerificationReply(WPARAM wParam, LPARAM reply)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(reply));
    // Transaction 0 stands for no request; without this test a message with a high word of 0 would
    // match it.
    if (m_verificationTransaction == 0 || HIWORD(wParam) != m_verificationTransaction)
        return 0;
    if (LOWORD(wParam) == 1) {
        // Low word 1 brings no answer to judge, so the waiting window gets the fixed code 14. It
        // is posted, and this handler does not wait for it.
        if (m_verificationWaiting)
            ::PostMessageA(m_verificationWaiting, kVerificationReplyMessage, 14, 0);
        return 0;
    }
    if (LOWORD(wParam) != 0 || !answer || answer->m_Header.messageType != kVerificationAnswerType)
        return 0;
    const bool hasResult = answer->IsPresent(EIe::ResultV1);
    // Absent elements are passed as 0 or as an empty string. The end cause goes with its own
    // presence flag, which tells whether the number after it means something.
    const TVerificationStep step = DecideVerificationReply(
        hasResult ? answer->m_ResultV1.code : 0, hasResult ? answer->m_ResultV1.value : 0,
        answer->IsPresent(EIe::EndCauseV1), answer->m_EndCauseV1.cause,
        answer->IsPresent(EIe::VerificationCodeV1) ? answer->m_VerificationCodeV1 : CString(),
        m_expectedVerificationCode);
    if (step.cancel) {
        if (m_systemHooks.cancelRequest)
            m_systemHooks.cancelRequest(m_verificationTransaction);
        else if (CKernel::GetInstance().IsStarted())
            CKernel::GetInstance().CancelRequest(m_verificationTransaction);
    }
    if (step.done)
        m_verificationDone = true;
    // Sent, not posted: the waiting window has dealt with the step before this handler returns and
    // the answer is freed.
    if (step.notify && m_verificationWaiting)
        ::SendMessageA(m_verificationWaiting, kVerificationReplyMessage, step.wParam, step.lParam);
    return 0;
}

// --- the echo test call

bool CTalvaneDlg::StartEchoTestCall(bool popupErrors, int32_t* outSlot)
{
    int32_t localSlot = -1;
    // Lets the rest of the method write to one slot, whether or not the caller wants the number
    // back.
    int32_t& slot = outSlot ? *outSlot : localSlot;
    slot = -1;
    TEchoCallRequest request;
    request.userName = "ECHO123";
    request.popupErrors = popupErrors;
    request.language = GetActiveLanguageFile().GetLanguageCode16();
    // A caller ID of the user's own goes along only if the hook allows it; otherwise the field
    // stays as the request was created.
    if (m_echoHooks.allowCustomCallerId && m_echoHooks.allowCustomCallerId())
        request.callerId = m_echoHooks.callerIdForCalls
                               ? m_echoHooks.callerIdForCalls()
                               : CKernel::GetInstance().GetUserSettings().GetCallerIdForCalls();
    if (auto* combo = dynamic_cast<CHistoryCombo*>(GetSkinControl("infocombo")))
        combo->AddEntry("ECHO123");
    // More than one call in the conference makes the test call join it: 2 joins, 1 does not.
    request.joinConference = m_echoHooks.conferenceCalls && m_echoHooks.conferenceCalls() > 1;
    CString error;
    const bool started = m_echoHooks.start && m_echoHooks.start(request, slot, error);
    if (!started) {
        // The start hook may have written a slot before it failed; the caller must see -1 for a
        // call that does not exist. Without a start hook the error text is empty.
        slot = -1;
        CString text;
        text.Format("Unable to start the call.\r\nError: %s", error.GetString());
        if (m_echoHooks.showError)
            m_echoHooks.showError("Error:", text, popupErrors);
        else
            ReportCallError(text, popupErrors, MB_ICONHAND);
        return false;
    }
    // Counted after the start succeeded, so failed attempts do not reach the usage figures.
    CountUsage(7);
    most_used::CountCall(*this, request.userName, CString());
    if (m_echoHooks.started)
        m_echoHooks.started(slot);
    // A call that joins the conference must not put the others on hold. The call is running
    // although the result is false; outSlot tells the two cases apart.
    if (request.joinConference)
        return false;
    // The new call gets the line to itself: the other listed calls are held, and its own slot is
    // left out.
    if (m_echoHooks.listedSlots && m_echoHooks.hold)
        for (int32_t other : m_echoHooks.listedSlots())
            if (other != slot)
                m_echoHooks.hold(other);
    return true;
}

void CTalvaneDlg::CopyAccountFigures(TAccountState& state) const
{
    // Hidden figures go out as 0 or empty, because the members may still hold values of an earlier
    // message. The account value keeps the service's sign, so a credit of 500 is copied as -500.
    state.hasFreeDays = m_freeDaysShown;
    state.freeDaysLeft = m_freeDaysShown ? m_freeDaysInfo.value : 0;
    state.hasBalance = m_balanceShown;
    state.accountValue = m_balanceShown ? m_balance.amount : 0;
    state.currency = m_balanceShown ? m_balance.currency : CString();
    state.hasUnlimitedTime = m_voucherShown;
    state.unlimitedSeconds = m_voucherShown ? m_voucherInfo.value : 0;
    state.hasTrial = m_bonusShown;
    state.trialFlags[0] = m_bonusShown && m_bonus.bonus1;
    state.trialFlags[1] = m_bonusShown && m_bonus.bonus2;
}
