// The chat windows' host: opened by the user or by a peer's first message,
// one per peer, top-level windows of their own; and the chat history viewer.
#include "mainwnd/MainChat.h"

#include "app/SystemHelpers.h"
#include "app/WindowHelpers.h"
#include "foundation/ProductInfo.h"
#include "kernel/Kernel.h"
#include "kernel/RegistryKey.h"
#include "kernel/UserSettings.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainSite.h"
#include "mainwnd/MessagesArea.h"
#include "skin/SkinDialog.h"

// Answers what the chat windows and the history viewer ask of the rest of the program.
// CMainChatHost passes names, calls, pictures and the refusal rule on to the messages area, and
// lends out one history object that it makes when first asked. CMainChatHistory owns the viewer's
// frame and takes the user name and the style sheet revision from the kernel. Both get a user's
// data folder through ChatDataFolder, so they work on the same directory.
CString CMainChatHost::GetUserDisplayName()
{
    return m_area.GetUserDisplayName();
}

CString CMainChatHost::GetProductName()
{
    // The leading :: is needed: without it the name would find this member and call itself without
    // end.
    return ::GetProductName();
}

namespace {

// Where the chat windows write a user's histories (and the viewer reads them).
bool ChatDataFolder(const CString& userName, CString& folder)
{
    // The order matters: an empty user name never reaches CreateDataSubdirectory. The folder may
    // be used only when this returns true.
    return !userName.IsEmpty() && CreateDataSubdirectory(userName, folder) && !folder.IsEmpty();
}

} // namespace

bool CMainChatHost::GetDataFolder(const CString& userName, CString& folder)
{
    return ChatDataFolder(userName, folder);
}

CChatHistory* CMainChatHost::GetChatHistory()
{
    // The callback holds this host's address; the host owns the history, so the two go together.
    if (!m_history)
        m_history = std::make_unique<CChatHistory>(
            [this](const CString& userName, CString& folder) { return GetDataFolder(userName, folder); });
    // Read anew at each request, so a changed privacy setting reaches the existing history object
    // the next time it is asked for.
    m_history->SetKeepHistory(m_area.Site().Settings().keepChatHistory);
    return m_history.get();
}

void CMainChatHost::StartCall(const CString& peerUserName)
{
    TCallRequest request = TCallRequest::ToUser(peerUserName);
    request.knownContact = true;
    request.quiet = true;
    if (m_area.Links().startCall)
        m_area.Links().startCall(request);
}

void CMainChatHost::OpenContact(const CString& peerUserName)
{
    if (m_area.Links().offerDisplayPicture)
        m_area.Links().offerDisplayPicture(peerUserName);
}

void CMainChatHost::ChooseMyPicture()
{
    if (m_area.Links().changeDisplayPicture)
        m_area.Links().changeDisplayPicture();
}

bool CMainChatHost::RefusesChatFrom(const CString& peerUserName)
{
    return m_area.RefusesChatFrom(peerUserName);
}

HWND CMainChatHost::GetMainWindow()
{
    return m_area.Site().Window().m_hWnd;
}

// --- the chat history viewer

CMainChatHistory::~CMainChatHistory()
{
    // The frame has this object as its host, so its window is destroyed while the host is still
    // whole. The handle is null if no frame was created.
    if (m_frame.m_hWnd)
        m_frame.DestroyWindow();
}

bool CMainChatHistory::Has(const CString& peerUserName)
{
    CString folder;
    if (peerUserName.IsEmpty() || !ChatDataFolder(GetUserName(), folder))
        return false;
    const CString path = folder + "\\" + chat_history::FileNameFor(peerUserName);
    const DWORD attributes = ::GetFileAttributesA(path);
    // INVALID_FILE_ATTRIBUTES has all bits set, so it is ruled out by itself before the directory
    // bit means anything.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CMainChatHistory::Show(const CString& peerUserName)
{
    if (m_frame.m_hWnd)
        m_frame.ShowHistory(peerUserName);
}

CString CMainChatHistory::GetUserName()
{
    return m_kernel.GetCurrentUserName();
}

CString CMainChatHistory::GetProductName()
{
    return ::GetProductName();
}

bool CMainChatHistory::GetDataFolder(const CString& userName, CString& folder)
{
    return ChatDataFolder(userName, folder);
}

int CMainChatHistory::GetStyleSheetRevision()
{
    return m_kernel.GetUserSettings().GetChatHistoryStyleSheet();
}

void CMainChatHistory::SetStyleSheetRevision(int revision)
{
    CUserSettings& settings = m_kernel.GetUserSettings();
    // An unchanged revision returns early and spares a write of the settings.
    if (settings.GetChatHistoryStyleSheet() == revision)
        return;
    settings.SetChatHistoryStyleSheet(revision);
    settings.Save();
}

void CMainChatHistory::SaveWindowPosition(HWND window, const char* name)
{
    ::SaveWindowPosition(window, name, true);
}

void CMainChatHistory::RestoreWindowPosition(HWND window, const char* name)
{
    ::RestoreWindowPosition(window, name, true);
}

void CMainChatHistory::DeleteWindowPositionValue(const char* name)
{
    CRegistryKey positions;
    if (positions.OpenAppSubkey("WindowPositions"))
        positions.DeleteValue(name);
}
