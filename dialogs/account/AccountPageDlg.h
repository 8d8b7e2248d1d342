#pragma once
// CAccountPageDlg: the small "Credit message" window that says why a call
// cannot go on for lack of credit and links to the user's account pages. A
// click on the link first asks the service for a one-time log-on ticket, so
// the page opens already logged on. One is open at a time: a new one ends the
// one before.
// GUI thread; the ticket's answer arrives as kTicketAnswer (transaction in
// the high word, 0 answer or 1 time-out in the low word, a heap copy the
// handler deletes). Windows only.
#include <memory>

#include "controls/HtmlText.h"
#include "controls/Labels.h"
#include "dialogs/account/AccountServices.h"
#include "framework/Dialog.h"

// A new GUID in the RPC run time's text form (36 characters, lower case, no
// braces); false, with the text unchanged, when either step fails.
bool CreateGuidString(CString& text);

class CAccountPageDlg : public CDialog
{
public:
    CAccountPageDlg(IAccountKernel* kernel, const char* userName);
    ~CAccountPageDlg() override;

    // actionId: why it opened (account_rules::ActionIdForCallEvent and its twin).
    INT_PTR ShowModal(CWnd* owner, const char* text, int actionId);

    // The address the link points at (the last one opened, once opened).
    CString GetLinkUrl() const { return m_link.GetUrl(); }
    const CString& GetTicket() const { return m_ticket; }
    static CAccountPageDlg* GetOpenDialog() { return s_open; }

    static constexpr UINT kTicketAnswer = WM_APP + 1;
    static constexpr int32_t kTicketRequestType = 33;
    static constexpr int32_t kTicketAnswerType = 132;
    static constexpr int32_t kTicketTimeoutMs = 5000;

protected:
    BOOL OnInitDialog() override;
    afx_msg void OnPaint();
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* pWnd, UINT hitTest, UINT message);
    afx_msg LRESULT OnLinkNotify(WPARAM, LPARAM);
    afx_msg LRESULT OnAutoLogonAnswer(WPARAM, LPARAM);
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    bool RequestAutoLogon();
    void OpenAccountPage();
    void Open(const CString& url);

    IAccountKernel* m_kernel;
    CString m_userName;
    CString m_text;
    CString m_ticket;
    CMyHyperLink m_link;
    uint16_t m_transaction = 0;
    int m_actionId = 0;
    std::unique_ptr<IHtmlText> m_renderer;
    static CAccountPageDlg* s_open;
};
