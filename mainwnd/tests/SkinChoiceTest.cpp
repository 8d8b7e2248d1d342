// The skin chosen from the window's pop-up menu: OK applies a new choice at
// once and keeps it in the profile for the next start in skin editing mode;
// Cancel leaves look and profile alone.
#include <gtest/gtest.h>

#include <thread>

#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgStart.h"
#include "panes/ContactsPaneRes.h"
#include "mainwnd/tests/SystemWindowFixture.h"
#include "skin/SkinManager.h"
#include "skin/SkinSelectDlgRes.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

namespace {

using SkinChoiceWindow = system_tests::SystemWindow;

CString ShownSkin()
{
    CString name;
    CSkinManager::GetInstance().GetRootAttribute("skin", "name", &name);
    return name;
}

TEST_F(SkinChoiceWindow, OkAppliesAndKeepsTheChoiceCancelChangesNothing)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    ASSERT_EQ(CString("harbour"), ShownSkin());
    // logged on, on the start page
    window.ShowSkinControls();
    window.SelectViewTab(IDC_MAIN_SHOW_START);
    ASSERT_TRUE(window.StartPane()->IsWindowVisible());
    const std::string archive =
        testing_support::WindowsPath(std::string(BRIVORA_SKINS_DIR) + "/nightfall.zip");
    struct TRow
    {
        const char* what;
        int source; // the radio button the user sets: 0 built-in, 1 archive
        int button;
        const char* shown;
        int storedSource; // -1: nothing stored
    };
    const TRow rows[] = {
        {"cancelled", 1, IDCANCEL, "harbour", -1},
        {"the archive", 1, IDOK, "nightfall", 1},
        {"back to the built-in skin", 0, IDOK, "harbour", 0},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.what);
        bool answered = false;
        // the dialog is modal: answered from another thread once it is up
        std::thread user([&] {
            HWND dialog = nullptr;
            // visible once it has set itself up from the window's choice
            for (int i = 0; i < 200; ++i) {
                dialog = ::FindWindowA("#32770", "Select skin");
                if (dialog && ::IsWindowVisible(dialog))
                    break;
                ::Sleep(50);
            }
            if (!dialog)
                return;
            ::SetDlgItemTextA(dialog, IDC_SKIN_PATH, archive.c_str());
            ::CheckRadioButton(dialog, IDC_SKIN_BUILTIN, IDC_SKIN_FROM_FOLDER,
                               row.source == 0 ? IDC_SKIN_BUILTIN : IDC_SKIN_FROM_FILE);
            ::PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(row.button, BN_CLICKED), 0);
            answered = true;
        });
        window.SendMessage(WM_COMMAND, ID_MAIN_SELECT_SKIN);
        user.join();
        ASSERT_TRUE(answered) << "the dialog did not come up";
        EXPECT_EQ(CString(row.shown), ShownSkin());
        EXPECT_TRUE(window.StartPane()->IsWindowVisible()) << "the view shown stays shown in the new look";
        EXPECT_EQ(row.storedSource, m_profile.GetInt("ActiveSkin", "iSkinSource", -1));
        if (row.storedSource == 1) {
            EXPECT_EQ(CString(archive.c_str()), m_profile.GetText("ActiveSkin", "sSkinSource", ""));
        }
    }
    // a list that fits shows no scroll bar in either look
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    HWND list = window.ContactsPane()->List().m_hWnd;
    EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(list, IDC_LIST_SCROLLBAR)));
    // applied again on request, the look stays what was chosen
    window.SendMessage(WM_COMMAND, ID_MAIN_REACTIVATE_SKIN);
    EXPECT_EQ(CString("harbour"), ShownSkin());
    window.DestroyWindow();
}

// A window that cannot load even its built-in skin cannot be used: the user
// is told so before the program ends.
TEST_F(SkinChoiceWindow, NoSkinAtAllIsToldBeforeTheEnd)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    int ended = 0;
    window.SetSkinFailureExit([&] { ++ended; });
    window.SetBuiltinSkinResource(9999);
    std::string text, capture;
    testing_gui::WindowWatch box("#32770", [&](HWND h) {
        testing_gui::PumpUntil([h] { return !testing_gui::WindowText(::GetDlgItem(h, 0xFFFF)).empty(); },
                               3000);
        text = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
        ::SendMessageA(h, WM_CHANGEUISTATE, MAKEWPARAM(UIS_SET, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
        ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        capture = testing_gui::CaptureWindow(h, "main_skin_failed");
        ::PostMessageA(h, WM_COMMAND, IDOK, 0);
    });
    window.SendMessage(WM_COMMAND, ID_MAIN_REACTIVATE_SKIN);
    EXPECT_TRUE(box.Fired());
    EXPECT_EQ("Sorry, the userinterface could not be initialized.\r\nThe application will now be terminated.",
              text);
    EXPECT_EQ(1, ended) << "the program ends after the box";
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_skin_failed.png", 3.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

} // namespace
