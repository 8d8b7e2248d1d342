// The main window's contact commands (search, send contacts), the contact
// requests it sends and answers, its offers to add a caller's number, and the
// one profile card its contact dialogs and panes share.
#include "mainwnd/ContactsArea.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/WindowHelpers.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ApproveContactDlgs.h"
#include "dialogs/contacts/ModifyContactDlg.h"
#include "dialogs/contacts/ProfileDlg.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "dialogs/contacts/SearchDlg.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "dialogs/contacts/SpeedDialDlg.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactListCtrl.h"
#include "skin/SkinDialog.h"

#include <memory>

using namespace main_ids;

// What the contact dialogs reach of the program through the area, and the
// four modeless dialogs the window owns.
class CContactsArea::CDialogs final : public IContactOwner
{
public:
    explicit CDialogs(CContactsArea& area) : m_area(area) {}

    // Built anew on request, so a kernel hook set after the area was made still counts for the
    // next caller. The result carries the addresses of m_shell and of this object, so whoever
    // keeps it must not outlive CDialogs.
    TContactLinks Links()
    {
        IContactKernel* kernel =
            m_area.m_hooks.kernel ? m_area.m_hooks.kernel : &m_area.m_kernel.DialogLink();
        return TContactLinks{kernel, &m_shell, this};
    }

    // The numbers flag wins and leaves a pending offer in place; either value is cleared as it is
    // handed out. With the flag set and the offer at StrangerCallParty, three calls in a row give
    // EnterNumbers, StrangerCallParty and None.
    EAddContactHint TakeAddContactHint() override
    {
        if (m_area.m_addContactForNumbers) {
            m_area.m_addContactForNumbers = false;
            return EAddContactHint::EnterNumbers;
        }
        const EAddContactHint offer = m_area.m_addContactOffer;
        m_area.m_addContactOffer = EAddContactHint::None;
        return offer;
    }
    int GetCurrentCountry() override { return int(OwnRecord().m_country); }
    // Sent, not posted: the window's handler has finished with lParam by the time this returns.
    void OnAddContactAnswer(WPARAM wParam, LPARAM lParam) override
    {
        // the window's reply handler reports it and frees the copy
        m_area.m_site.Window().SendMessage(main_ids::kContactRequestReplyMessage, wParam, lParam);
    }
    bool SendContactRequest(const CContactRecord& contact) override
    {
        return m_area.SendContactRequest(contact);
    }
    // The calling dialog's window is ignored, because one card, owned by the main window, serves
    // all callers.
    void ShowProfile(CWnd*, const CContactRecord* contact, bool offerAdd) override
    {
        m_area.ShowProfileCard(contact, offerAdd);
    }
    bool IsProfileVisible() override { return m_area.ProfileCardVisible(); }
    void InviteAddress(const CString& address) override
    {
        if (m_area.m_links.inviteAddress)
            m_area.m_links.inviteAddress(address);
    }
    void StartCall(const CString& number) override { Call(TCallRequest::ToNumber(number)); }
    void CallContact(const CContactRecord& contact) override { Call(TCallRequest::ToContact(contact)); }
    CContactRecord GetOwnRecord() override { return OwnRecord(); }
    void EndChildDialog() override { m_area.EndProfileCard(); }
    void RequestDisplayPicture(const CString& userName) override
    {
        if (m_area.m_links.offerDisplayPicture)
            m_area.m_links.offerDisplayPicture(userName);
    }

