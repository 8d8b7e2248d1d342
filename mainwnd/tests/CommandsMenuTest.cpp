// The main window's menu bar as the user opens it (a real click, captured),
// the update pass that enables and checks its items, the language commands,
// the account commands beside log-on and log-off, and the speaker button.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/CommandLine.h"
#include "app/LanguageFile.h"
#include "app/ProblemReport.h"
#include "calls/CallStates.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/tests/ShellWithSwitches.h"
#include "mainwnd/tests/StartSplash.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/SkinButton.h"
#include "testing/gui/GuiHarness.h"

#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The path returned ends in a backslash, so callers append a file name directly. A folder that
// already exists is used as it is. The caller removes it.
std::string TempFolder(const std::string& name)
{
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    std::string folder = std::string(base) + name + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Writes a small language file: a header, then pairs of original and translated text. File and
// Tools are enough, since the tests read the bar at positions 0 and 2. Binary mode keeps the line
// ends exactly as written.
void WriteLanguage(const std::string& path, const std::string& language, const std::string& file,
                   const std::string& tools)
{
    std::ofstream out(path, std::ios::binary);
    out << "FILEVERSION=2\r\nLANGUAGE=" << language << "\r\nLANGVERSION=3\r\n"
        << "ORIGINAL=File\r\nTRANSLATION=" << file << "\r\n"
        << "ORIGINAL=Tools\r\nTRANSLATION=" << tools << "\r\n";
}

// "text=id" per item; a separator is "-", a pop-up "text>".
std::vector<std::string> Items(HMENU menu)
{
    std::vector<std::string> items;
    for (int i = 0, n = GetMenuItemCount(menu); i < n; ++i) {
        char text[128] = {};
        GetMenuStringA(menu, UINT(i), text, sizeof(text), MF_BYPOSITION);
        // Pop-ups are tested first, because GetMenuItemID has no id for them and returns -1; the 0
        // tested next belongs to a separator. "Close=57602" is an ordinary item.
        if (GetSubMenu(menu, i))
            items.push_back(std::string(text) + ">");
        else if (GetMenuItemID(menu, i) == 0)
            items.push_back("-");
        else
            items.push_back(std::string(text) + "=" + std::to_string(GetMenuItemID(menu, i)));
    }
    return items;
}

// Positions count from 0: File is 0 and Tools is 2 whatever the language, which is why the tests
// ask by position and not by text.
std::string BarText(HWND window, int position)
{
    char text[64] = {};
    GetMenuStringA(GetMenu(window), UINT(position), text, sizeof(text), MF_BYPOSITION);
    return text;
}

// Answers every message box that opens with `button`, keeping its texts.
struct BoxAnswers
{
    // Has to exist before the command that opens the box, since that command does not return until
    // the box is answered. The watch holds this object's address, so the object must stay where it
    // was built.
    explicit BoxAnswers(int button) : m_button(button) { Arm(); }
    void Arm()
    {
        m_watch = std::make_unique<testing_gui::WindowWatch>("#32770", [this](HWND box) {
            // The box is noticed as soon as its window exists; a caption shows that it has been
            // set up far enough to be read.
            testing_gui::PumpUntil([box] { return !testing_gui::WindowText(box).empty(); }, 3000);
            std::string text;
            // Collects the child windows with the id 0xFFFF, which is the id of a message box's
            // text.
            for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                if (GetDlgCtrlID(child) == 0xFFFF)
                    text += testing_gui::WindowText(child);
            texts.push_back(text);
            // Posted and not sent: the box closes in its own message loop after this callback has
            // returned.
            PostMessageA(box, WM_COMMAND, WPARAM(m_button), 0);
            // ready for the next box once this one is gone
            PostMessageA(nullptr, WM_NULL, 0, 0);
            // Just a note for later: calling Arm here would replace m_watch and destroy the watch
            // whose callback is still running.
            m_rearm = true;
        });
    }
    // the watch fires once; a loop of boxes needs it again
    void Rearm()
    {
        // Does nothing until a box has been answered, so it may be called before a first box
        // without losing the watch that is waiting.
        if (m_rearm) {
            m_rearm = false;
            Arm();
        }
    }
    std::vector<std::string> texts;

private:
    int m_button;
    bool m_rearm = false;
    std::unique_ptr<testing_gui::WindowWatch> m_watch;
};

// The log-on dialog's double: answers from a script, remembering the pages.
struct PromptDouble : IMainLogonPrompt
{
    // Used from the front, one pair per dialog that is run.
    std::deque<std::pair<std::string, std::string>> answers; // user, password; empty script: Cancel
    std::vector<int> pages;
    std::vector<std::string> shownUsers;
    // Runs while the dialog counts as open, before its answer is taken. Tests use it to rearm a
    // BoxAnswers or to look at the windows behind the dialog.
    std::function<void()> between;
    // the preset dialogs: "taskbar" or "window", and the password filled in
    std::vector<std::string> presets;
    bool RunPresetLogonDialog(CWnd* parent, bool inTaskbar, CString& userName, CString& password) override
    {
        // An empty password leaves the entry ending in a space: "taskbar " means a dialog in the
        // task bar with nothing filled in.
        presets.push_back(std::string(inTaskbar ? "taskbar " : "window ") + password.GetString());
        // Continues as an ordinary dialog on page 0, so preset dialogs also appear in pages and
        // shownUsers and use up the same script.
        return RunLogonDialog(parent, 0, userName, password);
    }
    bool RunLogonDialog(CWnd*, int page, CString& userName, CString& password) override
    {
        pages.push_back(page);
        // Recorded before the answer overwrites the name, so it holds what the user would have
        // seen on opening the dialog.
        shownUsers.push_back(userName.GetString());
        if (between)
            between();
        // Cancel leaves both parameters as they came in.
        if (answers.empty())
            return false;
        userName = answers.front().first.c_str();
        password = answers.front().second.c_str();
        answers.pop_front();
        return true;
    }
};

// Gives each test its own registry key and a folder with a German and a Dutch language file, and
// takes back the program-wide state in TearDown.
class CommandsMenu : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Menu" + std::to_string(GetCurrentProcessId());
    // Reads m_key when it is built, so it has to be declared after it.
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::string m_folder = TempFolder("BrivoraLanguages");

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 40);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 40);
        WriteLanguage(m_folder + "German.lang", "Deutsch", "Datei", "Extras");
        WriteLanguage(m_folder + "Dutch.lang", "Nederlands", "Bestand", "Extra");
    }
    void TearDown() override
    {
        // The active language belongs to the whole process; left in place, it would translate the
        // menus of the tests that follow.
        GetActiveLanguageFile().Clear();
        // The prompt double is a local of its test and is gone by now, so the pointer to it must
        // not stay behind.
        SetMainLogonPrompt(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        // The files go first, because RemoveDirectoryA removes empty folders only. A test may have
        // deleted the German file already; the call then simply fails.
        DeleteFileA((m_folder + "German.lang").c_str());
        DeleteFileA((m_folder + "Dutch.lang").c_str());
        RemoveDirectoryA(m_folder.c_str());
    }

    void Create(CTalvaneDlg& window)
    {
        // Set before the creation, so that the language menu is filled from the test's folder and
        // not from the program's own.
        window.Commands().Languages().SetFolder(m_folder.c_str());
        // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
        ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    }
    static void LogOn(CTalvaneDlg& window)
    {
        // The log-on event of the kernel; wherever a test needs the logged-on state, this is what
        // brings it about.
        window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    }
    // The pop-up as it would open: through the window's update pass.
    static HMENU Updated(CTalvaneDlg& window, HMENU popup)
    {
        // Windows sends this message before it shows a pop-up. Greying and check marks are set in
        // answer to it, so a state read without it may be out of date.
        window.SendMessage(WM_INITMENUPOPUP, WPARAM(popup), 0);
        return popup;
    }
    // An item that is missing gives -1, in which every flag is set; a test for MF_GRAYED or
    // MF_CHECKED alone would then pass.
    static UINT State(HMENU menu, UINT id) { return GetMenuState(menu, id, MF_BYCOMMAND); }
};

