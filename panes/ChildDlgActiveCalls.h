#pragma once
// CChildDlgActiveCalls: the main window's pane of the calls and click-to-call
// sessions in progress, one card each in its active call list, with level
// meters for speaker and microphone and a volume slider. It turns the
// kernel's session state into card texts on every refresh, runs the call
// commands of its context menu (answer, end, hold or resume, conference) and
// answers the main window's questions about the listed calls.
//
// Until its window is initialised the list does not exist and every query
// answers 0, -1 or false. GUI thread only.
#include "panes/ActiveCallListCtrl.h"
#include "skin/SkinDialog.h"

class CSkinManager;
class CSkinProgressCtrl;
class ICallPanesHost;
class IHistoryLinkTokens;
class ICallSessions;

class CChildDlgActiveCalls : public CSkinDialog
{
public:
    static constexpr UINT_PTR kLevelTimer = 1;
    static constexpr UINT kOpenDisclaimer = WM_APP + 0;

    CChildDlgActiveCalls(ICallPanesHost& host, ICallSessions& sessions, CWnd* parent = nullptr);
    ~CChildDlgActiveCalls() override;

    BOOL Create(CWnd* parent);
    void ApplySkin(CSkinManager& manager);
    // The kernel's side of the cards' token links (CKernelLinkTokens in the program).
    void SetLinkTokens(IHistoryLinkTokens* tokens);

    void AddCall(int callId);
    void RemoveCall(int callId);
    void RefreshCall(int callId);
    // Telephone calls without a name take the name of the phone contact that
    // holds their number; a card named so shows it at once.
    void RefreshPartnerNames();
    // A contact renamed: the telephone calls named after it take the new name;
    // every card is shown again (a user's display name is looked up then).
    void RenamePartner(const CString& oldName, const CString& newName);
    void ToggleHold(int callId);

    // --- questions of the main window, the test-call page and the import dialog
    int GetCallCount() const;
    int GetCallIdAt(int index) const;
    bool ContainsCall(int callId) const;
    int GetSelectedCount() const;
    bool IsSelectedAt(int index) const;
    int CountActiveCalls();
    bool HasActiveCall();
    bool HasActiveSelectedCall();
    bool IsCallActiveAt(int index);
    CString GetDisplayTextAt(int index);
    int FindAnswerableCall();
    int GetSelectedCallId() const;

    // The call menu prepared for the selection (null when not exactly one
    // card is selected); the caller destroys it.
    HMENU BuildCallMenu();
    CActiveCallListCtrl* GetList() const { return m_list; }
    // The levels last handed to the meters.
    double GetSpeakerLevel() const { return m_speakerLevel; }
    double GetMicLevel() const { return m_micLevel; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape

protected:
    afx_msg void OnContextMenu(CWnd* pWnd, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnHScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnClose() {}
    afx_msg void OnListDblClk(NMHDR* header, LRESULT* result);
    afx_msg LRESULT OnOpenDisclaimer(WPARAM, LPARAM);
    afx_msg void OnAnswerCall();
    afx_msg void OnEndCall();
    afx_msg void OnHoldCall();
    afx_msg void OnAddToConference();
    afx_msg void OnRemoveFromConference();
    DECLARE_MESSAGE_MAP()

private:
    CString DisclaimerUrl() const;
    void Slider(CScrollBar* bar);
    void FollowLevels();

    ICallPanesHost& m_host;
    ICallSessions& m_sessions;
    CActiveCallListCtrl m_listControl;
    CActiveCallListCtrl* m_list = nullptr;
    CSkinProgressCtrl* m_speaker = nullptr;
    CSkinProgressCtrl* m_microphone = nullptr;
    IHistoryLinkTokens* m_tokens = nullptr;
    double m_speakerLevel = -70;
    bool m_levelsFollowed = false;
    double m_micLevel = -70;
};
