/*
 * Drives the hot keys page through a real options sheet, with mouse clicks and key presses, and
 * checks both the controls and the page's members. Each test opens the sheet on that page with the
 * default hot keys, acts, and pumps messages until the effect shows, since input is handled
 * through the message queue. The first test covers the list, the master switch and the toggle
 * button. The second covers the dialog that changes a combination, including the conversion
 * between the hotkey control's modifier flags and those of RegisterHotKey.
 */
#include <gtest/gtest.h>

#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/tests/OptionsDoubles.h"
#include "testing/gui/GuiHarness.h"

using namespace options_test;

namespace {

bool Enabled(HWND dialog, int id)
{
    return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE;
}

// Reads a list cell as the user sees it. The list writes into the local buffer, so texts are cut
// at 127 characters.
std::string Cell(COptionsPageHotKeys& page, int row, int column)
{
    char text[128] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    ::SendDlgItemMessageA(page.m_hWnd, IDC_HOTKEYS_LIST, LVM_GETITEMTEXTA, row,
                          reinterpret_cast<LPARAM>(&item));
    return text;
}

// Gives the middle of a row in the list's client coordinates. The message reads the wanted part
// from rect.left before it fills the rectangle, hence LVIR_BOUNDS as the first member.
POINT RowCentre(HWND list, int row)
{
    RECT rect{LVIR_BOUNDS, 0, 0, 0};
    ::SendMessageA(list, LVM_GETITEMRECT, row, reinterpret_cast<LPARAM>(&rect));
    return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

} // namespace

class HotKeysPageTest : public ::testing::Test
{
protected:
    void TearDown() override { CWnd::DeleteTempMaps(); }
    // The values go into the page before Create, so that they are in place when the dialog builds
    // its list. m_pageToOpen is set beforehand too, so the sheet comes up on the page the clicks
    // are meant for.
    void Open(COptionsSheetV2& sheet)
    {
        const TOptionsValues defaults;
        COptionsPageHotKeys& page = sheet.m_hotKeys;
        page.m_enabled = defaults.hotKeysEnabled;
        for (int i = 0; i < 5; ++i) {
            page.m_flags[i] = defaults.hotKeys[i].enabled;
            page.m_keys[i] = defaults.hotKeys[i].virtualKey;
            page.m_modifiers[i] = defaults.hotKeys[i].modifiers;
        }
        sheet.m_pageToOpen = COptionsSheetV2::kHotkeys;
        ASSERT_TRUE(sheet.Create(IDD_OPTIONS));
        sheet.SetWindowPos(nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        sheet.ShowWindow(SW_SHOW);
    }
    FakeHost m_host;
};

TEST_F(HotKeysPageTest, TheRowsShowTheStoredKeysInThePagesWordingAndTheMasterSwitchGreysThem)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet);
    COptionsPageHotKeys& page = sheet.m_hotKeys;
    const char* actions[] = {"Clipboard Dial Hotkey", "Dial Hotkey", "Hangup Hotkey", "Answer Hotkey",
                             "Offhook Hotkey"};
    const char* keys[] = {"F12", "CTRL + SHIFT + D", "CTRL + SHIFT + H", "CTRL + SHIFT + A",
                          "CTRL + SHIFT + O"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(actions[row], Cell(page, row, 0));
        EXPECT_EQ(row == 0 ? "Enabled" : "Disabled", Cell(page, row, 1));
        EXPECT_EQ(keys[row], Cell(page, row, 2));
    }
    HWND h = page.m_hWnd;
    // No row has been clicked yet; the wording fits row 0, the only enabled one.
    EXPECT_EQ("Disable Hotkey", testing_gui::WindowText(::GetDlgItem(h, IDC_HOTKEYS_TOGGLE)));

    testing_gui::ClickCentre(::GetDlgItem(h, IDC_HOTKEYS_ENABLED));
    testing_gui::PumpUntil([&] { return !Enabled(h, IDC_HOTKEYS_LIST); }, 3000);
    for (int id : {IDC_HOTKEYS_LIST, IDC_HOTKEYS_TOGGLE, IDC_HOTKEYS_CHANGE})
        EXPECT_FALSE(Enabled(h, id)) << id;
    // Switched on again, because the clicks on the list below need enabled controls.
    testing_gui::ClickCentre(::GetDlgItem(h, IDC_HOTKEYS_ENABLED));
    testing_gui::PumpUntil([&] { return Enabled(h, IDC_HOTKEYS_LIST); }, 3000);