TEST_F(CommandsMenu, TheMenuBarOffersTheUsersCommands)
{
    CTalvaneDlg window(m_profile);
    Create(window);
    HMENU bar = GetMenu(window.m_hWnd);
    ASSERT_NE(nullptr, bar);
    // The texts and ids are written out in full, so a moved, renamed or renumbered command shows
    // up here.
    EXPECT_EQ((std::vector<std::string>{"File>", "View>", "Tools>", "Help>"}), Items(bar));
    EXPECT_EQ((std::vector<std::string>{"Change Status>", "-", "Your Personal Profile...=32791",
                                        "Change Password...=32813", "Logon as Another User...=32811",
                                        "Logon as New User...=32810", "Log Off=32821", "-", "Close=57602"}),
              Items(GetSubMenu(bar, 0)));
    EXPECT_EQ((std::vector<std::string>{"Dashboard...=32816", "Sort Contacts>",
                                        "Most Used Contact List=33169", "Your Outlook Contacts=33175"}),
              Items(GetSubMenu(bar, 1)));
    EXPECT_EQ((std::vector<std::string>{
                  "Add a Contact...=32931", "Search for a Contact...=32785", "Send Contacts...=32930",
                  "Archive Contacts>", "-", "Select Language>", "Edit Language File...=32828", "-",
                  "Clear History...=32945", "-", "Change Display Picture...=33153", "Options...=32809"}),
              Items(GetSubMenu(bar, 2)));
    EXPECT_EQ(
        (std::vector<std::string>{"Help...=32891", "FAQ...=32892", "Give Feedback...=32893",
                                  "Forgot Password...=33195", "-", "Getting Started...=33190",
                                  "Conduct a bandwidth test...=33185", "Start Audiowizard...=33187", "-",
                                  "Check for Update...=32792", "What is new...=33123", "About=32784"}),
        Items(GetSubMenu(bar, 3)));

    // English first and the default, then the files of the folder, then the custom file's item
    HMENU languages = FindLanguagePopup(bar);
    ASSERT_NE(nullptr, languages);
    // The expected items follow the list's own order, so the test does not depend on how the
    // folder's files are sorted. Item i has the id 33001 + i, the ids right after English.
    std::vector<std::string> expected{"English=33000"};
    CString name;
    for (int i = 0; window.Commands().Languages().List().GetName(i, name); ++i)
        expected.push_back(std::string(name.GetString()) + "=" + std::to_string(33001 + i));
    expected.insert(expected.end(), {"-", "Load custom language file...=32837"});
    // Two files in the folder and English, which is not part of the list, make three.
    EXPECT_EQ(3, window.Commands().Languages().List().GetCount() + 1);
    EXPECT_EQ(expected, Items(languages));
    EXPECT_EQ(UINT(IDM_LANGUAGE_ENGLISH), GetMenuDefaultItem(languages, FALSE, 0));

    // the system menu carries About, which opens the about box
    HMENU system = GetSystemMenu(window.m_hWnd, FALSE);
    EXPECT_EQ(UINT(ID_MAIN_ABOUT), GetMenuItemID(system, 5));
    window.DestroyWindow();
}

