/*
 * Carries each kind of import from its input to its end. Lines from Outlook or the messenger start
 * m_run, which reports items and progress back; once adding is finished, the people who are not
 * users may be mailed. Received contacts, the inviting friend and the Skype friends have paths of
 * their own. Kernel requests are answered later by window messages, so the handlers tell them
 * apart by transaction number and by m_mode or a running flag. Adds for the friend and for Skype,
 * mails and Skype messages also have a timer for an answer that does not come.
 */
#include "dialogs/contacts/ImportContactsDlg.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "contacts/PhoneNumbers.h"
#include "contacts/SkypeImport.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ImportDlgHelpers.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace import_dlg;

// --- sources and the run ------------------------------------------------------------

void CImportContactsDlg::ProcessSourceResult(const std::vector<CString>& lines)
{
    // Without a prepared mode and a run the lines cannot be used, so the dialog closes.
    if (!m_modeReady || !m_run) {
        Close();
        return;
    }
    if (m_mode == RestoreHidden) {
        // the restored contacts' addresses: each is searched, users found are added
        if (lines.empty())
            Close();
        else
            m_run->StartRestore(lines);
        return;
    }
    if (m_mode == ImportMsnSemiAutomatic || m_mode == ImportMsnAutomatic) {
        // The two automatic kinds of messenger import have to be granted by the bookkeeping for
        // this user. The manual one and Outlook do not ask and can be repeated.
        if (!m_book.TakeOnceOnlyImport(m_links.kernel->GetUserName())) {
            Close();
            return;
        }
    } else if (m_mode != ImportMsnManual && m_mode != ImportOutlook) {
        return;
    }
    ResetList(false);
    // Stays set until the search reports back, so the ticks that OnItem places do not pass through
    // OnItemChanged.
    m_filling = true;
    ::ShowWindow(m_list.Item(IDC_IMPORT_SEARCHING), SW_SHOW);
    HWND progress = m_list.Item(IDC_IMPORT_PROGRESS);
    ::ShowWindow(progress, SW_SHOW);
    ::SendMessageA(progress, PBM_SETRANGE32, 0, static_cast<LPARAM>(lines.size()) + 1);
    ::SendMessageA(progress, PBM_SETPOS, 0, 0);
    // At first this is the number of source lines; OnSearchFinished replaces it with the number of
    // items listed.
    SetFoundText(static_cast<int>(lines.size()));
    m_run->Start(m_mode == ImportOutlook ? CImportBookkeeping::ESource::Outlook
                                         : CImportBookkeeping::ESource::Messenger,
                 lines);
}

// Called by the run for each entry to list. Items go in at the top, so the latest stays in view
// and the list ends up in reverse order of arrival.
void CImportContactsDlg::OnItem(const CString& text, int image, bool ticked)
{
    // the address book's people to invite look as their group row does
    if (m_mode == ImportOutlook && image == ImageInvite)
        image = ImageAddressBook;
    AddListItem(text, image, ticked, true);
}

// The range is one more than the total, so the bar does not look finished before the search says
// so: 10 of 10 stands at 10 of 11.
void CImportContactsDlg::OnProgress(int done, int total)
{
    HWND progress = m_list.Item(IDC_IMPORT_PROGRESS);
    ::SendMessageA(progress, PBM_SETRANGE32, 0, total + 1);
    ::SendMessageA(progress, PBM_SETPOS, done, 0);
}

// Ends the filling state and either starts the adding or gives the list to the user. When the
// search is not complete the pause button stays, because OnListButton resumes with it.
void CImportContactsDlg::OnSearchFinished(bool complete)
{
    m_filling = false;
    ::ShowWindow(m_list.Item(IDC_IMPORT_SEARCHING), SW_HIDE);
    ::ShowWindow(m_list.Item(IDC_IMPORT_PROGRESS), SW_HIDE);
    if (complete)
        ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), SW_HIDE);
    SetHeader([this, source = m_mode == ImportOutlook ? "Outlook" : "MSN-messenger"] {
        CString header;
        header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVED_FROM),
                      m_links.shell->GetProductName().GetString(), source);
        return header;
    });
    // The automatic import goes straight on with what was found and does not bring up the list
    // page.
    if (m_mode == ImportMsnAutomatic) {
        m_run->StartAdding();
        return;
    }
    ShowPage(&m_list);
    ShowWindow(SW_SHOW);
    for (HWND button : {m_list.Item(IDC_IMPORT_SELECT_ALL), m_list.Item(IDC_IMPORT_DESELECT_ALL),
                        ::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT)})
        ::EnableWindow(button, TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_BACK), FALSE);
    SetFoundText(ItemCount());
}

