// The import commands of the Tools menu: each source's reader runs and the
// import dialog of that source shows what it read.
#include "mainwnd/TalvaneDlg.h"

#include "app/CommandLine.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "contacts/ContactSourceReaders.h"
#include "contacts/SkypeImport.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/WebConfig.h"
#include "mainwnd/MainMostUsed.h"
#include "mainwnd/MainWindowRes.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

using namespace main_ids;

namespace {

enum ESource
{
    kMsn,
    kSkype,
    kOutlook
};

constexpr int kModeOf[] = {CImportContactsDlg::ImportMsnManual, CImportContactsDlg::ImportSkypeTool,
                           CImportContactsDlg::ImportOutlook};

} // namespace

// What the import dialogs reach of the program: the kernel, the shell and the
// window as their owner. The readers live here too, one per source.
class CMainContactLinks final : public IContactOwner
{
public:
    explicit CMainContactLinks(CTalvaneDlg& window) : m_window(window), m_kernel(CKernel::GetInstance()) {}

    TContactLinks Links() { return TContactLinks{&m_kernel, &m_shell, this}; }

    EAddContactHint TakeAddContactHint() override { return EAddContactHint::None; } // add dialog's only
    int GetCurrentCountry() override { return m_country ? m_country() : 0; }
    void OnAddContactAnswer(WPARAM, LPARAM lParam) override
    {
        delete reinterpret_cast<CVoipSignalingMessageV2*>(lParam);
    }
    bool SendContactRequest(const CContactRecord&) override { return false; } // the import run adds its own
    // the window's one profile card, as for its other contact dialogs
    void ShowProfile(CWnd*, const CContactRecord* contact, bool offerAdd) override
    {
        m_window.Contacts().ShowProfileCard(contact, offerAdd);
    }
    bool IsProfileVisible() override { return m_window.Contacts().ProfileCardVisible(); }
    void InviteAddress(const CString&) override {} // asked by the search and add dialogs only
    void StartCall(const CString& number) override
    {
        m_window.Calls().StartCall(TCallRequest::ToNumber(number));
    }
    void CallContact(const CContactRecord& contact) override
    {
        m_window.Calls().StartCall(TCallRequest::ToContact(contact));
    }
    CContactRecord GetOwnRecord() override { return m_ownRecord ? m_ownRecord() : CContactRecord(); }
    void EndChildDialog() override { m_window.Contacts().EndProfileCard(); }
    void RequestDisplayPicture(const CString&) override {} // asked by the profile card only

    std::function<int()> m_country;
    std::function<CContactRecord()> m_ownRecord;
    CMsnContactsReader m_msn;
    COutlookContactsReader m_outlook;
    CSkypeImport m_skype;
    // the user asked for the import (the readers answer automatic runs too)
    bool m_started[3] = {};

private:
    CTalvaneDlg& m_window;
    CKernelContactLink m_kernel;
    CProgramContactShell m_shell;
};

CMainContactLinks& CTalvaneDlg::ImportLinks()
{
    if (!m_contactLinks) {
        m_contactLinks = std::make_shared<CMainContactLinks>(*this);
        m_contactLinks->m_country = [this] { return int(m_ownProfile.m_country); };
        m_contactLinks->m_ownRecord = [this] { return m_ownProfile; };
    }
    return *m_contactLinks;
}

void CTalvaneDlg::OnImportContacts(UINT id)
{
    const int source = id == IDM_TOOLS_IMPORT_MSN ? kMsn : id == IDM_TOOLS_IMPORT_SKYPE ? kSkype : kOutlook;
    if (source == kSkype) {
        // an outside program drives the client: the messenger's own prompt would stand in its way
        if (m_apiArea->Enabled() && HasCommandLineOption("VoipApi")) {
            AppMessageBox(m_hWnd, LoadTranslatedText(IDS_MAIN_IMPORT_SKYPE_UNAVAILABLE), nullptr,
                          MB_ICONINFORMATION);
            return;
        }
        if (!CSkypeImport::IsInstalledForUser()) {
            AppMessageBox(m_hWnd,
                          LoadTranslatedText(CSkypeImport::IsInstalledForMachine()
                                                 ? IDS_MAIN_IMPORT_SKYPE_OTHER_USER
                                                 : IDS_MAIN_IMPORT_SKYPE_MISSING),
                          nullptr, MB_ICONINFORMATION);
            return;
        }
    }
    ImportLinks();
    auto& dialog = m_importDialogs[size_t(source)];
    if (!dialog)
        dialog = std::make_shared<CImportContactsDlg>(this, m_contactLinks->Links(), &CKernel::GetInstance());
    m_contactLinks->m_started[source] = true;
    if (source == kSkype) {
        // the window keeps the messenger client; the dialog starts it from its
        // first page and sends its invitations through it
        dialog->SetSkypeClient(&m_contactLinks->m_skype, m_hWnd);
        if (!(dialog->m_hWnd != nullptr && dialog->IsWindowVisible()))
            dialog->ShowMode(kModeOf[source]);
        return;
    }
    if (source == kOutlook) {
        // read from the dialog's first page, which shows the progress
        dialog->SetOutlookReader(&m_contactLinks->m_outlook, m_hWnd);
        if (!(dialog->m_hWnd != nullptr && dialog->IsWindowVisible()))
            dialog->ShowMode(kModeOf[source]);
        return;
    }
    dialog->ShowMode(kModeOf[source]);
    m_contactLinks->m_msn.Start(m_hWnd, kMsnImportMessage);
}

