#pragma once
// CSendContactsDlg: "Send contacts to other users". The user picks contacts
// and names recipients; Send starts one peer-to-peer session per recipient
// and, once that session is connected, sends it the contacts chosen at that
// Send, one user-information message each, 100 ms apart on a window timer
// (never a wait on the GUI thread), then ends the session.
//
// Each Send keeps its own choice: the dialog may be reopened and refilled
// while slow recipients have not answered yet; they still get what was chosen
// for them, and a session that reports itself connected twice sends once.
// One instance for the program's life. GUI thread; sessions report as
// kSessionMessage with a heap TP2PSessionNotice the handler deletes.
// Windows only.
#include <vector>

#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/Dialog.h"

// The contacts sessions as the dialog uses them (KernelContactLink.h has the
// program's, on CP2PSession and the kernel).
class IContactSessions
{
public:
    // A contacts session to the recipient that reports to the window; false
    // (slot -1) when it could not start.
    virtual bool Start(HWND window, UINT message, const CString& recipient, int32_t* slot) = 0;
    // One user-information message with the contact; false when not sent.
    virtual bool Send(int32_t slot, const CContactRecord& contact) = 0;
    virtual void End(int32_t slot, int32_t reason) = 0;
    virtual void GetEndInfo(int32_t slot, int32_t& cause, int32_t& location) = 0;

protected:
    ~IContactSessions() = default;
};

class CSendContactsDlg : public CDialog
{
public:
    static constexpr UINT kSessionMessage = WM_APP + 7;
    static constexpr UINT_PTR kSendTimer = 1;
    static constexpr UINT kSendSpacingMs = 100;

    CSendContactsDlg(CWnd* owner, const TContactLinks& links, IContactSessions& sessions);
    ~CSendContactsDlg() override;

    void Open(const CString& recipients);
    void ApplyLanguage();

    struct TSessionInfo
    {
        CString recipient;
        int32_t slot = -1;
        std::vector<CString> contacts; // the user names chosen at its Send
        size_t sent = 0;
        bool sending = false;
    };
    const std::vector<TSessionInfo>& Sessions() const { return m_sessions; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override {} // Enter never sends: only the Send button does
    void OnCancel() override { ShowWindow(SW_HIDE); }
    afx_msg void OnAdd() { MoveSelected(true); }
    afx_msg void OnRemove() { MoveSelected(false); }
    afx_msg void OnSend();
    afx_msg void UpdateSendButton();
    afx_msg LRESULT OnSessionMessage(WPARAM code, LPARAM notice);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnClose() { ShowWindow(SW_HIDE); }
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void FillLists();
    void EmptyList(int id);
    void AddItem(int id, const CString& text, const CString& userName);
    void MoveSelected(bool toChosen);
    bool SendNext(TSessionInfo& session);
    void ForgetSession(int32_t slot);
    TSessionInfo* FindSession(int32_t slot);

    CWnd* m_owner;
    TContactLinks m_links;
    IContactSessions& m_contactSessions;
    CString m_recipients;
    std::vector<TSessionInfo> m_sessions;
};