void CImportContactsDlg::OnNotLoggedOn()
{
    m_filling = false;
    // The bookkeeping is told as well, since this import attempt came to nothing.
    m_book.LowerMessengerCounter(m_links.kernel->GetUserName());
    // Shown before Close because the dialog's window is the owner of the message.
    m_links.shell->ShowMessage(m_hWnd, m_links.shell->LoadText(558), nullptr, MB_OK);
    Close();
}

void CImportContactsDlg::OnRestoreFinished()
{
    Close();
}

// Prefers the text of m_invitationSource. If there is no source, if it reports failure or if it
// gives an empty text, the default invitation is used.
CString CImportContactsDlg::InvitationTemplate()
{
    CString text;
    if (m_invitationSource && m_invitationSource(text) && !text.IsEmpty())
        return text;
    return m_links.shell->LoadText(IDS_IMPORT_DEFAULT_INVITATION);
}

void CImportContactsDlg::OnAddingFinished(int, int failure)
{
    // the automatic import never mails anybody on the user's behalf
    const bool asked =
        m_mode == ImportMsnSemiAutomatic || m_mode == ImportMsnManual || m_mode == ImportOutlook;
    // Mails go out when the adding did not fail, the mode is one where the user was asked, and
    // somebody is left to invite. In all other cases the dialog closes.
    if (failure == 0 && asked && m_run && !m_run->nonUsers.empty()) {
        StartMailRun();
        return;
    }
    Close();
}

// --- received contacts ------------------------------------------------------------------

void CImportContactsDlg::SetIncomingSender(const CContactRecord& sender)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CString name = sender.m_userName;
    // With both names the header reads like "Ann (ann1)", otherwise just "ann1".
    if (!sender.m_displayName.IsEmpty())
        name.Format("%s (%s)", sender.m_displayName.GetString(), sender.m_userName.GetString());
    // The name comes from another user, so it is escaped to keep characters such as "<" from being
    // read as markup in the header.
    SetHeader([this, shown = EscapeHtml(name)] {
        CString header;
        header.Format(m_links.shell->LoadText(IDS_IMPORT_SENT_YOU), shown.GetString());
        return header;
    });
}

// Adds one received contact to the list and to m_incoming at the same index, which OnIncomingNext
// and ShowItemProfile count on.
void CImportContactsDlg::AddIncomingContact(const CContactRecord& contact)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    CString text = contact.m_userName;
    if (!contact.m_displayName.IsEmpty())
        text.Format("%s (%s)", contact.m_displayName.GetString(), contact.m_userName.GetString());
    CContactRecord present;
    // Just contacts of type 1 are looked up. One already in the contact list starts without a
    // tick; a new one and every phone contact of type 2 start ticked.
    const bool known =
        contact.m_contactType == 1 && m_links.kernel->FindContact(contact.m_userName, 1, &present);
    m_filling = true;
    m_incoming.push_back(contact);
    AddListItem(text, contact.m_contactType == 2 ? ImagePhone : (known ? ImageContact : ImageUser), !known,
                false);
    m_filling = false;
}