    // Made on first use and kept as long as CDialogs lives, so the reference stays good between
    // calls. The links are read at that moment only.
    CSearchDlg& Search()
    {
        if (!m_search)
            m_search = std::make_unique<CSearchDlg>(&m_area.m_site.Window(), Links());
        return *m_search;
    }
    CAddContactV4Dlg& Add()
    {
        if (!m_add)
            m_add = std::make_unique<CAddContactV4Dlg>(&m_area.m_site.Window(), Links());
        return *m_add;
    }
    // A pointer, unlike its neighbours: without a sessions hook there is nothing to make the
    // dialog with, and callers must test for null. A hook set later makes the next call succeed,
    // and a dialog once made stays even if the hook is cleared.
    CSendContactsDlg* Send()
    {
        IContactSessions* sessions = m_area.m_hooks.sessions;
        if (!m_send && sessions)
            m_send = std::make_unique<CSendContactsDlg>(&m_area.m_site.Window(), Links(), *sessions);
        return m_send.get();
    }
    CModifyContactDlg& Modify()
    {
        if (!m_modify)
            m_modify = std::make_unique<CModifyContactDlg>(&m_area.m_site.Window(), Links());
        return *m_modify;
    }
    // The IfMade getters only look: null means the dialog has not been needed yet, and asking does
    // not create it.
    CModifyContactDlg* ModifyIfMade() { return m_modify.get(); }
    CSearchDlg* SearchIfMade() { return m_search.get(); }
    CAddContactV4Dlg* AddIfMade() { return m_add.get(); }
    CSendContactsDlg* SendIfMade() { return m_send.get(); }

private:
    // Without the link this is a default record, so callers get a value in either case and need no
    // check of their own.
    CContactRecord OwnRecord()
    {
        return m_area.m_links.ownProfile ? m_area.m_links.ownProfile() : CContactRecord();
    }
    void Call(const TCallRequest& request)
    {
        if (m_area.m_links.startCall)
            m_area.m_links.startCall(request);
    }

    CContactsArea& m_area;
    // Must stay above the dialogs: members are destroyed in reverse order, so the dialogs go
    // before the shell whose address they were given through Links().
    CProgramContactShell m_shell;
    std::unique_ptr<CSearchDlg> m_search;
    std::unique_ptr<CAddContactV4Dlg> m_add;
    std::unique_ptr<CSendContactsDlg> m_send;
    std::unique_ptr<CModifyContactDlg> m_modify;
};

namespace {

// False for a null pointer, for a dialog object without a window and for a hidden window, so
// callers can pass what an IfMade getter returned without checking it first.
bool Shown(CWnd* dialog)
{
    return dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd);
}

// Closes the dialog when it is shown; its top-left corner then, for the other.
bool CloseAndKeepCorner(CWnd* dialog, bool closed, POINT& corner)
{
    // The closing is done by the caller: CloseIfOpen() is the argument for closed, so it has run
    // before this body starts. The corner is therefore read from a window that may be hidden
    // already but must still exist. Without one the answer is false and corner keeps its value.
    RECT r{};
    if (!dialog || !dialog->m_hWnd || !::GetWindowRect(dialog->m_hWnd, &r))
        return false;
    corner = {r.left, r.top};
    return closed;
}

} // namespace

CContactsArea::CContactsArea(IMainSite& site, IKernel& kernel, TLinks links)
    : m_site(site), m_kernel(kernel), m_links(std::move(links))
{
}

// The order of the members counts here: m_profileCard is declared after m_dialogs and so is
// destroyed first, while the shell and owner in its links are still there. The type behind
// m_backup is incomplete at this point, which a shared_ptr allows and a unique_ptr would not.
CContactsArea::~CContactsArea() = default;

HWND CContactsArea::WindowHandle() const
{
    return m_site.Window().m_hWnd;
}

CContactsArea::CDialogs& CContactsArea::Dialogs()
{
    // Makes the holder alone; the dialogs in it follow when first asked for. Code that must not
    // create anything tests m_dialogs instead of calling this.
    if (!m_dialogs)
        m_dialogs = std::make_shared<CDialogs>(*this);
    return *m_dialogs;
}

TContactLinks CContactsArea::DialogLinks()
{
    return Dialogs().Links();
}

CSearchDlg* CContactsArea::SearchDialog()
{
    return m_dialogs ? m_dialogs->SearchIfMade() : nullptr;
}

CAddContactV4Dlg* CContactsArea::AddContactDialog()
{
    return m_dialogs ? m_dialogs->AddIfMade() : nullptr;
}

CSendContactsDlg* CContactsArea::SendContactsDialog()
{
    // Goes through Send(), so once the holder exists this call can itself make the dialog, given a
    // sessions hook. The other three getters only look.
    return m_dialogs ? m_dialogs->Send() : nullptr;
}

