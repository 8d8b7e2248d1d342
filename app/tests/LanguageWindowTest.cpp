/*
 * Runs CLanguageFile over real Win32 windows and menus and reads the texts back from the system
 * instead of from the translator. The dialog test makes its passes over one window, each starting
 * from the texts the pass before left: translate and keep the sources, restore them with an
 * emptied table, then translate without keeping. Pictures are taken while the dialog lives and
 * compared after it is destroyed. The menu test works on a pop-up that belongs to no window and
 * looks at what must survive a change of text.
 */
#include "app/LanguageFile.h"

#include <gtest/gtest.h>

#include <string>

#include "app/AppRes.h"
#include "testing/gui/GuiHarness.h"

namespace {

// TRUE at WM_INITDIALOG lets the dialog manager set the first focus; FALSE leaves each other
// message to its default handling.
INT_PTR CALLBACK PlainDialog(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

// Captured active, with the focus on the default button, whatever else runs.
std::string Capture(HWND dialog, const char* name)
{
    testing_gui::BringToFront(dialog);
    // With TRUE as the last parameter the message takes a window handle, not a direction. Unlike
    // SetFocus, it also moves the default button's border, which would otherwise differ in the
    // picture.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);
    testing_gui::PumpPending();
    return testing_gui::CaptureWindow(dialog, name);
}

std::string MenuText(HMENU menu, int position)
{
    // Zeroed, so a position without an item gives an empty string; texts beyond 255 characters are
    // cut.
    char buffer[256] = {};
    GetMenuStringA(menu, position, buffer, sizeof(buffer), MF_BYPOSITION);
    return buffer;
}

void ExpectMatches(const std::string& capture, const char* reference)
{
    // A failed ASSERT leaves only this helper, not the test that called it, so the second picture
    // is still compared when the first one fails.
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, std::string("app/tests/references/") + reference, 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(result.differentPixels, 0) << result.message;
}

} // namespace

TEST(LanguageWindow, ADialogAndItsMenuAreTranslatedAndPutBack)
{
    // A modeless dialog returns at once and has no message loop of its own, so the test has to
    // pump messages before it reads or captures anything.
    HWND dialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_PROBLEM_REPORT), nullptr,
                                     &PlainDialog, 0);
    ASSERT_NE(dialog, nullptr);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 101, "Open");
    AppendMenuA(file, MF_STRING, 102, "Exit");
    // With MF_POPUP the id parameter carries the sub-menu's handle. The bar then owns the pop-up
    // and the dialog owns the bar, so destroying the dialog frees both.
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
    SetMenu(dialog, bar);
    RECT frame;
    GetWindowRect(dialog, &frame); // room for the menu bar the template did not plan
    SetWindowPos(dialog, HWND_TOP, 40, 40, frame.right - frame.left,
                 frame.bottom - frame.top + GetSystemMetrics(SM_CYMENU), SWP_SHOWWINDOW);
    // No caret in the pictures.
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, IDOK)), TRUE);

    CLanguageFile german;
    german.SetTranslation("Problem report", "Problemmeldung");
    german.SetTranslation("Send information", "Informationen senden");
    german.SetTranslation("Do not send information", "Nicht senden");
    german.SetTranslation("Restart the application", "Anwendung neu starten");
    german.SetTranslation("Could you please fill out what you were doing when this problem occurred?",
                          "Was haben Sie getan, als das Problem auftrat?");
    // "Open" gets no entry, which the check of an untranslated item below relies on.
    german.SetTranslation("File", "Datei");
    german.SetTranslation("Exit", "Beenden");
    // Passing true keeps the source texts; the way back to English further down depends on it.
    german.TranslateWindow(dialog, true);
    testing_gui::PumpPending();
    EXPECT_EQ(testing_gui::WindowText(dialog), "Problemmeldung");
    EXPECT_EQ(testing_gui::WindowText(GetDlgItem(dialog, IDOK)), "Informationen senden");
    EXPECT_EQ(testing_gui::WindowText(GetDlgItem(dialog, IDC_CRASH_RESTART)), "Anwendung neu starten");
    HMENU shown = GetMenu(dialog);
    EXPECT_EQ(MenuText(shown, 0), "Datei");
    EXPECT_EQ(MenuText(GetSubMenu(shown, 0), 0), "Open"); // no translation: stays
    EXPECT_EQ(MenuText(GetSubMenu(shown, 0), 1), "Beenden");
    EXPECT_EQ(GetMenuItemID(GetSubMenu(shown, 0), 1), 102u); // the command stays
    const std::string translated = Capture(dialog, "language_translated");

    // Back to English: the kept source texts come back.
    german.Clear();
    // The table is empty now, so these texts can only come from what the first call kept.
    german.TranslateWindow(dialog, true);
    testing_gui::PumpPending();
    EXPECT_EQ(testing_gui::WindowText(dialog), "Problem report");
    EXPECT_EQ(testing_gui::WindowText(GetDlgItem(dialog, IDCANCEL)), "Do not send information");
    EXPECT_EQ(MenuText(shown, 0), "File");
    EXPECT_EQ(MenuText(GetSubMenu(shown, 0), 1), "Exit");
    const std::string restored = Capture(dialog, "language_restored");

    // Translated without keeping, a window cannot go back.
    CLanguageFile once;
    once.SetTranslation("Problem report", "Probleem");
    // The caption is "Problem report" again at this point, so the lookup finds its entry; false
    // means that this source is not kept.
    once.TranslateWindow(dialog, false);
    once.Clear();
    // Asking to keep sources now is too late: "Problem report" was already replaced, so "Probleem"
    // stays.
    once.TranslateWindow(dialog, true);
    EXPECT_EQ(testing_gui::WindowText(dialog), "Probleem");

    // The captures are held in strings of their own, so the window can go before the comparisons.
    DestroyWindow(dialog);
    ExpectMatches(translated, "language_translated.png");
    ExpectMatches(restored, "language_restored.png");
}

// A context menu is translated after its items are set: a grayed, checked or
// default item keeps its state, a pop-up its sub-menu, each its command.
TEST(LanguageWindow, AMenusTranslationKeepsTheItemsStates)
{
    HMENU menu = CreatePopupMenu();
    HMENU view = CreatePopupMenu();
    AppendMenuA(view, MF_STRING | MF_GRAYED, 201, "Message History...");
    AppendMenuA(menu, MF_STRING | MF_CHECKED, 202, "Chat...");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "View");
    // FALSE says that 202 is a command, not a position.
    SetMenuDefaultItem(menu, 202, FALSE);
    CLanguageFile german;
    german.SetTranslation("Message History...", "Nachrichtenverlauf...");
    german.SetTranslation("Chat...", "Chatten...");
    german.SetTranslation("View", "Ansicht");
    german.TranslateMenu(menu, nullptr, false);
    EXPECT_EQ(MenuText(menu, 0), "Chatten...");
    EXPECT_EQ(GetMenuItemID(menu, 0), 202u);
    EXPECT_TRUE(GetMenuState(menu, 202, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(GetMenuDefaultItem(menu, FALSE, 0), 202u);
    EXPECT_EQ(MenuText(menu, 1), "Ansicht");
    // The pop-up must be the same handle, not a rebuilt copy, because the checks below go on using
    // view.
    ASSERT_EQ(GetSubMenu(menu, 1), view);
    EXPECT_EQ(MenuText(view, 0), "Nachrichtenverlauf...");
    EXPECT_TRUE(GetMenuState(view, 201, MF_BYCOMMAND) & MF_GRAYED);
    // This destroys the attached sub-menu as well, so view needs no call of its own.
    DestroyMenu(menu);
}
