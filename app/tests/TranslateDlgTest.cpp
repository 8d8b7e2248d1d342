/*
 * Drives the real language editor window through the messages a user's actions would cause, and
 * reads the result from its controls, its rows and the files it writes. EditorFixture gives the
 * editor fixed texts, one German file and callbacks that answer its questions, so no test waits
 * for a box. The active language, the keyboard state and the registry are shared by the whole
 * process, so tests that change them put them back. The caption is refreshed by a timer, so it is
 * waited for and not read at once.
 */
#include "app/TranslateDlg.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/AppRes.h"
#include "app/LanguageFile.h"
#include "framework/WinApp.h"
#include "kernel/Registry.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/SizeGrip.h"

namespace {

// An existing folder is kept with its contents, so each test deletes the files it wrote there.
CString TempFolder(const char* name)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    CString folder = CString(temp) + name + "\\";
    CreateDirectoryA(folder, nullptr);
    return folder;
}

// An editor over a few texts with one language file beside it, and every
// question answered by the test.
struct EditorFixture
{
    // The callbacks below capture the fixture's address and use its members, so a fixture must
    // stay where it was made.
    CString folder = TempFolder("translate_dlg");
    CTranslateDlg editor;
    // The texts of the questions and reports the editor has shown, in order.
    std::vector<std::string> messages;
    // What the next file question returns. An empty path counts as a cancelled question.
    CString nextPath;
    // The reply to every question. The default of No lets a test close the window or change the
    // language without saving.
    int answer = IDNO;

    EditorFixture()
    {
        // Three pairs are stored, but the program texts below contain only the first two. The
        // third shows what becomes of a translation whose text is no longer used.
        CLanguageFile german;
        german.m_languageName = "Deutsch";
        german.m_languageVersion = 4;
        german.SetTranslation("Call", "Anrufen");
        german.SetTranslation("Hang up", "Auflegen");
        german.SetTranslation("Gone from the program", "Weg");
        EXPECT_TRUE(german.Save(folder + "German.lang"));
        // Reads the folder anew at each call, so files saved during a test can be found too.
        editor.m_languageList = [this] {
            CLanguageList list;
            list.EnumerateLanguageFiles(CString(), folder);
            return list;
        };
        // Only four of these ten become rows: "Call", "Cancel", "Hang up" and the quoted sentence.
        // The texts with a percent sign, the dashes, the one starting with "#" and the blank one
        // are dropped, and "call" repeats "Call" but for its case.
        editor.m_sourceTexts = {"Hang up",       "Call", "%",    "Send %1 now", "-----",
                                "#Tracefile...", "  ",   "call", "Cancel",      "Say \"hello\", then wait"};
        editor.m_message = [this](const CString& text, const char*, UINT) {
            messages.push_back(text.GetString());
            return answer;
        };
        editor.m_askFile = [this](bool, const char*, const char*, CString& path) {
            path = nextPath;
            return !path.IsEmpty();
        };
        // Comes after all the callbacks are set, because opening the window already needs the
        // texts and the language list.
        editor.ToggleVisible();
    }
    ~EditorFixture()
    {
        // The window goes while the members its callbacks use still exist. After this body they
        // are destroyed in reverse order, messages and answer before the editor.
        editor.DestroyWindow();
        DeleteFileA(folder + "German.lang");
    }
    HWND Item(int id) const { return GetDlgItem(editor.m_hWnd, id); }
    // Entry 0 is the new, empty language and entry 1 the German file.
    void ChooseLanguage(int index)
    {
        // CB_SETCURSEL does not notify the parent window, so the notification a user's choice
        // would cause is sent separately.
        SendMessageA(Item(IDC_TR_LANGUAGES), CB_SETCURSEL, index, 0);
        SendMessageA(editor.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_TR_LANGUAGES, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(Item(IDC_TR_LANGUAGES)));
    }
    // Puts the rows into one string, "source=translation;" for each, so that a single comparison
    // covers order, contents and count.
    std::string Rows() const
    {
        std::string all;
        for (const TTranslationRow& row : editor.Rows())
            all += std::string(row.source.GetString()) + "=" + row.translation.GetString() + ";";
        return all;
    }
};

} // namespace