void CTalvaneDlg::OnSkypeImportResult(WPARAM code)
{
    CImportContactsDlg* dialog = m_importDialogs[size_t(kSkype)].get();
    if (code == CSkypeImport::resSuccess) {
        // the client stays attached: the friends may be invited through it
        if (dialog == nullptr) {
            SetTimer(kTimerSkypeStop, 100, nullptr);
            return;
        }
        if (!(dialog->m_hWnd != nullptr && dialog->IsWindowVisible()))
            dialog->ShowMode(CImportContactsDlg::ImportSkypeTool);
        m_contactLinks->m_started[kSkype] = false;
        dialog->ShowSkypeContacts(m_contactLinks->m_skype.GetLines());
        return;
    }
    // the session is over; the client is stopped once its notice has returned
    SetTimer(kTimerSkypeStop, 100, nullptr);
    if (code == CSkypeImport::resMessageSuccess || code == CSkypeImport::resStopRequest)
        return;
    m_contactLinks->m_started[kSkype] = false;
    if (dialog != nullptr)
        dialog->CreateAndShow();
    if (code == CSkypeImport::resNotOnline) {
        AppMessageBox(m_hWnd, LoadTranslatedText(IDS_MAIN_IMPORT_SKYPE_NOT_RUNNING), nullptr,
                      MB_ICONINFORMATION);
        return;
    }
    CString text;
    text.Format(LoadTranslatedText(IDS_MAIN_IMPORT_SKYPE_ERROR), int(code));
    AppMessageBox(m_hWnd, text, nullptr, MB_ICONINFORMATION);
}

bool CTalvaneDlg::ImportTimer(UINT_PTR id)
{
    if (id != kTimerSkypeStop)
        return false;
    KillTimer(kTimerSkypeStop);
    if (m_contactLinks)
        m_contactLinks->m_skype.Stop();
    return true;
}