// Acts on the ticked contacts. Those of type 2 are added at once, the others wait in m_incoming
// for the message that SendIncomingAdds sends along. If none of them is left the dialog closes,
// otherwise the message page opens.
void CImportContactsDlg::OnIncomingNext()
{
    std::vector<CContactRecord> kept;
    for (int i = 0; i < ItemCount() && i < static_cast<int>(m_incoming.size()); ++i) {
        if (!IsTicked(i))
            continue;
        const CContactRecord& contact = m_incoming[static_cast<std::size_t>(i)];
        if (contact.m_contactType == 2) {
            uint16_t transaction = 0;
            // The transaction is noted so that OnAddAnswer recognises the answer as one of these
            // adds.
            if (m_links.kernel->AddContact(m_hWnd, kAddAnswer, &transaction, contact))
                m_incomingAdds.push_back(transaction);
        } else {
            kept.push_back(contact);
        }
    }
    // Replaced after the loop, because the loop still matches items and contacts by index.
    m_incoming = kept;
    ResetList(false);
    if (m_incoming.empty()) {
        Close();
        return;
    }
    ShowMadeText(m_message.Item(IDC_IMPORT_MESSAGE_INFO),
                 [this, count = static_cast<int>(m_incoming.size())] {
                     CString info;
                     info.Format(m_links.shell->LoadText(IDS_IMPORT_ADD_AND_AUTHORIZE), count);
                     return info;
                 });
    m_messageLimit = 255;
    ::SendDlgItemMessageA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, EM_LIMITTEXT, m_messageLimit, 0);
    ::SetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, m_links.shell->LoadText(kDefaultGreeting));
    ::ShowWindow(m_message.Item(IDC_IMPORT_SEND_MAIL), SW_HIDE);
    // Called here because setting the text by program does not have to raise EN_CHANGE.
    UpdateCounter();
    ShowPage(&m_message);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
}

// Gives each waiting contact the same message as its approval text and asks the kernel to add it.
// An add the kernel refuses gets no entry in m_incomingAdds, so no answer is awaited for it.
void CImportContactsDlg::SendIncomingAdds()
{
    char text[1024] = {};
    ::GetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text, sizeof text);
    for (CContactRecord& contact : m_incoming) {
        contact.SetApprovalText(text);
        uint16_t transaction = 0;
        if (m_links.kernel->AddContact(m_hWnd, kAddAnswer, &transaction, contact))
            m_incomingAdds.push_back(transaction);
    }
    m_incoming.clear();
    Close();
}

// --- the inviting friend ----------------------------------------------------------------

void CImportContactsDlg::SetTellAFriendUser(const CString& userName)
{
    m_tellAFriendUser = userName;
    // Names shorter than three characters are not searched. The transaction number filled in here
    // is what OnSearchAnswer compares.
    if (m_mode == TellAFriendHidden && userName.GetLength() >= 3) {
        IESearchInfoV2 criteria;
        criteria.searchText = userName;
        criteria.ageTo = -1;
        m_links.kernel->SendSearchRequest(m_hWnd, kSearchAnswer, &m_searchTransaction, criteria);
    }
    // Once a name has arrived the stored invitation is dropped, in whatever mode the dialog is.
    if (!userName.IsEmpty())
        m_book.ForgetTellAFriend();
}

// Adds the inviting friend if the search finds exactly that user. The high word of wParam is the
// transaction, the low word is zero for an answer that arrived. The message belongs to this
// handler from the first line on, so every return frees it.
LRESULT CImportContactsDlg::OnSearchAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    if (m_mode != TellAFriendHidden || static_cast<uint16_t>(HIWORD(wParam)) != m_searchTransaction)
        return 0;
    if (LOWORD(wParam) != 0 || !answer) {
        if (m_links.kernel->IsRequestPending(m_searchTransaction))
            m_links.kernel->CancelRequest(m_searchTransaction);
        return 0;
    }
    if (!answer->IsPresent(EIe::ResultV1) || answer->m_ResultV1.code != 1 || m_tellAFriendUser.IsEmpty())
        return 0;
    CContactRecord found;
    // The answer may carry users as a list or as a single element; the first of the list is taken
    // if there is one.
    if (answer->IsListPresent(EIe::UserInfoV2) && !answer->m_UserInfoV2List.empty())
        CContactRecord::FromMessage(*answer, &found, &answer->m_UserInfoV2List.front());
    else if (answer->IsPresent(EIe::UserInfoV2))
        CContactRecord::FromMessage(*answer, &found, nullptr);
    else
        return 0;
    // only the friend the invitation named, and only once
    CContactRecord present;
    // The search can return a similar name, so the user name must match in full, apart from case.
    // A friend who is already a contact is left alone.
    if (found.m_userName.CompareNoCase(m_tellAFriendUser) != 0 ||
        m_links.kernel->FindContact(found.m_userName, 1, &present))
        return 0;
    // Emptied before the add, so that a second answer stops at the check above.
    m_tellAFriendUser.Empty();
    ::SetTimer(m_hWnd, kAddTimer, 5000, nullptr);
    m_links.kernel->AddContact(m_hWnd, kAddAnswer, &m_addTransaction, found);
    return 0;
}

