// The main window's contact commands (search, send contacts), the contact
// requests it sends and answers, and its offers to add a caller's number.
#include "mainwnd/TalvaneDlg.h"

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/WindowHelpers.h"
#include "contacts/SkypeImport.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ApproveContactDlgs.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "dialogs/contacts/ModifyContactDlg.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "dialogs/contacts/SearchDlg.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "dialogs/contacts/SpeedDialDlg.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MainMostUsed.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ContactListCtrl.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstdlib>
#include <iterator>
#include <memory>

using namespace main_ids;

// What the contact dialogs reach of the program through the window, and the
// three modeless dialogs the window owns.
class CMainContactDialogs final : public IContactOwner
{
public:
    explicit CMainContactDialogs(CTalvaneDlg& window) : m_window(window), m_kernelLink(CKernel::GetInstance())
    {
    }

    // Builds the bundle anew on each call, so a kernel set in the hooks later is used from the
    // next call on. The pointers lead to this object and its members, so it must outlive the
    // dialogs that were given them.
    TContactLinks Links()
    {
        IContactKernel* kernel =
            m_window.m_contactHooks.kernel ? m_window.m_contactHooks.kernel : &m_kernelLink;
        return TContactLinks{kernel, &m_shell, this};
    }

    // Reading a hint uses it up: the flag is cleared here, so the next opening starts plain. The
    // request to enter numbers is tested first, and the stranger flag then stays set for a later
    // call.
    EAddContactHint TakeAddContactHint() override
    {
        if (m_window.m_addContactForNumbers) {
            m_window.m_addContactForNumbers = false;
            return EAddContactHint::EnterNumbers;
        }
        if (!m_window.m_addContactOffered)
            return EAddContactHint::None;
        m_window.m_addContactOffered = false;
        return EAddContactHint::StrangerCallParty;
    }
    int GetCurrentCountry() override { return int(m_window.m_ownProfile.m_country); }
    void OnAddContactAnswer(WPARAM wParam, LPARAM lParam) override
    {
        // the window's reply handler reports it and frees the copy
        m_window.SendMessage(main_ids::kContactRequestReplyMessage, wParam, lParam);
    }
    bool SendContactRequest(const CContactRecord& contact) override
    {
        return m_window.SendContactRequest(contact);
    }
    void ShowProfile(CWnd*, const CContactRecord* contact, bool offerAdd) override
    {
        m_window.ShowProfileCard(contact, offerAdd);
    }
    bool IsProfileVisible() override { return m_window.ProfileCardVisible(); }
    void InviteAddress(const CString& address) override { m_window.InviteByAddress(address); }
    void StartCall(const CString& number) override { m_window.StartCall(TCallRequest::ToNumber(number)); }
    void CallContact(const CContactRecord& contact) override
    {
        m_window.StartCall(TCallRequest::ToContact(contact));
    }
    CContactRecord GetOwnRecord() override { return m_window.m_ownProfile; }
    void EndChildDialog() override { m_window.EndProfileCard(); }
    void RequestDisplayPicture(const CString& userName) override
    {
        m_window.Pictures().OfferDisplayPicture(userName);
    }

