#pragma once
// COptionsPageHotKeys: the options dialog's Hotkeys page: a master switch and
// five system-wide hot keys (clipboard dial, dial, hang up, answer, off hook),
// each with its flag and key combination, kept in the system's modifier form;
// CSetHotkey is the small dialog that picks a combination with the system's
// hot-key control. The main window registers the hot keys after OK. GUI
// thread. Windows only.
#include <cstdint>

#include "controls/Decorations.h"
#include "dialogs/options/OptionsPage.h"
#include "framework/CommonCtrls.h"

class IOptionsHost;

class COptionsPageHotKeys : public COptionsPage
{
public:
    COptionsPageHotKeys(CWnd* parent, IOptionsHost& host);
    ~COptionsPageHotKeys() override;

    static constexpr int kCount = 5;
    int m_enabled = 1;
    int m_selected = 0;
    // allocated by the page, indexed by hot key
    int* m_flags = nullptr;
    uint16_t* m_keys = nullptr;
    uint16_t* m_modifiers = nullptr;

    // "CTRL + ", "ALT + ", "SHIFT + " as far as set, then the key's name.
    static CString FormatHotKey(uint16_t modifiers, uint16_t virtualKey);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    afx_msg LRESULT OnApply(WPARAM, LPARAM);
    afx_msg void OnEnabled();
    afx_msg void OnSelectionChanged(NMHDR*, LRESULT* result);
    afx_msg void OnToggle();
    afx_msg void OnChange();
    DECLARE_MESSAGE_MAP()

private:
    void ShowRowFlag(int row);
    void EnableButtons();

    IOptionsHost& m_host;
    CGradientTitle m_title;
    CListCtrl m_list;
};

class CSetHotkey : public CDialog
{
public:
    CSetHotkey(CWnd* parent, IOptionsHost& host);

    uint16_t m_virtualKey = 0;
    uint16_t m_modifiers = 0; // system form
    CString m_name;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    IOptionsHost& m_host;
};