// Receives the answers to all adds and sorts them by transaction: the inviting friend's, the
// current SkypeOut friend's or one of the received contacts'. The first two end or go on silently,
// the last kind reports its result. An answer with an unknown transaction is dropped.
LRESULT CImportContactsDlg::OnAddAnswer(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    const uint16_t transaction = static_cast<uint16_t>(HIWORD(wParam));
    // Done before sorting, so a request still open in the kernel is ended whoever it belongs to.
    if (m_links.kernel->IsRequestPending(transaction))
        m_links.kernel->CancelRequest(transaction);
    if (m_mode == TellAFriendHidden && transaction == m_addTransaction) {
        ::KillTimer(m_hWnd, kAddTimer);
        return 0;
    }
    if (m_mode == ImportSkypeTool && m_skypeAdding && transaction == m_addTransaction) {
        // every answer goes on with the next SkypeOut friend
        ::KillTimer(m_hWnd, kAddTimer);
        AddNextSkypeOut();
        return 0;
    }
    const auto mine = std::find(m_incomingAdds.begin(), m_incomingAdds.end(), transaction);
    if (mine == m_incomingAdds.end())
        return 0;
    // the received contacts' adds: every outcome but success is told
    m_incomingAdds.erase(mine);
    // A failed transfer, an empty answer and an answer without a result all become -1, which has
    // its own text in the switch.
    const int result =
        LOWORD(wParam) != 0 || !answer || !answer->IsPresent(EIe::ResultV1) ? -1 : answer->m_ResultV1.code;
    UINT text = 559;
    switch (result) {
    case 1:
        if (m_contactAddedHandler)
            m_contactAddedHandler();
        return 0;
    case -1:
        text = 574;
        break;
    case 2:
        text = 572;
        break;
    case 3:
        text = 573;
        break;
    case 4:
        text = 557;
        break;
    case 7:
        text = 558;
        break;
    case 8:
        text = 571;
        break;
    default:
        break;
    }
    CString shown = m_links.shell->LoadText(text);
    // Just text 559 has a place for the code. A result of 5, for instance, matches no case and is
    // shown with its number, while 3 shows text 573 as it is.
    if (text == 559) {
        CString formatted;
        formatted.Format(shown, result);
        shown = formatted;
    }
    m_links.shell->ShowMessage(m_hWnd, shown, nullptr, MB_OK);
    return 0;
}

// --- invitation mails -------------------------------------------------------------------

void CImportContactsDlg::StartMailRun()
{
    // The queue is built anew for each run: one typed address with the page's text, or the run's
    // people to invite with the filled-in template.
    m_mailQueue.clear();
    const CString user = m_links.kernel->GetUserName();
    const bool fromPage = m_mode == TellAFriend || m_mode == EmailCall;
    if (fromPage) {
        char text[2048] = {};
        ::GetDlgItemTextA(m_message.m_hWnd, IDC_IMPORT_MESSAGE, text, sizeof text);
        m_mailBody = text;
        m_mailQueue.push_back(m_tellAFriendAddress);
    } else if (m_run) {
        // The display name falls back to the user name, so the invitation is never signed with an
        // empty name.
        const CString display = m_kernel != nullptr ? m_kernel->GetOwnDisplayName() : CString();
        m_mailBody =
            FillInvitationTemplate(InvitationTemplate(), m_links.shell->GetWebsiteUrl(),
                                   m_links.shell->GetProductName(), user, display.IsEmpty() ? user : display);
        // An address that also turned up among the found users is not invited.
        for (const CString& address : m_run->nonUsers)
            if (!Contains(m_run->foundUsers, address))
                m_mailQueue.push_back(address);
    }
    if (m_kernel == nullptr || m_mailQueue.empty()) {
        Close();
        return;
    }
    // Must be set before the first mail, since OnMailAnswer ignores answers while it is false.
    m_mailing = true;
    SendNextMail();
}

