// The main window's contact commands (search, send contacts), the contact
// requests it sends and answers, and its offers to add a caller's number.
#include "mainwnd/TalvaneDlg.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "app/WindowHelpers.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ApproveContactDlgs.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "dialogs/contacts/SearchDlg.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "kernel/Kernel.h"
#include "mainwnd/MainWindowRes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

// What the contact dialogs reach of the program through the window, and the
// three modeless dialogs the window owns.
class CMainContactDialogs final : public IContactOwner
{
public:
    explicit CMainContactDialogs(CTalvaneDlg& window)
        : m_window(window), m_kernelLink(CKernel::GetInstance())
    {
    }

    TContactLinks Links()
    {
        IContactKernel* kernel = m_window.m_contactHooks.kernel ? m_window.m_contactHooks.kernel : &m_kernelLink;
        return TContactLinks{kernel, &m_shell, this};
    }

    EAddContactHint TakeAddContactHint() override
    {
        if (!m_window.m_addContactOffered)
            return EAddContactHint::None;
        m_window.m_addContactOffered = false;
        return EAddContactHint::StrangerCallParty;
    }
    int GetCurrentCountry() override { return int(m_window.m_ownProfile.m_country); }
    void OnAddContactAnswer(WPARAM wParam, LPARAM lParam) override
    {
        // the window's reply handler reports it and frees the copy
        m_window.SendMessage(CTalvaneDlg::kContactRequestReplyMessage, wParam, lParam);
    }
    bool SendContactRequest(const CContactRecord& contact) override { return m_window.SendContactRequest(contact); }
    void ShowProfile(CWnd*, const CContactRecord*, bool) override {}
    bool IsProfileVisible() override { return false; }
    void InviteAddress(const CString&) override {}
    void StartCall(const CString& number) override { m_window.StartCall(2, number); }
    void CallContact(const CContactRecord& contact) override { m_window.CallContactFromPane(contact); }
    CContactRecord GetOwnRecord() override { return m_window.m_ownProfile; }
    void EndChildDialog() override {}
    void RequestDisplayPicture(const CString&) override {}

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
    CSendContactsDlg* Send()
    {
        IContactSessions* sessions = m_window.m_contactHooks.sessions;
        if (!m_send && sessions)
            m_send = std::make_unique<CSendContactsDlg>(&m_window, Links(), *sessions);
        return m_send.get();
    }
    CSearchDlg* SearchIfMade() { return m_search.get(); }
    CAddContactV4Dlg* AddIfMade() { return m_add.get(); }

private:
    CTalvaneDlg& m_window;
    CKernelContactLink m_kernelLink;
    CProgramContactShell m_shell;
    std::unique_ptr<CSearchDlg> m_search;
    std::unique_ptr<CAddContactV4Dlg> m_add;
    std::unique_ptr<CSendContactsDlg> m_send;
};

namespace {

bool Shown(CWnd* dialog)
{
    return dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd);
}

// Closes the dialog when it is shown; its top-left corner then, for the other.
bool CloseAndKeepCorner(CWnd* dialog, bool closed, POINT& corner)
{
    RECT r{};
    if (!dialog || !dialog->m_hWnd || !::GetWindowRect(dialog->m_hWnd, &r))
        return false;
    corner = {r.left, r.top};
    return closed;
}

} // namespace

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

CSendContactsDlg* CTalvaneDlg::SendContactsDialog()
{
    return m_contactDialogs ? m_contactDialogs->Send() : nullptr;
}

bool CTalvaneDlg::ContactsCommand(UINT id, UINT notify)
{
    if ((id == IDM_TOOLS_SEARCH && notify == 0) || (id == IDC_MAIN_SEARCH && notify == BN_CLICKED)) {
        OpenSearchDialog(CString());
        return true;
    }
    if (id == IDM_TOOLS_SEND_CONTACTS && notify == 0) {
        OnSendContacts();
        return true;
    }
    return false;
}

void CTalvaneDlg::OpenSearchDialog(const CString& text)
{
    CMainContactDialogs& dialogs = ContactDialogs();
    POINT corner{};
    CAddContactV4Dlg* add = dialogs.AddIfMade();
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
    if (!dialogs.Links().kernel->IsLoggedOn()) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    POINT corner{};
    CSearchDlg* search = dialogs.SearchIfMade();
    const bool moved = search && Shown(search) && CloseAndKeepCorner(search, search->CloseIfOpen(), corner);
    CAddContactV4Dlg& add = dialogs.Add();
    if (moved && add.m_hWnd)
        ::SetWindowPos(add.m_hWnd, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // one already shown keeps what the user may be typing into it
    if (Shown(&add))
        return;
    add.Open(number, name, group1, group2);
    if (moved && add.m_hWnd)
        ::SetWindowPos(add.m_hWnd, nullptr, corner.x, corner.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTalvaneDlg::OnSendContacts()
{
    CMainContactDialogs& dialogs = ContactDialogs();
    if (!dialogs.Links().kernel->IsLoggedOn()) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_NOT_LOGGED_ON), nullptr, 0);
        return;
    }
    if (CSendContactsDlg* send = dialogs.Send())
        send->Open(CString());
}

bool CTalvaneDlg::SendContactRequest(const CContactRecord& contact)
{
    uint16_t transaction = 0;
    // the greeting dialog stands alone, as the request may come from any window
    return SendContactRequestWithGreeting(nullptr, ContactDialogs().Links(), contact, m_hWnd,
                                          kContactRequestReplyMessage, &transaction);
}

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
        known = kernel.IsStarted() && kernel.GetContactList().FindByNumber(number, int(m_ownProfile.m_country),
                                                                          &name, &type, &ambiguous, false);
    }
    if (known)
        return;
    m_addContactOffered = true;
    ShowAddContactDialog(number, CString(), 1, 0);
}

void CTalvaneDlg::OfferCallPartyAsContact(int slot, bool clickToCall)
{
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

void CTalvaneDlg::OnFreeTrialCallsReached()
{
    // the free trial is over: the account page offers credit
    if (m_systemHooks.runAccountPage)
        m_systemHooks.runAccountPage(LoadTranslatedText(IDS_MAIN_FREE_TRIAL_CALLS), 12);
}

bool CTalvaneDlg::ContactsKernelEvent(int code, const CString* text)
{
    // contact added or changed: one that waits for the user's approval asks
    if (code == 5 && text && !text->IsEmpty())
        AskContactApproval(*text);
    // the list refresh is the calls area's, on its timer
    return false;
}

void CTalvaneDlg::AskContactApproval(const CString& userName)
{
    IContactKernel& kernel = *ContactDialogs().Links().kernel;
    // a phone contact and a user of the same name are asked for in turn
    CContactRecord records[2];
    int count = 0;
    if (kernel.FindContact(userName, 2, &records[0])) {
        count = 1;
        if (kernel.FindContact(userName, 1, &records[1]))
            count = 2;
    } else if (kernel.FindContact(userName, 1, &records[0]) || kernel.FindContact(userName, 0, &records[0])) {
        count = 1;
    }
    for (int i = 0; i < count; ++i) {
        if (records[i].m_status != 101)
            continue;
        BringToFront();
        CApproveContactInDlg dialog(this, ContactDialogs().Links());
        dialog.m_contact = records[i];
        const INT_PTR answer = dialog.DoModal();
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