TEST_F(CommandsMenu, ARealClickOpensTheFileMenuWithTheProfileOnlyWhileLoggedOn)
{
    CTalvaneDlg window(m_profile);
    Create(window);
    HMENU bar = GetMenu(window.m_hWnd);
    ASSERT_NE(nullptr, bar);
    UINT newUser = 0;
    // Clicks File, reads the items' states while the menu is open and closes it again. A capture
    // name also takes a picture; a null name reads the states only. newUser is passed out through
    // the variable above, the rest through the tuple.
    auto openFile = [&](const char* captureName) {
        RECT item{};
        EXPECT_TRUE(GetMenuItemRect(window.m_hWnd, bar, 0, &item));
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        // GetMenuItemRect answers in screen coordinates, while the click is given in the window's.
        // The bar lies above the client area, so y becomes negative.
        ScreenToClient(window.m_hWnd, &centre);
        UINT profile = 0, password = 0, status = 0;
        std::string capture;
        // "#32768" is the system's class for menu windows. An open menu runs its own message loop,
        // so the states must be read from this callback, and EndMenu has to end that loop before
        // the test can go on.
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            HMENU file = GetSubMenu(bar, 0);
            profile = State(file, IDM_FILE_PROFILE);
            password = State(file, IDM_FILE_CHANGE_PASSWORD);
            status = State(file, ID_STATUS_OFFLINE);
            newUser = State(file, IDM_FILE_LOGON_NEW);
            if (captureName) {
                ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
                capture = testing_gui::CaptureWindow(h, captureName);
            }
            ::EndMenu();
        });
        testing_gui::BringToFront(window.m_hWnd);
        // the panes' first refreshes after a creation or log-on end an open menu
        testing_gui::PumpUntil([] { return false; }, 500);
        // The watch is already in place when the click opens the menu.
        testing_gui::Click(window.m_hWnd, centre);
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return menu.Fired(); }, 3000));
        testing_gui::PumpPending();
        return std::make_tuple(profile, password, status, capture);
    };

    auto [profile, password, status, capture] = openFile("main_menu_file");
    EXPECT_TRUE(profile & MF_GRAYED) << "logged off there is no profile to edit";
    EXPECT_TRUE(password & MF_GRAYED) << "changing the password waits for a log-on too";
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_menu_file.png", 3.0);
    // Whether the comparison took place is checked first; a count of 0 differing pixels says
    // nothing otherwise.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    LogOn(window);
    // No picture this time, the states are enough: the same item that was grey before the log-on
    // must now be usable.
    auto [profileOn, passwordOn, statusOn, none] = openFile(nullptr);
    EXPECT_FALSE(profileOn & MF_GRAYED);
    EXPECT_FALSE(newUser & MF_GRAYED);
    (void)passwordOn;
    (void)status;
    (void)statusOn;
    (void)none;

    // an account registered in this run: the dialog offers no second one
    CMainAccountOwner(window).OnAccountRegistered();
    auto [profileAfter, passwordAfter, statusAfter, registered] = openFile("main_menu_file_registered");
    EXPECT_TRUE(newUser & MF_GRAYED) << "Logon as New User... after a registration";
    ASSERT_FALSE(registered.empty());
    const testing_gui::CompareResult greyed = testing_gui::CompareWithReference(
        registered, "mainwnd/tests/references/main_menu_file_registered.png", 3.0);
    EXPECT_TRUE(greyed.ran) << greyed.message;
    EXPECT_EQ(0, greyed.differentPixels) << greyed.message;
    (void)profileAfter;
    (void)passwordAfter;
    (void)statusAfter;

    // the Tools menu while logged on: the contact commands and the picture are usable
    {
        std::string tools;
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            // A plain wait of 200 ms inside the open menu before it is redrawn and captured.
            testing_gui::PumpUntil([] { return false; }, 200);
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            tools = testing_gui::CaptureWindow(h, "main_menu_tools");
            ::EndMenu();
        });
        RECT item{};
        // Position 2 on the bar is Tools.
        ASSERT_TRUE(GetMenuItemRect(window.m_hWnd, bar, 2, &item));
        POINT centre{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ScreenToClient(window.m_hWnd, &centre);
        testing_gui::Click(window.m_hWnd, centre);
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return menu.Fired(); }, 3000));
        testing_gui::PumpPending();
        ASSERT_FALSE(tools.empty());
        const testing_gui::CompareResult shown =
            testing_gui::CompareWithReference(tools, "mainwnd/tests/references/main_menu_tools.png", 3.0);
        ASSERT_TRUE(shown.ran) << shown.message;
        EXPECT_EQ(0, shown.differentPixels) << shown.message;
    }
    window.DestroyWindow();
}

