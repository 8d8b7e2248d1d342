#pragma once
// CChatDlg: the window in which the user chats by text with another user over
// a peer-to-peer session (kind 3), or with the service's support staff (kind
// 7, opened only by the peer). It shows the conversation, sends what the user
// types, says when the peer is typing, alerts when a text arrives in the
// background, shows both display pictures, calls the peer, and records every
// text in the chat history.
//
// CChatDlgArray: the main window's open chat windows, found by peer or by
// session slot. It also does the main window's part of the chats: opening a
// window for a peer, and routing the sessions' notices (WM_APP+7) to the
// windows, making one for a peer who starts to chat.
//
// Lifetime: a window deletes itself when closed (after leaving the array);
// the array destroys and deletes the windows still open when it goes.
// Peer texts reach the conversation only as plain text in an edit control;
// its links open only through the outside-link helper.
// GUI thread only. Windows only.
#include <windows.h>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "controls/Decorations.h"
#include "controls/DialogResizer.h"
#include "controls/GdiImageCtrl.h"
#include "controls/HyperEdit.h"
#include "framework/CommonCtrls.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "panes/ChatRules.h"
#include "panes/ChatServices.h"

class CChatDlgArray;
class CVoipSignalingMessageV2;
struct TP2PSessionNotice;

// The conversation: a word shows as a link only when the outside-link helper
// would open it, so nothing looks clickable that a click refuses.
class CChatConversationEdit : public CHyperEdit
{
public:
    bool IsLink(const CString& word) const override;
};

class CChatDlg : public CDialog
{
public:
    enum : int
    {
        kKindChat = 3,
        kKindSupport = 7,
    };
    // Messages a chat window takes.
    static constexpr UINT kConnectionStateMessage = WM_APP + 0; // wParam: the kernel's state
    static constexpr UINT kKernelEventMessage = WM_APP + 5;     // wParam 7: lParam a CKernel::TStatusChange
    static constexpr UINT kPeerPictureMessage = WM_APP + 19;    // lParam: the user name (const char*)
    static constexpr UINT kMyPictureMessage = WM_APP + 20;
    static constexpr WPARAM kPresenceChanged = 7;
    static constexpr int kLoggedOn = 3;
    static constexpr UINT_PTR kTypingTimer = 1;
    static constexpr int kInputLimit = 512;
    static constexpr int kNudgeAmplitude = 7;
    static constexpr int kMinWidth = 500;
    static constexpr int kMinHeight = 375;

    // A chat text the session in the slot took, and when.
    struct THanded
    {
        uint64_t at = 0; // GetTickCount64
        std::unique_ptr<CVoipSignalingMessageV2> message;
    };

    struct TSessionInfo
    {
        int historyId = -1;
        CString peerUserName;
        int slot = -1;
        // Messages waiting for the session to come up.
        std::vector<std::unique_ptr<CVoipSignalingMessageV2>> queue;
        // A session was started again for them after one ended with them
        // waiting; cleared once they go out.
        bool restarted = false;
        // Texts the session took since its link last showed the peer alive:
        // when it ends for the peer's silence, they wait again.
        std::vector<THanded> handed;
    };

    // A chat the user opens with a peer.
    CChatDlg(IChatHost& host, IChatKernel& kernel, CChatDlgArray& windows, const CString& peerUserName,
             bool support);
    // A chat a peer opened (its session in the slot).
    CChatDlg(IChatHost& host, IChatKernel& kernel, CChatDlgArray& windows, int slot, bool support);
    ~CChatDlg() override;

    // The modeless window from its template, top-level (the desktop as parent).
    bool CreateWindowFromTemplate();

    bool HasSession(int slot) const;
    bool IsPeer(const CString& userName) const;
    // The session in the slot ended; texts that still waited for it, and
    // those it took after its peer fell silent, are handed to a new session
    // once, else the user is told and they wait for the peer's return.
    bool ClearSessionSlot(int slot);
    // A session the peer opened while the window had none becomes the window's.
    bool AdoptSession(int slot, const CString& peerUserName);
    void SetLed(bool on, bool connected);
    // Sends the slot's queued messages in order; one that fails stays, with
    // those after it, for the next time the session is up.
    void SendQueued(int slot);
    // The main window's entry for the sessions' notices; true when handled.
    bool OnSessionEvent(int code, int slot, const CVoipSignalingMessageV2* message);
    void SetConnected(bool on);

    bool IsSupport() const { return m_support; }
    bool IsConnected() const { return m_connected; }
    const CString& GetConversation() const { return m_conversation; }
    const std::vector<std::unique_ptr<TSessionInfo>>& GetSessions() const { return m_sessions; }
    CString GetStatusText() const;
    // The tool tip text of a picture control (IDC_CHAT_PEER_PICTURE or IDC_CHAT_MY_PICTURE).
    CString GetPictureTip(int id) const;
    COLORREF GetLedColor() const { return m_led.GetColor(); }

