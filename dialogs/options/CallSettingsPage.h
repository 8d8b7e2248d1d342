#pragma once
// COptionsPageCallSettings: the options dialog's Call Settings page. It edits
// call forwarding and the local area code of the user's own record (sent by
// the main window when they changed), call waiting, and the own telephone
// number for phone-to-phone calls, which it writes to the profile itself when
// the dialog is confirmed. Forwarding can be changed only while logged on:
// the page is one of the kernel's connection-state listeners and reloads when
// a log-on completes. The area code takes digits only. GUI thread. Windows
// only.
#include "controls/Decorations.h"
#include "controls/GdiImageCtrl.h"
#include "controls/InfoWnd.h"
#include "controls/XHtmlStatic.h"
#include "dialogs/options/OptionsPage.h"
#include "kernel/ContactRecord.h"

class IOptionsHost;

class COptionsPageCallSettings : public COptionsPage
{
public:
    COptionsPageCallSettings(CWnd* parent, IOptionsHost& host);

    // the host reads and writes these
    int m_callWaiting = 0;
    CContactRecord m_editedRecord, m_recordAtApply;
    // The page applied: the two records hold what it took (the window is
    // gone by the time the host reads them).
    bool m_applied = false;

    // the page's own
    int m_forwardMode = 0, m_forwardEnabled = 0;
    CString m_forwardTo, m_areaCode, m_ownNumber;

    static constexpr int kMaxNumber = 39, kMaxAreaCode = 9;

    void LoadFromProfile();
    void UpdateControls();

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    afx_msg LRESULT OnConnectionState(WPARAM state, LPARAM);
    afx_msg void OnShowWindow(BOOL show, UINT status);
    afx_msg void OnModeChanged();
    afx_msg void OnAreaCodeChanged();
    afx_msg void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    CString ClickToCallSection();

    IOptionsHost& m_host;
    bool m_listening = false;
    bool m_filtering = false;
    CInfoWnd m_info;
    CGradientTitle m_titles[4];
    CXHTMLStatic m_notes[3];
    CGdiImageCtrl m_chargePicture;
};