TEST(TranslateDialog, ListsTheTextsAndShowsAChosenLanguage)
{
    EditorFixture f;
    EXPECT_EQ(f.Rows(), "Call=;Cancel=;Hang up=;Say \"hello\", then wait=;");
    f.ChooseLanguage(1);
    // The file's translations are matched to the rows by source text. "Cancel" has none and stays
    // empty, and the file's third pair gets no row.
    EXPECT_EQ(f.Rows(), "Call=Anrufen;Cancel=;Hang up=Auflegen;Say \"hello\", then wait=;");
    EXPECT_EQ(testing_gui::WindowText(f.Item(IDC_TR_NAME)), "Deutsch");
    EXPECT_EQ(GetDlgItemInt(f.editor.m_hWnd, IDC_TR_REVISION, nullptr, FALSE), 4u);
    // Loading a language is not an edit.
    EXPECT_FALSE(f.editor.IsChanged());

    // Changing the state makes the list notify the dialog, which fills the two text boxes as it
    // would after a click.
    ListView_SetItemState(f.Item(IDC_TR_LIST), 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(testing_gui::WindowText(f.Item(IDC_TR_SOURCE)), "Hang up");
    EXPECT_EQ(testing_gui::WindowText(f.Item(IDC_TR_TRANSLATION)), "Auflegen");
    // The front window and the focus affect how the caption, the selection and the controls are
    // drawn, so both are fixed before the capture.
    testing_gui::BringToFront(f.editor.m_hWnd);
    SetFocus(f.Item(IDC_TR_LIST));
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(f.editor.m_hWnd, "translate_dialog");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "app/tests/references/translate_dialog.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(result.differentPixels, 0) << result.message;
}

TEST(TranslateDialog, EnterStoresAndMovesOnAndLeavesNothingSelectedAfterTheLast)
{
    EditorFixture f;
    HWND list = f.Item(IDC_TR_LIST);
    HWND box = f.Item(IDC_TR_TRANSLATION);
    ListView_SetItemState(list, 2, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetWindowTextA(box, "Auflegen");
    // PreTranslateMessage is called from a message loop before dispatch. A key sent straight to
    // the box would bypass it, so the message is built here and handed over.
    MSG enter = {box, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(f.editor.PreTranslateMessage(&enter));
    // Enter on row 2 stores its translation and selects row 3.
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 3);
    SetWindowTextA(box, "Sag \"hallo\"");
    EXPECT_TRUE(f.editor.PreTranslateMessage(&enter));
    // Row 3 is the last, so there is nothing to move on to and the selection is cleared.
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);
    EXPECT_EQ(f.Rows(), "Call=;Cancel=;Hang up=Auflegen;Say \"hello\", then wait=Sag \"hallo\";");
    EXPECT_TRUE(f.editor.IsChanged());
    // Enter is itself the decision to keep the edit, so no question is asked.
    EXPECT_TRUE(f.messages.empty());
}

TEST(TranslateDialog, SaveAsExportAndImportKeepTheTranslations)
{
    EditorFixture f;
    f.ChooseLanguage(1);
    SetWindowTextA(f.Item(IDC_TR_NAME), "Deutsch 2");
    EXPECT_TRUE(f.editor.IsChanged());

    // Given without an extension; the editor adds ".lang", as the load below shows.
    f.nextPath = f.folder + "Copy";
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_SAVE_AS, 0);
    EXPECT_FALSE(f.editor.IsChanged());
    CLanguageFile saved;
    ASSERT_TRUE(saved.Load(f.folder + "Copy.lang"));
    EXPECT_EQ(std::string(saved.m_languageName.GetString()), "Deutsch 2");
    // The pair whose text the program no longer has is not written back.
    EXPECT_EQ(saved.GetTranslationCount(), 2);
    const std::string titled = std::string("Language editor - ") + (f.folder + "Copy.lang").GetString();
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return testing_gui::WindowText(f.editor.m_hWnd) == titled; }, 3000))
        << testing_gui::WindowText(f.editor.m_hWnd);

    // The export is taken while the German translations are loaded. Choosing the empty language
    // then clears the rows, so what appears after the import can only come from the file.
    f.nextPath = f.folder + "pairs.csv";
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_EXPORT, 0);
    f.ChooseLanguage(0);
    EXPECT_EQ(f.Rows(), "Call=;Cancel=;Hang up=;Say \"hello\", then wait=;");
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_IMPORT, 0);
    EXPECT_EQ(f.Rows(), "Call=Anrufen;Cancel=;Hang up=Auflegen;Say \"hello\", then wait=;");
    // Imported translations count as unsaved changes, unlike those loaded with a language.
    EXPECT_TRUE(f.editor.IsChanged());
    // "<New Language>" has no file yet.
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return testing_gui::WindowText(f.editor.m_hWnd) == "Language editor*"; }, 3000));

    f.nextPath = f.folder + "missing.csv";
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_IMPORT, 0);
    ASSERT_FALSE(f.messages.empty()); // the save question, then the system's text
    // Only part of a word is looked for, so that "File" and "file" both match in the system's
    // text.
    EXPECT_NE(f.messages.back().find("ile"), std::string::npos) << f.messages.back();
    for (const char* name : {"Copy.lang", "pairs.csv"})
        DeleteFileA(f.folder + name);
}