    // Tests: the clock of every window (seconds since 1970; null: the
    // system's) and what a text in the background does instead of the sound
    // and the flashing.
    static void SetClock(std::function<std::time_t()> now);
    static void SetAlertHook(std::function<void(HWND)> alert);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override {}     // modeless: Enter never ends the chat
    void OnCancel() override {} // modeless: only closing ends it, through OnClose
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void PostNcDestroy() override;

    afx_msg int OnCreate(LPCREATESTRUCT create);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg void OnGetMinMaxInfo(MINMAXINFO* info);
    // The size grip in the corner, beside the status bar: drawn, its cursor,
    // a drag from it.
    afx_msg void OnPaint();
    afx_msg BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg void OnSetFocus(CWnd* old);
    afx_msg void OnSend();
    afx_msg void OnInputChange();
    afx_msg void OnCall();
    afx_msg void OnMyPictureClicked();
    afx_msg void OnNudge();
    afx_msg LRESULT OnKernelState(WPARAM state, LPARAM);
    afx_msg LRESULT OnKernelEvent(WPARAM code, LPARAM payload);
    afx_msg LRESULT OnPeerPictureChanged(WPARAM, LPARAM userName);
    afx_msg LRESULT OnMyPictureChanged(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void AddSession(const CString& peerUserName, int slot);
    bool StartSession(TSessionInfo& entry);
    // Whether the entry's slot still holds a session with its peer.
    bool HoldsPeerSession(const TSessionInfo& entry);
    // True when the message went out or waits in a queue for its session.
    bool SendToSessions(const CVoipSignalingMessageV2& message, bool queue);
    // Keeps a chat text the entry's session took, until the link shows the
    // peer alive after it.
    void KeepHanded(TSessionInfo& entry, const CVoipSignalingMessageV2& message);
    // The entry's session ended: what it took after its peer fell silent
    // waits again, ahead of the queue.
    void TakeBackUnheard(TSessionInfo& entry);
    // A session for each entry whose texts wait without one (the peer is back).
    void StartWaiting();
    void ShowNotSent(const CString& peerUserName);
    // The input is disabled: nothing can be written.
    bool IsGreyed() const;
    // While greyed the window itself holds the focus, not a button.
    void KeepFocusOffButtons();
    void SendTyping(bool typing);
    void ApplyTyping(const chat_rules::CTypingNotice::TAction& action);
    void AppendMessage(const CString& userName, const CString& displayName, const CString& text);
    void ShowLastReceived();
    void SetStatusText(const CString& text);
    void LoadPeerPicture(const CString& userName);
    void LoadMyPicture();
    CString SupportName();
    static std::time_t Now();
    std::tm LocalTime(std::time_t when) const;

    IChatHost& m_host;
    IChatKernel& m_kernel;
    CChatDlgArray& m_windows;
    CStatusBarCtrl m_statusBar;
    CDialogResizer m_resizer;
    std::unique_ptr<CNudger> m_nudger;
    CGdiImageCtrl m_peerPicture;
    CGdiImageCtrl m_myPicture;
    CToolTipCtrl m_toolTip; // of the two pictures
    bool m_support;
    std::vector<unsigned char> m_myPictureData;
    bool m_messageReceived = false;
    std::time_t m_lastReceived = 0;
    chat_rules::TLastLine m_lastLine;
    std::vector<std::unique_ptr<TSessionInfo>> m_sessions;
    chat_rules::CTypingNotice m_typing;
    bool m_connected = false;
    bool m_registered = false;
    bool m_notSentShown = false; // the status bar says texts wait
    CString m_conversation;
    CChatConversationEdit m_conversationEdit;
    CEdit m_input;
    CButton m_send;
    CLedCtrl m_led;
};

class CChatDlgArray
{
public:
    CChatDlgArray(IChatHost& host, IChatKernel& kernel) : m_host(host), m_kernel(kernel) {}
    ~CChatDlgArray();
    CChatDlgArray(const CChatDlgArray&) = delete;
    CChatDlgArray& operator=(const CChatDlgArray&) = delete;

    void Add(CChatDlg* window) { m_windows.push_back(window); }
    void Remove(CChatDlg* window);
    CChatDlg* FindByPeer(const CString& userName) const;
    CChatDlg* FindBySession(int slot) const;
    // Sends the message to every window that still exists; the number of windows.
    int SendToAll(UINT message, WPARAM wParam, LPARAM lParam);
    int GetSize() const { return int(m_windows.size()); }
    CChatDlg* GetAt(int index) const { return m_windows[size_t(index)]; }

    // The peer's open window, else a new one; shown and brought to the front.
    CChatDlg* OpenChatWindow(const CString& peerUserName);
    // A notice of a chat session (kind 3 or 7); false when nobody handled it
    // (the caller traces that). The caller keeps the notice.
    bool OnSessionNotice(int code, const TP2PSessionNotice& notice);

private:
    // A window just made moves off the places the open ones take.
    void PlaceNew(CChatDlg* window) const;

    IChatHost& m_host;
    IChatKernel& m_kernel;
    std::vector<CChatDlg*> m_windows;
};
