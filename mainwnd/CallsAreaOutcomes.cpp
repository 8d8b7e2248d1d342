// What the service tells of a call beyond its states: a refusal or cut for
// credit, time limits and unknown users; the destination, which changes the
// banner; a voicemail left, told by SMS; a credit about to run out.
#include "mainwnd/CallsArea.h"

#include "app/LanguageFile.h"
#include "app/ShellServices.h"
#include "calls/CallNoticePayload.h"
#include "calls/CallStates.h"
#include "controls/HtmlMarkup.h"
#include "controls/MessageBoxMemory.h"
#include "dialogs/account/AccountRules.h"
#include "mainwnd/AccountArea.h"
#include "mainwnd/ContactsArea.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/MessagesKernel.h"
#include "panes/ChildDlgStart.h"
#include "skin/SkinDialog.h"

namespace {

// The banner keys on the destination's leading digits only.
constexpr int kBannerDestinationLength = 6;

// What the account page is told of why it opened.
int PageKind(const CCallNoticePayload& notice)
{
    return account_rules::ActionIdForCallEvent(int(notice.Code()));
}

} // namespace

// The credit and limit cases keep their text in m_callCreditNotice; a later CreditEnd notice hands
// it to the account page and clears it. A refusal therefore has to arrive before the end it
// explains.
void CCallsArea::CallOutcomeNotice(const CCallNoticePayload& notice)
{
    // Can be null. Depending on the code it holds the limit for the notice text or the name to
    // search for.
    const CString* text = notice.Text();
    switch (notice.Code()) {
    case CallNotice::NoCreditForDestination:
        m_callCreditNotice = ShowStartNotice(IDS_CALL_NO_CREDIT_DESTINATION, nullptr, PageKind(notice));
        break;
    case CallNotice::BalanceTooLow:
        m_callCreditNotice = ShowStartNotice(IDS_SYS_NO_CREDIT, nullptr, PageKind(notice));
        break;
    case CallNotice::FreeTimeLimit:
        m_callCreditNotice = ShowStartNotice(IDS_CALL_FREE_TIME_LIMIT, text, PageKind(notice));
        break;
    case CallNotice::TestCallLimit:
        m_callCreditNotice = ShowStartNotice(IDS_CALL_TEST_TIME_LIMIT, text, PageKind(notice));
        break;
    case CallNotice::UserNotFound: {
        const int answer = ShowMessageBoxMemory(m_site.Window().m_hWnd, "OtherPartyNotFound",
                                                LoadTranslatedText(IDS_CALL_USER_NOT_FOUND), nullptr,
                                                MB_YESNO | MB_ICONQUESTION | kMbDontAskAgain);
        // Only the low 16 bits are compared, so flags above them do not hide a Yes.
        if ((answer & 0xFFFF) == IDYES)
            m_areas.contacts.OpenSearchDialog(text ? *text : CString());
        break;
    }
    case CallNotice::DestinationKnown:
        ShowDestinationBanner(notice.Slot());
        break;
    case CallNotice::VoicemailRecorded:
        // The setting is asked first; the caller's name is then read through the slot, which the
        // notice supplies.
        if (m_kernel.NotifyBySms()) {
            CString message;
            message.Format("%s left you a VoiceMail",
                           m_areas.messages.MessagesKernel().CallDisplayText(notice.Slot()).GetString());
            m_areas.messages.SendSms(m_kernel.NotifyNumbers(), CString(), CString(), message);
        }
        break;
    case CallNotice::CreditEndNeverConnected:
    case CallNotice::CreditEndWasConnected: {
        // the start pane keeps its notice without showing it: the account
        // page that follows says why the call ended
        const CString reason = m_callCreditNotice;
        // Copied first, then cleared even when no page hook is set, so this call's reason cannot
        // turn up at the end of a later one. If nothing was stored, the page gets an empty reason.
        m_callCreditNotice.Empty();
        if (m_areas.account.Hooks().runAccountPage)
            m_areas.account.Hooks().runAccountPage(reason, PageKind(notice));
        break;
    }
    case CallNotice::CreditLow:
        // A warning during the call: it leaves m_callCreditNotice alone, so a stored reason still
        // waits for the call's end.
        if (m_areas.account.Hooks().runAccountPage)
            m_areas.account.Hooks().runAccountPage(LoadTranslatedText(IDS_CALL_CREDIT_EXPIRES),
                                                   PageKind(notice));
        break;
    default:
        break;
    }
}

// Returns the finished text even when the start pane has no window, since CallOutcomeNotice keeps
// it for the account page. A null seconds means the text has no placeholder to fill.
CString CCallsArea::ShowStartNotice(unsigned textId, const CString* seconds, int kind)
{
    CString text = LoadTranslatedText(textId);
    if (seconds) {
        // the service's words stand in markup: shown as written
        const std::string plain = EscapeHtmlText(seconds->GetString());
        text.Format(LoadTranslatedText(textId), plain.c_str());
    }
    if (StartPane() && StartPane()->m_hWnd)
        StartPane()->ShowAccountPage(m_kernel.CurrentUserName(), text, kind);
    return text;
}

void CCallsArea::ShowDestinationBanner(int slot)
{
    // Without this setting the banner stays as it is during calls.
    if (!m_links.webConfig().changeBannerOnCall)
        return;
    CString number, name, stored;
    if (!m_kernel.SessionOtherParty(slot, number, name, &stored))
        return;
    // The stored number wins over the one the session reports. For example, 31201234567 is cut to
    // 312012, while a shorter number stays whole.
    const CString destination = (stored.IsEmpty() ? number : stored).Left(kBannerDestinationLength);
    const int language = GetActiveLanguageFile().GetLanguageCode16();
    // Until a balance has been shown there is no amount to pass on: currency, amount and condition
    // go as null, and the banner follows user, language and destination alone.
    if (!m_areas.account.BalanceShown()) {
        m_areas.account.ShowBanner(m_site.Settings().userName, &language, nullptr, nullptr, nullptr,
                                   destination);
        return;
    }
    const IEBalanceV4& balance = m_areas.account.Balance();
    // ShowBanner takes the condition as a string, so the single character gets a terminating zero;
    // a kind of 'A' becomes "A".
    const char condition[2] = {char(balance.balanceKind), 0};
    m_areas.account.ShowBanner(m_site.Settings().userName, &language, balance.currency, &balance.amount,
                               condition, destination);
}
