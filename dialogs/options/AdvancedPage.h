#pragma once
// COptionsPageAdvanced: the options dialog's Advanced page: start with
// Windows, the "callto" link association (opened as the registration stands
// now, whatever was stored), the phone-book pop-up and the contacts pane's
// most-used list with its length, which the dialog checks (1 to 10) before it
// accepts OK. GUI thread. Windows only.
#include "controls/Decorations.h"
#include "controls/Labels.h"
#include "dialogs/options/OptionsPage.h"

class IOptionsHost;

class COptionsPageAdvanced : public COptionsPage
{
public:
    COptionsPageAdvanced(CWnd* parent, IOptionsHost& host);

    int m_startupOnWindows = 1, m_otherAssociate = 1, m_autoPhonebook = 1;
    int m_showMostUsedList = 1, m_maxMostUsedItems = 10;
    // values of controls the page keeps hidden: they go back as they came
    int m_startupUpdates = 1;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    afx_msg void OnMostUsed();
    DECLARE_MESSAGE_MAP()

private:
    void EnableCount();

    IOptionsHost& m_host;
    CGradientTitle m_title;
    CStaticAdvanced m_headings[3];
};
