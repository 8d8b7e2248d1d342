// The import commands of the Tools menu: each source's reader runs and the
// import dialog of that source shows what it read; the invitation dialog and
// the dialog of contacts another user sent.
#include "mainwnd/ImportsArea.h"

#include "app/CommandLine.h"
#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "contacts/ContactSourceReaders.h"
#include "contacts/SkypeImport.h"
#include "dialogs/contacts/ContactDlgRules.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ProgramContactShell.h"
#include "kernel/ContactList.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/WebConfig.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/MainWindowRes.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinDialog.h"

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
class CImportsArea::CDialogLinks final : public IContactOwner
{
public:
    explicit CDialogLinks(CImportsArea& area) : m_area(area) {}

    TContactLinks Links() { return TContactLinks{&m_area.m_kernel.DialogLink(), &m_shell, this}; }

    EAddContactHint TakeAddContactHint() override { return EAddContactHint::None; } // add dialog's only
    int GetCurrentCountry() override
    {
        return m_area.m_links.ownProfile ? int(m_area.m_links.ownProfile().m_country) : 0;
    }
    void OnAddContactAnswer(WPARAM, LPARAM lParam) override
    {
        delete reinterpret_cast<CVoipSignalingMessageV2*>(lParam);
    }
    bool SendContactRequest(const CContactRecord&) override { return false; } // the import run adds its own
    // the window's one profile card, as for its other contact dialogs
    void ShowProfile(CWnd*, const CContactRecord* contact, bool offerAdd) override
    {
        if (m_area.m_links.showProfileCard)
            m_area.m_links.showProfileCard(contact, offerAdd);
    }
    bool IsProfileVisible() override
    {
        return m_area.m_links.profileCardVisible && m_area.m_links.profileCardVisible();
    }
    void InviteAddress(const CString&) override {} // asked by the search and add dialogs only
    void StartCall(const CString& number) override { Call(TCallRequest::ToNumber(number)); }
    void CallContact(const CContactRecord& contact) override { Call(TCallRequest::ToContact(contact)); }
    CContactRecord GetOwnRecord() override
    {
        return m_area.m_links.ownProfile ? m_area.m_links.ownProfile() : CContactRecord();
    }
    void EndChildDialog() override
    {
        if (m_area.m_links.endProfileCard)
            m_area.m_links.endProfileCard();
    }
    void RequestDisplayPicture(const CString&) override {} // asked by the profile card only

    CMsnContactsReader m_msn;
    COutlookContactsReader m_outlook;
    CSkypeImport m_skype;
    // the user asked for the import (the readers answer automatic runs too)
    bool m_started[3] = {};
    // the web configuration's own Messenger run is reading
    bool m_automaticMsn = false;

private:
    void Call(const TCallRequest& request)
    {
        if (m_area.m_links.startCall)
            m_area.m_links.startCall(request);
    }

    CImportsArea& m_area;
    CProgramContactShell m_shell;
};

HWND CImportsArea::WindowHandle() const
{
    return m_site.Window().m_hWnd;
}

CImportsArea::CDialogLinks& CImportsArea::ImportLinks()
{
    if (!m_contactLinks)
        m_contactLinks = std::make_shared<CDialogLinks>(*this);
    return *m_contactLinks;
}

void CImportsArea::OnImportContacts(UINT id)
{
    const int source = id == IDM_TOOLS_IMPORT_MSN ? kMsn : id == IDM_TOOLS_IMPORT_SKYPE ? kSkype : kOutlook;
    if (source == kSkype) {
        // an outside program drives the client: the messenger's own prompt would stand in its way
        if (m_links.apiEnabled && m_links.apiEnabled() && HasCommandLineOption("VoipApi")) {
            AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_MAIN_IMPORT_SKYPE_UNAVAILABLE), nullptr,
                          MB_ICONINFORMATION);
            return;
        }
        if (!CSkypeImport::IsInstalledForUser()) {
            AppMessageBox(WindowHandle(),
                          LoadTranslatedText(CSkypeImport::IsInstalledForMachine()
                                                 ? IDS_MAIN_IMPORT_SKYPE_OTHER_USER
                                                 : IDS_MAIN_IMPORT_SKYPE_MISSING),
                          nullptr, MB_ICONINFORMATION);
            return;
        }
    }
    CImportContactsDlg* dialog = &ImportDialog(source);
    m_contactLinks->m_started[source] = true;
    if (source == kSkype) {
        // the window keeps the messenger client; the dialog starts it from its
        // first page and sends its invitations through it
        dialog->SetSkypeClient(&m_contactLinks->m_skype, WindowHandle());
        if (!(dialog->m_hWnd != nullptr && dialog->IsWindowVisible()))
            dialog->ShowMode(kModeOf[source]);
        return;
    }
    if (source == kOutlook) {
        // read from the dialog's first page, which shows the progress
        dialog->SetOutlookReader(&m_contactLinks->m_outlook, WindowHandle());
        if (!(dialog->m_hWnd != nullptr && dialog->IsWindowVisible()))
            dialog->ShowMode(kModeOf[source]);
        return;
    }
    dialog->ShowMode(kModeOf[source]);
    m_contactLinks->m_msn.Start(WindowHandle(), kMsnImportMessage);
}