TEST_F(CommandsMenu, TheUpdatePassDisablesWhatNobodyAnswers)
{
    CTalvaneDlg window(m_profile);
    Create(window);
    // A pop-up of the test's own, with one command the window handles, one that nobody handles and
    // one of the system's, so all three outcomes of the update pass show side by side.
    HMENU popup = CreatePopupMenu();
    AppendMenuA(popup, MF_STRING, IDM_TOOLS_OPTIONS, "Options...");
    AppendMenuA(popup, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(popup, MF_STRING, 40123, "Nobody's");
    AppendMenuA(popup, MF_STRING, SC_CLOSE, "Close");
    Updated(window, popup);
    EXPECT_FALSE(State(popup, IDM_TOOLS_OPTIONS) & MF_GRAYED);
    EXPECT_TRUE(State(popup, 40123) & MF_GRAYED);
    EXPECT_FALSE(State(popup, SC_CLOSE) & MF_GRAYED) << "the system's own commands stay usable";
    // The pop-up was not attached to any window, so no window destroys it along with itself.
    DestroyMenu(popup);
    window.DestroyWindow();
}

TEST_F(CommandsMenu, LanguagesAreChosenCheckedAndKept)
{
    CTalvaneDlg window(m_profile);
    Create(window);
    HMENU languages = FindLanguagePopup(GetMenu(window.m_hWnd));
    ASSERT_NE(nullptr, languages);
    // The place of German in the list is looked up and not assumed.
    int german = -1;
    CString name;
    for (int i = 0; window.Commands().Languages().List().GetName(i, name); ++i)
        if (name == "Deutsch")
            german = i;
    ASSERT_GE(german, 0);
    // English has the first id and the files follow it in list order. With German at index 1 its
    // id is 33002 and Dutch, at 1 - 1 = 0, has 33001; with German at 0 it is the other way round.
    const UINT germanId = UINT(IDM_LANGUAGE_ENGLISH + 1 + german);
    const UINT dutchId = UINT(IDM_LANGUAGE_ENGLISH + 1 + (1 - german));

    Updated(window, languages);
    EXPECT_TRUE(State(languages, IDM_LANGUAGE_ENGLISH) & MF_CHECKED);

    window.SendMessage(WM_COMMAND, germanId);
    EXPECT_EQ("Datei", BarText(window.m_hWnd, 0));
    EXPECT_EQ("Extras", BarText(window.m_hWnd, 2));
    // The setting keeps the full path of the file, not the name of the language.
    EXPECT_EQ(m_folder + "German.lang",
              std::string(m_profile.GetText("Settings", "SelectedLanguageFile", "")));
    Updated(window, languages);
    EXPECT_FALSE(State(languages, IDM_LANGUAGE_ENGLISH) & MF_CHECKED);
    EXPECT_TRUE(State(languages, germanId) & MF_CHECKED);
    EXPECT_FALSE(State(languages, dutchId) & MF_CHECKED);

    // choosing what is chosen changes and saves nothing, its path written in
    // any case (Windows paths name the same file in every case)
    CString kept;
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "the path kept in capitals" : "the path as listed");
        if (upper)
            window.Settings().languageName.MakeUpper();
        // Taken after the change to capitals, so the check below also shows that the kept spelling
        // is not replaced by the listed one.
        const CString chosen = window.Settings().languageName;
        // With the value removed, a save would be seen at once as a value that exists again.
        m_profile.DeleteValue("Settings", "SelectedLanguageFile");
        window.SendMessage(WM_COMMAND, germanId);
        EXPECT_FALSE(m_profile.QueryText("Settings", "SelectedLanguageFile", kept));
        EXPECT_EQ(chosen, window.Settings().languageName);
    }

    // another language straight from German
    window.SendMessage(WM_COMMAND, dutchId);
    EXPECT_EQ("Bestand", BarText(window.m_hWnd, 0));

    // a listed file that no longer loads leaves everything as it was
    DeleteFileA((m_folder + "German.lang").c_str());
    window.SendMessage(WM_COMMAND, germanId);
    EXPECT_EQ("Bestand", BarText(window.m_hWnd, 0));
    Updated(window, languages);
    EXPECT_TRUE(State(languages, dutchId) & MF_CHECKED);
    EXPECT_FALSE(State(languages, germanId) & MF_CHECKED);
    EXPECT_FALSE(State(languages, IDM_LANGUAGE_ENGLISH) & MF_CHECKED);
    // Applying again shows that the failed choice did not disturb the loaded texts: the bar stays
    // Dutch.
    window.Commands().Languages().Apply();
    EXPECT_EQ("Bestand", BarText(window.m_hWnd, 0)) << "the active language is still Dutch";
    EXPECT_EQ(m_folder + "Dutch.lang", std::string(window.Settings().languageName.GetString()));

    window.SendMessage(WM_COMMAND, IDM_LANGUAGE_ENGLISH);
    EXPECT_EQ("File", BarText(window.m_hWnd, 0));
    // English has no file; the word itself is stored in place of a path.
    EXPECT_EQ("english", std::string(m_profile.GetText("Settings", "SelectedLanguageFile", "")));
    // English again: nothing to save
    m_profile.DeleteValue("Settings", "SelectedLanguageFile");
    window.SendMessage(WM_COMMAND, IDM_LANGUAGE_ENGLISH);
    EXPECT_FALSE(m_profile.QueryText("Settings", "SelectedLanguageFile", kept));
    window.DestroyWindow();
}