    // Made on first use and then kept, so later openings reuse the same dialog object. Add and
    // Modify work the same way.
    CSearchDlg& Search()
    {
        if (!m_search)
            m_search = std::make_unique<CSearchDlg>(&m_window, Links());
        return *m_search;
    }
    CAddContactV4Dlg& Add()
    {
        if (!m_add)
            m_add = std::make_unique<CAddContactV4Dlg>(&m_window, Links());
        return *m_add;
    }
    // Returns a pointer because there may be no dialog: without a session hook none is made and
    // null comes back. The hook is looked up again on each call until a dialog exists.
    CSendContactsDlg* Send()
    {
        IContactSessions* sessions = m_window.m_contactHooks.sessions;
        if (!m_send && sessions)
            m_send = std::make_unique<CSendContactsDlg>(&m_window, Links(), *sessions);
        return m_send.get();
    }
    CModifyContactDlg& Modify()
    {
        if (!m_modify)
            m_modify = std::make_unique<CModifyContactDlg>(&m_window, Links());
        return *m_modify;
    }
    // These three look without creating, for callers that just need to know whether a dialog is
    // there; null means it has not been asked for yet.
    CModifyContactDlg* ModifyIfMade() { return m_modify.get(); }
    CSearchDlg* SearchIfMade() { return m_search.get(); }
    CAddContactV4Dlg* AddIfMade() { return m_add.get(); }

private:
    CTalvaneDlg& m_window;
    CKernelContactLink m_kernelLink;
    CProgramContactShell m_shell;
    // The dialogs stand after the kernel link and the shell because members are destroyed in
    // reverse order: the dialogs go first, while what Links() gave them still exists.
    std::unique_ptr<CSearchDlg> m_search;
    std::unique_ptr<CAddContactV4Dlg> m_add;
    std::unique_ptr<CSendContactsDlg> m_send;
    std::unique_ptr<CModifyContactDlg> m_modify;
};

namespace {

// Accepts null and a dialog object whose window isn't created, and answers false for both.
bool Shown(CWnd* dialog)
{
    return dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd);
}

// Closes the dialog when it is shown; its top-left corner then, for the other.
bool CloseAndKeepCorner(CWnd* dialog, bool closed, POINT& corner)
{
    RECT r{};
    // The caller closes the dialog in the argument list, so that has already happened here. The
    // rectangle can still be read if closing left the window handle in place; without a handle the
    // corner stays untouched and false tells the caller to move nothing.
    if (!dialog || !dialog->m_hWnd || !::GetWindowRect(dialog->m_hWnd, &r))
        return false;
    corner = {r.left, r.top};
    return closed;
}

} // namespace

// The holder is created at the first need, and other methods test m_contactDialogs itself when
// they must not bring it into being.
CMainContactDialogs& CTalvaneDlg::ContactDialogs()
{
    if (!m_contactDialogs)
        m_contactDialogs = std::make_shared<CMainContactDialogs>(*this);
    return *m_contactDialogs;
}

CSearchDlg* CTalvaneDlg::SearchDialog()
{
    return m_contactDialogs ? m_contactDialogs->SearchIfMade() : nullptr;
}

CAddContactV4Dlg* CTalvaneDlg::AddContactDialog()
{
    return m_contactDialogs ? m_contactDialogs->AddIfMade() : nullptr;
}

// Unlike the two lookups above, this one may create the dialog, once the holder exists and a
// session hook is set.
CSendContactsDlg* CTalvaneDlg::SendContactsDialog()
{
    return m_contactDialogs ? m_contactDialogs->Send() : nullptr;
}

// Returns true when the command was taken, even if nothing could be done with it, so the caller
// need not offer it elsewhere. The Outlook commands are tried first.
bool CTalvaneDlg::ContactsCommand(UINT id, UINT notify)
{
    if (OutlookCommand(id, notify))
        return true;
    if ((id == IDM_TOOLS_SEARCH && notify == 0) || (id == IDC_MAIN_SEARCH && notify == BN_CLICKED)) {
        OpenSearchDialog(CString());
        return true;
    }
    if (id == IDM_TOOLS_SEND_CONTACTS && notify == 0) {
        OnSendContacts();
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
    // The commands below are menu items, which arrive with notify code 0; another code is a
    // control's notice or an accelerator and is not taken here.
    if (notify != 0)
        return false;
    switch (id) {
    case IDM_TOOLS_ADD_CONTACT:
        if (CWnd* button = GetDlgItem(IDC_MAIN_ADDCONTACT))
            SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_ADDCONTACT, BN_CLICKED), LPARAM(button->m_hWnd));
        return true;
    case IDM_TOOLS_BACKUP:
    case IDM_TOOLS_RESTORE:
        OnContactsBackupCommand(id == IDM_TOOLS_BACKUP);
        return true;
    case IDM_TOOLS_IMPORT_MSN:
    case IDM_TOOLS_IMPORT_SKYPE:
    case IDM_TOOLS_IMPORT_OUTLOOK:
        OnImportContacts(id);
        return true;
    default:
        return false;
    }
}