void CImportsArea::OnSkypeImportResult(WPARAM code)
{
    CImportContactsDlg* dialog = m_importDialogs[size_t(kSkype)].get();
    if (code == CSkypeImport::resSuccess) {
        // the client stays attached: the friends may be invited through it
        if (dialog == nullptr) {
            m_site.Window().SetTimer(kTimerSkypeStop, 100, nullptr);
            return;
        }
        if (!(dialog->m_hWnd != nullptr && dialog->IsWindowVisible()))
            dialog->ShowMode(CImportContactsDlg::ImportSkypeTool);
        m_contactLinks->m_started[kSkype] = false;
        dialog->ShowSkypeContacts(m_contactLinks->m_skype.GetLines());
        return;
    }
    // the session is over; the client is stopped once its notice has returned
    m_site.Window().SetTimer(kTimerSkypeStop, 100, nullptr);
    if (code == CSkypeImport::resMessageSuccess || code == CSkypeImport::resStopRequest)
        return;
    m_contactLinks->m_started[kSkype] = false;
    if (dialog != nullptr)
        dialog->CreateAndShow();
    if (code == CSkypeImport::resNotOnline) {
        AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_MAIN_IMPORT_SKYPE_NOT_RUNNING), nullptr,
                      MB_ICONINFORMATION);
        return;
    }
    CString text;
    text.Format(LoadTranslatedText(IDS_MAIN_IMPORT_SKYPE_ERROR), int(code));
    AppMessageBox(WindowHandle(), text, nullptr, MB_ICONINFORMATION);
}

bool CImportsArea::ImportTimer(UINT_PTR id)
{
    if (id != kTimerSkypeStop)
        return false;
    m_site.Window().KillTimer(kTimerSkypeStop);
    if (m_contactLinks)
        m_contactLinks->m_skype.Stop();
    return true;
}

bool CImportsArea::OnImportResult(UINT message, WPARAM code)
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
    CDialogLinks& links = *m_contactLinks;
    if (source == kMsn && !links.m_started[kMsn]) {
        // the web configuration's own run: its contacts are taken, its failures
        // pass quietly, and a reader's notice nobody started for is dropped
        const bool automatic = links.m_automaticMsn;
        links.m_automaticMsn = false;
        if (automatic && code == 1)
            OnAutomaticMsnResult(links.m_msn.GetLines());
        return true;
    }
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
            AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_MAIN_IMPORT_MSN_BROKEN), nullptr,
                          MB_ICONINFORMATION);
        } else if (AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_MAIN_IMPORT_MSN_NOT_RUNNING), nullptr,
                                 MB_OKCANCEL | MB_ICONINFORMATION) == IDOK) {
            links.m_msn.Start(WindowHandle(), kMsnImportMessage);
        } else {
            links.m_started[source] = false;
        }
        break;
    default: {
        links.m_started[source] = false;
        CString text, caption;
        if (code == 2 && links.m_outlook.GetStatusText(text, caption))
            AppMessageBox(WindowHandle(), text, caption, MB_ICONINFORMATION);
        else
            AppMessageBox(WindowHandle(), LoadTranslatedText(IDS_MAIN_IMPORT_OUTLOOK_NOT_RUNNING), nullptr,
                          MB_ICONINFORMATION);
        break;
    }
    }
    return true;
}

void CImportsArea::ResumeTellAFriend()
{
    const CString inviter = m_site.Profile().GetText("TellAFriend", "Username", "");
    if (inviter.IsEmpty())
        return;
    CImportContactsDlg& dialog = MakeInvitationDialog();
    dialog.ShowMode(CImportContactsDlg::TellAFriendHidden);
    dialog.SetTellAFriendUser(inviter);
}

CString CImportsArea::ContactsKey()
{
    // what the imports remember lives in this window's profile, beside what its offers keep
    CMainProfile& profile = m_site.Profile();
    return profile.Root() == HKEY_CURRENT_USER ? profile.Path() + "\\Contacts"
                                               : CImportBookkeeping::DefaultContactsKey();
}

CImportContactsDlg& CImportsArea::ImportDialog(int source)
{
    ImportLinks();
    auto& dialog = m_importDialogs[size_t(source)];
    if (!dialog)
        dialog = std::make_shared<CImportContactsDlg>(&m_site.Window(), m_contactLinks->Links(),
                                                      m_kernel.DialogKernel(), ContactsKey());
    return *dialog;
}