// A save that cannot write says so and keeps the changed mark, so that closing
// still asks instead of losing the work.
TEST(TranslateDialog, AFailedSaveIsReportedAndStaysChanged)
{
    EditorFixture f;
    SetWindowTextA(f.Item(IDC_TR_NAME), "Neu");
    // The folder does not exist, so the path is accepted as an answer but the file cannot be
    // created.
    f.nextPath = f.folder + "no such folder\\x";
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_SAVE, 0); // no file yet: asks for a name
    ASSERT_EQ(f.messages.size(), 1u);
    EXPECT_EQ(f.messages[0], "The file could not be saved.");
    // Had the mark been cleared by the failed save, the close below would ask nothing.
    EXPECT_TRUE(f.editor.IsChanged());
    SendMessageA(f.editor.m_hWnd, WM_CLOSE, 0, 0);
    ASSERT_EQ(f.messages.size(), 2u);
    EXPECT_EQ(f.messages[1], "You have made changes, should the changes be saved");

    f.nextPath = f.folder + "no such folder\\x.csv";
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_EXPORT, 0);
    // A failed export has a message of its own, different from the one for a failed save.
    ASSERT_EQ(f.messages.size(), 3u);
    EXPECT_EQ(f.messages[2], "The file could not be opened.");
}

TEST(TranslateDialog, LeavingAnEditedLineAsksWhetherToKeepTheEdit)
{
    EditorFixture f;
    HWND list = f.Item(IDC_TR_LIST);
    // No comes first because it leaves the row and the changed mark as they were, so the second
    // round starts from the same state.
    for (const int answer : {IDNO, IDYES}) {
        f.answer = answer;
        ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        SetWindowTextA(f.Item(IDC_TR_TRANSLATION), "Abbrechen");
        // Only the selected bit is cleared, which is enough for the editor to treat the line as
        // left.
        ListView_SetItemState(list, 1, 0, LVIS_SELECTED);
        EXPECT_EQ(f.editor.Rows()[1].translation, answer == IDYES ? "Abbrechen" : "");
        EXPECT_EQ(f.editor.IsChanged(), answer == IDYES);
    }
    ASSERT_EQ(f.messages.size(), 2u);
    EXPECT_EQ(f.messages[0], "You have made changes.\r\nShould these changes be applied?");
}