TEST_F(CommandsMenu, ACustomLanguageFileJoinsTheListOrIsRefused)
{
    const std::string elsewhere = TempFolder("BrivoraCustom");
    // Deliberately the same file name as in the language folder but with other words, so it can be
    // told which file was loaded.
    WriteLanguage(elsewhere + "Dutch.lang", "Vlaams", "Bestandje", "Gereedschap");
    {
        // The streams end with this block, so both files are closed and complete before the window
        // reads them.
        std::ofstream bad(elsewhere + "broken.lang", std::ios::binary);
        bad << "this is no language file\r\n";
        // a language file need not name its language or its version
        std::ofstream bare(elsewhere + "bare.lang", std::ios::binary);
        bare << "FILEVERSION=2\r\nORIGINAL=File\r\nTRANSLATION=Fichier\r\n";
    }
    CTalvaneDlg window(m_profile);
    // What the user picks, one file per command: a refused one, one without a language name, and a
    // good one.
    std::deque<std::string> chosen{elsewhere + "broken.lang", elsewhere + "bare.lang",
                                   elsewhere + "Dutch.lang"};
    // Takes the place of the file dialog; false would be its Cancel.
    window.Commands().Languages().Hooks().chooseLanguageFile = [&](CString& path) {
        if (chosen.empty())
            return false;
        path = chosen.front().c_str();
        chosen.pop_front();
        return true;
    };
    Create(window);
    {
        BoxAnswers boxes(IDOK);
        window.SendMessage(WM_COMMAND, IDM_LANGUAGE_LOAD);
        EXPECT_EQ((std::vector<std::string>{"Sorry, this language file could not be loaded"}), boxes.texts);
    }
    // The refused file changes neither the menu nor the remembered custom file.
    EXPECT_EQ("File", BarText(window.m_hWnd, 0));
    EXPECT_TRUE(window.Settings().customLanguageFile.IsEmpty());

    {
        BoxAnswers boxes(IDOK);
        window.SendMessage(WM_COMMAND, IDM_LANGUAGE_LOAD);
        EXPECT_TRUE(boxes.texts.empty());
    }
    EXPECT_EQ("Fichier", BarText(window.m_hWnd, 0));
    // A file without a language name or version loads without a question and is remembered by its
    // path.
    EXPECT_EQ(elsewhere + "bare.lang", std::string(m_profile.GetText("Settings", "CustomLanguageFile", "")));

    window.SendMessage(WM_COMMAND, IDM_LANGUAGE_LOAD);
    EXPECT_EQ("Bestandje", BarText(window.m_hWnd, 0));
    EXPECT_EQ(elsewhere + "Dutch.lang", std::string(m_profile.GetText("Settings", "CustomLanguageFile", "")));
    HMENU languages = FindLanguagePopup(GetMenu(window.m_hWnd));
    // Two files of the folder and one custom file: the second custom file has replaced the first
    // instead of joining it.
    ASSERT_EQ(3, window.Commands().Languages().List().GetCount());
    EXPECT_EQ(6, GetMenuItemCount(languages)) << "English, three files, separator, load";
    // the folder's file of the same name is checked too
    Updated(window, languages);
    CString name;
    for (int i = 0; window.Commands().Languages().List().GetName(i, name); ++i) {
        // Both files called Dutch.lang are expected to be checked, the folder's "Nederlands" and
        // the custom "Vlaams", and German is not. The custom entry is searched for its name,
        // because the menu may show more than the bare name.
        const bool dutchNamed = name == "Nederlands" || name.Find("Vlaams") >= 0;
        EXPECT_EQ(dutchNamed, (State(languages, UINT(IDM_LANGUAGE_ENGLISH + 1 + i)) & MF_CHECKED) != 0)
            << name.GetString();
    }
    window.SendMessage(WM_COMMAND, IDM_LANGUAGE_ENGLISH);
    window.DestroyWindow();
    DeleteFileA((elsewhere + "Dutch.lang").c_str());
    DeleteFileA((elsewhere + "broken.lang").c_str());
    DeleteFileA((elsewhere + "bare.lang").c_str());
    RemoveDirectoryA(elsewhere.c_str());
}

