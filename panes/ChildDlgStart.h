#pragma once
// CChildDlgStart: the main window's start page ("Start"): the contacts and
// how many are online, the credit, the free days or the unlimited free time
// (counted down at the service's midnight and every 30 seconds), and a link
// to the user's account page, opened already logged on: the page registers a
// fresh GUID with the service first (request 33) and puts it in the
// auto-logon address. GUI thread only.
#include <cstdint>

#include "controls/Labels.h"
#include "skin/SkinDialog.h"
#include "skin/SkinStatic.h"

class CSkinManager;
class IHistoryPanesHost;

// The account links on the skin's background.
class CSkinnedHyperLink : public CMyHyperLink
{
protected:
    afx_msg HBRUSH CtlColor(CDC* pDC, UINT type);
    DECLARE_MESSAGE_MAP()
};

// The service's clock when it sent the account state.
struct TServerTime
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class CChildDlgStart : public CSkinDialog
{
public:
    static constexpr UINT_PTR kMidnightTimer = 2;
    static constexpr UINT_PTR kVoucherTimer = 3;
    static constexpr UINT_PTR kReplyTimer = 4;
    static constexpr UINT kVoucherMs = 30000;
    static constexpr UINT kReplyWaitMs = 7000;
    static constexpr UINT kDayMs = 86400000;
    static constexpr int kLinkShift = 15;
    static constexpr UINT kReplyMessage = WM_APP + 0;
    static constexpr UINT kPrepareMessage = WM_APP + 20;

    explicit CChildDlgStart(CWnd* parent = nullptr);
    ~CChildDlgStart() override;

    // Set by the main window before the window is created.
    void SetHost(IHistoryPanesHost* host) { m_host = host; }
    void LoadSkinImages(CSkinManager& manager);
    void ShowContactCount(int total, int online);
    void UpdateBalance(bool restartTimers, const TServerTime* serverTime);
    void ShowAccountPage(const CString& userName, const CString& text, int action);

    // What the tests read.
    CMyHyperLink& AccountLink() { return m_link; }
    uint32_t MidnightTimerMs() const { return m_midnightMs; }
    bool IsRequestPending() const { return m_requestPending; }
    bool LinksMoved() const { return m_linksMoved; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;

protected:
    void OnOK() override {}     // a pane of the main window: Enter never ends it
    void OnCancel() override {} // nor does Escape
    afx_msg void OnClose() {}
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnLinkClicked(WPARAM, LPARAM);
    afx_msg LRESULT OnReply(WPARAM wParam, LPARAM lParam);
    afx_msg LRESULT OnPrepare(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    CString PlainAddress() const;
    bool RequestGuid();
    void MakePageReady();
    void RecordAction();
    // The page's texts in the skin's colours when its main view names a text
    // colour (a dark skin); else in the system's.
    void ApplyTextColours(CSkinManager& manager);
    void SetMidnightTimer(const TServerTime* serverTime);
    void MoveLinks(int dy);

    IHistoryPanesHost* m_host = nullptr;
    CFont m_headerFont;
    CSkinnedHyperLink m_link;
    CSkinnedHyperLink m_buyLink;
    CSkinStatic m_accountHeader, m_contactsHeader;
    CSkinStaticV2 m_count, m_credit, m_expiration;
    bool m_linksMoved = false;
    bool m_openRequested = false;
    CString m_userName;
    int m_action = 0;
    bool m_expirationShown = false;
    CString m_guid;
    CString m_text;
    uint16_t m_transaction = 0;
    bool m_requestPending = false;
    uint32_t m_midnightMs = 0;
};
