/*
 * Handles SMS, chat windows, contact requests and call charges for the main window, and passes
 * volume messages on to the speaker volume. Window messages and kernel events come in; results go
 * out through the optional callbacks in m_links, each tested before it is called. The user's own
 * record, taken from logon and profile events, supplies the country for numbers and the display
 * name. A charge lookup spans two calls: the request stores a transaction number, and only the
 * reply that carries it is accepted.
 */
#include "mainwnd/MessagesArea.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "contacts/PhoneNumbers.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/MainChat.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/MessagesRules.h"
#include "mainwnd/SpeakerVolume.h"
#include "panes/ChatDlg.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"

using namespace main_ids;

namespace {

// The service's answer to a charge request.
constexpr uint32_t kChargeReplyType = 134;

} // namespace

// The volume object reads the callbacks from m_links, because links has been moved from by then.
// This requires m_links to be declared before m_volume, as members are initialised in the order of
// their declaration.
CMessagesArea::CMessagesArea(IMainSite& site, TLinks links)
    : m_site(site), m_links(std::move(links)),
      m_volume(std::make_unique<CSpeakerVolume>(site, m_links.speakerSliders))
{
}

// Defined here and not in the header, because a unique_ptr member needs the complete type to
// delete what it holds.
CMessagesArea::~CMessagesArea() = default;