TEST_F(CommandsMenu, AnotherAccountNeedsBothNameAndPassword)
{
    PromptDouble prompt;
    SetMainLogonPrompt(&prompt);
    CTalvaneDlg window(m_profile);
    Create(window);
    window.Settings().userName = "alice";
    // The first three answers are refused in turn: nothing at all, a password without a name, a
    // name without a password. The fourth is complete and ends the loop.
    prompt.answers = {{"", ""}, {"", "secret1"}, {"bob", ""}, {"bob", "secret2"}};
    BoxAnswers boxes(IDOK);
    // Every refusal shows a box, and a BoxAnswers watch fires once. The next dialog opens after
    // that box has closed, which is the moment to arm it again.
    prompt.between = [&] { boxes.Rearm(); };
    window.SendMessage(WM_COMMAND, IDM_FILE_LOGON_OTHER);
    EXPECT_EQ((std::vector<std::string>{
                  "The username and password are mandatory and should be at least 4 characters long",
                  "The username is mandatory and should be at least 4 characters long",
                  "The password is mandatory and should be at least 4 characters long"}),
              boxes.texts);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), prompt.pages);
    // another user types his own name: no dialog offers the one in use
    EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), prompt.shownUsers);
    EXPECT_EQ("bob", std::string(window.Settings().userName.GetString()));
    EXPECT_EQ("secret2", std::string(window.DecipherStoredPassword().GetString()));

    // Cancel keeps what there is
    window.SendMessage(WM_COMMAND, IDM_FILE_LOGON_OTHER);
    EXPECT_EQ("bob", std::string(window.Settings().userName.GetString()));

    // a new account: the dialog's second page, taken as given
    prompt.answers = {{"carol", ""}};
    window.SendMessage(WM_COMMAND, IDM_FILE_LOGON_NEW);
    EXPECT_EQ(1, prompt.pages.back());
    EXPECT_EQ("", prompt.shownUsers.back());
    EXPECT_EQ("carol", std::string(window.Settings().userName.GetString()));
    EXPECT_EQ(3u, boxes.texts.size());
    window.DestroyWindow();
}

// The start opens the log-on dialog in the task bar for a kept user without
// a password. A refused log-on opens it over the window with the stored
// password filled in, and again while a field is left empty.
TEST_F(CommandsMenu, TheStartAndARefusalAskWithWhatIsKept)
{
    HWND splash = nullptr;
    // The returned object stands for the program that shows the splash; it is kept until the
    // start's dialog has run.
    auto app = mainwnd_test::ShowStartSplash(splash);
    ASSERT_TRUE(app);
    bool splashGone = false;

    PromptDouble prompt;
    SetMainLogonPrompt(&prompt);
    // the splash stands top-most: it is gone while the start's dialog runs
    prompt.between = [&] {
        splashGone = testing_gui::PumpUntil([&] { return !IsWindowVisible(splash); }, 3000);
    };
    // A name without a password is what makes the start ask.
    m_profile.WriteText("Accounts", "Username", "alice");
    CTalvaneDlg window(m_profile);
    Create(window);
    // The dialog does not have to open during the creation, so messages are pumped until it has.
    testing_gui::PumpUntil([&] { return !prompt.presets.empty(); }, 3000);
    EXPECT_EQ(std::vector<std::string>{"taskbar "}, prompt.presets) << "the start's own dialog";
    EXPECT_TRUE(splashGone);
    app.reset();

    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));
    prompt.presets.clear();
    // The first answer leaves the password empty and is sent back; the second completes the log-on
    // data.
    prompt.answers = {{"alice", ""}, {"alice", "pw5678"}};
    BoxAnswers boxes(IDOK);
    prompt.between = [&] { boxes.Rearm(); };
    // a refusal without a message keeps the password
    window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::LogonRefused), 0);
    // The first dialog is filled with the stored password. The second shows the field as the user
    // left it, empty, and not the stored one again.
    EXPECT_EQ((std::vector<std::string>{"window pw1234", "window "}), prompt.presets);
    // Two boxes in all; the one checked in full is the second, for the password left empty.
    ASSERT_EQ(2u, boxes.texts.size());
    EXPECT_EQ("The password is mandatory and should be at least 4 characters long", boxes.texts[1]);
    EXPECT_EQ("pw5678", std::string(window.DecipherStoredPassword().GetString()));
    EXPECT_EQ("alice", std::string(m_profile.GetText("Accounts", "Username", "").GetString()))
        << "the settings kept";
    window.DestroyWindow();
}