TEST(TranslateDialog, ControlKeysMoveThroughTheListAndCopyTheSource)
{
    EditorFixture f;
    HWND list = f.Item(IDC_TR_LIST);
    HWND box = f.Item(IDC_TR_TRANSLATION);
    // The keys are posted nowhere, so Control has to look pressed in this thread's keyboard state,
    // where the high bit (0x80) of an entry means that the key is down.
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    auto press = [&](WPARAM key) {
        MSG message = {box, WM_KEYDOWN, key, 0, 0, {}};
        return f.editor.PreTranslateMessage(&message);
    };
    EXPECT_TRUE(press(VK_UP)); // nothing selected: nothing moves
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), -1);
    EXPECT_TRUE(press(VK_DOWN));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
    // Control+Z puts the source text into the translation box, where it is an edit that is not
    // stored yet.
    EXPECT_TRUE(press('Z'));
    EXPECT_EQ(testing_gui::WindowText(box), "Call");
    EXPECT_TRUE(press(VK_DOWN)); // stores "Call" as the first line's translation
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);
    EXPECT_TRUE(press(VK_UP));
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0);
    // The keyboard state outlasts the test, so Control is released again.
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_EQ(f.Rows(), "Call=Call;Cancel=;Hang up=;Say \"hello\", then wait=;");
}

// Sorted by translation, the selected line still edits its own text, and a
// language change puts the list back into source order.
TEST(TranslateDialog, SortingByTranslationKeepsEachLineWithItsText)
{
    EditorFixture f;
    f.ChooseLanguage(1);
    HWND list = f.Item(IDC_TR_LIST);
    // The notification a click on a column header causes: no item is involved, hence -1, and
    // column 1 holds the translations.
    NMLISTVIEW click = {};
    click.hdr = {list, IDC_TR_LIST, LVN_COLUMNCLICK};
    click.iItem = -1;
    click.iSubItem = 1;
    SendMessageA(f.editor.m_hWnd, WM_NOTIFY, IDC_TR_LIST, reinterpret_cast<LPARAM>(&click));
    char first[64] = {};
    ListView_GetItemText(list, 0, 1, first, sizeof(first));
    char last[64] = {};
    ListView_GetItemText(list, 3, 1, last, sizeof(last));
    EXPECT_STREQ(first, "");
    EXPECT_STREQ(last, "Auflegen");
    ListView_SetItemState(list, 3, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    EXPECT_EQ(testing_gui::WindowText(f.Item(IDC_TR_SOURCE)), "Hang up");
    SetWindowTextA(f.Item(IDC_TR_TRANSLATION), "Aufhaengen");
    MSG enter = {f.Item(IDC_TR_TRANSLATION), WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    f.editor.PreTranslateMessage(&enter);
    EXPECT_EQ(f.Rows(), "Call=Anrufen;Cancel=;Hang up=Aufhaengen;Say \"hello\", then wait=;");
    f.ChooseLanguage(1);
    char top[64] = {};
    ListView_GetItemText(list, 0, 0, top, sizeof(top));
    EXPECT_STREQ(top, "Call");
}

// After a language change the caption is the new language's, with the file
// and the changed mark, and the caption's timer keeps it so.
TEST(TranslateDialog, ACaptionTranslatedAfterALanguageChangeStays)
{
    EditorFixture f;
    f.ChooseLanguage(1);
    SetWindowTextA(f.Item(IDC_TR_NAME), "Deutsch 2");
    const std::string file = std::string(" - ") + (f.folder + "German.lang").GetString() + "*";
    // Waits for the caption with both the file and the mark, so that the later comparisons start
    // from a settled state.
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return testing_gui::WindowText(f.editor.m_hWnd) == "Language editor" + file; }, 3000));
    GetActiveLanguageFile().SetTranslation("Language editor", "Sprachbearbeitung");
    f.editor.Retranslate();
    // Read without pumping messages first, so Retranslate has to set the caption itself and not
    // leave it to the timer.
    EXPECT_EQ("Sprachbearbeitung" + file, testing_gui::WindowText(f.editor.m_hWnd));
    // The condition never becomes true, so messages are pumped for the whole 1200 ms and the timer
    // gets the chance to overwrite the caption.
    testing_gui::PumpUntil([] { return false; }, 1200); // two ticks of the caption's timer
    EXPECT_EQ("Sprachbearbeitung" + file, testing_gui::WindowText(f.editor.m_hWnd));
    // The active language belongs to the whole process. Clearing it also lets the last check see
    // the caption return to its source text.
    GetActiveLanguageFile().Clear();
    f.editor.Retranslate();
    EXPECT_EQ("Language editor" + file, testing_gui::WindowText(f.editor.m_hWnd));
}

