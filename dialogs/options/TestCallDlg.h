#pragma once
// CTestCallDlg: the child page with one button that makes a free peer-to-peer
// test call to the service's echo account and shows the call's progress. The
// getting-started wizard shows it as its test-call step. Once started, the
// call lives in a kernel slot; the page follows its notifications (kCallEvent,
// the code in wParam; codes 3, 14, 19, 20 and 21 carry a heap record the page
// deletes), has the kernel remove it when it reports that it closed, and ends
// a running call when the host leaves or aborts the page or the page is
// destroyed.
//
// ITestCallOwner is what the page asks of the main window and the kernel.
// GUI thread. Windows only.
#include "controls/ChildDialog.h"
#include "controls/ThemedControls.h"
#include "framework/String.h"

class ITestCallOwner
{
public:
    virtual ~ITestCallOwner() = default;
    virtual CString LoadText(UINT id) = 0;
    // caption null: the product name.
    virtual int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) = 0;
    virtual bool IsLoggedOn() = 0;
    // The main window's pending network check is called off (its timer and
    // the DNS-configuration retrieval).
    virtual void CancelNetworkCheck() = 0;
    // The active-calls pane: how many calls, the call id at an index (-1 when none).
    virtual int GetActiveCallCount() = 0;
    virtual int GetActiveCallIdAt(int index) = 0;
    // direction: 1 incoming, 2 outgoing.
    virtual bool IsSessionStarting(int slot, int& direction) = 0;
    virtual bool IsSessionRinging(int slot, int& direction) = 0;
    virtual bool IsSessionActive(int slot) = 0;
    // Makes the call object (its notifications to window as message, the main
    // window's devices, the caller ID the service allows, the interface's
    // language) and starts it to the user: its slot, or -1 with the call's
    // end-reason text (the call object is gone then).
    virtual int StartTestCall(HWND window, UINT message, const char* userName, CString& endReason) = 0;
    virtual void CountUsage(int counter) = 0;
    virtual void PlayDialTones() = 0;
    virtual void PlayRingBack(bool on) = 0;
    virtual void EndSession(int slot, const char* text) = 0;
    virtual void EndSessionInSlot(int slot) = 0;
    // The other party's session of the call in the slot; false when none.
    virtual bool GetCallOtherPartyId(int slot, int& id) = 0;
    // The process's scheduling class (HIGH_PRIORITY_CLASS, NORMAL_PRIORITY_CLASS).
    virtual DWORD GetPriorityClass() = 0;
    virtual void SetPriorityClass(DWORD priorityClass) = 0;
};

class CTestCallDlg : public CChildDialog
{
public:
    CTestCallDlg();
    void SetOwnerWindow(ITestCallOwner* owner) { m_owner = owner; }

    static constexpr UINT kCallEvent = WM_APP;
    static constexpr const char* kEchoAccount = "ECHO123";
    static constexpr int kUsageCounter = 7;

    bool CanLeavePage(bool goingBack) override;
    void OnPageAbort() override;
    bool IsPageBusy() override { return m_running; }

    void StartTestCall();
    bool IsConnected() const { return m_connected; }
    bool IsRunning() const { return m_running; }
    int GetCallId() const { return m_callId; }

protected:
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnCallEvent(WPARAM code, LPARAM record);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void ShowStatus(UINT text);
    void ShowStatusText(const CString& text);
    void EnableButton(bool enable);
    void EndCall();

    ITestCallOwner* m_owner = nullptr;
    bool m_connected = false;
    bool m_running = false;
    int m_callId = -1;
    CMyEditCtrl m_status;
    CRect m_statusRect;
};