CModifyContactDlg* CContactsArea::ModifyContactDialog()
{
    return m_dialogs ? m_dialogs->ModifyIfMade() : nullptr;
}

bool CContactsArea::IsContactDialog(HWND window)
{
    // The null test is needed: a dialog made but without a window has a null m_hWnd, and a null
    // argument would match it.
    if (!m_dialogs || window == nullptr)
        return false;
    const CWnd* dialogs[] = {m_dialogs->SearchIfMade(), m_dialogs->ModifyIfMade(), m_dialogs->AddIfMade(),
                             m_dialogs->SendIfMade()};
    for (const CWnd* dialog : dialogs)
        if (dialog && dialog->m_hWnd == window)
            return true;
    return false;
}

void CContactsArea::ApplyLanguage()
{
    if (m_dialogs) {
        if (CSearchDlg* search = m_dialogs->SearchIfMade())
            search->ApplyLanguage();
        // The modify dialog is told only while it has a window; the other three are told as soon
        // as they exist.
        if (CModifyContactDlg* modify = m_dialogs->ModifyIfMade(); modify && modify->m_hWnd)
            modify->ApplyLanguage();
        if (CAddContactV4Dlg* add = m_dialogs->AddIfMade())
            add->ApplyLanguage();
        if (CSendContactsDlg* send = m_dialogs->SendIfMade())
            send->ApplyLanguage();
    }
    // Outside the test above because the restore's import dialog does not belong to m_dialogs and
    // may exist without it.
    RetranslateRestoreDialog();
}

bool CContactsArea::OnCommand(UINT id, UINT notify)
{
    // The link is asked first and can take any id, even one handled below; only when it declines
    // do the area's own commands get their turn.
    if (m_links.otherCommand && m_links.otherCommand(id, notify))
        return true;
    if ((id == IDM_TOOLS_SEARCH && notify == 0) || (id == IDC_MAIN_SEARCH && notify == BN_CLICKED)) {
        OpenSearchDialog(CString());
        return true;
    }
    if (id == IDM_TOOLS_SEND_CONTACTS && notify == 0) {
        OpenSendContacts(CString());
        return true;
    }
    if (id == IDC_MAIN_CHAT && notify == BN_CLICKED) {
        ChatWithSelectedContact();
        return true;
    }
    // the add-contact button; the Tools menu's item clicks it
    if (id == IDC_MAIN_ADDCONTACT && notify == BN_CLICKED) {
        ShowAddContactDialog(CString(), CString(), 1, 0);
        return true;
    }
    // WM_COMMAND carries 0 for a menu item, and BN_CLICKED is 0 as well, so menu and button
    // commands both get past this. An accelerator's code is 1 and is left to the caller.
    if (notify != 0)
        return false;
    switch (id) {
    case IDM_TOOLS_ADD_CONTACT: {
        // Goes round through the window as a real click would, so whatever else handles the
        // button's click sees this one too. Without the button the command still counts as taken,
        // but nothing opens.
        CSkinDialog& window = m_site.Window();
        if (CWnd* button = window.GetDlgItem(IDC_MAIN_ADDCONTACT))
            window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_ADDCONTACT, BN_CLICKED),
                               LPARAM(button->m_hWnd));
        return true;
    }
    case IDM_TOOLS_BACKUP:
    case IDM_TOOLS_RESTORE:
        OnBackupCommand(id == IDM_TOOLS_BACKUP);
        return true;
    case IDM_TOOLS_IMPORT_MSN:
    case IDM_TOOLS_IMPORT_SKYPE:
    case IDM_TOOLS_IMPORT_OUTLOOK:
        if (m_links.importContacts)
            m_links.importContacts(id);
        return true;
    default:
        return false;
    }
}

void CContactsArea::ChatWithSelectedContact()
{
    // the button reads the contact list only while the list is what the user sees
    CChildDlgContacts* pane = m_links.shownContactsPane ? m_links.shownContactsPane() : nullptr;
    if (!pane || !pane->m_hWnd)
        return;
    CContactListCtrl& list = pane->List();
    // With several items selected, only the first one gets the chat. Null means no selection,
    // hence the test before its kind is read.
    const CContactListModel::TItem* item = list.GetFirstSelectedItem();
    // only a user of the service can chat; a phone contact has no one to answer
    if (item && CContactListModel::IsContactKind(item->kind) && list.GetItemContactType(item) == 1 &&
        m_links.openChat)
        m_links.openChat(list.GetItemContactName(item));
}