bool CTalvaneDlg::OnImportResult(UINT message, WPARAM code)
{
    const int source = message == kMsnImportMessage       ? kMsn
                       : message == kSkypeImportMessage   ? kSkype
                       : message == kOutlookImportMessage ? kOutlook
                                                          : -1;
    if (source < 0)
        return false;
    if (!m_contactLinks)
        return true;
    if (source == kSkype) {
        // only the dialog starts the client, so every notice of it is the user's
        OnSkypeImportResult(code);
        return true;
    }
    CMainContactLinks& links = *m_contactLinks;
    CImportContactsDlg* dialog = m_importDialogs[size_t(source)].get();
    // only what the user asked for is shown here
    if (!links.m_started[source] || !dialog)
        return true;
    if (code == 1) {
        links.m_started[source] = false;
        dialog->ProcessSourceResult(source == kMsn ? links.m_msn.GetLines() : links.m_outlook.GetLines());
        return true;
    }
    switch (source) {
    case kMsn:
        if (code == 4) {
            links.m_started[source] = false;
            AppMessageBox(m_hWnd, LoadTranslatedText(IDS_MAIN_IMPORT_MSN_BROKEN), nullptr,
                          MB_ICONINFORMATION);
        } else if (AppMessageBox(m_hWnd, LoadTranslatedText(IDS_MAIN_IMPORT_MSN_NOT_RUNNING), nullptr,
                                 MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) {
            links.m_msn.Start(m_hWnd, kMsnImportMessage);
        } else {
            links.m_started[source] = false;
        }
        break;
    default: {
        links.m_started[source] = false;
        CString text, caption;
        if (code == 2 && links.m_outlook.GetStatusText(text, caption))
            AppMessageBox(m_hWnd, text, caption, MB_ICONINFORMATION);
        else
            AppMessageBox(m_hWnd, LoadTranslatedText(IDS_MAIN_IMPORT_OUTLOOK_NOT_RUNNING), nullptr,
                          MB_ICONINFORMATION);
        break;
    }
    }
    return true;
}

void CTalvaneDlg::ResumeTellAFriend()
{
    const CString inviter = m_profile.GetText("TellAFriend", "Username", "");
    if (inviter.IsEmpty())
        return;
    CImportContactsDlg& dialog = MakeInvitationDialog();
    dialog.ShowMode(CImportContactsDlg::TellAFriendHidden);
    dialog.SetTellAFriendUser(inviter);
}

CImportContactsDlg& CTalvaneDlg::MakeInvitationDialog()
{
    if (!m_invitationDialog) {
        // the remembered name lives in this window's profile
        const CString contactsKey = m_profile.Root() == HKEY_CURRENT_USER
                                        ? m_profile.Path() + "\\Contacts"
                                        : CImportBookkeeping::DefaultContactsKey();
        m_invitationDialog = std::make_shared<CImportContactsDlg>(this, m_contacts->DialogLinks(),
                                                                  &CKernel::GetInstance(), contactsKey);
        // the service's own invitation text, when its configuration holds one
        if (CWebConfig* config = m_contacts->WebConfig())
            m_invitationDialog->SetInvitationTextSource(
                [config](CString& text) { return config->GetTellAFriendText(text); });
    }
    return *m_invitationDialog;
}

void CTalvaneDlg::StartAutomaticMsnImport()
{
    ImportLinks();
    m_contactLinks->m_msn.Start(m_hWnd, kMsnImportMessage);
}

// --- contacts another user sent

CImportContactsDlg& CTalvaneDlg::ReceivedContactsDialog()
{
    if (!m_receivedContactsDialog)
        m_receivedContactsDialog =
            std::make_shared<CImportContactsDlg>(this, m_contacts->DialogLinks(), &CKernel::GetInstance());
    return *m_receivedContactsDialog;
}

bool CTalvaneDlg::ReceivedContactsDialogFree()
{
    CImportContactsDlg& dialog = ReceivedContactsDialog();
    return dialog.m_hWnd == nullptr || !dialog.IsWindowVisible();
}

void CTalvaneDlg::ShowReceivedContacts(int slot, const CVoipSignalingMessageV2& message)
{
    CKernel& kernel = CKernel::GetInstance();
    CImportContactsDlg& dialog = ReceivedContactsDialog();
    dialog.ShowMode(CImportContactsDlg::IncomingContacts);
    std::vector<const IEUserInfoV2*> infos;
    if (message.IsPresent(EIe::UserInfoV2))
        infos.push_back(&message.m_UserInfoV2);
    for (const IEUserInfoV2& info : message.m_UserInfoV2List)
        infos.push_back(&info);
    const CString own = kernel.GetCurrentUserName();
    CContactList& contacts = kernel.GetContactList();
    int listed = 0;
    for (const IEUserInfoV2* info : infos) {
        CContactRecord contact;
        CContactRecord::FromMessage(message, &contact, info);
        const bool self = contact.m_contactType == 1 && contact.m_userName.CompareNoCase(own) == 0;
        if (contact.m_userName.IsEmpty() || self ||
            contacts.Find(contact.m_userName, contact.m_contactType, nullptr))
            continue;
        dialog.AddIncomingContact(contact);
        ++listed;
    }
    // The sender's session has mostly ended by now (he closes it after the
    // last contact): his message names him as his offer did. One who is no
    // contact is named by his user name, never left to an earlier sender's header.
    CString peer;
    if (!kernel.GetSessionPeerName(slot, peer) && message.IsPresent(EIe::SourceV3))
        peer = message.m_SourceV3.number;
    CContactRecord sender;
    if (!contacts.Find(peer, 1, &sender))
        sender.m_userName = peer;
    dialog.SetIncomingSender(sender);
    if (listed > 0)
        dialog.CreateAndShow();
    else if (dialog.m_hWnd)
        dialog.ShowWindow(SW_HIDE);
}

void CTalvaneDlg::InviteByAddress(const CString& address)
{
    if (!m_hWnd)
        return;
    CImportContactsDlg& dialog = MakeInvitationDialog();
    dialog.SetTellAFriendAddress(address);
    dialog.ShowMode(CImportContactsDlg::TellAFriend);
}

// --- the parts of the contacts route that stay with the window

void CTalvaneDlg::AttachWebConfig(CWebConfig* config)
{
    m_contacts->AttachWebConfig(config);
    if (!config)
        return;
    m_pictures->Hooks().picturesEnabled = [config] { return config->GetFlag("DISPLAYPICTURES"); };
    m_account->EchoCallHooks().allowCustomCallerId = [config] { return config->AllowCustomCallerId(); };
    m_account->Hooks().lowBalanceCents = [config] { return config->GetLowBalanceMessageCents(); };
}

bool CTalvaneDlg::ContactsOtherCommand(UINT id, UINT notify)
{
    return OutlookCommand(id, notify);
}

bool CTalvaneDlg::ContactsOtherMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_INITMENUPOPUP) {
        // the system area set the menu's items before
        UpdateOutlookMenu(reinterpret_cast<HMENU>(wParam));
        return false;
    }
    return OutlookMessage(message, lParam, result) || OnImportResult(message, wParam) ||
           m_pictures->OnMessage(message, wParam, lParam, result);
}

bool CTalvaneDlg::ContactsOtherTimer(UINT_PTR id)
{
    return ImportTimer(id) || OutlookTimer(id) || most_used::Timer(*this, id);
}

void CTalvaneDlg::ContactsOtherKernelEvent(const CKernelEventPayload& event)
{
    OutlookKernelEvent(event.Code());
    m_pictures->OnKernelEvent(event);
}