TEST(TranslateDialog, ActivatingMakesTheEditedTranslationsTheProgramsLanguage)
{
    EditorFixture f;
    f.ChooseLanguage(1);
    std::string selected;
    // Records the file the editor passes on when a language is activated.
    f.editor.m_applyLanguage = [&](const CString& file) { selected = file.GetString(); };
    // Differs from the path of the file being edited, so the check below can tell a kept path from
    // a copied one.
    GetActiveLanguageFile().m_filePath = "Languages\\Deutsch.lang";
    SendMessageA(f.editor.m_hWnd, WM_COMMAND, ID_TR_ACTIVATE, 0);
    EXPECT_STREQ("Languages\\Deutsch.lang", GetActiveLanguageFile().m_filePath)
        << "the language in use keeps its file, and with it its code";
    // Translate replaces the text in place and returns whether it had a translation.
    CString text = "Hang up";
    EXPECT_TRUE(GetActiveLanguageFile().Translate(text));
    EXPECT_EQ(text, "Auflegen");
    EXPECT_EQ(std::string(GetActiveLanguageFile().m_languageName.GetString()), "Deutsch");
    // The callback receives the edited file's path, although the active language keeps the path it
    // had.
    EXPECT_EQ(selected, std::string((f.folder + "German.lang").GetString()));
    GetActiveLanguageFile().Clear();
}

TEST(TranslateDialog, GrowingTheWindowStretchesTheListAndMovesTheBoxesDown)
{
    EditorFixture f;
    auto rectOf = [&](int id) {
        RECT r;
        GetWindowRect(f.Item(id), &r);
        return r;
    };
    const RECT list = rectOf(IDC_TR_LIST), box = rectOf(IDC_TR_TRANSLATION), name = rectOf(IDC_TR_NAME);
    RECT frame;
    GetWindowRect(f.editor.m_hWnd, &frame);
    // SWP_NOMOVE keeps the top left corner in place, so the growth of 100 and 60 appears wholly at
    // the right and bottom edges. The rectangles are in screen coordinates and can be compared
    // directly.
    SetWindowPos(f.editor.m_hWnd, nullptr, frame.left, frame.top, frame.right - frame.left + 100,
                 frame.bottom - frame.top + 60, SWP_NOZORDER | SWP_NOMOVE);
    const RECT list2 = rectOf(IDC_TR_LIST), box2 = rectOf(IDC_TR_TRANSLATION), name2 = rectOf(IDC_TR_NAME);
    EXPECT_EQ(list2.right - list.right, 100);
    EXPECT_EQ(list2.bottom - list.bottom, 60);
    EXPECT_EQ(box2.top - box.top, 60);
    // The translation box moves down with the bottom edge and grows only in width; the list alone
    // takes up the added height.
    EXPECT_EQ(box2.bottom - box2.top, box.bottom - box.top);
    EXPECT_EQ(box2.right - box.right, 100);
    EXPECT_EQ(name2.right - name2.left, name.right - name.left);
    EXPECT_EQ(name2.top, name.top);
    // the columns keep filling the list
    HWND listWindow = f.Item(IDC_TR_LIST);
    RECT area;
    GetClientRect(listWindow, &area);
    EXPECT_EQ(area.right, ListView_GetColumnWidth(listWindow, 0) + ListView_GetColumnWidth(listWindow, 1));
    // An odd width cannot be halved evenly, so one pixel of difference is allowed.
    EXPECT_NEAR(ListView_GetColumnWidth(listWindow, 0), ListView_GetColumnWidth(listWindow, 1), 1);
}