void CContactsArea::OpenSearchDialog(const CString& text)
{
    // The order matters: whether the add dialog was shown is settled before the search dialog
    // opens, because once closed it is hidden and Shown() could no longer tell. The move comes
    // last, when Open has done its work on the search window.
    CDialogs& dialogs = Dialogs();
    CAddContactV4Dlg* add = dialogs.AddIfMade();
    // closing only hides the add dialog: its place is still there to take
    const bool moved = add && Shown(add) && add->CloseIfOpen();
    CSearchDlg& search = dialogs.Search();
    search.Open(text);
    if (moved)
        MoveWindowToWindow(search.m_hWnd, add->m_hWnd);
}

void CContactsArea::ShowAddContactDialog(const CString& number, const CString& name, uint32_t group1,
                                         uint32_t group2)
{
    CDialogs& dialogs = Dialogs();
    // Checked before anything is closed, so a refusal leaves an open search dialog where it is.
    if (!dialogs.Links().kernel->IsLoggedOn()) {
        AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    POINT corner{};
    CSearchDlg* search = dialogs.SearchIfMade();
    // CloseIfOpen runs only if the search dialog is shown, as && stops at the first false. moved
    // stays false otherwise, and corner is then not used.
    const bool moved = search && Shown(search) && CloseAndKeepCorner(search, search->CloseIfOpen(), corner);
    CAddContactV4Dlg& add = dialogs.Add();
    // Placed before Open as well as after it. This first move also serves a dialog that is already
    // shown: it takes the search dialog's place although the function returns before Open.
    if (moved && add.m_hWnd)
        ::SetWindowPos(add.m_hWnd, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // one already shown keeps what the user may be typing into it
    if (Shown(&add))
        return;
    add.Open(number, name, group1, group2);
    // Repeated because add may have had no window before Open, or Open may have placed it
    // elsewhere.
    if (moved && add.m_hWnd)
        ::SetWindowPos(add.m_hWnd, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CContactsArea::ShowAddContactForNumbers()
{
    // The flag is meant for this one opening only. It goes up before the dialog can ask for its
    // hint, and TakeAddContactHint puts it ahead of any m_addContactOffer.
    m_addContactForNumbers = true;
    ShowAddContactDialog(CString(), CString(), 1, 0);
    // a dialog already shown, or none for want of the log-on, took no hint
    m_addContactForNumbers = false;
}

void CContactsArea::ForwardAddContactResults(HWND window, UINT message)
{
    // Makes the dialog if needed, so the target can be set before the dialog is first opened.
    Dialogs().Add().SetForwardTarget(window, message);
}

void CContactsArea::OpenSendContacts(const CString& recipients)
{
    CDialogs& dialogs = Dialogs();
    if (!dialogs.Links().kernel->IsLoggedOn()) {
        AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    // Without a sessions hook Send() gives null, and the request ends here without a message.
    if (CSendContactsDlg* send = dialogs.Send())
        send->Open(recipients);
}

void CContactsArea::ShowModifyContactDialog(const CContactRecord& contact)
{
    Dialogs().Modify().SetContact(contact);
}

bool CContactsArea::ChooseSpeedDial(const CString& slot, const CString& name, const CString& key,
                                    int contactType, CString* chosen)
{
    CSpeedDialDlg dialog(&m_site.Window(), Dialogs().Links());
    dialog.m_slot = slot;
    // m_slot goes in as the present code and comes back as the chosen one. On anything but IDOK
    // the caller's string is left untouched, and chosen may be null.
    if (dialog.ShowModal(key, name, contactType) != IDOK)
        return false;
    if (chosen != nullptr)
        *chosen = dialog.m_slot;
    return true;
}

bool CContactsArea::SendContactRequest(const CContactRecord& contact)
{
    // Taken because the call needs somewhere to put it, then dropped: the answer reaches the main
    // window as kContactRequestReplyMessage, whichever window started the request.
    uint16_t transaction = 0;
    // the greeting dialog stands alone, as the request may come from any window
    return SendContactRequestWithGreeting(nullptr, Dialogs().Links(), contact, WindowHandle(),
                                          kContactRequestReplyMessage, &transaction);
}

void CContactsArea::OfferNumberAsContact(const CString& number)
{
    // Nothing can be added for a caller without a number. The comparison ignores case, so "Private
    // Number" ends here too.
    if (number.IsEmpty() || number.CompareNoCase("private number") == 0)
        return;
    // 0 stands in for the country when there is no own record to take it from.
    const int country = m_links.ownProfile ? int(m_links.ownProfile().m_country) : 0;
    const bool known =
        m_hooks.numberIsContact ? m_hooks.numberIsContact(number) : m_kernel.NumberIsContact(number, country);
    if (known)
        return;
    // Set only around the call, replacing any offer set earlier. If the dialog is already shown or
    // the user is logged off, nobody takes the hint, and the reset afterwards keeps it from
    // turning up in a later, unrelated opening.
    m_addContactOffer = EAddContactHint::StrangerCallParty;
    ShowAddContactDialog(number, CString(), 1, 0);
    m_addContactOffer = EAddContactHint::None;
}

void CContactsArea::OfferCallPartyAsContact(int slot, bool clickToCall)
{
    // An empty number, from the hook or the kernel, is dropped by OfferNumberAsContact.
    OfferNumberAsContact(m_hooks.offeredNumber ? m_hooks.offeredNumber(slot, clickToCall)
                                               : m_kernel.OfferedNumber(slot, clickToCall));
}

void CContactsArea::OnFreeTrialCallsReached(int accountPageKind)
{
    // the free trial is over: a service that grants a bonus is asked for it
    // (its answer is the kernel's event 29), else the account page offers credit
    if (WebConfigValues().bonusEnabled) {
        m_kernel.RequestBonusInfo();
        return;
    }
    if (m_links.runAccountPage)
        m_links.runAccountPage(LoadTranslatedText(IDS_MAIN_FREE_TRIAL_CALLS), accountPageKind);
}

void CContactsArea::OnKernelEvent(const CKernelEventPayload& event)
{
    // The configuration and the linked areas see events of any code, so both calls must stay above
    // the filter for ContactAdded.
    WebConfigKernelEvent(event.Code());
    if (m_links.otherKernelEvent)
        m_links.otherKernelEvent(event);
    // contact added or changed: one that waits for the user's approval asks
    // (the list's refresh is the calls area's, on its timer)
    const CString* text = event.Text();
    if (event.Code() != KernelEvent::ContactAdded || !text || text->IsEmpty())
        return;
    // The approval dialog is modal, so the picture below is offered only after the user has
    // answered.
    AskContactApproval(*text);
    // a contact new to the list may show a picture the user has not got yet
    if (m_links.offerDisplayPicture)
        m_links.offerDisplayPicture(*text);
}

void CContactsArea::AskContactApproval(const CString& userName)
{
    IContactKernel& kernel = *Dialogs().Links().kernel;
    // a phone contact and a user of the same name are asked for in turn
    CContactRecord records[2];
    int count = 0;
    // The types are tried as 2, then 1, and 0 only if neither is found. A name known as both 2 and
    // 1 gives count 2, with type 2 in records[0] and type 1 in records[1]; a name known only as 1
    // or only as 0 gives count 1; an unknown one leaves 0 and the loop does not run.
    if (kernel.FindContact(userName, 2, &records[0])) {
        count = 1;
        if (kernel.FindContact(userName, 1, &records[1]))
            count = 2;
    } else if (kernel.FindContact(userName, 1, &records[0]) || kernel.FindContact(userName, 0, &records[0])) {
        count = 1;
    }
    // Refusing the first record does not spare the user the second: each record with status 101
    // gets its own dialog and its own answer.
    for (int i = 0; i < count; ++i) {
        if (records[i].m_status != 101)
            continue;
        m_site.BringToFront();
        CApproveContactInDlg dialog(&m_site.Window(), Dialogs().Links());
        dialog.m_contact = records[i];
        // Messages are still handled while the dialog runs, so the list may change meanwhile; the
        // loop works on its own records, read before the first question.
        const INT_PTR answer = dialog.DoModal();
        if (answer == IDOK) {
            if (m_hooks.answerRequest)
                m_hooks.answerRequest(records[i], true);
            else
                m_kernel.AnswerRequest(records[i], true);
        } else {
            // refused: the request goes; ended by the log-off: nothing is said
            if (answer == IDCANCEL) {
                // Only IDCANCEL counts as a refusal. Any other result but IDOK sends no answer, so
                // the request stays open.
                if (m_hooks.answerRequest)
                    m_hooks.answerRequest(records[i], false);
                else
                    m_kernel.AnswerRequest(records[i], false);
            }
            if (i == 1)
                return;
        }
    }
}

bool CContactsArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Gives result a defined value on paths that do not set it, such as a message nobody takes.
    result = 0;
    if (m_links.otherMessage && m_links.otherMessage(message, wParam, lParam, result))
        return true;
    if (message == kBackupResultMessage) {
        OnBackupResult(wParam, lParam);
        // Set again because otherMessage had the reference and may have written to it before
        // declining.
        result = 0;
        return true;
    }
    if (message != kWebConfigChangedMessage)
        return false;
    OnWebConfigLoaded();
    return true;
}

void CContactsArea::OnTimer(UINT_PTR id)
{
    if ((m_links.otherTimer && m_links.otherTimer(id)) || WebConfigTimer(id))
        return;
    // The number is the index into m_importDelayPassed: 0 for MSN, 1 for Skype, 2 for Outlook. The
    // Outlook timer gives 2, so the last line calls RunInvitePrompt(true); Skype's gives 1 and
    // calls it with false. Any other timer gives -1 and is ignored.
    const int which = id == kTimerMsnWait ? 0 : id == kTimerSkypeWait ? 1 : id == kTimerOutlookWait ? 2 : -1;
    if (which < 0)
        return;
    // the wait is over: the offer comes now
    m_site.Window().KillTimer(id);
    // Comes after KillTimer and before the prompt. A window timer repeats until it is killed, so
    // it could fire again while a prompt waits for the user's answer.
    m_importDelayPassed[which] = true;
    if (which == 0)
        RunMsnImportPrompt();
    else
        RunInvitePrompt(which == 2);
}

// --- the profile card

void CContactsArea::ShowProfileCard(const CContactRecord* contact, bool offerAdd)
{
    // The card needs the main window as its parent; before that window exists the request is
    // dropped.
    if (!WindowHandle())
        return;
    // One object serves all users: later calls only change the contact it shows. DialogLinks()
    // also makes the dialogs' holder if nothing has needed it yet.
    if (!m_profileCard)
        m_profileCard = std::make_shared<CProfileDlg>(&m_site.Window(), DialogLinks());
    if (m_profileCard->m_hWnd)
        m_profileCard->SetContact(contact, offerAdd);
}

bool CContactsArea::ProfileCardVisible() const
{
    return m_profileCard && m_profileCard->m_hWnd && ::IsWindowVisible(m_profileCard->m_hWnd);
}

bool CContactsArea::ProfileCardShows(const CString& user) const
{
    // The visibility test comes first because it also rules out a null m_profileCard.
    return ProfileCardVisible() && m_profileCard->GetContact().m_userName.CompareNoCase(user) == 0;
}

void CContactsArea::EndProfileCard()
{
    // Ends the card as its own Cancel would. The object stays in m_profileCard, ready for the next
    // ShowProfileCard.
    if (ProfileCardVisible())
        m_profileCard->SendMessage(WM_COMMAND, IDCANCEL);
}

void CContactsArea::RefreshProfileCardPicture(const CString& user)
{
    // an open profile card of the user shows the new picture
    if (!ProfileCardShows(user))
        return;
    CContactRecord contact;
    // The record is read afresh from the kernel; if the user is no longer found, the card stays as
    // it is. No offer to add is made, since he was just found in the list.
    if (m_kernel.FindUser(user, contact))
        ShowProfileCard(&contact, false);
}
