#pragma once
// The main window's side of the chat windows: names, calls and the privacy
// rule they ask of the program. GUI thread only.
#include "panes/ChatHistory.h"
#include "panes/ChatServices.h"

#include <memory>

class CTalvaneDlg;

class CMainChatHost final : public IChatHost
{
public:
    explicit CMainChatHost(CTalvaneDlg& window) : m_window(window) {}

    CString GetUserDisplayName() override;
    CString GetProductName() override;
    bool GetDataFolder(const CString& userName, CString& folder) override;
    // Kept only while the privacy settings ask for it.
    CChatHistory* GetChatHistory() override;
    void StartCall(const CString& peerUserName) override;
    void OpenContact(const CString& peerUserName) override;
    void ChooseMyPicture() override {}
    bool RefusesChatFrom(const CString& peerUserName) override;
    bool IsSupportStaff(const CString&) override { return false; }

private:
    CTalvaneDlg& m_window;
    std::unique_ptr<CChatHistory> m_history;
};
