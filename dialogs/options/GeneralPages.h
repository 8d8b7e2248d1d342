#pragma once
// The General, Privacy and Notifications pages of the options dialog:
// passive forms over their value members, which the main window fills before
// the dialog runs and reads back after OK. Privacy's "Clear History" is the
// one thing done at once: it deletes the user's chat-history files. GUI
// thread. Windows only.
#include "controls/Decorations.h"
#include "controls/GdiImageCtrl.h"
#include "controls/Labels.h"
#include "controls/SmallControls.h"
#include "dialogs/options/OptionsPage.h"

class IOptionsHost;

class COptionsPageGeneral : public COptionsPage
{
public:
    COptionsPageGeneral(CWnd* parent, IOptionsHost& host);
    int m_awayMinutes = 5, m_notAvailableMinutes = 20;

    static constexpr UINT kProfileCommand = 32791;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    afx_msg void OnProfileLink();
    DECLARE_MESSAGE_MAP()

private:
    IOptionsHost& m_host;
    CGradientTitle m_title, m_tasksTitle;
    CStaticAdvanced m_link;
    CGdiImageCtrl m_pictures[3];
};

class COptionsPagePrivacy : public COptionsPage
{
public:
    COptionsPagePrivacy(CWnd* parent, IOptionsHost& host);
    int m_allowCalls = 0, m_allowChats = 0, m_keepChatHistory = 0;

    static constexpr const char* kHistoryPattern = "ChatHistory_*.xml";

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg void OnClearHistory();
    DECLARE_MESSAGE_MAP()

private:
    IOptionsHost& m_host;
    CGradientTitle m_title;
    CStaticAdvanced m_callsHeading, m_chatsHeading;
    CSeparator m_separator;
    CGdiImageCtrl m_pictures[2];
};

class COptionsPageNotfications : public COptionsPage
{
public:
    COptionsPageNotfications(CWnd* parent, IOptionsHost& host);
    int m_comesOnline = 1, m_callMe = 1, m_authorizesMe = 1;
    int m_showOnIncomingCall = 1, m_showOnOutgoingCall = 1, m_showOnError = 1, m_hideOnConnection = 0,
        m_onTopWhenConnected = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    IOptionsHost& m_host;
    CGradientTitle m_title;
    CStaticAdvanced m_headings[4];
    CGdiImageCtrl m_pictures[8];
};