// Sends one mail and returns; OnMailAnswer calls it again after a success, so there is one mail
// under way at a time. The dialog closes when the queue is empty.
void CImportContactsDlg::SendNextMail()
{
    // an address that is no e-mail address is passed over; the others still get theirs
    while (!m_mailQueue.empty() && !m_links.shell->IsValidEmailAddress(m_mailQueue.front()))
        m_mailQueue.erase(m_mailQueue.begin());
    if (m_mailQueue.empty()) {
        m_mailing = false;
        Close();
        return;
    }
    const CString to = m_mailQueue.front();
    // Taken out before sending, so the next call goes on with the following address.
    m_mailQueue.erase(m_mailQueue.begin());
    const CString user = m_links.kernel->GetUserName();
    const CString display = m_kernel->GetOwnDisplayName();
    IEMailRequestV1 request;
    request.address = user;
    request.configText = m_kernel->GetOwnEmailAddress();
    request.mailType = "EEmailTellAFriendDefault";
    // The line breaks are converted in a copy for each mail; m_mailBody stays plain and can be
    // used for the next one.
    request.parameters =
        BuildInvitationParameters(display.IsEmpty() ? user : display, to, LineBreaksToMarkup(m_mailBody));
    request.flags = 0;
    request.partnerId = GetPartnerId();
    ::SetTimer(m_hWnd, kMailTimer, 5000, nullptr);
    m_kernel->SendMailRequest(m_hWnd, kMailAnswer, request);
}

// Breaks off the mails and tells the user why. The rest of the queue is dropped, but the dialog
// stays open, unlike after a completed run. A code other than 0 is put into the text.
void CImportContactsDlg::StopMailRun(UINT text, int code)
{
    FinishBusy();
    ::KillTimer(m_hWnd, kMailTimer);
    m_mailing = false;
    m_mailQueue.clear();
    CString shown = m_links.shell->LoadText(text);
    if (code != 0) {
        CString formatted;
        formatted.Format(shown, code);
        shown = formatted;
    }
    m_links.shell->ShowMessage(m_hWnd, shown, nullptr, MB_OK);
}

LRESULT CImportContactsDlg::OnMailAnswer(WPARAM, LPARAM lParam)
{
    std::unique_ptr<CVoipSignalingMessageV2> answer(reinterpret_cast<CVoipSignalingMessageV2*>(lParam));
    // An answer that comes after the run was stopped finds m_mailing false and is dropped.
    if (!m_mailing || !answer)
        return 0;
    ::KillTimer(m_hWnd, kMailTimer);
    // An answer without a result counts as 0 and so ends the run like any unlisted code.
    const int result = answer->IsPresent(EIe::ResultV1) ? answer->m_ResultV1.code : 0;
    switch (result) {
    case 1:
        SendNextMail();
        break;
    case 4:
    case 5:
    case 14:
    case 16:
    case 29:
        StopMailRun(557);
        break;
    case 7:
        StopMailRun(558);
        break;
    default:
        StopMailRun(559, result);
        break;
    }
    return 0;
}

