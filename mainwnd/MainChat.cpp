// The main window's chat windows: opened by the user or by a peer's first
// message, one per peer, top-level windows of their own.
#include "mainwnd/MainChat.h"

#include "app/SystemHelpers.h"
#include "foundation/ProductInfo.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/TalvaneDlg.h"

CString CMainChatHost::GetUserDisplayName()
{
    return m_window.GetUserDisplayName();
}

CString CMainChatHost::GetProductName()
{
    return ::GetProductName();
}

bool CMainChatHost::GetDataFolder(const CString& userName, CString& folder)
{
    return !userName.IsEmpty() && CreateDataSubdirectory(userName, folder) && !folder.IsEmpty();
}

CChatHistory* CMainChatHost::GetChatHistory()
{
    if (!m_history)
        m_history = std::make_unique<CChatHistory>(
            [this](const CString& userName, CString& folder) { return GetDataFolder(userName, folder); });
    m_history->SetKeepHistory(m_window.Settings().keepChatHistory);
    return m_history.get();
}

void CMainChatHost::StartCall(const CString& peerUserName)
{
    m_window.StartCall(1, peerUserName, true, true);
}

void CMainChatHost::OpenContact(const CString&) {}

bool CMainChatHost::RefusesChatFrom(const CString& peerUserName)
{
    return m_window.RefusesChatFrom(peerUserName);
}

void CTalvaneDlg::SetChatKernel(IChatKernel* kernel)
{
    m_chatWindows.reset();
    if (!kernel)
        return;
    if (!m_chatHost)
        m_chatHost = std::make_unique<CMainChatHost>(*this);
    m_chatWindows = std::make_unique<CChatDlgArray>(*m_chatHost, *kernel);
}

void CTalvaneDlg::OpenChatWindow(const CString& peer, bool /*flag*/)
{
    if (m_chatWindows && !peer.IsEmpty())
        m_chatWindows->OpenChatWindow(peer);
}

CString CTalvaneDlg::GetUserDisplayName()
{
    CString name;
    {
        CSingleLock lock(&m_apiLock, TRUE);
        name = m_apiOwnRecord.m_displayName;
    }
    return name.IsEmpty() ? m_settings.userName : name;
}

bool CTalvaneDlg::RefusesChatFrom(const CString& peer)
{
    return m_settings.allowChats == 1 && !MessagesKernel().IsContact(peer);
}
