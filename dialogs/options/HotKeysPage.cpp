/*
 * Lets the user switch, enable and redefine hot keys, holding the edits in three parallel arrays
 * that share one index with the list rows. OnInitDialog fills the list from the arrays; after that
 * each handler changes an array entry and the matching cell together, so the list is never read
 * back. m_selected carries the current row from the selection notice to the buttons. OnChange runs
 * CSetHotkey, which converts between the system's modifier bits and those of the hot-key control.
 * No hot key is registered here.
 */
#include "dialogs/options/HotKeysPage.h"

#include <commctrl.h>

#include "controls/WindowTranslation.h"
#include "dialogs/options/OptionsHost.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsRules.h"
#include "framework/DataExchange.h"
#include "app/TalvaneApp.h"

namespace {

// Indexed like m_flags, m_keys and m_modifiers. The same index is the id in RegisterOptionHotKeys,
// so changing the order gives stored combinations to other actions.
constexpr UINT kActionTexts[COptionsPageHotKeys::kCount] = {
    IDS_HOTKEY_CLIPBOARD, IDS_HOTKEY_DIAL, IDS_HOTKEY_HANGUP, IDS_HOTKEY_ANSWER, IDS_HOTKEY_OFFHOOK};

// Asks the keyboard layout for the key's name. GetKeyNameText expects the scan code in bits 16 to
// 23, as in a key message: VK_CONTROL usually has scan code 0x1D, passed as 0x1D0000. A key
// without a name gives an empty text.
CString KeyName(uint16_t virtualKey)
{
    char name[64] = {};
    const UINT scan = ::MapVirtualKeyA(virtualKey, MAPVK_VK_TO_VSC);
    if (::GetKeyNameTextA(LONG(scan << 16), name, sizeof name) > 0)
        return name;
    return "";
}

} // namespace

BEGIN_MESSAGE_MAP(COptionsPageHotKeys, COptionsPage)
ON_MESSAGE(COptionsPage::kApply, &COptionsPageHotKeys::OnApply)
ON_BN_CLICKED(IDC_HOTKEYS_ENABLED, &COptionsPageHotKeys::OnEnabled)
ON_NOTIFY(LVN_ITEMCHANGED, IDC_HOTKEYS_LIST, &COptionsPageHotKeys::OnSelectionChanged)
ON_BN_CLICKED(IDC_HOTKEYS_TOGGLE, &COptionsPageHotKeys::OnToggle)
ON_BN_CLICKED(IDC_HOTKEYS_CHANGE, &COptionsPageHotKeys::OnChange)
END_MESSAGE_MAP()

COptionsPageHotKeys::COptionsPageHotKeys(CWnd* parent, IOptionsHost& host)
    : COptionsPage(IDD_OPTIONS_HOTKEYS, parent), m_host(host)
{
    // The trailing parentheses zero the arrays, so an entry nobody fills is off and has no key.
    m_flags = new int[kCount]();
    m_keys = new uint16_t[kCount]();
    m_modifiers = new uint16_t[kCount]();
}

// The page owns the arrays, so whoever reads the results must do it before the page is destroyed.
COptionsPageHotKeys::~COptionsPageHotKeys()
{
    delete[] m_flags;
    delete[] m_keys;
    delete[] m_modifiers;
}

CString COptionsPageHotKeys::FormatHotKey(uint16_t modifiers, uint16_t virtualKey)
{
    return CString(options_rules::HotKeyModifierPrefix(modifiers).c_str()) + KeyName(virtualKey);
}

void COptionsPageHotKeys::DoDataExchange(CDataExchange* pDX)
{
    COptionsPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_HOTKEYS_TITLE, m_title);
    DDX_Control(pDX, IDC_HOTKEYS_LIST, m_list);
    DDX_Check(pDX, IDC_HOTKEYS_ENABLED, m_enabled);
}

BOOL COptionsPageHotKeys::OnInitDialog()
{
    COptionsPage::OnInitDialog();
    TranslateWindowTexts(this, false);
    m_list.EnableWindow(m_enabled ? TRUE : FALSE);
    CRect client;
    m_list.GetClientRect(&client);
    // The columns take 37, 21 and 42 percent, each rounded down, and the first gets the pixels
    // lost that way. A client width of 250 gives 92, 52 and 105, together 249, so the first
    // becomes 93.
    const double unit = client.Width() / 100.0;
    int widths[3] = {int(37 * unit), int(21 * unit), int(42 * unit)};
    widths[0] += client.Width() - (widths[0] + widths[1] + widths[2]);
    const UINT headings[3] = {IDS_HOTKEY_ACTION, IDS_HOTKEY_STATUS, IDS_HOTKEY_KEY};
    for (int i = 0; i < 3; ++i)
        m_list.InsertColumn(i, m_host.LoadText(headings[i]), LVCFMT_LEFT, widths[i]);
    m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    for (int i = 0; i < kCount; ++i) {
        m_list.InsertItem(i, m_host.LoadText(kActionTexts[i]));
        m_list.SetItemText(i, 1, m_host.LoadText(m_flags[i] ? IDS_HOTKEY_ENABLED : IDS_HOTKEY_DISABLED));
        m_list.SetItemText(i, 2, FormatHotKey(m_modifiers[i], m_keys[i]));
    }
    m_list.SetFocus();
    m_selected = 0;
    m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EnableButtons();
    ShowRowFlag(0);
    // FALSE tells the dialog manager that the focus was set here; TRUE would move it to the first
    // control.
    return FALSE;
}