// A problem report made before the first log-on names the stored account as
// the one in use, not as the previous one.
TEST_F(CommandsMenu, TheStoredAccountIsTheCurrentUserFromTheStart)
{
    PromptDouble prompt;
    SetMainLogonPrompt(&prompt);
    m_profile.WriteText("Accounts", "Username", "carol");
    // The current user's name belongs to the process. Emptying it first keeps a name left by an
    // earlier test from passing for the right one.
    TrySetCurrentUserName("", 100);
    CTalvaneDlg window(m_profile);
    Create(window);
    CString current;
    EXPECT_TRUE(TryGetCurrentUserName(current, 100));
    EXPECT_STREQ("carol", current.GetString());
    window.DestroyWindow();
    TrySetCurrentUserName("", 100);
}

// An account named on the command line is the one in use from the start, as
// the stored one is without it.
TEST_F(CommandsMenu, TheCommandLinesAccountIsTheCurrentUserFromTheStart)
{
    PromptDouble prompt;
    SetMainLogonPrompt(&prompt);
    m_profile.WriteText("Accounts", "Username", "carol");
    TrySetCurrentUserName("", 100);
    // Set before the window is built, since the account has to be known from the start. The stored
    // name, carol, must lose against it.
    SetProgramCommandLine("-Username:dave");
    CTalvaneDlg window(m_profile);
    Create(window);
    testing_gui::PumpUntil([&] { return !prompt.presets.empty(); }, 3000);
    // Taken back before the checks, so that no later test starts with this command line.
    SetProgramCommandLine("");
    CString current;
    EXPECT_TRUE(TryGetCurrentUserName(current, 100));
    EXPECT_STREQ("dave", current.GetString());
    window.DestroyWindow();
    TrySetCurrentUserName("", 100);
}

// An empty name on the command line leaves no account to log on with: the
// getting-started wizard opens at the start, as without a stored account.
TEST_F(CommandsMenu, AnEmptyCommandLineAccountOpensTheGettingStartedWizard)
{
    PromptDouble prompt;
    SetMainLogonPrompt(&prompt);
    m_profile.WriteText("Accounts", "Username", "carol");
    // Starts from a name that is not empty, so the empty one found at the end must have been set
    // by the start.
    TrySetCurrentUserName("carol", 100);
    // The name ends right after the colon: the switch behind the blank must not be read as the
    // user's name.
    SetProgramCommandLine("-Username: -nosplash");
    CTalvaneDlg window(m_profile);
    std::vector<int> wizards;
    window.Logon().SetGettingStartedRunner([&](int mode) { wizards.push_back(mode); });
    Create(window);
    // Stops at either outcome, so a log-on dialog opened by mistake also ends the wait and is
    // reported below.
    testing_gui::PumpUntil([&] { return !wizards.empty() || !prompt.presets.empty(); }, 3000);
    SetProgramCommandLine("");
    EXPECT_EQ(std::vector<int>{1}, wizards);
    EXPECT_TRUE(prompt.presets.empty()) << "no log-on dialog";
    CString current;
    EXPECT_TRUE(TryGetCurrentUserName(current, 100));
    EXPECT_STREQ("", current.GetString());
    window.DestroyWindow();
    TrySetCurrentUserName("", 100);
}

// Started minimized (as with the session) without a stored password, the
// program shows its window with the start's log-on dialog: after the log-on
// the user is not left with nothing but the tray.
TEST_F(CommandsMenu, TheStartsLogonDialogBringsAMinimizedWindowForward)
{
    // Answers as if the program had been started with the minimized switch.
    mainwnd_test::ShellWithSwitches shell("minimized");
    ISkinShell* before = GetSkinShell();
    SetSkinShell(&shell);
    PromptDouble prompt;
    SetMainLogonPrompt(&prompt);
    bool shown = false;
    HWND main = nullptr;
    prompt.between = [&] {
        // Waits inside the dialog, so the main window has to become visible while the dialog is
        // still open and not after it.
        shown = testing_gui::PumpUntil([&] { return IsWindowVisible(main) != FALSE; }, 3000);
    };
    m_profile.WriteText("Accounts", "Username", "alice");
    CTalvaneDlg window(m_profile);
    Create(window);
    // Filled in before the pump that lets the start's dialog run; until then the handle is null
    // and counts as not visible.
    main = window.m_hWnd;
    testing_gui::PumpUntil([&] { return !prompt.presets.empty(); }, 3000);
    SetSkinShell(before);
    EXPECT_EQ(std::vector<std::string>{"taskbar "}, prompt.presets);
    EXPECT_TRUE(shown);
    window.DestroyWindow();
}

