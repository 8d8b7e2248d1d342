#pragma once
// COptionsPageConnection: the options dialog's Connection page. It edits the
// connection kind and an optional fixed local port (refused at once above
// 65535, put back to the port it opened with), passes the per-user proxy
// values through untouched (never into a control), and describes the connection to the service live:
// its window is one of the kernel's connection-state listeners from
// initialisation to destruction. GUI thread. Windows only.
#include "controls/Decorations.h"
#include "controls/Labels.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsPage.h"

class COptionsPageConnection : public COptionsPage
{
public:
    COptionsPageConnection(CWnd* parent, IOptionsHost& host);

    int m_speed = 0, m_usePort = 0, m_port = 3830;
    int m_proxyAuthentication = 0;
    CString m_proxyUsername, m_proxyPassword;

    // The description the status shows now.
    static CString StatusText(IOptionsHost& host);
    static constexpr COLORREF kStatusColour = RGB(47, 79, 79);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    afx_msg LRESULT OnConnectionState(WPARAM, LPARAM);
    afx_msg void OnKindChanged();
    afx_msg void OnUsePort();
    afx_msg void OnPortChanged();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    void UpdateStatus();

    IOptionsHost& m_host;
    int m_openingPort = 3830;
    bool m_listening = false;
    bool m_ready = false; // the controls hold the values: changes are the user's
    CGradientTitle m_title, m_statusTitle;
    CStaticAdvanced m_status;
};
