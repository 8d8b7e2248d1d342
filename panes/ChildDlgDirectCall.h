#pragma once
// CChildDlgDirectCall: the main window's pane for a direct call, where the
// service connects two telephones: the user's own number (kept per user in
// the application profile, "Click2Call\<user>" / "Cli", and offered from the
// own record's flagged numbers) and a destination typed in or picked from
// the contacts. The price shows as the Call button's tool tip once the
// service answered a charge request; the call itself is the main window's.
// The pane is inactive while the kernel is not logged on.
//
// CDirectCallNumberDlg: the modal dialog in which the main window asks for
// the own number when none is known. GUI thread only.
#include "framework/CommonCtrls.h"
#include "skin/SkinDialog.h"

#include <cstdint>

class CSkinManager;
class ICallPanesHost;
class ICallSessions;

class CChildDlgDirectCall : public CSkinDialog
{
public:
    static constexpr UINT kConnectionState = WM_APP + 1;
    static constexpr UINT kNumberPicked = WM_APP + 4;
    static constexpr UINT kChargeAnswer = WM_APP + 25;

    CChildDlgDirectCall(ICallPanesHost& host, ICallSessions& sessions, CWnd* parent = nullptr);
    ~CChildDlgDirectCall() override;

    BOOL Create(CWnd* parent);
    void ApplySkin(CSkinManager& manager);
    void SetActive(bool active);
    void SetDestination(const CString& number);
    void FillCallerIdCombo();

    const CString& GetOwnNumber() const { return m_ownNumber; }
    const CString& GetDestination() const { return m_destination; }
    const CString& GetChargeText() const { return m_chargeText; }
    // The text a tool-tip request for that tool gets.
    CString ToolTipFor(HWND tool);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape

protected:
    afx_msg void OnCall();
    afx_msg void OnPhonebook();
    afx_msg void OnHelp();
    afx_msg void OnDestinationChange();
    afx_msg void OnOwnNumberEdit();
    afx_msg void OnOwnNumberSelect();
    afx_msg LRESULT OnConnectionState(WPARAM state, LPARAM);
    afx_msg LRESULT OnNumberPicked(WPARAM, LPARAM text);
    afx_msg LRESULT OnCharge(WPARAM wParam, LPARAM answer);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CString ProfileSection() const;
    void StoreOwnNumber();
    void RequestCharge();
    void EnableCall(bool enable);
    CWnd* CallButton() { return GetDlgItem(1047); }

    ICallPanesHost& m_host;
    ICallSessions& m_sessions;
    CString m_ownNumber;
    CString m_destination;
    CString m_chargeText;
    CString m_tipBuffer;
    bool m_numbersChanged = true;
    uint16_t m_transaction = 0;
    CToolTipCtrl m_toolTip;
    bool m_registered = false;
};

class CDirectCallNumberDlg : public CDialog
{
public:
    explicit CDirectCallNumberDlg(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    CString m_number;
};