// Deals with requests that got no answer within five seconds. The add and Skype timers work once
// and are stopped first; the flags and the mode then decide whose timer it was, since the Skype
// adds and the inviting friend share kAddTimer.
void CImportContactsDlg::OnTimer(UINT_PTR id)
{
    if (id == kAddTimer || id == kSkypeSendTimer) {
        ::KillTimer(m_hWnd, id);
        if (id == kAddTimer && m_skypeAdding) {
            // an add that is not answered ends the adding; the friends are still messaged
            if (m_links.kernel->IsRequestPending(m_addTransaction))
                m_links.kernel->CancelRequest(m_addTransaction);
            // The friends not yet added are given up, as the next one might go unanswered too.
            m_skypeQueue.clear();
            SendSkypeMessages();
        } else if (id == kAddTimer && m_mode == TellAFriendHidden) {
            // the friend's add unanswered: the kernel drops it
            if (m_links.kernel->IsRequestPending(m_addTransaction))
                m_links.kernel->CancelRequest(m_addTransaction);
        } else if (id == kSkypeSendTimer && m_skypeSending) {
            // Cleared before closing, so a confirmation that still arrives finds nothing to
            // finish.
            m_skypeSending = false;
            if (m_skype != nullptr)
                m_skype->Finish();
            Close();
        }
        return;
    }
    if (id != kMailTimer)
        return;
    // The open request is cancelled first; StopMailRun then stops the timer and reports.
    if (m_kernel != nullptr)
        m_kernel->CancelMailRequest();
    if (m_mailing)
        StopMailRun(557);
}

// --- the messenger's friends -----------------------------------------------------------

void CImportContactsDlg::ShowSkypeContacts(const std::vector<CString>& entries)
{
    if (m_hWnd == nullptr && !Create(IDD_IMPORT_CONTACTS, m_parent))
        return;
    // Every item below is added ticked and put into its list directly, so OnItemChanged must not
    // handle it as well.
    m_filling = true;
    ResetList(false);
    m_skypeSeen.clear();
    m_skypeFound.clear();
    m_skypeNonUsers.clear();
    SetHeader([this] {
        CString header;
        header.Format(m_links.shell->LoadText(IDS_IMPORT_RECEIVED_FROM),
                      m_links.shell->GetProductName().GetString(), "Skype");
        return header;
    });
    ShowPage(&m_list);
    ShowWindow(SW_SHOW);
    for (const CString& entry : entries) {
        // Repeats are found by the whole entry including its state tag.
        if (Contains(m_skypeSeen, entry))
            continue;
        CString text;
        const int kind = SplitSkypeEntry(entry, text);
        // Kind 0 is an entry that cannot be used and is not listed.
        if (kind == 0)
            continue;
        (kind == 1 ? m_skypeFound : m_skypeNonUsers).push_back(text);
        // The numbers are positions in kItemIcons: 3 is the friend with a phone, 4 the friend to
        // message, as in the group rows.
        AddListItem(text, kind == 1 ? 3 : 4, true, false);
        // Kept with its tag, because OnItemChanged needs it to find the right list when the item
        // is ticked again.
        m_skypeSeen.push_back(entry);
    }
    ::ShowWindow(m_list.Item(IDC_IMPORT_PAUSE), SW_HIDE);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_IMPORT_NEXT), TRUE);
    if (ItemCount() > 0)
        SetFoundText(ItemCount());
    m_filling = false;
}

// --- the messenger's run ---------------------------------------------------------------

void CImportContactsDlg::StartSkypeRun()
{
    m_links.owner->EndChildDialog();
    // A copy, because AddNextSkypeOut takes each friend out of m_skypeFound as it goes.
    m_skypeQueue = m_skypeFound;
    AddNextSkypeOut();
    // The call above may already have gone on to the messages or closed the dialog, so the flags
    // decide which busy text fits, if any.
    if (m_skypeAdding)
        RunBusy(IDS_IMPORT_ADDING);
    else if (m_skypeSending)
        RunBusy(IDS_IMPORT_SENDING_MESSAGES);
}

