#pragma once
// COptionsSheetV2: the modal options dialog: the list of pages on the left,
// the selected page on the right. It opens on the page used last (kept in
// "Settings" / "LastOptionPage", written whenever the dialog closes), checks
// the Advanced page's most-used count before it accepts OK, and on OK has
// every page read its controls and apply, in row order. GUI thread. Windows
// only.
#include "controls/GdiImage.h"
#include "controls/InfoWnd.h"
#include "dialogs/options/AdvancedPage.h"
#include "dialogs/options/CallSettingsPage.h"
#include "dialogs/options/ConnectionPage.h"
#include "dialogs/options/GeneralPages.h"
#include "dialogs/options/HotKeysPage.h"
#include "dialogs/options/OptionsListCtrl.h"
#include "dialogs/options/SoundDevicesPage.h"
#include "framework/ImageList.h"

class IOptionsHost;

class COptionsSheetV2 : public CDialog
{
public:
    COptionsSheetV2(CWnd* parent, IOptionsHost& host);

    static constexpr int kPages = 8;
    enum EPage
    {
        kGeneral,
        kPrivacy,
        kNotifications,
        kSoundDevices,
        kHotkeys,
        kConnection,
        kAdvanced,
        kCallSettings,
    };

    // Set by the opener before DoModal; -1: the page used last.
    int m_pageToOpen = -1;

    COptionsPageGeneral m_general;
    COptionsPagePrivacy m_privacy;
    COptionsPageNotfications m_notifications;
    COptionsPageSoundDevices m_soundDevices;
    COptionsPageHotKeys m_hotKeys;
    COptionsPageConnection m_connection;
    COptionsPageAdvanced m_advanced;
    COptionsPageCallSettings m_callSettings;

    void SelectPage(int index);
    // The page of a row, or null.
    COptionsPage* PageAt(int row);
    int SelectedRow();
    COptionsListCtrl& List() { return m_list; }
    CInfoWnd& Info() { return m_info; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnDestroy();
    afx_msg void OnItemChanged(NMHDR* header, LRESULT* result);
    afx_msg LRESULT OnMeasureMessage(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    IOptionsHost& m_host;
    CGdiImage m_images[kPages];
    CImageList m_imageList;
    COptionsListCtrl m_list;
    CInfoWnd m_info;
};