void COptionsPageHotKeys::EnableButtons()
{
    for (int id : {IDC_HOTKEYS_TOGGLE, IDC_HOTKEYS_CHANGE})
        ::EnableWindow(::GetDlgItem(m_hWnd, id), m_enabled ? TRUE : FALSE);
}

// The button names what a click will do, so its caption is the opposite of the state shown in the
// row.
void COptionsPageHotKeys::ShowRowFlag(int row)
{
    if (row < 0 || row >= kCount)
        return;
    ::SetDlgItemTextA(m_hWnd, IDC_HOTKEYS_TOGGLE,
                      m_host.LoadText(m_flags[row] ? IDS_HOTKEY_DISABLE : IDS_HOTKEY_ENABLE));
}

LRESULT COptionsPageHotKeys::OnApply(WPARAM, LPARAM)
{
    UpdateData(TRUE);
    return 0;
}

void COptionsPageHotKeys::OnEnabled()
{
    // Fetches the new state of the check box first, since everything below depends on m_enabled.
    UpdateData(TRUE);
    m_list.EnableWindow(m_enabled ? TRUE : FALSE);
    EnableButtons();
    if (m_selected >= 0)
        m_list.SetItemState(m_selected, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ShowRowFlag(m_selected);
}

void COptionsPageHotKeys::OnSelectionChanged(NMHDR*, LRESULT* result)
{
    *result = 0;
    // The notice also arrives when a row loses its selection. If no row is selected at that
    // moment, m_selected keeps the last one, so the buttons still have a row to act on.
    const int first = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (first >= 0) {
        m_selected = first;
        ShowRowFlag(first);
    }
    EnableButtons();
}

void COptionsPageHotKeys::OnToggle()
{
    if (m_selected < 0 || m_selected >= kCount)
        return;
    m_flags[m_selected] = m_flags[m_selected] ? 0 : 1;
    m_list.SetItemText(m_selected, 1,
                       m_host.LoadText(m_flags[m_selected] ? IDS_HOTKEY_ENABLED : IDS_HOTKEY_DISABLED));
    ShowRowFlag(m_selected);
}

void COptionsPageHotKeys::OnChange()
{
    // The row is held in a local so that the result goes to the row the dialog was opened for.
    const int row = m_selected;
    CSetHotkey dialog(this, m_host);
    if (row >= 0 && row < kCount) {
        dialog.m_virtualKey = m_keys[row];
        dialog.m_modifiers = m_modifiers[row];
    }
    if (dialog.DoModal() != IDOK || row < 0 || row >= kCount)
        return;
    m_keys[row] = dialog.m_virtualKey;
    m_modifiers[row] = dialog.m_modifiers;
    m_list.SetItemText(row, 2, dialog.m_name);
    // Choosing a combination also turns the hot key on.
    if (!m_flags[row]) {
        m_flags[row] = 1;
        m_list.SetItemText(row, 1, m_host.LoadText(IDS_HOTKEY_ENABLED));
        ShowRowFlag(row);
    }
}

// --- the hot-key dialog

CSetHotkey::CSetHotkey(CWnd* parent, IOptionsHost& host) : CDialog(IDD_SET_HOTKEY, parent), m_host(host) {}

BOOL CSetHotkey::OnInitDialog()
{
    CDialog::OnInitDialog();
    SetWindowText(m_host.LoadText(IDS_SET_HOTKEY));
    CTalvaneApp::SetDialogIcons(m_hWnd);
    // The system has Alt as 1 and Shift as 4, the control has Shift as 1 and Alt as 4, and Control
    // is 2 in both. Control with Alt is therefore 3 in system form and 6 in the control.
    const WORD controlForm = WORD(options_rules::SwapHotKeyModifiers(m_modifiers));
    ::SendDlgItemMessageA(m_hWnd, IDC_SET_HOTKEY_CONTROL, HKM_SETHOTKEY, MAKEWORD(m_virtualKey, controlForm),
                          0);
    TranslateWindowTexts(this, false);
    return TRUE;
}

void CSetHotkey::OnOK()
{
    const LRESULT value = ::SendDlgItemMessageA(m_hWnd, IDC_SET_HOTKEY_CONTROL, HKM_GETHOTKEY, 0, 0);
    // The key is in the low byte and the modifiers in the high byte: 0x0374 is key 0x74 (F5) with
    // Shift and Control, control form 3 and system form 6.
    m_virtualKey = LOBYTE(LOWORD(value));
    const uint16_t controlForm = HIBYTE(LOWORD(value));
    m_modifiers = uint16_t(options_rules::SwapHotKeyModifiers(controlForm));
    // the control's own wording: the layout's names of control, shift, alt and the key
    CString name;
    // Puts the separator only between parts that have a name, so a nameless key leaves no stray
    // plus sign.
    auto add = [&name](const CString& part) {
        if (part.IsEmpty())
            return;
        if (!name.IsEmpty())
            name += " + ";
        name += part;
    };
    if (controlForm & HOTKEYF_CONTROL)
        add(KeyName(VK_CONTROL));
    if (controlForm & HOTKEYF_SHIFT)
        add(KeyName(VK_SHIFT));
    if (controlForm & HOTKEYF_ALT)
        add(KeyName(VK_MENU));
    if (m_virtualKey)
        add(KeyName(m_virtualKey));
    m_name = name;
    // The members are written only on this path, so after Cancel they still hold what the caller
    // put in.
    EndDialog(IDOK);
}
