// The skin selection dialog driven with real input against an owner double;
// the profile values it writes read back from the registry.
#include "framework/WinApp.h"
#include "skin/SkinSelectDlg.h"
#include "skin/SkinSelectDlgRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OwnerDouble : public ISkinSelectionOwner
{
public:
    CWnd* OwnerWindow() override { return nullptr; }
    CString GetSkinPath() override { return path; }
    int GetSkinSource() override { return source; }
    int GetInternalSkin() override { return internal; }
    void SetSkinChoice(const CString& p, int s, int i) override
    {
        path = p;
        source = s;
        internal = i;
    }
    void ApplySkin(bool keepPlacement, bool reload) override
    {
        ++applied;
        EXPECT_TRUE(keepPlacement);
        EXPECT_FALSE(reload);
    }
    CString path;
    int source = 0, internal = 0, applied = 0;
};

struct SelectDialog
{
    OwnerDouble owner;
    CSelectSkinDlg dialog{&owner};
    SelectDialog()
    {
        dialog.m_path = "";
        dialog.m_source = 0;
        EXPECT_TRUE(dialog.Create(IDD_SELECT_SKIN, nullptr));
        dialog.ShowWindow(SW_SHOW);
        testing_gui::BringToFront(dialog.m_hWnd);
        testing_gui::PumpPending();
    }
    ~SelectDialog() { dialog.DestroyWindow(); }
    HWND Item(int id) { return ::GetDlgItem(dialog.m_hWnd, id); }
    void ClickItem(int id)
    {
        testing_gui::ClickCentre(Item(id));
        testing_gui::PumpPending();
    }
};

TEST(SkinSelectDlgTest, TypingAPathChoosesAFolderAndApplyStoresTheChoice)
{
    CWinApp app("SkinSelectTest");
    app.SetRegistryKey("BrivoraTests");
    SelectDialog d;
    const std::string capture = testing_gui::CaptureWindow(d.dialog.m_hWnd, "skin_select_dialog");
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "skin/tests/references/skin_select_dialog.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    testing_gui::ClickCentre(d.Item(IDC_SKIN_PATH));
    ::SetFocus(d.Item(IDC_SKIN_PATH));
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ::GetForegroundWindow() == d.dialog.m_hWnd && ::GetFocus() == d.Item(IDC_SKIN_PATH); }));
    testing_gui::TypeText("c:\\skins\\dusk");
    ASSERT_TRUE(testing_gui::PumpUntil([&] {
        return testing_gui::WindowText(d.Item(IDC_SKIN_PATH)) == "c:\\skins\\dusk";
    })) << testing_gui::WindowText(d.Item(IDC_SKIN_PATH));
    EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(d.dialog.m_hWnd, IDC_SKIN_FROM_FOLDER))
        << "typing a path while the built-in skin is chosen chooses a folder";

    d.ClickItem(3); // Apply
    d.ClickItem(3);
    EXPECT_EQ(2, d.owner.applied) << "Apply twice applies twice; the dialog stays";
    EXPECT_TRUE(::IsWindowVisible(d.dialog.m_hWnd));
    EXPECT_EQ(CString("c:\\skins\\dusk"), d.owner.path);
    EXPECT_EQ(2, d.owner.source);
    EXPECT_EQ(CString("c:\\skins\\dusk"), app.GetProfileString("ActiveSkin", "sSkinSource", ""));
    EXPECT_EQ(2u, app.GetProfileInt("ActiveSkin", "iSkinSource", -1));
    // no built-in skin is listed, so none is selected
    EXPECT_EQ(static_cast<UINT>(-1), app.GetProfileInt("ActiveSkin", "iInternalSkin", 5));
}

TEST(SkinSelectDlgTest, BrowsersChooseOrLeaveTheChoiceAlone)
{
    SelectDialog d;
    bool answer = false;
    d.dialog.SetFileBrowser([&](CWnd*, const CString&, CString* chosen) {
        *chosen = "c:\\skins\\nightfall.zip";
        return answer;
    });
    d.dialog.SetFolderBrowser([&](CWnd*, const CString& start, CString* chosen) {
        *chosen = start + "\\sub";
        return answer;
    });
    d.ClickItem(IDC_SKIN_BROWSE_FILE); // cancelled
    d.dialog.UpdateData(TRUE);
    EXPECT_EQ(0, d.dialog.m_source);
    EXPECT_EQ(CString(""), d.dialog.m_path);
    answer = true;
    d.ClickItem(IDC_SKIN_BROWSE_FILE);
    d.dialog.UpdateData(TRUE);
    EXPECT_EQ(1, d.dialog.m_source);
    EXPECT_EQ(CString("c:\\skins\\nightfall.zip"), d.dialog.m_path);
    d.ClickItem(IDC_SKIN_BUILTIN);
    d.dialog.UpdateData(TRUE);
    EXPECT_EQ(0, d.dialog.m_source);
}

} // namespace
