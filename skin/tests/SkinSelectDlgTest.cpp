// The skin selection dialog driven with real input against an owner double;
// the profile values it writes read back from the registry.
#include "framework/WinApp.h"
#include "skin/SkinSelectDlg.h"
#include "skin/SkinSelectDlgRes.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Plays the dialog's owner: it keeps the last choice and counts the applies. Each apply must ask
// to keep the window placement and not to reload, or the test fails.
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
    // For source, 0 is the built-in skin, 1 an archive file and 2 a folder, as the tests below
    // show.
    int source = 0, internal = 0, applied = 0;
};

struct SelectDialog
{
    OwnerDouble owner;
    CSelectSkinDlg dialog{&owner};
    SelectDialog()
    {
        // Set before Create, so that the dialog opens with the built-in skin chosen and an empty
        // path.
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
    // The application object supplies the registry profile that is read back below, so it must
    // exist, with its key set, before Apply is clicked.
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
    // Typed keys go to whatever window has the focus, so nothing is typed until the edit box has
    // it and the dialog is in front.
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ::GetForegroundWindow() == d.dialog.m_hWnd && ::GetFocus() == d.Item(IDC_SKIN_PATH); }));
    testing_gui::TypeText("c:\\skins\\dusk");
    // Keys arrive through the message queue, so the test pumps until the whole path is there
    // before it checks the radio button.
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
    // The default of -1 differs from the expected 2, so a value that was not stored cannot pass.
    EXPECT_EQ(2u, app.GetProfileInt("ActiveSkin", "iSkinSource", -1));
    // no built-in skin is listed, so none is selected
    EXPECT_EQ(static_cast<UINT>(-1), app.GetProfileInt("ActiveSkin", "iInternalSkin", 5));
}

TEST(SkinSelectDlgTest, BrowsersChooseOrLeaveTheChoiceAlone)
{
    SelectDialog d;
    // Captured by reference, so one file browser plays both the cancelled and the accepted case.
    bool answer = false;
    // Fills in a path even when it answers false, which shows that the dialog drops the output of
    // a cancelled browser.
    d.dialog.SetFileBrowser([&](CWnd*, const CString&, CString* chosen) {
        *chosen = "c:\\skins\\nightfall.zip";
        return answer;
    });
    d.dialog.SetFolderBrowser([&](CWnd*, const CString& start, CString* chosen) {
        *chosen = start + "\\sub";
        return answer;
    });
    d.ClickItem(IDC_SKIN_BROWSE_FILE); // cancelled
    // Copies the state of the controls into m_path and m_source; without it the checks would read
    // old values.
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

// The folder browser the "..." button opens: titled "Set the skinfolder",
// rooted at the computer's drives and open on the path typed so far. (Its
// flags ask for the new dialog style, which shows the chosen folder in its
// edit box and has no line for the status text the browser also sets.) OK
// takes the folder as a skin folder.
TEST(SkinSelectDlgTest, TheFolderBrowserStartsAtTheDrivesOnTheTypedPath)
{
    SelectDialog d;
    d.dialog.SetDlgItemText(IDC_SKIN_PATH, "C:\\windows");
    std::vector<std::string> texts;
    std::string root, selected, capture;
    // The watch must exist before the click, because the browser runs its own message loop until
    // it is closed. The callback reads what the test needs and then closes the browser with OK.
    // #32770 is the window class of Windows dialogs.
    testing_gui::WindowWatch watch("#32770", [&](HWND browser) {
        ::EnumChildWindows(
            browser,
            [](HWND child, LPARAM all) -> BOOL {
                // Hidden children are skipped, so a text that is set but not shown does not count.
                // The vector comes in through the LPARAM, as a plain Windows callback cannot
                // capture.
                if (::IsWindowVisible(child))
                    reinterpret_cast<std::vector<std::string>*>(all)->push_back(
                        testing_gui::WindowText(child));
                // TRUE keeps the enumeration going to the next child.
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&texts));
        if (HWND tree = ::FindWindowExA(browser, nullptr, "SysTreeView32", nullptr)) {
            // Asks the tree for its root or its selected item and reads the label. With no such
            // item the buffer stays zeroed and the text empty, which fails the checks below.
            auto text = [tree](UINT which) {
                char buffer[MAX_PATH] = {};
                TVITEMA item{};
                item.mask = TVIF_TEXT;
                item.hItem = reinterpret_cast<HTREEITEM>(::SendMessageA(tree, TVM_GETNEXTITEM, which, 0));
                item.pszText = buffer;
                item.cchTextMax = sizeof buffer;
                ::SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
                return std::string(buffer);
            };
            root = text(TVGN_ROOT);
            selected = text(TVGN_CARET);
        }
        // Taken before OK is posted, while the browser is still on the screen.
        capture = testing_gui::CaptureWindow(browser, "skin_folder_browser");
        ::PostMessageA(browser, WM_COMMAND, IDOK, 0);
    });
    d.ClickItem(IDC_SKIN_BROWSE_FOLDER);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
    testing_gui::PumpPending();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Set the skinfolder"), texts.end());
    EXPECT_EQ(root, "My Computer") << "the drives, not the desktop";
    // Compared without case, since the tree may show the name as the disk spells it and not as it
    // was typed.
    EXPECT_STRCASEEQ(selected.c_str(), "windows") << "open on the typed path";
    d.dialog.UpdateData(TRUE);
    EXPECT_STRCASEEQ("C:\\windows", d.dialog.m_path);
    EXPECT_EQ(2, d.dialog.m_source);
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "skin/tests/references/skin_folder_browser.png", 10.0);
    EXPECT_TRUE(result.ran) << result.message;
    EXPECT_LE(result.differentPixels, 60) << result.message;
}