void CImportsArea::OnAutomaticMsnResult(const std::vector<CString>& lines)
{
    if (CImportBookkeeping(ContactsKey()).OnceOnlyImportTaken(m_kernel.CurrentUserName()))
        return;
    int mode = 0;
    switch (m_links.msnImportMode ? m_links.msnImportMode() : 0) {
    case 1: // the menu's import only
        return;
    case 2: // searched hidden, then the list for the user's choice
        mode = CImportContactsDlg::ImportMsnSemiAutomatic;
        break;
    case 3: // searched and added without asking
        mode = CImportContactsDlg::ImportMsnAutomatic;
        break;
    default: // no Messenger import at all
        if (HMENU tools = ::GetSubMenu(::GetMenu(WindowHandle()), 2))
            ::DeleteMenu(tools, IDM_TOOLS_IMPORT_MSN, MF_BYCOMMAND);
        return;
    }
    CImportContactsDlg& dialog = ImportDialog(kMsn);
    if (dialog.m_hWnd != nullptr && dialog.IsWindowVisible())
        return;
    dialog.ShowMode(mode);
    dialog.ProcessSourceResult(lines);
}

CImportContactsDlg& CImportsArea::MakeInvitationDialog()
{
    if (!m_invitationDialog) {
        m_invitationDialog = std::make_shared<CImportContactsDlg>(
            &m_site.Window(), m_links.contactDialogLinks(), m_kernel.DialogKernel(), ContactsKey());
        // the service's own invitation text, when its configuration holds one
        if (CWebConfig* config = m_links.webConfig ? m_links.webConfig() : nullptr)
            m_invitationDialog->SetInvitationTextSource(
                [config](CString& text) { return config->GetTellAFriendText(text); });
    }
    return *m_invitationDialog;
}

void CImportsArea::StartAutomaticMsnImport()
{
    ImportLinks();
    m_contactLinks->m_automaticMsn = true;
    m_contactLinks->m_msn.Start(WindowHandle(), kMsnImportMessage);
}

// --- contacts another user sent

CImportContactsDlg& CImportsArea::ReceivedContactsDialog()
{
    if (!m_receivedContactsDialog) {
        m_receivedContactsDialog = std::make_shared<CImportContactsDlg>(
            &m_site.Window(), m_links.contactDialogLinks(), m_kernel.DialogKernel());
        m_receivedContactsDialog->SetContactAddedHandler([this] {
            if (m_links.contactsChanged)
                m_links.contactsChanged();
        });
    }
    return *m_receivedContactsDialog;
}

void CImportsArea::ApplyLanguage()
{
    for (const auto& dialog : m_importDialogs)
        if (dialog)
            dialog->ApplyLanguage();
    for (const auto& dialog : {m_invitationDialog, m_receivedContactsDialog})
        if (dialog)
            dialog->ApplyLanguage();
}

bool CImportsArea::ReceivedContactsDialogFree()
{
    CImportContactsDlg& dialog = ReceivedContactsDialog();
    return dialog.m_hWnd == nullptr || !dialog.IsWindowVisible();
}

void CImportsArea::ShowReceivedContacts(int slot, const CVoipSignalingMessageV2& message)
{
    CImportContactsDlg& dialog = ReceivedContactsDialog();
    dialog.ShowMode(CImportContactsDlg::IncomingContacts);
    std::vector<const IEUserInfoV2*> infos;
    if (message.IsPresent(EIe::UserInfoV2))
        infos.push_back(&message.m_UserInfoV2);
    for (const IEUserInfoV2& info : message.m_UserInfoV2List)
        infos.push_back(&info);
    const CString own = m_kernel.CurrentUserName();
    CContactList& contacts = m_kernel.Contacts();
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
    if (!m_kernel.SessionPeerName(slot, peer) && message.IsPresent(EIe::SourceV3))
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

void CImportsArea::InviteByAddress(const CString& address)
{
    if (!WindowHandle())
        return;
    CImportContactsDlg& dialog = MakeInvitationDialog();
    dialog.SetTellAFriendAddress(address);
    dialog.ShowMode(CImportContactsDlg::TellAFriend);
}

bool CImportsArea::ImportDialogShown(int source) const
{
    const CImportContactsDlg* dialog = m_importDialogs[size_t(source)].get();
    return dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd);
}

// --- the area's part of the contacts route

bool CImportsArea::OnCommand(UINT id, UINT notify)
{
    return OutlookCommand(id, notify);
}

bool CImportsArea::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (message == WM_INITMENUPOPUP) {
        // the system area set the menu's items before
        UpdateOutlookMenu(reinterpret_cast<HMENU>(wParam));
        return false;
    }
    return OutlookMessage(message, lParam, result) || OnImportResult(message, wParam);
}

bool CImportsArea::OnTimer(UINT_PTR id)
{
    return ImportTimer(id) || OutlookTimer(id) || MostUsedTimer(id);
}

void CImportsArea::OnKernelEvent(const CKernelEventPayload& event)
{
    OutlookKernelEvent(event.Code());
}