// Takes friends from the queue until one add is under way, then returns and waits for OnAddAnswer
// or the timer. Friends without an item, without a name or number, or already known are passed
// over. When the queue is empty it goes on to the messages.
void CImportContactsDlg::AddNextSkypeOut()
{
    m_skypeAdding = false;
    HWND list = m_list.Item(IDC_IMPORT_LIST);
    while (!m_skypeQueue.empty()) {
        const CString entry = m_skypeQueue.front();
        m_skypeQueue.erase(m_skypeQueue.begin());
        Remove(m_skypeFound, entry);
        int index = -1;
        for (int i = 0; i < ItemCount() && index < 0; ++i)
            if (ItemText(i).Compare(entry) == 0)
                index = i;
        if (index < 0)
            continue;
        ListView_DeleteItem(list, index);
        // "name <number>": the name without the blank before "<"
        CContactRecord contact;
        contact.m_contactType = 2;
        const int open = entry.Find('<');
        // For "Ann <123>" the bracket is at 4, so Left(3) gives "Ann" and the number is "123".
        // Without a bracket, or with one at the start, the whole entry serves as the name.
        contact.m_userName = open > 0 ? entry.Left(open - 1) : entry;
        contact.m_numbers[0] = GetImportEntryAddress(entry);
        contact.m_numberKinds[0] = 0;
        CContactRecord present;
        if (contact.m_userName.IsEmpty() || contact.m_numbers[0].IsEmpty() ||
            m_links.kernel->FindContact(contact.m_userName, 0, &present))
            continue;
        if (!m_links.kernel->AddContact(m_hWnd, kAddAnswer, &m_addTransaction, contact))
            continue;
        ::SetTimer(m_hWnd, kAddTimer, 5000, nullptr);
        m_skypeAdding = true;
        return;
    }
    SendSkypeMessages();
}

// Invites the remaining friends by one text through m_skype. It is reached after the last add or
// after an add that timed out, and closes the dialog if there is nobody to write to or no m_skype.
void CImportContactsDlg::SendSkypeMessages()
{
    m_skypeSending = false;
    std::vector<CString> handles;
    for (const CString& entry : m_skypeNonUsers)
        if (!Contains(m_skypeFound, entry))
            handles.push_back(GetImportEntryAddress(entry));
    if (handles.empty() || m_skype == nullptr) {
        Close();
        return;
    }
    const CString product = m_links.shell->GetProductName();
    const CString user = m_links.kernel->GetUserName();
    CString download = GetClientServiceUrl();
    // Replace changes every "client" in the address, so this relies on the word standing just
    // where the download address differs.
    download.Replace("client", "download");
    CString text;
    // The seven arguments must keep the order of the placeholders in the resource text, which the
    // compiler does not check.
    text.Format(m_links.shell->LoadText(IDS_IMPORT_SKYPE_INVITATION), product.GetString(),
                product.GetString(), download.GetString(), "en", user.GetString(), product.GetString(),
                user.GetString());
    m_skype->SetMessageText(text);
    m_skype->SetMessageTarget(m_hWnd, kSkypeSent);
    // Flag and timer are set before sending, so a confirmation that arrives during the call is not
    // ignored by OnSkypeSent.
    m_skypeSending = true;
    ::SetTimer(m_hWnd, kSkypeSendTimer, 5000, nullptr);
    // Nothing was sent, so no confirmation will come: the timer and flag are taken back and the
    // dialog closes at once.
    if (m_skype->SendInvitations(handles) == 0) {
        ::KillTimer(m_hWnd, kSkypeSendTimer);
        m_skypeSending = false;
        m_skype->Finish();
        Close();
        return;
    }
    // After the adds the busy display is already up and just changes its text; when there were no
    // adds, StartSkypeRun puts it up.
    if (m_busy)
        RunBusy(IDS_IMPORT_SENDING_MESSAGES);
}

// The confirmation and the timer compete to end the sending. Whichever comes first clears
// m_skypeSending, so Finish and Close are not run a second time by the other.
LRESULT CImportContactsDlg::OnSkypeSent(WPARAM, LPARAM)
{
    if (!m_skypeSending)
        return 0;
    ::KillTimer(m_hWnd, kSkypeSendTimer);
    m_skypeSending = false;
    m_skype->Finish();
    Close();
    return 0;
}