// The speaker volume sees each message first, and what it takes goes no further. The reply
// messages carry a heap object in lParam that this function owns, so each may be delivered only
// once.
bool CMessagesArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (m_volume->OnMessage(message, wParam, lParam, result))
        return true;
    switch (message) {
    case kContactRequestReplyMessage: {
        // Freed when the case ends, after the handler has returned, so the handler must not keep
        // the pointer.
        std::unique_ptr<CVoipSignalingMessageV2> reply(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
        OnContactRequestReply(wParam, reply.get());
        result = 0;
        return true;
    }
    case kChargeReplyMessage: {
        // Owned here so that a late reply is freed too, though OnChargeInfoReply ignores it.
        std::unique_ptr<CVoipSignalingMessageV2> reply(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
        OnChargeInfoReply(wParam, reply.get());
        result = 0;
        return true;
    }
    case kContactChangedMessage: {
        // The windows get a pointer into this string, which is freed at the end of the block. They
        // must copy whatever they want to keep.
        std::unique_ptr<CString> userName(reinterpret_cast<CString*>(lParam));
        // the chat windows with the contact show its new name and picture
        if (userName && m_chatWindows)
            m_chatWindows->SendToAll(CChatDlg::kPeerPictureMessage, wParam, LPARAM(userName->GetString()));
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

// A branch that takes an event returns, so at most one of them acts on it. An event whose payload
// or callback is missing fails its test and falls through the later ones without effect.
void CMessagesArea::OnKernelEvent(const CKernelEventPayload& event)
{
    const KernelEvent code = event.Code();
    const CVoipSignalingMessageV2* message = event.Message();
    // a peer's presence decides whether its chat windows can be used; sent,
    // not posted: the change is freed when the event ends
    if (code == KernelEvent::StatusChanged && event.StatusChange()) {
        if (m_chatWindows)
            m_chatWindows->SendToAll(CChatDlg::kKernelEventMessage, CChatDlg::kPresenceChanged,
                                     LPARAM(event.StatusChange()));
        // a contact come online may show a picture the user has not got yet
        if (m_links.offerDisplayPicture)
            m_links.offerDisplayPicture(event.StatusChange()->userName);
        return;
    }
    if ((code == KernelEvent::SmsStatus || code == KernelEvent::QueuedMessage) && message) {
        OnSmsWord(code, *message);
        return;
    }
    if (code == KernelEvent::ContactAdded && m_links.contactsChanged) {
        m_links.contactsChanged();
        return;
    }
    if (code == KernelEvent::ContactRenamed && event.ContactChange() && m_links.partyRenamed) {
        // the name a number gives: the display name, else the user name
        const CKernel::TContactChange& change = *event.ContactChange();
        // If anna1 becomes anna2 and has no display name, the party is reported as "anna2"; with
        // the display name "Anna" it is reported as "Anna".
        const CString& display = change.contact.m_displayName;
        m_links.partyRenamed(change.oldUserName, display.IsEmpty() ? change.newUserName : display);
        return;
    }
    if (code == KernelEvent::DisplayNameChanged && message && message->IsPresent(EIe::UsernameV1) &&
        m_links.partyRenamed) {
        // the rows of a user show his display name afresh
        m_links.partyRenamed(CString(), message->m_UsernameV1);
        return;
    }
    // the own record: its country and display name
    if ((code == KernelEvent::LoggedOn || code == KernelEvent::OwnProfile) && message &&
        message->IsPresent(EIe::UserInfoV2)) {
        CContactRecord own;
        CContactRecord::FromUserInfo(message->m_UserInfoV2, &own);
        SetOwnRecord(own);
    }
}

// Without a kernel set for this object, the program's own is used. It is looked up at each use, so
// a change takes effect with the next call.
IMessagesKernel& CMessagesArea::MessagesKernel()
{
    return m_kernel ? *m_kernel : ProgramMessagesKernel();
}

// Copies the record. Its country is used from then on to read numbers in SendSms and
// RequestChargeInfo.
void CMessagesArea::SetOwnRecord(const CContactRecord& own)
{
    m_ownRecord.CopyFrom(own);
}

// Builds one order per recipient and starts each separately. A list that yields no recipient
// starts nothing and returns false.
bool CMessagesArea::SendSms(const CString& recipients, const CString& names, const CString& originator,
                            const CString& text, const TDateTime* schedule, const CString* card)
{
    // Recipients are split at the user's list separator, which is a semicolon in many European
    // settings. If Windows gives none, a comma is used.
    char separator[8] = {};
    if (!GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SLIST, separator, sizeof separator) || !separator[0])
        separator[0] = ',';
    IMessagesKernel& kernel = MessagesKernel();
    const int32_t country = m_ownRecord.m_country;
    // else the service sends it from the number it gives the user
    const bool ownCallerId =
        !originator.IsEmpty() && (!m_links.allowCustomCallerId || m_links.allowCustomCallerId());
    bool result = false;
    for (const TSmsRecipient& recipient : SplitSmsRecipients(recipients, names, separator)) {
        TSmsOrder order;
        order.number = recipient.number;
        // Declared inside the loop so that it starts empty for each recipient and the owner of one
        // number cannot name the next.
        CString owner;
        order.ownedByContact = kernel.FindNumberOwner(recipient.number, country, owner);
        // A name given by the caller wins; otherwise the contact who owns the number lends his.
        order.name = recipient.name.IsEmpty() ? owner : recipient.name;
        if (ownCallerId)
            order.callerId = originator;
        order.country = country;
        order.text = text;
        // A card that is not null must point to twelve strings, as all twelve are copied into the
        // order.
        if (card) {
            order.hasCard = true;
            for (int i = 0; i < 12; ++i)
                order.card[i] = card[i];
        }
        if (schedule) {
            order.scheduled = true;
            order.sendAt = *schedule;
        }
        // the history pane keeps it, so that its row shows at once
        if (m_links.smsKeeper)
            order.keep = m_links.smsKeeper();
        result = kernel.StartSms(order);
    }
    return result;
}

void CMessagesArea::OnSmsWord(KernelEvent event, const CVoipSignalingMessageV2& message)
{
    // a refusal for want of credit sends the user to the account page
    if (event == KernelEvent::SmsStatus && message.IsPresent(EIe::EndCauseV1) &&
        message.m_EndCauseV1.cause == 5 && m_links.showAccountPage)
        m_links.showAccountPage(LoadTranslatedText(IDS_SYS_NO_CREDIT), 4);
    // The kernel fills this in. The word's found flag guards both callbacks below, so a report
    // that matches no SMS changes neither state nor row.
    TSmsWord word;
    MessagesKernel().TakeSmsWord(event, message, word);
    if (word.found && m_links.smsStateChanged)
        m_links.smsStateChanged(int(word.state));
    // only an SMS the word was for has a row to renew (a backlog's offline
    // texts carry their text where an SMS report has its GUID)
    if (word.found && !word.guid.IsEmpty() && m_links.smsRowChanged)
        m_links.smsRowChanged(word.guid);
}

// --- chat windows

void CMessagesArea::SetChatKernel(IChatKernel* kernel)
{
    // The old windows go first, since they were built on the previous kernel. A null kernel leaves
    // m_chatWindows empty, which the other methods test for and take as chat being off.
    m_chatWindows.reset();
    if (!kernel)
        return;
    // The host does not depend on the kernel, so it is made once and used again for the next one.
    if (!m_chatHost)
        m_chatHost = std::make_unique<CMainChatHost>(*this);
    m_chatWindows = std::make_unique<CChatDlgArray>(*m_chatHost, *kernel);
}

void CMessagesArea::OpenChatWindow(const CString& peer, bool /*flag*/)
{
    if (m_chatWindows && !peer.IsEmpty())
        m_chatWindows->OpenChatWindow(peer);
}

CString CMessagesArea::GetUserDisplayName()
{
    return m_ownRecord.m_displayName.IsEmpty() ? m_site.Settings().userName : m_ownRecord.m_displayName;
}

// Only the setting 1 restricts chats to contacts; with any other value nobody is refused here.
bool CMessagesArea::RefusesChatFrom(const CString& peer)
{
    return m_site.Settings().allowChats == 1 && !MessagesKernel().IsContact(peer);
}

// --- contact requests and charges

CString CMessagesArea::FormatChargeText(const CVoipSignalingMessageV2& reply)
{
    // Each part is copied only if the reply holds it, and the flags tell the formatter which ones
    // count.
    TNumberCharge charge;
    charge.present = reply.IsPresent(EIe::ChargeInfoV2);
    if (charge.present) {
        charge.perCall = reply.m_ChargeInfoV2.connectionFee;
        charge.perMinute = reply.m_ChargeInfoV2.ratePerMinute;
    }
    charge.hasReason = reply.IsPresent(EIe::ExtendedChargeInfoV1);
    if (charge.hasReason)
        charge.reason = reply.m_ExtendedChargeInfoV1;
    // The leading :: is needed, because the member of the same name hides the free function. That
    // function gets its texts and its amount format as callbacks; the amounts are in millionths.
    return ::FormatChargeText(
        charge, [](unsigned id) { return LoadTranslatedText(id); },
        [](int64_t millionths) {
            CString text;
            FormatAmount(millionths, text);
            return text;
        });
}

void CMessagesArea::OnContactRequestReply(WPARAM wParam, const CVoipSignalingMessageV2* reply)
{
    // The low word of wParam is 0 for an answer and something else for a failed request. A missing
    // reply counts as unanswered too, and the result code then stays 0.
    const bool answered = LOWORD(wParam) == 0 && reply;
    const int32_t result = answered && reply->IsPresent(EIe::ResultV1) ? reply->m_ResultV1.code : 0;
    const unsigned id = ContactReplyTextId(answered, result);
    if (id == 570 && m_links.contactsChanged)
        m_links.contactsChanged();
    CString text;
    // This text names the new contact, by the user name if the reply has one, else by the one in
    // the user info. The branch reads reply directly, so ContactReplyTextId must give 570 only for
    // an answered request.
    if (id == 570) {
        CString name;
        if (reply->IsPresent(EIe::UsernameV1))
            name = reply->m_UsernameV1;
        else if (reply->IsPresent(EIe::UserInfoV2))
            name = reply->m_UserInfoV2.userName;
        text.Format(LoadTranslatedText(id), name.GetString());
    } else if (id == 559) {
        text.Format(LoadTranslatedText(id), int(result));
    } else {
        text = LoadTranslatedText(id);
    }
    // With a notice callback set, the text goes there and no modal box opens.
    if (m_replyNotice)
        m_replyNotice(text);
    else
        AppMessageBox(m_site.Window().m_hWnd, text, nullptr, MB_OK);
}

// Asks for the price of the number now in the main window's combo box. An empty or invalid number
// sends nothing, and the reply comes back to the window as kChargeReplyMessage.
void CMessagesArea::RequestChargeInfo()
{
    CSkinDialog& window = m_site.Window();
    window.Invalidate(FALSE);
    CString number;
    // The text is read from the combo box's child window, its edit field, so that a number still
    // being typed counts as well.
    if (CWnd* combo = window.GetDlgItem(IDC_MAIN_INFOCOMBO))
        if (HWND edit = ::GetWindow(combo->m_hWnd, GW_CHILD)) {
            char text[256] = {};
            ::GetWindowTextA(edit, text, sizeof text);
            number = text;
        }
    number.Trim();
    const int32_t country = m_ownRecord.m_country;
    if (number.IsEmpty() || !IsValidPhoneNumber(number, country, false))
        return;
    IMessagesKernel& kernel = MessagesKernel();
    CString owner;
    const bool contact = kernel.FindNumberOwner(number, country, owner);
    uint16_t transaction = 0;
    // The transaction is stored only if the request went out. A newer lookup overwrites it: after
    // requests 7 and 8, the reply to 7 no longer matches and is ignored.
    if (kernel.RequestCharge(window.m_hWnd, kChargeReplyMessage, transaction, number, country, contact))
        m_chargeTransaction = transaction;
}

// The high word of wParam is the transaction, the low word the outcome, with 0 for a reply. Both a
// failure and a proper reply end the lookup by cancelling the request and setting the transaction
// back to 0, so a repeat of either is ignored.
void CMessagesArea::OnChargeInfoReply(WPARAM wParam, const CVoipSignalingMessageV2* reply)
{
    const uint16_t transaction = HIWORD(wParam);
    // a reply to an earlier lookup, or one whose time-out was handled, is late
    if (transaction == 0 || transaction != m_chargeTransaction)
        return;
    IMessagesKernel& kernel = MessagesKernel();
    if (LOWORD(wParam) != 0) {
        kernel.CancelRequest(transaction);
        m_chargeTransaction = 0;
        return;
    }
    // A reply of another type leaves the transaction pending, so the right one can still be
    // accepted.
    if (!reply || reply->m_Header.messageType != kChargeReplyType)
        return;
    kernel.CancelRequest(transaction);
    m_chargeTransaction = 0;
    // Any other result code ends the lookup but leaves the charge text shown before as it is.
    if (reply->IsPresent(EIe::ResultV1) && reply->m_ResultV1.code == 1) {
        m_chargeInfoText = FormatChargeText(*reply);
        if (m_links.showChargeInfo)
            m_links.showChargeInfo(m_chargeInfoText);
    }
}

// Shows the empty text through the same callback that showed the charge. If nothing is shown, it
// returns at once and spares the window the call.
void CMessagesArea::ClearChargeInfo()
{
    if (m_chargeInfoText.IsEmpty())
        return;
    m_chargeInfoText.Empty();
    if (m_links.showChargeInfo)
        m_links.showChargeInfo(m_chargeInfoText);
}
