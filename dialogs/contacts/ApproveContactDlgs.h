#pragma once
// The two ends of a contact's approval:
// - CApproveContactOutDlg: the greeting the user sends with a request to add
//   another user ("Next >" sends, the main window then makes the request).
// - CApproveContactInDlg: another user's request; Yes, No, or ended with 3 by
//   the end of the session. The requester's name and text come from the
//   network: they are shown as text, never as markup.
// Both modal, made by the main window for one exchange. GUI thread. Windows only.
#include "controls/XHtmlStatic.h"
#include "dialogs/contacts/ContactDlgServices.h"
#include "framework/Dialog.h"
#include "kernel/ContactRecord.h"

class CApproveContactOutDlg : public CDialog
{
public:
    static constexpr int kMaxMessage = 255;

    CApproveContactOutDlg(CWnd* owner, const TContactLinks& links);

    CString m_displayName;
    CString m_userName;
    CString m_message;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void UpdateCounter();
    DECLARE_MESSAGE_MAP()

private:
    TContactLinks m_links;
    CString m_counterFormat;
};

class CApproveContactInDlg : public CDialog
{
public:
    // The end of a dialog closed by the end of the session.
    static constexpr int kLoggedOff = 3;

    CApproveContactInDlg(CWnd* owner, const TContactLinks& links);

    CContactRecord m_contact;
    CString m_message;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    afx_msg void OnViewProfile();
    DECLARE_MESSAGE_MAP()

private:
    TContactLinks m_links;
    CXHTMLStatic m_headline;
    UINT m_loggedOff = 0;
};

// The main window's contact request: the greeting asked for with the
// outgoing dialog, then the add request (answered to answerWindow with
// answerMessage); a greeting left as proposed goes empty. True when sent.
bool SendContactRequestWithGreeting(CWnd* owner, const TContactLinks& links, CContactRecord contact,
                                    HWND answerWindow, UINT answerMessage, uint16_t* transaction);