TEST(TranslateDialog, TheSizeGripIsDrawnShowsItsCursorAndSizesTheWindow)
{
    EditorFixture f;
    HWND editor = f.editor.m_hWnd;
    ASSERT_TRUE(testing_gui::BringToFront(editor));
    testing_gui::PumpPending();
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(editor));
    EXPECT_TRUE(testing_gui::ShowsSizeCursorOnGrip(editor));
    RECT frame, list;
    GetWindowRect(editor, &frame);
    GetWindowRect(f.Item(IDC_TR_LIST), &list);
    // Returns the size the window has after the drag, which has to have grown by exactly the
    // distance dragged.
    const SIZE sized = testing_gui::DragSizeGrip(editor, 60, 40);
    EXPECT_EQ(sized.cx, frame.right - frame.left + 60);
    EXPECT_EQ(sized.cy, frame.bottom - frame.top + 40);
    RECT list2;
    GetWindowRect(f.Item(IDC_TR_LIST), &list2);
    EXPECT_EQ(list2.right - list.right, 60) << "the layout followed";
    EXPECT_EQ(list2.bottom - list.bottom, 40);
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(editor)) << "in the new corner";
}

TEST(TranslateDialog, ClosingKeepsPlaceAndSizeForTheNextOpening)
{
    // The application's name and registry key decide where positions are stored. The path below is
    // made of the same two names and has to follow if either is changed.
    CWinApp app("TranslateDlgTest");
    app.SetRegistryKey("Brivora Test");
    const char* positions = "Software\\Brivora Test\\TranslateDlgTest\\WindowPositions";
    // Positions left by an interrupted run would be restored, and the check for a centred window
    // would fail.
    RegDeleteKeyTree(HKEY_CURRENT_USER, positions);
    RECT made{}, list{};
    {
        EditorFixture f;
        GetWindowRect(f.editor.m_hWnd, &made);
        RECT area;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
        // Both sums are halved as whole numbers, so the centres may be one pixel apart.
        EXPECT_NEAR((made.left + made.right) / 2, (area.left + area.right) / 2, 1)
            << "nothing stored: centred";
        GetWindowRect(f.Item(IDC_TR_LIST), &list);
        SetWindowPos(f.editor.m_hWnd, nullptr, 40, 30, made.right - made.left + 80,
                     made.bottom - made.top + 40, SWP_NOZORDER);
        SendMessageA(f.editor.m_hWnd, WM_CLOSE, 0, 0);
        // Closing only hides the window. The handle stays valid until the fixture destroys it.
        EXPECT_FALSE(IsWindowVisible(f.editor.m_hWnd));
    }
    DWORD x = 0, dx = 0;
    // X is the left edge and DX the width, stored as separate values.
    EXPECT_TRUE(RegReadAppDword("WindowPositions", "TranslateDlgX", x));
    EXPECT_TRUE(RegReadAppDword("WindowPositions", "TranslateDlgDX", dx));
    EXPECT_EQ(x, 40u);
    EXPECT_EQ(static_cast<LONG>(dx), made.right - made.left + 80);
    {
        // A new editor object, so the place and size can come only from the registry.
        EditorFixture f;
        RECT r, list2;
        GetWindowRect(f.editor.m_hWnd, &r);
        EXPECT_EQ(r.left, 40);
        EXPECT_EQ(r.top, 30);
        EXPECT_EQ(r.right - r.left, made.right - made.left + 80);
        EXPECT_EQ(r.bottom - r.top, made.bottom - made.top + 40);
        GetWindowRect(f.Item(IDC_TR_LIST), &list2);
        EXPECT_EQ((list2.right - list2.left) - (list.right - list.left), 80) << "the layout follows the size";

        // Made smaller than its layout allows: the next opening has the template's size.
        SetWindowPos(f.editor.m_hWnd, nullptr, 60, 50, 200, 120, SWP_NOZORDER);
        SendMessageA(f.editor.m_hWnd, WM_CLOSE, 0, 0);
    }
    {
        EditorFixture f;
        RECT r;
        GetWindowRect(f.editor.m_hWnd, &r);
        EXPECT_EQ(r.left, 60);
        // The place and the size are judged separately: the left edge of 60 is restored, while the
        // width of 200 is given up for that of the template.
        EXPECT_EQ(r.right - r.left, made.right - made.left);
        EXPECT_EQ(r.bottom - r.top, made.bottom - made.top);
    }
    RegDeleteKeyTree(HKEY_CURRENT_USER, positions);
}