// The file browser the other "..." opens: in the skins that come with the
// program while no skin was chosen, else where the chosen one lies. OK
// takes the file as a skin archive.
TEST(SkinSelectDlgTest, TheFileBrowserOpensWhereTheSkinsAre)
{
    char program[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, program, MAX_PATH);
    std::string skins = program;
    // Keeps the program's path up to and including the last backslash: c:\out\tests.exe leads to
    // c:\out\Skins.
    skins = skins.substr(0, skins.rfind('\\') + 1) + "Skins";
    ASSERT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA((skins + "\\nightfall.zip").c_str()))
        << "the build puts the second skin beside the program";
    char temp[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, temp);
    // The process id keeps runs at the same time out of each other's folder.
    const std::string elsewhere =
        std::string(temp) + "skin-browse-" + std::to_string(::GetCurrentProcessId());
    ::CreateDirectoryA(elsewhere.c_str(), nullptr);
    // The file is created empty; the test needs it to exist, not to hold a skin.
    const std::string chosen = elsewhere + "\\dusk.zip";
    ::CloseHandle(::CreateFileA(chosen.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));

    // An existing file opens its folder and an existing folder opens itself. An empty path, or one
    // that no longer exists, falls back to the program's skins.
    const struct
    {
        std::string typed, folder;
    } cases[] = {
        {"", skins},
        {chosen, elsewhere},
        {elsewhere, elsewhere},
        {elsewhere + "\\gone\\old.zip", skins}, // moved away since
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        // A new dialog for each row, so that no typed path or choice carries over.
        SelectDialog d;
        d.dialog.SetDlgItemText(IDC_SKIN_PATH, c.typed.c_str());
        std::string folder, capture;
        testing_gui::WindowWatch watch("#32770", [&](HWND browser) {
            // The common file dialog answers this message with the folder it shows. The answer is
            // copied out to folder, since the browser is gone by the time it is compared.
            char path[MAX_PATH] = {};
            ::SendMessageA(browser, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(path));
            folder = path;
            // Just the first row has an empty path, so one picture is taken; in the other rows
            // capture stays empty and the comparison below is skipped.
            if (c.typed.empty()) {
                testing_gui::PumpUntil([] { return false; }, 500); // the list filled
                capture = testing_gui::CaptureWindow(browser, "skin_file_browser");
            }
            ::PostMessageA(browser, WM_COMMAND, IDCANCEL, 0);
        });
        d.ClickItem(IDC_SKIN_BROWSE_FILE);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000));
        testing_gui::PumpPending();
        EXPECT_STRCASEEQ(c.folder.c_str(), folder.c_str());
        d.dialog.UpdateData(TRUE);
        EXPECT_EQ(CString(c.typed.c_str()), d.dialog.m_path) << "cancelled: the choice stays";
        if (!capture.empty()) {
            const testing_gui::CompareResult result = testing_gui::CompareWithReference(
                capture, "skin/tests/references/skin_file_browser.png", 10.0);
            EXPECT_TRUE(result.ran) << result.message;
            EXPECT_LE(result.differentPixels, 60) << result.message;
        }
    }
    ::DeleteFileA(chosen.c_str());
    ::RemoveDirectoryA(elsewhere.c_str());
}

} // namespace