TEST_F(CommandsMenu, LogoffWithCallsAsksFirstAndTheProfileNeedsALogon)
{
    CTalvaneDlg window(m_profile);
    // Two counts are in play: this one decides whether to ask at all, while the number in the
    // question comes from the calls in the pane. With 1 here and two slots added, the question
    // says 2.
    int calls = 1; // connected or held, as the kernel counts them
    std::vector<std::string> logoffs;
    window.Commands().Hooks().connectedCalls = [&] { return calls; };
    window.Logon().SetLogoffRequester([&](int32_t, const char* text) { logoffs.push_back(text); });
    int profileRuns = 0;
    // Counts the runs of the profile editor, so a refusal can be told from an editor that did
    // open.
    window.ProfileEditor().Hooks().runEditor = [&] {
        ++profileRuns;
        return true;
    };
    Create(window);
    // the question names every call the pane lists: the connected one and one that rings
    for (const LPARAM slot : {3, 4})
        window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), slot);
    {
        // Cancel must stop the log-off before the requester is called.
        BoxAnswers boxes(IDCANCEL);
        window.SendMessage(WM_COMMAND, ID_MAIN_LOGOFF);
        EXPECT_EQ((std::vector<std::string>{"There are 2 calls in progress, logging off will end them.\r\n"
                                            "Are you sure you want to log off?"}),
                  boxes.texts);
        EXPECT_TRUE(logoffs.empty());
    }
    {
        BoxAnswers boxes(IDOK);
        // The status menu's Offline goes through the same question as Log Off, and OK lets it
        // pass.
        window.SendMessage(WM_COMMAND, ID_STATUS_OFFLINE);
        EXPECT_EQ(1u, boxes.texts.size());
        EXPECT_EQ((std::vector<std::string>{"Manual logoff from the popupmenu"}), logoffs);
    }
    {
        // none connected or held (the other only rings): no question
        calls = 0;
        // Would answer Cancel if a box appeared, so the second log-off also proves that nothing
        // was asked.
        BoxAnswers boxes(IDCANCEL);
        window.SendMessage(WM_COMMAND, ID_MAIN_LOGOFF);
        EXPECT_TRUE(boxes.texts.empty());
        EXPECT_EQ(2u, logoffs.size());
    }
    // Empties the pane's list again before the part about the profile.
    for (const LPARAM slot : {3, 4})
        window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), slot);
    // the File menu's item and the skin's Profile button are one command
    for (const UINT id : {UINT(IDM_FILE_PROFILE), UINT(IDC_MAIN_PROFILE)}) {
        BoxAnswers boxes(IDOK);
        // Without a log-on both commands end in the same box, and the editor is not run.
        window.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0));
        EXPECT_EQ((std::vector<std::string>{"The client is not logged on"}), boxes.texts) << id;
        EXPECT_EQ(0, profileRuns);
    }
    LogOn(window);
    // Called directly for its result; the button's command below has to lead to the same editor,
    // which brings the count to 2.
    EXPECT_TRUE(window.ProfileEditor().Edit());
    EXPECT_EQ(1, profileRuns);
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_PROFILE, BN_CLICKED));
    EXPECT_EQ(2, profileRuns);
    window.DestroyWindow();
}

TEST_F(CommandsMenu, TheSpeakerButtonSwitchesThePairInTurn)
{
    CTalvaneDlg window(m_profile);
    std::vector<std::pair<std::string, std::string>> pairs;
    window.Commands().Hooks().changeAudioDevices = [&](const char* input, const char* output) {
        pairs.emplace_back(input, output);
    };
    Create(window);
    // The two pairs of devices all have different names, so a mixed pair, such as the headset's
    // microphone with the normal speakers, would be noticed.
    window.Settings().input = "Mic";
    window.Settings().output = "Speakers";
    window.Settings().inputSpeakerphone = "Headset Mic";
    window.Settings().outputSpeakerphone = "Headset";
    LogOn(window);
    CWnd* speaker = window.GetDlgItem(IDC_MAIN_SPEAKER);
    ASSERT_TRUE(speaker && speaker->IsWindowVisible());
    // The pressed look is checked if the control is the skin's button; with another kind of
    // control the device changes are still tested.
    auto* button = dynamic_cast<CSkinButton2*>(speaker);
    testing_gui::ClickCentre(speaker->m_hWnd);
    // The first click goes to the speakerphone pair, so SpeakerphoneOn and the pressed look must
    // agree with it.
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pairs.size() == 1; }));
    EXPECT_TRUE(window.Commands().SpeakerphoneOn());
    if (button) {
        EXPECT_TRUE(button->IsPressed());
    }
    testing_gui::ClickCentre(speaker->m_hWnd);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return pairs.size() == 2; }));
    // Input and output change together: the speakerphone pair first, then back to the normal one.
    EXPECT_EQ(
        (std::vector<std::pair<std::string, std::string>>{{"Headset Mic", "Headset"}, {"Mic", "Speakers"}}),
        pairs);
    EXPECT_FALSE(window.Commands().SpeakerphoneOn());
    if (button) {
        EXPECT_FALSE(button->IsPressed());
    }
    window.DestroyWindow();
}

} // namespace