    HWND list = ::GetDlgItem(h, IDC_HOTKEYS_LIST);
    // Row 3 is disabled by default, so selecting it must turn the button's wording round, and
    // toggling it must turn it back.
    testing_gui::Click(list, RowCentre(list, 3));
    testing_gui::PumpUntil([&] { return page.m_selected == 3; }, 3000);
    EXPECT_EQ("Enable Hotkey", testing_gui::WindowText(::GetDlgItem(h, IDC_HOTKEYS_TOGGLE)));
    testing_gui::ClickCentre(::GetDlgItem(h, IDC_HOTKEYS_TOGGLE));
    testing_gui::PumpUntil([&] { return page.m_flags[3] == 1; }, 3000);
    EXPECT_EQ("Enabled", Cell(page, 3, 1));
    EXPECT_EQ("Disable Hotkey", testing_gui::WindowText(::GetDlgItem(h, IDC_HOTKEYS_TOGGLE)));
    sheet.DestroyWindow();
}

TEST_F(HotKeysPageTest, ANewCombinationEnablesItsRowAndCancelKeepsTheOldOne)
{
    COptionsSheetV2 sheet(nullptr, m_host);
    Open(sheet);
    COptionsPageHotKeys& page = sheet.m_hotKeys;
    HWND h = page.m_hWnd;
    HWND list = ::GetDlgItem(h, IDC_HOTKEYS_LIST);
    testing_gui::Click(list, RowCentre(list, 2));
    testing_gui::PumpUntil([&] { return page.m_selected == 2; }, 3000);

    LRESULT shown = 0;
    std::string caption;
    {
        // The watch is set up before the click, because its callback has to operate the dialog
        // that the click opens.
        testing_gui::WindowWatch watch("#32770", [&](HWND dialog) {
            caption = testing_gui::WindowText(dialog);
            shown = ::SendDlgItemMessageA(dialog, IDC_SET_HOTKEY_CONTROL, HKM_GETHOTKEY, 0, 0);
            testing_gui::ClickCentre(::GetDlgItem(dialog, IDCANCEL));
        });
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_HOTKEYS_CHANGE));
        testing_gui::PumpUntil([&] { return watch.Fired(); }, 5000);
    }
    EXPECT_EQ("Set hotkey", caption);
    // The control packs the key into the low byte and its flags into the high byte: 'H' is 0x48
    // and control plus shift is 2 | 1, together 0x0348. In MOD_ flags the same modifiers would be
    // 2 | 4, so an unconverted value would show Alt instead of Shift.
    EXPECT_EQ(MAKEWORD('H', HOTKEYF_CONTROL | HOTKEYF_SHIFT), LOWORD(shown)) << "shown in the control's form";
    EXPECT_EQ(0, page.m_flags[2]);
    EXPECT_EQ("CTRL + SHIFT + H", Cell(page, 2, 2));

    std::string expectedName;
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND dialog) {
            HWND control = ::GetDlgItem(dialog, IDC_SET_HOTKEY_CONTROL);
            ::SetFocus(control);
            testing_gui::PressKey('K', false, true, true);
            // OK is clicked only once the control holds the new key; an earlier click could take
            // over the old one.
            testing_gui::PumpUntil(
                [&] { return LOBYTE(::SendMessageA(control, HKM_GETHOTKEY, 0, 0)) == 'K'; }, 3000);
            testing_gui::ClickCentre(::GetDlgItem(dialog, IDOK));
        });
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_HOTKEYS_CHANGE));
        // The callback fires while the dialog is still open, so the stored key is waited for as
        // well.
        testing_gui::PumpUntil([&] { return watch.Fired() && page.m_keys[2] == 'K'; }, 5000);
    }
    EXPECT_EQ('K', page.m_keys[2]);
    // The opposite conversion: the control's flags for control and alt are 2 | 4, the system's are
    // 2 | 1.
    EXPECT_EQ(MOD_CONTROL | MOD_ALT, page.m_modifiers[2]) << "back in the system's form";
    EXPECT_EQ(1, page.m_flags[2]);
    EXPECT_EQ("Enabled", Cell(page, 2, 1));
    const std::string name = Cell(page, 2, 2);
    // Key names depend on the keyboard layout, so only the separator and the final letter are
    // checked, and that the name differs from the page's own capitals.
    EXPECT_NE(std::string::npos, name.find(" + ")) << name;
    EXPECT_EQ('K', name.back()) << "the control's own wording: " << name;
    EXPECT_NE("CTRL + ALT + K", name);
    sheet.DestroyWindow();
}