// Given no texts, the editor offers those of the program's own file.
TEST(TranslateDialog, OffersTheTextsOfTheProgramFile)
{
    // Made without the fixture, since m_sourceTexts has to stay empty for the editor to gather the
    // texts itself.
    CTranslateDlg editor;
    editor.ToggleVisible();
    std::vector<std::string> offered;
    for (const TTranslationRow& row : editor.Rows())
        offered.push_back(row.source.GetString());
    // The texts were copied out before this, so the checks below need no window.
    editor.DestroyWindow();
    auto has = [&](const char* text) {
        return std::find(offered.begin(), offered.end(), text) != offered.end();
    };
    EXPECT_TRUE(has("Language editor"));                   // a dialog caption
    EXPECT_TRUE(has("Language name:"));                    // a dialog control
    EXPECT_TRUE(has("Export to comma seperated file...")); // a menu item
    EXPECT_TRUE(has("Tools"));                             // a menu bar entry
    EXPECT_TRUE(has("<New Language>"));                    // the string table
    EXPECT_TRUE(has("Live Update"));
    EXPECT_TRUE(has("When offline")); // shown from code
    EXPECT_FALSE(has("")) << "separators and unset strings";
}

TEST(TranslateDialog, TextsAndFileNames)
{
    // The extension is added unless the name already ends in it, in either case. A ".lang" in the
    // middle does not count, so "German.lang.txt" gets another one.
    EXPECT_EQ(WithLanguageExtension("a\\German"), "a\\German.lang");
    EXPECT_EQ(WithLanguageExtension("German.LANG"), "German.LANG");
    EXPECT_EQ(WithLanguageExtension("German.lang.txt"), "German.lang.txt.lang");
    // one row of the list: every kind of line break a pilcrow
    const struct
    {
        // Bytes in Windows-1252, which the row turns into wide characters: 0xFC becomes U+00FC. A
        // CR LF pair gives one pilcrow and a lone CR or LF also one, so CR CR LF gives two.
        const char* text;
        const wchar_t* row;
    } rows[] = {
        {"", L""},
        {"One line", L"One line"},
        {"a\r\nb", L"a\u00B6b"},
        {"a\nb\rc", L"a\u00B6b\u00B6c"},
        {"\r\n\r\nEnde\r\n", L"\u00B6\u00B6Ende\u00B6"},
        {"a\r\r\nb", L"a\u00B6\u00B6b"},
        {"Gr\xfc\xdf", L"Gr\u00FC\u00DF"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ListRowText(row.text), row.row) << row.text;
    // The result is sorted, and of texts that differ only in case the first one given stays: "b"
    // comes before "B" and is kept. With the other five filtered out, "a" and "b" remain.
    const std::vector<CString> kept = SelectSourceTexts({"b", "%", "x%1", "-----x", "# no", " ", "B", "a"});
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0], "a");
    EXPECT_EQ(kept[1], "b");
}
