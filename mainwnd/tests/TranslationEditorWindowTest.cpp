// The translation editor as a user meets it: opened from the main window's
// Tools menu with real clicks, shown whole at once, its own menu bar
// dropping down at a click, and its "Available languages" offering the
// languages of the main window's Language menu, the custom file included;
// a new language saved where the common file dialog says.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include "app/AppRes.h"
#include "app/LanguageFile.h"
#include "app/TranslateDlg.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "testing/gui/FileDialogAnswer.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/ScreenCapture.h"

#include <memory>
#include <string>

namespace {

// The bar position of the pop-up that holds the command, and the command's
// position in it; false when no pop-up of the bar holds it.
bool FindBarCommand(HMENU bar, UINT command, int& popup, int& item)
{
    for (popup = 0; popup < ::GetMenuItemCount(bar); ++popup) {
        HMENU sub = ::GetSubMenu(bar, popup);
        for (item = 0; sub && item < ::GetMenuItemCount(sub); ++item)
            if (::GetMenuItemID(sub, item) == command)
                return true;
    }
    return false;
}

POINT ClientCentre(HWND window, const RECT& screen)
{
    POINT centre{(screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2};
    ::ScreenToClient(window, &centre);
    return centre;
}

// A left click on an item of an open menu, from inside the menu's own loop:
// the menu window is not brought to the front, it has the input already.
// True once the screen shows dark text inside the window rectangle, its
// frame left out: Wine puts a window's drawing on the screen a moment after
// it was made.
bool ScreenShowsText(RECT area)
{
    ::InflateRect(&area, -3, -3);
    const int width = area.right - area.left, height = area.bottom - area.top;
    if (width <= 0 || height <= 0)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP picture = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC screen = ::GetDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    HGDIOBJ old = ::SelectObject(memory, picture);
    ::BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    ::GdiFlush();
    bool dark = false;
    const auto* pixels = static_cast<const unsigned char*>(bits);
    for (int i = 0; i < width * height && !dark; ++i)
        dark = pixels[4 * i] < 64 && pixels[4 * i + 1] < 64 && pixels[4 * i + 2] < 64;
    ::SelectObject(memory, old);
    ::DeleteDC(memory);
    ::ReleaseDC(nullptr, screen);
    ::DeleteObject(picture);
    return dark;
}

void ClickMenuItem(HWND menuWindow, HMENU menu, int item)
{
    RECT entry{};
    ASSERT_TRUE(::GetMenuItemRect(nullptr, menu, UINT(item), &entry));
    const POINT at = ClientCentre(menuWindow, entry);
    testing_gui::MoveMouse(menuWindow, at);
    INPUT press[2]{};
    press[0].type = press[1].type = INPUT_MOUSE;
    press[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    press[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ::SendInput(2, press, sizeof(INPUT));
}

// Whether the editor's list held its rows when the editor was first shown.
struct ShowWatch
{
    static inline HWND editor = nullptr;
    static inline int rowsWhenShown = -1;
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const auto* call = reinterpret_cast<const CWPSTRUCT*>(lParam);
        if (code == HC_ACTION && call->message == WM_SHOWWINDOW && call->wParam && rowsWhenShown < 0 &&
            ::GetDlgItem(call->hwnd, IDC_TR_LIST)) {
            editor = call->hwnd;
            rowsWhenShown = ListView_GetItemCount(::GetDlgItem(call->hwnd, IDC_TR_LIST));
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
};

// A language file of a name and version with one translation.
bool WriteLanguage(const std::string& path, const char* name, int version)
{
    CLanguageFile language;
    language.m_languageName = name;
    language.m_languageVersion = version;
    language.SetTranslation("Call", (std::string(name) + " call").c_str());
    return language.Save(path.c_str());
}

class TranslationEditorWindow : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Editor" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    // the program's folder of the test: one language, German
    std::string m_folder = TempFolder("BrivoraEditorLanguages");
    // where a user keeps languages of their own
    std::string m_elsewhere = TempFolder("BrivoraEditorCustom");
    std::unique_ptr<CTalvaneDlg> m_window;

    static std::string TempFolder(const char* name)
    {
        char base[MAX_PATH] = {};
        ::GetTempPathA(MAX_PATH, base);
        const std::string folder = base + (name + std::to_string(GetCurrentProcessId())) + "\\";
        ::CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        ASSERT_TRUE(WriteLanguage(m_folder + "German.lang", "Deutsch", 3));
        m_window = std::make_unique<CTalvaneDlg>(m_profile);
        m_window->Commands().Languages().SetFolder(m_folder.c_str());
        ASSERT_TRUE(m_window->CreateMainWindow()) << m_window->CreateFailure();
    }
    void TearDown() override
    {
        if (m_window) {
            CTranslateDlg& editor = m_window->System().TranslationEditor();
            if (editor.m_hWnd)
                editor.DestroyWindow();
            if (m_window->m_hWnd)
                m_window->DestroyWindow();
            m_window.reset();
        }
        GetActiveLanguageFile().Clear();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        for (const std::string& folder : {m_folder, m_elsewhere}) {
            for (const char* name : {"German.lang", "Vlaams.lang", "Frysk.lang"})
                ::DeleteFileA((folder + name).c_str());
            ::RemoveDirectoryA(folder.c_str());
        }
        CWnd::DeleteTempMaps();
    }

    // The Language menu's "Load custom language file...", the file picked.
    void LoadCustomLanguage(const std::string& path)
    {
        m_window->Commands().Languages().Hooks().chooseLanguageFile = [path](CString& chosen) {
            chosen = path.c_str();
            return true;
        };
        m_window->SendMessage(WM_COMMAND, IDM_LANGUAGE_LOAD, 0);
    }

    // What "Available languages" offers, one item a line.
    std::string Offered(const CTranslateDlg& editor) const
    {
        HWND combo = ::GetDlgItem(editor.m_hWnd, IDC_TR_LANGUAGES);
        std::string all;
        for (int i = 0; i < int(::SendMessageA(combo, CB_GETCOUNT, 0, 0)); ++i) {
            char item[256] = {};
            ::SendMessageA(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item));
            all += std::string(item) + "\n";
        }
        return all;
    }
};

TEST_F(TranslationEditorWindow, OpensWholeFromTheToolsMenuAndItsFileMenuDropsDown)
{
    CTranslateDlg& editor = m_window->System().TranslationEditor();
    editor.m_sourceTexts = {"Hang up", "Call", "First line\r\nsecond line", "Cancel"};

    // Tools, then Edit Language File..., as a user clicks them
    HMENU bar = ::GetMenu(m_window->m_hWnd);
    int toolsAt = -1, editAt = -1;
    ASSERT_TRUE(FindBarCommand(bar, IDM_TOOLS_EDIT_LANGUAGE, toolsAt, editAt));
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &ShowWatch::Hook, nullptr, ::GetCurrentThreadId());
    ASSERT_NE(nullptr, hook);
    {
        testing_gui::WindowWatch tools("#32768", [&](HWND menuWindow) {
            ClickMenuItem(menuWindow, ::GetSubMenu(bar, toolsAt), editAt);
        });
        RECT item{};
        ASSERT_TRUE(::GetMenuItemRect(m_window->m_hWnd, bar, UINT(toolsAt), &item));
        testing_gui::BringToFront(m_window->m_hWnd);
        // the panes' first refreshes after a creation end an open menu
        testing_gui::PumpUntil([] { return false; }, 500);
        testing_gui::Click(m_window->m_hWnd, ClientCentre(m_window->m_hWnd, item));
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return tools.Fired(); }, 5000))
            << "the Tools menu did not open";
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return editor.IsShown(); }, 5000))
            << "the editor did not open";
    }
    ::UnhookWindowsHookEx(hook);
    ASSERT_TRUE(editor.IsShown());
    EXPECT_EQ(editor.m_hWnd, ShowWatch::editor);
    EXPECT_EQ(4, ShowWatch::rowsWhenShown) << "the list is filled before the window shows, not after";
    m_window->SendMessage(WM_INITMENUPOPUP, WPARAM(::GetSubMenu(bar, toolsAt)), toolsAt);
    EXPECT_TRUE(::GetMenuState(::GetSubMenu(bar, toolsAt), IDM_TOOLS_EDIT_LANGUAGE, MF_BYCOMMAND) &
                MF_CHECKED)
        << "the menu item is checked while the editor shows";
    EXPECT_EQ("Language editor", testing_gui::WindowText(editor.m_hWnd));

    // every control shows, inside the client area; the boxes below the list, the help text last
    RECT client{};
    ::GetClientRect(editor.m_hWnd, &client);
    auto placed = [&](HWND control) {
        RECT r{};
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, editor.m_hWnd, reinterpret_cast<POINT*>(&r), 2);
        return r;
    };
    int controls = 0;
    for (HWND child = ::GetWindow(editor.m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        const RECT r = placed(child);
        EXPECT_TRUE(::IsWindowVisible(child)) << "control " << ::GetDlgCtrlID(child);
        EXPECT_TRUE(r.left >= client.left && r.top >= client.top && r.right <= client.right &&
                    r.bottom <= client.bottom && r.right > r.left && r.bottom > r.top)
            << "control " << ::GetDlgCtrlID(child) << " at " << r.left << "," << r.top << "-" << r.right
            << "," << r.bottom << " outside the client area " << client.right << "x" << client.bottom;
        ++controls;
    }
    EXPECT_EQ(12, controls);
    HWND list = ::GetDlgItem(editor.m_hWnd, IDC_TR_LIST);
    const RECT listAt = placed(list), source = placed(::GetDlgItem(editor.m_hWnd, IDC_TR_SOURCE));
    const RECT box = placed(::GetDlgItem(editor.m_hWnd, IDC_TR_TRANSLATION));
    const RECT help = placed(::GetDlgItem(editor.m_hWnd, IDC_TR_HELP));
    EXPECT_LE(listAt.bottom, source.top);
    EXPECT_LE(source.bottom, box.top);
    EXPECT_LE(box.bottom, help.top);

    // the two columns fill the list, with no scroll bar across it
    RECT listClient{};
    ::GetClientRect(list, &listClient);
    EXPECT_EQ(listClient.right, ListView_GetColumnWidth(list, 0) + ListView_GetColumnWidth(list, 1));
    EXPECT_FALSE(::GetWindowLongA(list, GWL_STYLE) & WS_HSCROLL);
    // a text with a line break keeps one row, the break shown; the text itself is kept
    EXPECT_EQ(4, ListView_GetItemCount(list));
    char shown[64] = {};
    ListView_GetItemText(list, 2, 0, shown, sizeof shown);
    EXPECT_STREQ("First line\xb6second line", shown);
    EXPECT_EQ("First line\r\nsecond line", std::string(editor.Rows()[2].source.GetString()));

    // the File menu drops down at a real click on the editor's menu bar
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetFocus(list);
    // the picture shows the selected row's text in the box below the list
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return testing_gui::WindowText(::GetDlgItem(editor.m_hWnd, IDC_TR_SOURCE)) ==
                   "First line\r\nsecond line";
        },
        5000));
    HMENU editorBar = ::GetMenu(editor.m_hWnd);
    ASSERT_NE(nullptr, editorBar);
    RECT fileItem{};
    ASSERT_TRUE(::GetMenuItemRect(editor.m_hWnd, editorBar, 0, &fileItem));
    std::string capture;
    RECT dropped{};
    testing_gui::WindowWatch file("#32768", [&](HWND menuWindow) {
        ::GetWindowRect(menuWindow, &dropped);
        // the editor drawn whole first, then the menu over it
        ::RedrawWindow(editor.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        ::RedrawWindow(menuWindow, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        ::GdiFlush();
        // a loaded machine may show the menu's frame before its items
        for (int wait = 0; wait < 80 && !ScreenShowsText(dropped); ++wait) {
            ::Sleep(25);
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 0, QS_ALLINPUT);
        }
        capture = testing_gui::CaptureScreenOf(editor.m_hWnd, "translate_editor_file_menu");
        ::EndMenu();
    });
    testing_gui::Click(editor.m_hWnd, ClientCentre(editor.m_hWnd, fileItem));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return file.Fired(); }, 5000)) << "the File menu did not open";
    testing_gui::PumpPending();
    EXPECT_GE(dropped.top, fileItem.bottom - 2) << "the menu drops below its bar item";
    EXPECT_LE(dropped.left, fileItem.right);
    EXPECT_GT(dropped.bottom - dropped.top, 5 * (fileItem.bottom - fileItem.top)) << "five items and a rule";
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/translate_editor_file_menu.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// A custom language file the user loaded from the Language menu is offered
// by the editor as the menu lists it: when the editor opens, and again after
// another custom file replaced it; picked from the dropped-down list with the
// pointer, its translations are shown.
TEST_F(TranslationEditorWindow, OffersTheCustomLanguageFileOfTheLanguageMenu)
{
    ASSERT_TRUE(WriteLanguage(m_elsewhere + "Vlaams.lang", "Vlaams", 5));
    ASSERT_TRUE(WriteLanguage(m_elsewhere + "Frysk.lang", "Frysk", 7));
    LoadCustomLanguage(m_elsewhere + "Vlaams.lang");
    ASSERT_EQ(2, m_window->Commands().Languages().List().GetCount());

    CTranslateDlg& editor = m_window->System().TranslationEditor();
    editor.m_sourceTexts = {"Hang up", "Call", "Cancel"};
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE, 0);
    ASSERT_TRUE(editor.IsShown());
    EXPECT_EQ("<New Language>\nDeutsch\nCustom language file (Vlaams)\n", Offered(editor));

    // another custom file: the editor follows the menu (a change of language)
    LoadCustomLanguage(m_elsewhere + "Frysk.lang");
    EXPECT_EQ("<New Language>\nDeutsch\nCustom language file (Frysk)\n", Offered(editor));

    // the list dropped down at a click on the box's button, as the picture shows it
    HWND combo = ::GetDlgItem(editor.m_hWnd, IDC_TR_LANGUAGES);
    ASSERT_TRUE(testing_gui::BringToFront(editor.m_hWnd));
    RECT box{};
    ::GetWindowRect(combo, &box);
    POINT button{box.right - 6, (box.top + box.bottom) / 2};
    ::ScreenToClient(editor.m_hWnd, &button);
    testing_gui::Click(editor.m_hWnd, button);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::SendMessageA(combo, CB_GETDROPPEDSTATE, 0, 0) != 0; }))
        << "the list did not drop down";
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof(parts);
    ASSERT_TRUE(::GetComboBoxInfo(combo, &parts));
    RECT dropped{};
    ::GetWindowRect(parts.hwndList, &dropped);
    EXPECT_GE(dropped.top, box.bottom - 2) << "the list drops below its box";
    std::string capture;
    testing_gui::CompareResult result;
    // Wine puts the list on the screen a moment after it drops
    testing_gui::PumpUntil(
        [&] {
            ::RedrawWindow(parts.hwndList, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            ::GdiFlush();
            if (!ScreenShowsText(dropped))
                return false;
            capture = testing_gui::CaptureScreenOf(editor.m_hWnd, "translate_editor_custom_language");
            result = testing_gui::CompareWithReference(
                capture, "mainwnd/tests/references/translate_editor_custom_language.png", 3.0);
            return result.ran && result.sameSize && result.differentPixels == 0;
        },
        10000);
    ASSERT_FALSE(capture.empty());
    EXPECT_TRUE(result.ran && result.sameSize && result.differentPixels == 0) << result.message;

    // the pointer picks the custom file: it is the one loaded
    const int height = int(::SendMessageA(parts.hwndList, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(height, 0);
    testing_gui::Click(parts.hwndList, POINT{20, 2 * height + height / 2});
    ASSERT_TRUE(testing_gui::PumpUntil([&] {
        return testing_gui::WindowText(::GetDlgItem(editor.m_hWnd, IDC_TR_NAME)) == "Frysk";
    })) << testing_gui::WindowText(::GetDlgItem(editor.m_hWnd, IDC_TR_NAME));
    EXPECT_EQ(7, int(::GetDlgItemInt(editor.m_hWnd, IDC_TR_REVISION, nullptr, FALSE)));
    std::string translations;
    for (const TTranslationRow& row : editor.Rows())
        translations += std::string(row.source.GetString()) + "=" + row.translation.GetString() + ";";
    EXPECT_EQ("Call=Frysk call;Cancel=;Hang up=;", translations);
    EXPECT_FALSE(editor.IsChanged());
}

// The program's editor asks for a new language's file in the common file
// dialog: the name typed there is the file written, with its extension.
TEST_F(TranslationEditorWindow, SavesANewLanguageWhereTheFileDialogSays)
{
    CTranslateDlg& editor = m_window->System().TranslationEditor();
    editor.m_sourceTexts = {"Hang up", "Call", "Cancel"};
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE, 0);
    ASSERT_TRUE(editor.IsShown());
    ::SetDlgItemTextA(editor.m_hWnd, IDC_TR_NAME, "Vlaams");
    HWND list = ::GetDlgItem(editor.m_hWnd, IDC_TR_LIST);
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ::SetDlgItemTextA(editor.m_hWnd, IDC_TR_TRANSLATION, "Bellen");
    MSG enter = {::GetDlgItem(editor.m_hWnd, IDC_TR_TRANSLATION), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    editor.PreTranslateMessage(&enter);
    ASSERT_TRUE(editor.IsChanged());
    {
        testing_gui::FileDialogAnswer save(m_elsewhere + "Vlaams");
        editor.SendMessage(WM_COMMAND, ID_TR_SAVE);
        EXPECT_TRUE(save.Fired()) << "no file dialog";
    }
    CLanguageFile saved;
    ASSERT_TRUE(saved.Load((m_elsewhere + "Vlaams.lang").c_str()));
    EXPECT_EQ("Vlaams", std::string(saved.m_languageName.GetString()));
    CString call = "Call";
    EXPECT_TRUE(saved.Translate(call));
    EXPECT_EQ("Bellen", std::string(call.GetString()));
    EXPECT_FALSE(editor.IsChanged());
}

// Open, Export and Import ask in the common file dialog too, each offering
// its own file types; a file exported and imported again gives back what
// was opened.
TEST_F(TranslationEditorWindow, FileCommandsAskInTheFileDialog)
{
    CTranslateDlg& editor = m_window->System().TranslationEditor();
    editor.m_sourceTexts = {"Hang up", "Call", "Cancel"};
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE, 0);
    ASSERT_TRUE(editor.IsShown());
    ASSERT_TRUE(WriteLanguage(m_elsewhere + "Frysk.lang", "Frysk", 7));
    const std::string csv = m_elsewhere + "Frysk.csv";
    ::DeleteFileA(csv.c_str());
    const auto translations = [&editor] {
        std::string text;
        for (const TTranslationRow& row : editor.Rows())
            text += std::string(row.source.GetString()) + "=" + row.translation.GetString() + ";";
        return text;
    };
    const std::vector<std::string> csvTypes = {"Comma Seperated File (*.csv)"};
    const struct
    {
        UINT command;
        std::string path;
        std::vector<std::string> types;
    } steps[] = {
        {ID_TR_OPEN, m_elsewhere + "Frysk.lang", {"Language files (*.lang)", "All Files (*.*)"}},
        {ID_TR_EXPORT, csv, csvTypes},
        {ID_TR_IMPORT, csv, csvTypes},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        testing_gui::FileDialogAnswer answer(step.path);
        editor.SendMessage(WM_COMMAND, step.command);
        EXPECT_TRUE(answer.Fired()) << "no file dialog";
        EXPECT_EQ(step.types, answer.types);
        EXPECT_EQ("Call=Frysk call;Cancel=;Hang up=;", translations());
    }
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES == ::GetFileAttributesA(csv.c_str()), false) << "nothing exported";
    EXPECT_TRUE(editor.IsChanged()) << "an import is a change to save";
    ::DeleteFileA(csv.c_str());
}

} // namespace
