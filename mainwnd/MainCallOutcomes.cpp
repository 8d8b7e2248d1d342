// What the service tells of a call beyond its states: a refusal or cut for
// credit, time limits and unknown users; the destination, which changes the
// banner; a voicemail left, told by SMS; a credit about to run out.
#include "mainwnd/TalvaneDlg.h"

#include "app/LanguageFile.h"
#include "app/ShellServices.h"
#include "calls/CallNoticePayload.h"
#include "calls/CallStates.h"
#include "controls/HtmlMarkup.h"
#include "controls/MessageBoxMemory.h"
#include "kernel/Kernel.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/MessagesKernel.h"
#include "panes/ChildDlgStart.h"

namespace {

// The banner keys on the destination's leading digits only.
constexpr int kBannerDestinationLength = 6;

} // namespace

// The four limit notices leave their text in m_callCreditNotice, and the two credit-end cases
// consume it as the reason for the account page. The text may be null, so each case that uses it
// has to cope with that.
void CTalvaneDlg::CallOutcomeNotice(const CCallNoticePayload& notice)
{
    const CString* text = notice.Text();
    switch (notice.Code()) {
    case CallNotice::NoCreditForDestination:
        m_callCreditNotice = ShowStartNotice(IDS_CALL_NO_CREDIT_DESTINATION, nullptr, 3);
        break;
    case CallNotice::BalanceTooLow:
        m_callCreditNotice = ShowStartNotice(IDS_SYS_NO_CREDIT, nullptr, 4);
        break;
    case CallNotice::FreeTimeLimit:
        m_callCreditNotice = ShowStartNotice(IDS_CALL_FREE_TIME_LIMIT, text, 5);
        break;
    case CallNotice::TestCallLimit:
        m_callCreditNotice = ShowStartNotice(IDS_CALL_TEST_TIME_LIMIT, text, 6);
        break;
    case CallNotice::UserNotFound: {
        const int answer =
            ShowMessageBoxMemory(m_hWnd, "OtherPartyNotFound", LoadTranslatedText(IDS_CALL_USER_NOT_FOUND),
                                 nullptr, MB_YESNO | MB_ICONQUESTION | kMbDontAskAgain);
        // Only the low word is compared with the button, so anything the answer carries above it
        // does not matter.
        if ((answer & 0xFFFF) == IDYES)
            m_contacts->OpenSearchDialog(text ? *text : CString());
        // Without a name from the service the search opens empty.
        break;
    }
    case CallNotice::DestinationKnown:
        ShowDestinationBanner(notice.Slot());
        break;
    case CallNotice::VoicemailRecorded:
        // The SMS goes out only if the user has turned this on, and to the numbers kept in the
        // user's settings.
        if (CKernel::GetInstance().GetUserSettings().GetNotifyBySms()) {
            CString message;
            message.Format("%s left you a VoiceMail",
                           m_messages->MessagesKernel().CallDisplayText(notice.Slot()).GetString());
            m_messages->SendSms(CKernel::GetInstance().GetUserSettings().GetNotifyNumbers(), CString(),
                                CString(), message);
        }
        break;
    case CallNotice::CreditEndNeverConnected:
    case CallNotice::CreditEndWasConnected: {
        // the start pane keeps its notice without showing it: the account
        // page that follows says why the call ended
        const CString reason = m_callCreditNotice;
        // Copied first and then emptied, so a later call that ends for credit cannot show this
        // call's reason. It is emptied even when no hook is there to take it.
        m_callCreditNotice.Empty();
        if (m_account->Hooks().runAccountPage)
            m_account->Hooks().runAccountPage(reason, 0);
        break;
    }
    case CallNotice::CreditLow:
        if (m_account->Hooks().runAccountPage)
            m_account->Hooks().runAccountPage(LoadTranslatedText(IDS_CALL_CREDIT_EXPIRES), 0);
        break;
    default:
        break;
    }
}

// The text is returned even when the start pane has no window, because the caller keeps it as the
// reason for a later account page. Null seconds leave the loaded text unformatted, so a percent
// sign in it stays as it is.
CString CTalvaneDlg::ShowStartNotice(unsigned textId, const CString* seconds, int kind)
{
    CString text = LoadTranslatedText(textId);
    if (seconds) {
        // the service's words stand in markup: shown as written
        const std::string plain = EscapeHtmlText(seconds->GetString());
        // The text is loaded again as the format, since Format writes into the variable that held
        // it.
        text.Format(LoadTranslatedText(textId), plain.c_str());
    }
    if (StartPane() && StartPane()->m_hWnd)
        StartPane()->ShowAccountPage(CKernel::GetInstance().GetCurrentUserName(), text, kind);
    return text;
}

void CTalvaneDlg::ShowDestinationBanner(int slot)
{
    if (!ContactsWebConfig().changeBannerOnCall)
        return;
    CString number, name, stored;
    if (!CKernel::GetInstance().GetSessionOtherParty(slot, number, name, &stored))
        return;
    // The stored number wins over the shown one. Cut to six characters, 0031201234567 becomes
    // 003120; a shorter number is passed whole.
    const CString destination = (stored.IsEmpty() ? number : stored).Left(kBannerDestinationLength);
    const int language = GetActiveLanguageFile().GetLanguageCode16();
    // Until a balance has been shown there is no currency, amount or condition to give, so these
    // go as null.
    if (!m_account->BalanceShown()) {
        m_account->ShowBanner(m_settings.userName, &language, nullptr, nullptr, nullptr, destination);
        return;
    }
    const IEBalanceV4& balance = m_account->Balance();
    // The kind is a single character; the zero after it makes it a string that ShowBanner can
    // read.
    const char condition[2] = {char(balance.balanceKind), 0};
    m_account->ShowBanner(m_settings.userName, &language, balance.currency, &balance.amount, condition,
                          destination);
}
