#pragma once
// What the chat windows ask of the program around them, in two narrow
// interfaces: IChatHost, the main window's part (names, calls, pictures,
// privacy, the history writer), and IChatKernel, the kernel's and the P2P
// engine's part (the sessions of the chats and the connection state).
// CKernelChatLink answers IChatKernel from the program's kernel; tests give
// doubles. GUI thread only. Windows only.
#include <windows.h>

#include <cstdint>

#include "framework/String.h"

class CChatHistory;
class CKernel;
class CVoipSignalingMessageV2;
class IP2PSessionHost;

class IChatHost
{
public:
    // The own display name, or the user name when it is empty.
    virtual CString GetUserDisplayName() = 0;
    virtual CString GetProductName() = 0;
    // A user's data folder (created when missing); false when none.
    virtual bool GetDataFolder(const CString& userName, CString& folder) = 0;
    // The history writer; null when the program keeps none.
    virtual CChatHistory* GetChatHistory() = 0;
    virtual void StartCall(const CString& peerUserName) = 0;
    // Fetches the peer's display picture when the stored one is out of date.
    virtual void OpenContact(const CString& peerUserName) = 0;
    // Lets the user choose a new own display picture.
    virtual void ChooseMyPicture() = 0;
    // The privacy setting: chats only from contacts, and the peer is none.
    virtual bool RefusesChatFrom(const CString& peerUserName) = 0;
    // A support chat shows its peer as the product's support staff; only a
    // peer the service vouches for may open one.
    virtual bool IsSupportStaff(const CString& peerUserName) = 0;
    // The program's main window, over which a new chat window opens; null
    // for none (the screen's middle then).
    virtual HWND GetMainWindow() { return nullptr; }

protected:
    ~IChatHost() = default;
};

class IChatKernel
{
public:
    // The kernel's connection state (3: logged on) reaches the window as the
    // message with the state in wParam.
    virtual void RegisterListener(bool add, HWND window, UINT message) = 0;
    virtual CString GetUserName() = 0;
    // The own display picture's file name, without folder and extension.
    virtual CString GetMyDisplayPicture() = 0;
    // Starts an outbound session of the kind (3 chat, 7 support chat) whose
    // notices go to the main window; false (slot -1) when none could start.
    virtual bool StartChatSession(int kind, const CString& peerUserName, int& slot) = 0;
    // False when the slot holds no session that is up.
    virtual bool SendSessionMessage(int slot, CVoipSignalingMessageV2& message) = 0;
    virtual void EndSession(int slot, int reason) = 0;
    virtual void AcceptSession(int slot) = 0;
    virtual void RefuseSession(int slot) = 0;
    virtual bool GetSessionPeerName(int slot, CString& userName) = 0;
    // The peer's display name, else its user name.
    virtual bool GetSessionDisplayName(int slot, CString& displayName) = 0;
    // When the session's link last showed its peer alive (GetTickCount64, 0
    // before it did), and whether the session ended because the peer fell
    // silent since; false when the slot holds no session.
    virtual bool GetSessionLastHeard(int slot, uint64_t& lastHeard, bool& wentSilent) = 0;

protected:
    ~IChatKernel() = default;
};

// IChatKernel on the program's kernel and its P2P sessions.
class CKernelChatLink final : public IChatKernel
{
public:
    // The sessions tell sessionWindow (the main window) with sessionMessage.
    CKernelChatLink(CKernel& kernel, IP2PSessionHost& sessions, HWND sessionWindow, UINT sessionMessage);

    void RegisterListener(bool add, HWND window, UINT message) override;
    CString GetUserName() override;
    CString GetMyDisplayPicture() override;
    bool StartChatSession(int kind, const CString& peerUserName, int& slot) override;
    bool SendSessionMessage(int slot, CVoipSignalingMessageV2& message) override;
    void EndSession(int slot, int reason) override;
    void AcceptSession(int slot) override;
    void RefuseSession(int slot) override;
    bool GetSessionPeerName(int slot, CString& userName) override;
    bool GetSessionDisplayName(int slot, CString& displayName) override;
    bool GetSessionLastHeard(int slot, uint64_t& lastHeard, bool& wentSilent) override;

    // How long an ended session keeps its slot before it deletes itself.
    static constexpr uint32_t kDeleteDelayMs = 2000;

private:
    CKernel& m_kernel;
    IP2PSessionHost& m_sessions;
    HWND m_sessionWindow;
    UINT m_sessionMessage;
};
