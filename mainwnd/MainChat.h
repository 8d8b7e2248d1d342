#pragma once
// The messages area's side of the chat windows: names, calls and the privacy
// rule they ask of the program. GUI thread only.
#include "panes/ChatHistory.h"
#include "panes/ChatHistoryFrame.h"
#include "panes/ChatServices.h"

#include <memory>

class CMessagesArea;

class CMainChatHost final : public IChatHost
{
public:
    explicit CMainChatHost(CMessagesArea& area) : m_area(area) {}

    CString GetUserDisplayName() override;
    CString GetProductName() override;
    bool GetDataFolder(const CString& userName, CString& folder) override;
    // Kept only while the privacy settings ask for it.
    CChatHistory* GetChatHistory() override;
    void StartCall(const CString& peerUserName) override;
    void OpenContact(const CString& peerUserName) override;
    void ChooseMyPicture() override;
    bool RefusesChatFrom(const CString& peerUserName) override;
    bool IsSupportStaff(const CString&) override { return false; } // this build offers no support chat
    HWND GetMainWindow() override;

private:
    CMessagesArea& m_area;
    std::unique_ptr<CChatHistory> m_history;
};

class CKernel;

// The one viewer of the chat histories: made hidden with the window, shown
// from a contact's "Message History...". It reads the files where the chat
// windows write them.
class CMainChatHistory final : public IChatHistoryHost
{
public:
    explicit CMainChatHistory(CKernel& kernel) : m_kernel(kernel) {}
    ~CMainChatHistory();

    bool Create() { return m_frame.CreateFrame(); }
    CChatHistoryFrame& Frame() { return m_frame; }
    // The logged-on user kept a history with this peer.
    bool Has(const CString& peerUserName);
    void Show(const CString& peerUserName);

    CString GetUserName() override;
    CString GetProductName() override;
    bool GetDataFolder(const CString& userName, CString& folder) override;
    int GetStyleSheetRevision() override;
    void SetStyleSheetRevision(int revision) override;
    void SaveWindowPosition(HWND window, const char* name) override;
    void RestoreWindowPosition(HWND window, const char* name) override;
    void DeleteWindowPositionValue(const char* name) override;

private:
    CKernel& m_kernel;
    CChatHistoryFrame m_frame{*this};
};
