// The contact profile card and the invitation of an address nobody of the
// service owns: both are the window's, asked for by its contact dialogs and
// its contacts pane.
#include "mainwnd/TalvaneDlg.h"

#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ProfileDlg.h"
#include "kernel/Kernel.h"
#include "kernel/WebConfig.h"
#include "mainwnd/PaneHosts.h"

void CTalvaneDlg::ShowProfileCard(const CContactRecord* contact, bool offerAdd)
{
    if (!m_hWnd)
        return;
    if (!m_profileCard)
        m_profileCard = std::make_shared<CProfileDlg>(this, ContactDialogLinks());
    if (m_profileCard->m_hWnd)
        m_profileCard->SetContact(contact, offerAdd);
}

bool CTalvaneDlg::ProfileCardVisible() const
{
    return m_profileCard && m_profileCard->m_hWnd && ::IsWindowVisible(m_profileCard->m_hWnd);
}

void CTalvaneDlg::EndProfileCard()
{
    if (ProfileCardVisible())
        m_profileCard->SendMessage(WM_COMMAND, IDCANCEL);
}

void CTalvaneDlg::InviteByAddress(const CString& address)
{
    if (!m_hWnd)
        return;
    CImportContactsDlg& dialog = MakeInvitationDialog();
    dialog.SetTellAFriendAddress(address);
    dialog.ShowMode(CImportContactsDlg::TellAFriend);
}

void CMainPaneHosts::ShowProfile(const CContactRecord& contact)
{
    m_window.ShowProfileCard(&contact, false);
}

void CMainPaneHosts::UpdateOpenProfile(const CContactRecord& contact)
{
    // only a card the user has open follows the selection
    if (m_window.ProfileCardVisible())
        m_window.ShowProfileCard(&contact, false);
}

void CTalvaneDlg::RefreshProfileCardPicture(const CString& user)
{
    // an open profile card of the user shows the new picture
    if (!ProfileCardVisible() || m_profileCard->GetContact().m_userName.CompareNoCase(user) != 0)
        return;
    CContactRecord contact;
    if (CKernel::GetInstance().GetContactList().Find(user, 1, &contact))
        ShowProfileCard(&contact, false);
}