void CTalvaneDlg::ChatWithSelectedContact()
{
    // the button reads the contact list only while the list is what the user sees
    if (m_currentViewTab != IDC_MAIN_SHOW_CONTACTS || !m_contactsPane || !m_contactsPane->m_hWnd)
        return;
    CContactListCtrl& list = m_contactsPane->List();
    // Null when nothing is selected, hence the test before the item's kind and type are read.
    const CContactListModel::TItem* item = list.GetFirstSelectedItem();
    // only a user of the service can chat; a phone contact has no one to answer
    if (item && CContactListModel::IsContactKind(item->kind) && list.GetItemContactType(item) == 1)
        OpenChatWindow(list.GetItemContactName(item), false);
}

// Search and add-contact take each other's place: an add dialog on screen is closed and the search
// dialog appears at its corner. AddIfMade is used so that looking for the other dialog does not
// create it.
void CTalvaneDlg::OpenSearchDialog(const CString& text)
{
    CMainContactDialogs& dialogs = ContactDialogs();
    POINT corner{};
    CAddContactV4Dlg* add = dialogs.AddIfMade();
    // The order of the terms matters: CloseIfOpen runs just for a dialog that is shown, and moved
    // stays false when it was hidden or was not closed, so the search dialog then keeps its own
    // position.
    const bool moved = add && Shown(add) && CloseAndKeepCorner(add, add->CloseIfOpen(), corner);
    CSearchDlg& search = dialogs.Search();
    search.Open(text);
    if (moved && search.m_hWnd)
        ::SetWindowPos(search.m_hWnd, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTalvaneDlg::ShowAddContactDialog(const CString& number, const CString& name, uint32_t group1,
                                       uint32_t group2)
{
    CMainContactDialogs& dialogs = ContactDialogs();
    // Asked through Links() so that a kernel from the hooks decides here too. The test comes
    // before the search dialog is closed, so a refusal leaves the user's windows as they were.
    if (!dialogs.Links().kernel->IsLoggedOn()) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    POINT corner{};
    CSearchDlg* search = dialogs.SearchIfMade();
    const bool moved = search && Shown(search) && CloseAndKeepCorner(search, search->CloseIfOpen(), corner);
    CAddContactV4Dlg& add = dialogs.Add();
    // A dialog that already has a window is moved before it opens, so it doesn't appear in the old
    // place first. One whose window comes into being in Open is moved by the same call further
    // down.
    if (moved && add.m_hWnd)
        ::SetWindowPos(add.m_hWnd, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // one already shown keeps what the user may be typing into it
    if (Shown(&add))
        return;
    add.Open(number, name, group1, group2);
    if (moved && add.m_hWnd)
        ::SetWindowPos(add.m_hWnd, nullptr, corner.x, corner.y, 0, 0,
                       SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTalvaneDlg::ShowAddContactForNumbers()
{
    // Set before the dialog opens, because TakeAddContactHint reads it on the dialog's behalf and
    // clears it.
    m_addContactForNumbers = true;
    ShowAddContactDialog(CString(), CString(), 1, 0);
    // a dialog already shown, or none for want of the log-on, took no hint
    m_addContactForNumbers = false;
}

// Creates the add dialog if need be, so the target can be set before the user has ever opened it.
void CTalvaneDlg::ForwardAddContactResults(HWND window, UINT message)
{
    ContactDialogs().Add().SetForwardTarget(window, message);
}

void CTalvaneDlg::OpenSendContacts(const CString& recipients)
{
    CMainContactDialogs& dialogs = ContactDialogs();
    if (!dialogs.Links().kernel->IsLoggedOn()) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    // Null when no session hook is set; the command then ends without a window.
    if (CSendContactsDlg* send = dialogs.Send())
        send->Open(recipients);
}

CModifyContactDlg* CTalvaneDlg::ModifyContactDialog()
{
    return m_contactDialogs ? m_contactDialogs->ModifyIfMade() : nullptr;
}

void CTalvaneDlg::ShowModifyContactDialog(const CContactRecord& contact)
{
    ContactDialogs().Modify().SetContact(contact);
}

bool CTalvaneDlg::ChooseSpeedDial(const CString& slot, const CString& name, const CString& key,
                                  int contactType, CString* chosen)
{
    // This dialog is modal and lives on the stack, unlike the kept ones. The slot goes in as the
    // starting choice and is read back after OK; on another answer the caller's string is not
    // touched.
    CSpeedDialDlg dialog(this, ContactDialogs().Links());
    dialog.m_slot = slot;
    if (dialog.ShowModal(key, name, contactType) != IDOK)
        return false;
    if (chosen != nullptr)
        *chosen = dialog.m_slot;
    return true;
}

bool CTalvaneDlg::SendContactRequest(const CContactRecord& contact)
{
    // Receives the request's number, which is not used here: the answer comes to this window as
    // kContactRequestReplyMessage.
    uint16_t transaction = 0;
    // the greeting dialog stands alone, as the request may come from any window
    return SendContactRequestWithGreeting(nullptr, ContactDialogs().Links(), contact, m_hWnd,
                                          kContactRequestReplyMessage, &transaction);
}

// An empty number and the text "private number", in whatever case, identify nobody and end the
// offer. A number that already belongs to a contact ends it too, so the dialog comes up for
// unknown callers.
void CTalvaneDlg::OfferNumberAsContact(const CString& number)
{
    if (number.IsEmpty() || number.CompareNoCase("private number") == 0)
        return;
    bool known = false;
    if (m_contactHooks.numberIsContact) {
        known = m_contactHooks.numberIsContact(number);
    } else {
        CKernel& kernel = CKernel::GetInstance();
        CString name;
        int type = 0;
        bool ambiguous = false;
        // With the kernel not started the number counts as unknown; ShowAddContactDialog still
        // makes its own log-on check. The country is passed along for the comparison of numbers,
        // and the name, type and ambiguity results are not used.
        known =
            kernel.IsStarted() && kernel.GetContactList().FindByNumber(number, int(m_ownProfile.m_country),
                                                                       &name, &type, &ambiguous, false);
    }
    if (known)
        return;
    // Set ahead of the call so that a hint taken while the dialog opens is StrangerCallParty.
    m_addContactOffered = true;
    ShowAddContactDialog(number, CString(), 1, 0);
}

void CTalvaneDlg::OfferCallPartyAsContact(int slot, bool clickToCall)
{
    // Stays empty when there is neither a hook nor a started kernel, and OfferNumberAsContact then
    // returns at once.
    CString number;
    if (m_contactHooks.offeredNumber) {
        number = m_contactHooks.offeredNumber(slot, clickToCall);
    } else if (CKernel& kernel = CKernel::GetInstance(); kernel.IsStarted()) {
        if (clickToCall) {
            CString own;
            kernel.GetClick2CallParties(slot, own, number);
        } else {
            CString name;
            kernel.GetSessionOtherParty(slot, number, name, nullptr);
        }
    }
    OfferNumberAsContact(number);
}

TContactLinks CTalvaneDlg::ContactDialogLinks()
{
    return ContactDialogs().Links();
}

void CTalvaneDlg::OnFreeTrialCallsReached(int accountPageKind)
{
    // the free trial is over: a service that grants a bonus is asked for it
    // (its answer is the kernel's event 29), else the account page offers credit
    if (ContactsWebConfig().bonusEnabled) {
        // With a bonus configured the account page is not shown, even when the kernel isn't
        // running and no request goes out.
        if (CKernel& kernel = CKernel::GetInstance(); kernel.IsStarted())
            kernel.RequestBonusInfo();
        return;
    }
    if (m_systemHooks.runAccountPage)
        m_systemHooks.runAccountPage(LoadTranslatedText(IDS_MAIN_FREE_TRIAL_CALLS), accountPageKind);
}

void CTalvaneDlg::ContactsKernelEvent(const CKernelEventPayload& event)
{
    // These handlers come before the approval question because that one opens a modal dialog: they
    // have seen the event before the user is kept waiting.
    WebConfigKernelEvent(event.Code());
    OutlookKernelEvent(event.Code());
    m_pictures->OnKernelEvent(event);
    // contact added or changed: one that waits for the user's approval asks
    // (the list's refresh is the calls area's, on its timer)
    const CString* text = event.Text();
    if (event.Code() == KernelEvent::ContactAdded && text && !text->IsEmpty())
        AskContactApproval(*text);
}

void CTalvaneDlg::AskContactApproval(const CString& userName)
{
    // The reference stays good after the temporary bundle is gone, since the kernel behind it
    // belongs to the dialogs' holder or to the hook's owner.
    IContactKernel& kernel = *ContactDialogs().Links().kernel;
    // a phone contact and a user of the same name are asked for in turn
    CContactRecord records[2];
    int count = 0;
    // Type 2 is looked up first, and type 1 is then added beside it. Without a type 2 record the
    // first match of type 1 or type 0 is taken, so at most two records result.
    if (kernel.FindContact(userName, 2, &records[0])) {
        count = 1;
        if (kernel.FindContact(userName, 1, &records[1]))
            count = 2;
    } else if (kernel.FindContact(userName, 1, &records[0]) || kernel.FindContact(userName, 0, &records[0])) {
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        // A record with another status isn't waiting for an answer; without this test each added
        // contact would raise the question.
        if (records[i].m_status != 101)
            continue;
        BringToFront();
        CApproveContactInDlg dialog(this, ContactDialogs().Links());
        // The dialog works on the local record filled before the question, so the answer goes to
        // the same name and type however long the user takes.
        dialog.m_contact = records[i];
        const INT_PTR answer = dialog.DoModal();
        // The answer goes to the hook when there is one, else straight to a started kernel:
        // approval authorizes the contact, refusal deletes it.
        if (answer == IDOK) {
            if (m_contactHooks.answerRequest)
                m_contactHooks.answerRequest(records[i], true);
            else if (CKernel& k = CKernel::GetInstance(); k.IsStarted())
                k.AuthorizeContact(records[i]);
        } else {
            // refused: the request goes; ended by the log-off: nothing is said
            if (answer == IDCANCEL) {
                if (m_contactHooks.answerRequest)
                    m_contactHooks.answerRequest(records[i], false);
                else if (CKernel& k = CKernel::GetInstance(); k.IsStarted())
                    k.DeleteContact(records[i].m_userName, records[i].m_contactType);
            }
            if (i == 1)
                return;
        }
    }
}

// --- the offers to import or invite contacts, as the service configures them

namespace {

// Zero-based positions of the popups in the menu bar, as GetSubMenu expects them; a popup put in
// front of them in the bar would shift both.
constexpr int kToolsPopup = 2;
constexpr int kHelpPopup = 3;

// Packs the local date as yyyymmdd, so 5 March 2024 gives 20240000 + 300 + 5 = 20240305. Such
// numbers sort by date but can't be subtracted to count days; DaysBetween does that.
int Today()
{
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return now.wYear * 10000 + now.wMonth * 100 + now.wDay;
}

// Whole days from one yyyymmdd date to another.
int DaysBetween(int from, int to)
{
    const auto days = [](int date) {
        // days since a fixed origin (the civil calendar's day count)
        int y = date / 10000, m = date / 100 % 100, d = date % 100;
        // January and February are counted to the year before, so the year starts in March and a
        // leap day falls at its end, where it shifts no other month.
        y -= m <= 2;
        const int era = (y >= 0 ? y : y - 399) / 400;
        const int yoe = y - era * 400;
        // The day within the March-based year: the fraction yields the days before the month, 0
        // for March, 155 / 5 = 31 for April and 308 / 5 = 61 for May.
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        // Leap days are added by year of the 400-year era. From 20240228 to 20240301 this gives
        // 8764 and 8766 in the same era, so two days, with 29 February counted.
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return era * 146097 + doe;
    };
    return days(to) - days(from);
}

} // namespace

TWebConfigValues CTalvaneDlg::ContactsWebConfig()
{
    // Without a hook the caller gets a default-made set of values, so no caller needs a test of
    // its own.
    return m_contactHooks.webConfig ? m_contactHooks.webConfig() : TWebConfigValues{};
}

// Builds the profile value name that keeps one user's counters and answers apart from another's:
// "MsnMessengerCounter" for user anna becomes "MsnMessengerCounter_anna".
CString CTalvaneDlg::ContactsValueName(const char* name)
{
    // per user once the kernel has one
    CString user = m_settings.userName;
    if (CKernel& kernel = CKernel::GetInstance();
        kernel.IsStarted() && !kernel.GetCurrentUserName().IsEmpty())
        user = kernel.GetCurrentUserName();
    // With neither a stored nor a logged-on user the bare name is used, shared by whoever runs the
    // program that way.
    if (user.IsEmpty())
        return name;
    CString full;
    full.Format("%s_%s", name, user.GetString());
    return full;
}

// Brings one item of a popup to the wanted state and does nothing when it is already so, which
// lets it be called on every configuration load without doubling an item. A window without a menu
// bar or popup is left alone.
void CTalvaneDlg::ShowMenuItem(int popup, UINT id, bool present)
{
    HMENU bar = ::GetMenu(m_hWnd);
    HMENU menu = bar ? ::GetSubMenu(bar, popup) : nullptr;
    if (!menu)
        return;
    const bool there = ::GetMenuState(menu, id, MF_BYCOMMAND) != UINT(-1);
    if (!present) {
        if (there)
            ::DeleteMenu(menu, id, MF_BYCOMMAND);
        return;
    }
    if (there)
        return;
    // the items that stand before it in the bar's resource, as far as present
    static const UINT kToolsOrder[] = {IDM_TOOLS_SEND_CONTACTS, IDM_TOOLS_IMPORT_MSN, IDM_TOOLS_IMPORT_SKYPE,
                                       IDM_TOOLS_IMPORT_OUTLOOK};
    static const UINT kHelpOrder[] = {IDM_HELP_HELP,           IDM_HELP_FAQ,
                                      IDM_HELP_FEEDBACK,       IDM_HELP_FORGOT_PASSWORD,
                                      IDM_HELP_REPORT_PROBLEM, IDM_HELP_VERIFICATION_CODE};
    // The insert position is counted from the items actually present, as others may have been
    // deleted. In the Tools popup with send-contacts and the MSN import there and the Skype import
    // gone, the Outlook import goes to 2 + 2 = 4.
    int position = popup == kToolsPopup ? 2 : 0;
    const UINT* order = popup == kToolsPopup ? kToolsOrder : kHelpOrder;
    const size_t count = popup == kToolsPopup ? std::size(kToolsOrder) : std::size(kHelpOrder);
    // Stops at the item itself, so entries that belong after it don't count.
    for (size_t i = 0; i < count && order[i] != id; ++i)
        if (::GetMenuState(menu, order[i], MF_BYCOMMAND) != UINT(-1))
            ++position;
    char text[128] = {};
    // A deleted item has lost its text, so it is taken from a fresh copy of the menu resource,
    // which is destroyed again after the read. The running menu can't supply it.
    if (HMENU source = ::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_MENU))) {
        ::GetMenuStringA(source, id, text, sizeof text, MF_BYCOMMAND);
        ::DestroyMenu(source);
    }
    CString item = text;
    // The resource holds the untranslated text, so it goes through the language file before it is
    // inserted.
    GetActiveLanguageFile().Translate(item);
    ::InsertMenuA(menu, UINT(position), MF_BYPOSITION | MF_STRING, id, item);
    ::DrawMenuBar(m_hWnd);
}

void CTalvaneDlg::OnWebConfigLoaded()
{
    ShowMenuItem(kHelpPopup, IDM_HELP_VERIFICATION_CODE, true);
    // A flag set by ContactsTimer means that this offer's wait has already ended. The MSN prompt
    // clears its flag when it goes on, so a later configuration load can start a new round;
    // RunInvitePrompt leaves its flag set.
    if (!m_importDelayPassed[0])
        RunMsnImportPrompt();
    if (!m_importDelayPassed[1])
        RunSkypeImportPrompt();
    if (!m_importDelayPassed[2])
        RunOutlookImportPrompt();
    ApplyOnlineContactsPolling();
}

void CTalvaneDlg::RunMsnImportPrompt()
{
    const TWebConfigValues config = ContactsWebConfig();
    const int mode = config.msnImportMode;
    // Done before the mode test so that a mode outside 1 to 3 also removes the item. Mode 1 offers
    // the menu item alone; modes 2 and 3 go on to the automatic import.
    ShowMenuItem(kToolsPopup, IDM_TOOLS_IMPORT_MSN, mode >= 1 && mode <= 3);
    if (mode != 2 && mode != 3)
        return;
    // The timeout is in seconds. Another configuration load during the wait sets the same timer id
    // again, which starts the wait over.
    if (config.msnImportTimeout != 0 && !m_importDelayPassed[0]) {
        SetTimer(kTimerMsnWait, UINT(config.msnImportTimeout) * 1000, nullptr);
        return;
    }
    m_importDelayPassed[0] = false;
    const CString counterName = ContactsValueName("MsnMessengerCounter");
    const int counter = m_profile.GetInt("Contacts", counterName, 0);
    bool import = false;
    // The import first runs on the pass that reaches the configured delay. With a delay of 3,
    // passes one and two store 1 and 2 and stop; the third finds 3 == 2 + 1, stores 3 and imports.
    // Later passes, and a delay of 0, fall through to the interval.
    if (config.msnImportDelay == counter + 1) {
        m_profile.WriteInt("Contacts", counterName, counter + 1);
        import = true;
    } else if (counter < config.msnImportDelay) {
        m_profile.WriteInt("Contacts", counterName, counter + 1);
        return;
    } else {
        const int today = m_contactHooks.today ? m_contactHooks.today() : Today();
        const CString dateName = ContactsValueName("MsnMessengerInterval");
        CString stored = m_profile.GetText("Contacts", dateName, "");
        // The first pass without a date stores today, so the interval starts to run now and zero
        // days have elapsed.
        if (stored.IsEmpty()) {
            stored.Format("%d", today);
            m_profile.WriteText("Contacts", dateName, stored);
        }
        const int interval = config.msnImportInterval;
        if (interval >= 1 && interval <= 3) {
            const int date = atoi(stored);
            // Text that is no plausible yyyymmdd date counts as no time elapsed and never reaches
            // the day count.
            const int elapsed = date > 20060000 ? DaysBetween(date, today) : 0;
            // The elapsed days must exceed this: interval 1 needs at least 1 day, interval 2 at
            // least 7 and interval 3 at least 30. An interval outside 1 to 3 sets no limit and
            // imports on each pass.
            const int least = interval == 1 ? 0 : interval == 2 ? 6 : 29;
            if (date > 20060000 && elapsed > least) {
                m_profile.WriteInt("Contacts", ContactsValueName("DoNotImportMsnContactsAgain"), 0);
                CString now;
                now.Format("%d", today);
                // Restarts the interval from today; otherwise each later pass would find it
                // exceeded and import again.
                m_profile.WriteText("Contacts", dateName, now);
                import = true;
            }
        } else {
            import = true;
        }
    }
    if (!import)
        return;
    if (m_contactHooks.startMsnImport)
        m_contactHooks.startMsnImport();
    else
        StartAutomaticMsnImport();
}

// Serves both the Skype and the Outlook offer. It either starts the wait or deals with the
// question, and in both cases goes on to the menu item at the end.
void CTalvaneDlg::RunInvitePrompt(bool outlook)
{
    const TWebConfigValues config = ContactsWebConfig();
    const int mode = outlook ? config.outlookImportMode : config.skypeImportMode;
    const int timeout = outlook ? config.outlookImportTimeout : config.skypeImportTimeout;
    // The index into the wait flags and the import dialogs, where 0 is MSN. m_importRequested has
    // no MSN place, hence the minus one there.
    const int which = outlook ? 2 : 1;
    const CString answered =
        ContactsValueName(outlook ? "DoNotAskOutlookContactsAgain" : "DoNotAskSkypeContactsAgain");
    if (timeout != 0 && !m_importDelayPassed[which]) {
        SetTimer(outlook ? kTimerOutlookWait : kTimerSkypeWait, UINT(timeout) * 1000, nullptr);
    } else {
        // Outlook counts as installed without a look; for Skype the hook decides, or else the
        // current user's installation.
        const bool installed =
            outlook || (m_contactHooks.skypeInstalled ? m_contactHooks.skypeInstalled()
                                                      : CSkypeImport::IsInstalledForUser());
        if (mode != 2 || !installed || m_profile.GetInt("Contacts", answered, 0) != 0) {
            m_profile.WriteInt("Contacts", answered, 1);
        } else {
            const CString question =
                LoadTranslatedText(outlook ? IDS_MAIN_ASK_OUTLOOK_INVITE : IDS_MAIN_ASK_SKYPE_INVITE);
            const int answer = m_contactHooks.ask
                                   ? m_contactHooks.ask(question)
                                   : AppMessageBox(m_hWnd, question, nullptr, MB_YESNO | MB_ICONINFORMATION);
            // No asks again next time
            if (answer == IDYES) {
                m_importRequested[which - 1] = true;
                CImportContactsDlg* dialog = m_importDialogs[size_t(which)].get();
                // An import dialog already on screen is left as it is: no second import starts and
                // the question isn't marked as answered.
                if (!(dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd))) {
                    m_profile.WriteInt("Contacts", answered, 1);
                    OnImportContacts(outlook ? IDM_TOOLS_IMPORT_OUTLOOK : IDM_TOOLS_IMPORT_SKYPE);
                }
            }
        }
    }
    // The command-line option shows the menu item whatever the configured mode; it has no effect
    // on the question above.
    const bool forced = HasCommandLineOption(outlook ? "tolm1" : "tolm");
    ShowMenuItem(kToolsPopup, outlook ? IDM_TOOLS_IMPORT_OUTLOOK : IDM_TOOLS_IMPORT_SKYPE,
                 mode == 1 || mode == 2 || forced);
}

bool CTalvaneDlg::ContactsMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    // Preset for handlers that take the message without setting a result, such as OnImportResult.
    result = 0;
    if (message == WM_INITMENUPOPUP) {
        // the system area set the menu's items before
        UpdateOutlookMenu(reinterpret_cast<HMENU>(wParam));
        // Reported as not handled so that others can still prepare the same popup.
        return false;
    }
    // The first handler that claims the message ends the chain, and the ones after it are not
    // called.
    if (OutlookMessage(message, lParam, result) || OnImportResult(message, wParam) ||
        BackupMessage(message, wParam, lParam, result) ||
        m_pictures->OnMessage(message, wParam, lParam, result))
        return true;
    if (message != kWebConfigChangedMessage)
        return false;
    OnWebConfigLoaded();
    return true;
}

void CTalvaneDlg::ContactsTimer(UINT_PTR id)
{
    // The other areas get their timers first; an id none of them claims is compared with the three
    // import waits, and an unknown one is ignored.
    if (ImportTimer(id) || WebConfigTimer(id) || OutlookTimer(id) || most_used::Timer(*this, id))
        return;
    const int which = id == kTimerMsnWait ? 0 : id == kTimerSkypeWait ? 1 : id == kTimerOutlookWait ? 2 : -1;
    if (which < 0)
        return;
    // the wait is over: the offer comes now
    KillTimer(id);
    // Set before the prompt runs, as the prompt would otherwise see a wait still due and set the
    // timer again without end.
    m_importDelayPassed[which] = true;
    if (which == 0)
        RunMsnImportPrompt();
    else
        RunInvitePrompt(which == 2);
}
