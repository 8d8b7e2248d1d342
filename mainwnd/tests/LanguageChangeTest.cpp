// A change of language reaches every window the main window keeps, shown or
// hidden: its dialogs, the translation editor, the panes' texts made from the
// string table, the chat-history viewer and the contact list's menus. The
// languages of these tests mark every text of the program's resources ("[de]"
// in front for German, "[nl]" for Dutch), so a text left in the language
// before shows by itself.
// first: it brings the sockets header before the system's others
#include "mainwnd/tests/KernelWindowFixture.h"

#include "app/LanguageFile.h"
#include "app/AppRes.h"
#include "app/LowerLayerServices.h"
#include "app/ShellServices.h"
#include "app/TranslateDlg.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "calls/HistoryObjects.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ModifyContactDlg.h"
#include "dialogs/contacts/SearchDlg.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/KernelTexts.h"
#include "kernel/tests/TempFolder.h"
#include "mainwnd/MainMenuBar.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/ChatHistoryFrame.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/ChildDlgStart.h"
#include "panes/ContactListCtrl.h"
#include "panes/ContactsPaneRes.h"
#include "panes/ContactsPaneTexts.h"
#include "panes/PaneTexts.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "skin/HistoryListCtrl.h"
#include "testing/gui/GuiHarness.h"

#include <commctrl.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The process id in the name keeps test processes that run at the same time apart. An existing
// folder is simply used again. The result ends in a backslash, so callers append a file name
// directly: process 1234 gives "BrivoraLanguageChange1234\" under the temporary path.
std::string LanguageFolder(const std::string& name)
{
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    std::string folder = std::string(base) + name + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// The characters pass through unsigned char because std::tolower is undefined for negative values,
// which accented ANSI letters have as plain char.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Every text the translation editor offers, each with its mark in front.
std::vector<CString> ProgramTexts()
{
    // These are the bare source texts: WriteMarkedLanguage puts the mark in front, and
    // CEnglishTexts takes them as English.
    return ProgramSourceTexts();
}

// Each source text becomes the key of its own marked copy, so "Search" is translated as
// "[de]Search". The result is that of Save, for the fixtures to assert on. The name given here is
// the one by which the tests later find the language in the menu's list.
bool WriteMarkedLanguage(const std::string& path, const char* name, const char* mark)
{
    CLanguageFile file;
    file.m_languageName = name;
    file.m_languageVersion = 1;
    for (const CString& text : ProgramTexts())
        file.SetTranslation(text, mark + text);
    return file.Save(path.c_str());
}

// An English text of the program: exactly one of the resources' texts, or one
// of them with its conversions ("%s", "%d") filled in.
class CEnglishTexts
{
public:
    // Sorts the texts into two stores. Those without a percent sign go to m_exact in lower case;
    // the others are cut at their conversions into the literal pieces around them, so "%d users
    // found" becomes "" and " users found".
    CEnglishTexts()
    {
        for (const CString& text : ProgramTexts()) {
            const std::string source = text.GetString();
            if (source.find('%') == std::string::npos) {
                m_exact.insert(Lower(source));
                continue;
            }
            // One empty piece to begin with, so that back() is valid from the first character and
            // a text that begins with a conversion gets an empty first piece.
            std::vector<std::string> literals(1);
            for (size_t i = 0; i < source.size(); ++i) {
                if (source[i] != '%') {
                    literals.back() += source[i];
                    continue;
                }
                // A doubled percent sign prints as one, so it belongs to the literal text and
                // starts no new piece.
                if (i + 1 < source.size() && source[i + 1] == '%') {
                    literals.back() += '%';
                    ++i;
                    continue;
                }
                // a conversion: flags, width, precision, a size and its letter
                ++i;
                // Stops on the conversion's letter, which the outer loop's own step then passes.
                // In "%-5ld left" it skips "-5l" and stops on "d". A percent sign at the very end
                // of the text simply ends both loops.
                while (i < source.size() && std::strchr("-+ #0123456789.lhI", source[i]))
                    ++i;
                // What follows the conversion goes into a new piece, so n conversions give n + 1
                // pieces, some of them possibly empty.
                literals.emplace_back();
            }
            // Letters are counted over all the pieces together. "%d users found" has ten and is
            // kept; "%d calls" has five and is left out, so its filled-in form is not recognized
            // as English.
            size_t letters = 0;
            for (const std::string& literal : literals)
                letters += size_t(std::count_if(literal.begin(), literal.end(),
                                                [](unsigned char c) { return std::isalpha(c) != 0; }));
            // "%s (%s)" and the like would match anybody's words
            if (letters >= 6)
                m_patterns.push_back(literals);
        }
    }
    // The whole text, or one of its lines (texts joined with line breaks).
    bool Holds(const std::string& text) const
    {
        // The whole text comes first, because a resource text may contain line breaks of its own.
        if (HoldsWhole(text))
            return true;
        // Cuts the text at each '\n'; the last line ends at the text's size, which also ends the
        // loop. "Name\r\nNumber" gives "Name\r" from position 0 and "Number" from 6. One line left
        // in English is thus found even when the first line carries a mark.
        for (size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            std::string line = text.substr(start, end - start);
            // Windows line breaks are "\r\n", and the source texts would not match with the '\r'
            // still attached.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A line as long as the text is the text itself, which has been tried above.
            if (line.size() != text.size() && HoldsWhole(line))
                return true;
        }
        return false;
    }

private:
    // Exact texts are compared without regard to case, patterns with it. An empty text counts as
    // no language at all. The mark is recognized by its brackets at positions 0 and 3, so a mark
    // of another length would need this test changed.
    bool HoldsWhole(const std::string& text) const
    {
        // a marked text is a translation ("[de]%d users found" made)
        if (text.empty() || (text.size() >= 4 && text[0] == '[' && text[3] == ']'))
            return false;
        if (m_exact.count(Lower(text)) != 0)
            return true;
        for (const std::vector<std::string>& literals : m_patterns)
            if (Matches(text, literals))
                return true;
        return false;
    }
    // The first piece must open the text, the last must close it, and those between must follow in
    // order. "12 users found" fits "" and " users found": the last piece has 12 characters and
    // starts at 14 - 12 = 2, leaving "12" for the number.
    static bool Matches(const std::string& text, const std::vector<std::string>& literals)
    {
        const std::string& first = literals.front();
        const std::string& last = literals.back();
        // The length is tested before anything else: it keeps the first and last pieces from
        // overlapping and the unsigned subtraction from wrapping around.
        if (text.size() < first.size() + last.size() || text.compare(0, first.size(), first) != 0 ||
            text.compare(text.size() - last.size(), last.size(), last) != 0)
            return false;
        size_t at = first.size();
        // Taking the leftmost occurrence of each middle piece leaves the most room for the next.
        // With "", " of " and " calls", the text "3 of 7 calls" has " of " at 1, so the search
        // goes on from 5, and the last piece starts at 6.
        for (size_t i = 1; i + 1 < literals.size(); ++i) {
            at = text.find(literals[i], at);
            if (at == std::string::npos || at > text.size() - last.size())
                return false;
            at += literals[i].size();
        }
        return true;
    }

    // Kept in lower case; a text must go through Lower before it is looked up.
    std::set<std::string> m_exact;
    // One entry for each text with conversions: its literal pieces in order and in their own case.
    std::vector<std::vector<std::string>> m_patterns;
};

// One text as read from the screen, with the window, control and position it came from, so that a
// failure message leads straight to it.
struct TShownText
{
    std::string where;
    std::string text;
};

// Gives an empty string if the call fails, since the buffer starts zeroed. 256 characters is the
// longest class name Windows allows.
std::string ClassOf(HWND window)
{
    char name[256] = {};
    ::GetClassNameA(window, name, sizeof name);
    return name;
}

// Walks the menu depth first and by position, since popup entries and separators have no command
// id to ask by. A menu that cannot be counted gives -1 and adds nothing.
void ReadMenu(HMENU menu, const std::string& where, std::vector<TShownText>& out)
{
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        char text[512] = {};
        ::GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        // Entries without a text, such as separators, have nothing to translate.
        if (text[0])
            out.push_back({where + " menu", text});
        if (HMENU sub = ::GetSubMenu(menu, i))
            ReadMenu(sub, where, out);
    }
}

// What the user reads of a window and its descendants, where the language
// file can reach: captions and control texts, combo box items, list
// headings, status bar parts and tool bar buttons; not what is typed into
// an edit field.
void ReadTexts(HWND window, const std::string& where, std::vector<TShownText>& out)
{
    // A child window has its control id where a top-level window has its menu, so GetMenu is asked
    // only of windows without WS_CHILD.
    if ((::GetWindowLongA(window, GWL_STYLE) & WS_CHILD) == 0)
        if (HMENU menu = ::GetMenu(window))
            ReadMenu(menu, where, out);
    // The children come before the class checks, because those return early for several kinds of
    // control.
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT))
        ReadTexts(child, where, out);
    // Window class names do not depend on case, and the system spells them in mixed case, as in
    // "SysListView32"; lower case makes the comparisons below simple.
    const std::string kind = Lower(ClassOf(window));
    const std::string here = where + " #" + std::to_string(::GetDlgCtrlID(window)) + " " + ClassOf(window);
    // The prefix test covers the rich edit classes of the various library versions, whose names
    // differ only in what follows "RichEdit". Their content is the user's own typing and no text
    // of the program.
    if (kind == "edit" || kind.rfind("richedit", 0) == 0)
        return;
    if (kind == "combobox") {
        for (int i = 0, n = int(::SendMessageA(window, CB_GETCOUNT, 0, 0)); i < n; ++i) {
            // The length excludes the terminator and is negative on an error. The error counts as
            // zero, and the 16 spare bytes hold the terminator.
            const LRESULT length = ::SendMessageA(window, CB_GETLBTEXTLEN, i, 0);
            std::string text(size_t(length > 0 ? length : 0) + 16, '\0');
            ::SendMessageA(window, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text.data()));
            // c_str() ends the copy at the terminator; the string itself still has the spare zero
            // bytes, which would defeat an exact comparison.
            out.push_back({here + " item " + std::to_string(i), text.c_str()});
        }
        return;
    }
    if (kind == "syslistview32") {
        // Only the headings are read: the rows hold the user's data. A list without a header
        // control gives no columns.
        HWND header = ListView_GetHeader(window);
        for (int i = 0, n = header ? Header_GetItemCount(header) : 0; i < n; ++i) {
            char text[512] = {};
            HDITEMA item{};
            item.mask = HDI_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            ::SendMessageA(header, HDM_GETITEMA, i, reinterpret_cast<LPARAM>(&item));
            out.push_back({here + " column " + std::to_string(i), text});
        }
        return;
    }
    if (kind == "toolbarwindow32") {
        for (int i = 0, n = int(::SendMessageA(window, TB_BUTTONCOUNT, 0, 0)); i < n; ++i) {
            // The button's text is asked for by command id and not by position, so the button's
            // record is fetched first to learn that id. A button without a text leaves the zeroed
            // buffer empty.
            TBBUTTON button{};
            ::SendMessageA(window, TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button));
            char text[512] = {};
            ::SendMessageA(window, TB_GETBUTTONTEXTA, button.idCommand, reinterpret_cast<LPARAM>(text));
            out.push_back({here + " button " + std::to_string(i), text});
        }
        return;
    }
    if (kind == "msctls_statusbar32") {
        for (int i = 0, n = int(::SendMessageA(window, SB_GETPARTS, 0, 0)); i < n; ++i) {
            char text[512] = {};
            ::SendMessageA(window, SB_GETTEXTA, i, reinterpret_cast<LPARAM>(text));
            out.push_back({here + " part " + std::to_string(i), text});
        }
        return;
    }
    // Every other kind of window, dialogs and plain controls alike, is read by its window text.
    out.push_back({here, testing_gui::WindowText(window)});
}

// A window to check and the name it has in failure messages. The name is only pointed to, so it
// has to outlive the entry; the tests pass literals.
struct TWindow
{
    const char* name;
    HWND window;
};

// Each window's texts that the test calls old; each window must show at
// least one text with the new mark, or its texts were never reached.
std::string Leftovers(const std::vector<TWindow>& windows, const std::function<bool(const std::string&)>& old,
                      const char* mark)
{
    // Findings are gathered one per line instead of failing at the first, so that a comparison
    // with "" prints every leftover of all the windows at once.
    std::string found;
    for (const TWindow& window : windows) {
        std::vector<TShownText> texts;
        ReadTexts(window.window, window.name, texts);
        bool marked = false;
        for (const TShownText& shown : texts) {
            if (old(shown.text))
                found += shown.where + ": \"" + shown.text + "\"\n";
            // The mark may stand anywhere, as a text can be composed of several translated ones. A
            // null mark switches this check off, which a return to English needs, since English
            // texts carry none.
            marked = marked || (mark && shown.text.find(mark) != std::string::npos);
        }
        if (mark && !marked)
            found += std::string(window.name) + ": nothing in " + mark + "\n";
    }
    return found;
}

// Runs the main window on a fake kernel with two marked languages in a folder of its own. The
// fakes are declared before the window that points to them, so they also outlive it.
class LanguageChange : public ::testing::Test
{
protected:
    // Declared before m_profile, which is initialized from it. The process id keeps the registry
    // key apart from that of another test run.
    std::string m_key = "Software\\BrivoraMainTests\\Language" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::string m_folder = LanguageFolder("BrivoraLanguageChange");
    contactdlg_test::FakeKernel m_kernel;
    contactdlg_test::NoSessions m_sessions;
    std::unique_ptr<CTalvaneDlg> m_window;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        // as the program's start-up installs them
        InstallWindowTranslation();
        // Returns false for an empty text, so that the caller can tell an id without a text from a
        // translated one.
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        // The files are in the folder before the window is pointed at it. "Deutsch" and
        // "Nederlands" are the names LanguageItem looks for, not the file names.
        ASSERT_TRUE(WriteMarkedLanguage(m_folder + "German.lang", "Deutsch", "[de]"));
        ASSERT_TRUE(WriteMarkedLanguage(m_folder + "Dutch.lang", "Nederlands", "[nl]"));
        // The window object exists here without its window, so the language folder, the fakes and
        // the logon requester are all in place before CreateMainWindow runs.
        m_window = std::make_unique<CTalvaneDlg>(m_profile);
        m_window->Commands().Languages().SetFolder(m_folder.c_str());
        m_window->Contacts().Hooks().kernel = &m_kernel;
        m_window->Contacts().Hooks().sessions = &m_sessions;
        // An empty requester: a logon the window asks for leads nowhere, and the kernel event sent
        // below stands for its success.
        m_window->Logon().SetLogonRequester([](const char*, CString&) {});
        ASSERT_TRUE(m_window->CreateMainWindow()) << m_window->CreateFailure();
        m_window->Settings().userName = "me";
        // logged on: the add-contact dialog opens, the history pane reloads
        m_window->SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
        // Lets the work that was posted during creation and logon finish before a test reads or
        // opens anything.
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        // The test framework calls TearDown even after a failed assertion in SetUp, so the window
        // may not have been made.
        if (m_window) {
            // The dialogs are reached through the main window, so they are destroyed while it
            // still exists. A test opens only some of them; the others have a null pointer or no
            // window handle.
            for (CWnd* dialog : {static_cast<CWnd*>(m_window->Contacts().SearchDialog()),
                                 static_cast<CWnd*>(m_window->Contacts().AddContactDialog()),
                                 static_cast<CWnd*>(m_window->Contacts().ModifyContactDialog()),
                                 static_cast<CWnd*>(m_window->Contacts().SendContactsDialog()),
                                 static_cast<CWnd*>(m_window->Imports().InvitationDialog()),
                                 static_cast<CWnd*>(&m_window->System().TranslationEditor())})
                if (dialog && dialog->m_hWnd)
                    dialog->DestroyWindow();
            if (m_window->m_hWnd)
                m_window->DestroyWindow();
            m_window.reset();
        }
        // The active language, the translator and the loader belong to the whole process; left in
        // place, they would carry this test's language into the next one.
        GetActiveLanguageFile().Clear();
        SetWindowTranslator(nullptr);
        SetTranslatedTextLoader(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        // RemoveDirectoryA works only on an empty folder, so each file a test may have put there
        // goes first. Deleting one that was not written merely fails.
        for (const char* name : {"German.lang", "Dutch.lang", "Fixture.lang"})
            DeleteFileA((m_folder + name).c_str());
        RemoveDirectoryA(m_folder.c_str());
        // Drops the temporary CWnd objects that MFC makes for handles it does not own, which it
        // otherwise clears in idle time.
        CWnd::DeleteTempMaps();
    }

    // The Language menu's item of a listed language.
    UINT LanguageItem(const char* name)
    {
        CString listed;
        // The menu ids run on from English: list entry 0 has the id one above
        // IDM_LANGUAGE_ENGLISH, entry 1 the next. The loop ends when GetName finds no entry at i.
        for (int i = 0; m_window->Commands().Languages().List().GetName(i, listed); ++i)
            if (listed == name)
                return UINT(IDM_LANGUAGE_ENGLISH + 1 + i);
        // Recorded without stopping the test, which then goes on with English and fails in its own
        // checks too.
        ADD_FAILURE() << name << " is not listed";
        return IDM_LANGUAGE_ENGLISH;
    }
    // Sent and not posted, so the command handler has returned before the test reads the windows.
    void Choose(UINT item) { m_window->SendMessage(WM_COMMAND, item, 0); }
    // Dutch chosen after German leaves neither German nor English in the windows.
    void ExpectDutchAfterGerman(const std::vector<TWindow>& windows, const CEnglishTexts& english)
    {
        Choose(LanguageItem("Nederlands"));
        // "[de]" is looked for anywhere in a text, since a composed text may have kept one German
        // part in its middle.
        EXPECT_EQ("", Leftovers(
                          windows,
                          [&](const std::string& text) {
                              return text.find("[de]") != std::string::npos || english.Holds(text);
                          },
                          "[nl]"))
            << "German or English texts left after Dutch was chosen";
    }

    // Every window the table checks, each opened as the user opens it.
    std::vector<TWindow> OpenTheWindows()
    {
        // Search comes before add contact, because showing the second hides the first, and the
        // hidden dialog is one of the cases to check. A new entry in the table below changes the
        // count of 9 that both callers assert.
        CTalvaneDlg& window = *m_window;
        std::vector<TWindow> windows;
        window.SendMessage(WM_COMMAND, IDM_TOOLS_SEARCH, 0);
        CSearchDlg* search = window.Contacts().SearchDialog();
        // the add dialog takes the search dialog's place: hidden, kept
        window.Contacts().ShowAddContactDialog("+31 20 555", "Anna", 1, 0);
        CAddContactV4Dlg* add = window.Contacts().AddContactDialog();
        // Filled in by hand, as the modify dialog is handed a record and needs none from the fake
        // kernel.
        CContactRecord piet;
        piet.m_contactType = 2;
        piet.m_userName = "Piet";
        piet.m_firstName = "Piet";
        piet.m_numbers[0] = "+31201234567";
        piet.m_numberKinds[0] = 3;
        window.Contacts().ShowModifyContactDialog(piet);
        window.Contacts().OpenSendContacts("anna");
        window.Imports().InviteByAddress("nobody@example.com");
        window.PaneHosts()->ShowSmsContactPicker(window.m_hWnd, WM_NULL, WM_NULL);
        window.SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE, 0);
        CChatHistoryFrame* frame = window.PaneHosts()->GetChatHistoryFrame();
        const struct
        {
            const char* name;
            CWnd* window;
        } made[] = {
            {"search (hidden)", search},
            {"add contact", add},
            {"modify contact", window.Contacts().ModifyContactDialog()},
            {"send contacts", window.Contacts().SendContactsDialog()},
            {"invitation", window.Imports().InvitationDialog()},
            {"SMS picker", window.PaneHosts()->SmsPicker()},
            {"translation editor", &window.System().TranslationEditor()},
            {"start pane", window.StartPane()},
            {"chat history (hidden)", frame},
        };
        // A window that was not made is reported by name and left out, so no null handle reaches
        // ReadTexts; the callers' check of the count then stops the test.
        for (const auto& entry : made) {
            EXPECT_TRUE(entry.window && entry.window->m_hWnd) << entry.name << " was not made";
            if (entry.window && entry.window->m_hWnd)
                windows.push_back({entry.name, entry.window->m_hWnd});
        }
        // Confirms that the search dialog really is hidden; were it visible, the tests would no
        // longer cover a hidden dialog.
        EXPECT_TRUE(search && !search->IsWindowVisible());
        return windows;
    }
};

TEST_F(LanguageChange, NoWindowKeepsATextOfTheLanguageBefore)
{
    const std::vector<TWindow> windows = OpenTheWindows();
    ASSERT_EQ(9u, windows.size());
    const CEnglishTexts english;
    // With nothing called old and no mark asked for, this only walks ReadTexts through every
    // window once before a language is chosen.
    EXPECT_EQ("", Leftovers(
                      windows, [](const std::string&) { return false; }, nullptr));

    Choose(LanguageItem("Deutsch"));
    EXPECT_EQ("", Leftovers(
                      windows, [&](const std::string& text) { return english.Holds(text); }, "[de]"))
        << "English texts left after German was chosen";

    ExpectDutchAfterGerman(windows, english);

    Choose(IDM_LANGUAGE_ENGLISH);
    // Only Dutch is looked for: English texts are the right ones now, and there is no mark that
    // could prove a window was reached.
    EXPECT_EQ("", Leftovers(
                      windows, [](const std::string& text) { return text.find("[nl]") != std::string::npos; },
                      nullptr))
        << "Dutch texts left after English was chosen";
}

// The user works in German, opens the windows there, then takes Dutch.
TEST_F(LanguageChange, WindowsOpenedInOneLanguageTakeTheNext)
{
    const CEnglishTexts english;
    // Chosen before any of the windows exists, so they are made in German from the start, whereas
    // the test above translates windows that were made in English.
    Choose(LanguageItem("Deutsch"));
    const std::vector<TWindow> windows = OpenTheWindows();
    ASSERT_EQ(9u, windows.size());
    EXPECT_EQ("", Leftovers(
                      windows, [&](const std::string& text) { return english.Holds(text); }, "[de]"))
        << "English texts in windows opened in German";

    ExpectDutchAfterGerman(windows, english);
}

// As a person sees them in a real language: the search dialog open when
// German is chosen, and the add-contact dialog opened in German.
TEST_F(LanguageChange, SearchAndAddContactInGermanCapture)
{
    // The fixture holds a real translation and lists itself as "German", so it does not clash with
    // the marked "Deutsch" in the same folder.
    const std::string fixture = m_folder + "Fixture.lang";
    ASSERT_TRUE(::CopyFileA(
        testing_support::WindowsPath(testing_support::SourcePath("mainwnd/tests/fixtures/German.lang"))
            .c_str(),
        fixture.c_str(), FALSE));
    // listed again with the fixture, as a live update's files are
    m_window->Commands().Languages().ReloadNewer();
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_SEARCH, 0);
    CSearchDlg* search = m_window->Contacts().SearchDialog();
    ASSERT_TRUE(search && search->IsWindowVisible());
    Choose(LanguageItem("German"));
    // Fixed position, hidden caret and parked pointer keep the picture the same from run to run.
    // The assertions inside return from the lambda only, so the test goes on to the second dialog
    // even if the first one fails.
    auto look = [](CWnd* dialog, const char* name) {
        ::SetWindowPos(dialog->m_hWnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ASSERT_TRUE(testing_gui::BringToFront(dialog->m_hWnd));
        ::HideCaret(::GetFocus());
        testing_gui::ParkPointer();
        // The condition does not come true, so messages are pumped for the whole time given and
        // painting can settle before the capture.
        testing_gui::PumpUntil([] { return false; }, 300);
        const std::string capture = testing_gui::CaptureWindow(dialog->m_hWnd, name);
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, std::string("mainwnd/tests/references/") + name + ".png", 3.0);
        // A comparison that did not run has no pixel count worth checking, hence the assertion
        // first.
        ASSERT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    };
    EXPECT_EQ("Kontakte suchen", testing_gui::WindowText(search->m_hWnd));
    look(search, "language_search_german");
    // Opened with German already active, so this dialog is made in German, while the search dialog
    // was translated when already open.
    m_window->Contacts().ShowAddContactDialog("+31 20 555 0101", "Anna", 1, 0);
    CAddContactV4Dlg* add = m_window->Contacts().AddContactDialog();
    ASSERT_TRUE(add && add->IsWindowVisible());
    // The byte fc is the u with umlaut in the Western ANSI code page. The escape ends there
    // because the following "g" is no hexadecimal digit; before a letter from a to f the literal
    // would have to be split.
    EXPECT_EQ("Einen Kontakt hinzuf\xfcgen", testing_gui::WindowText(add->m_hWnd));
    look(add, "language_add_contact_german");
}

// The texts the panes and the kernel make at run time are the program's
// string table's, so that a language file translates them and the editor
// offers them; their own English copies say the same.
TEST(ProgramTexts, WhatThePanesAndTheKernelShowIsInTheStringTable)
{
    std::string differing;
    int compared = 0;
    // Loads the string straight from the executable, past any translation. An id missing from the
    // table leaves the buffer empty and so shows up as a difference.
    const auto compare = [&](unsigned id, const char* text) {
        char loaded[2048] = {};
        ::LoadStringA(::GetModuleHandleA(nullptr), id, loaded, sizeof loaded);
        ++compared;
        if (std::string(loaded) != text)
            differing += std::to_string(id) + ": \"" + loaded + "\" against \"" + text + "\"\n";
    };
    VisitEnglishPaneTexts(compare);
    VisitEnglishContactsPaneTexts(compare);
    VisitEnglishKernelTexts(compare);
    // Without this, visitors that visited nothing would pass the comparison below.
    EXPECT_GT(compared, 100);
    EXPECT_EQ("", differing);
}

// The translation editor's "Activate Current Translation": its translation
// becomes the language of every window, and its file the user's choice.
TEST_F(LanguageChange, TheEditorsTranslationIsActivatedEverywhereAndKept)
{
    // Opened before the editor, so that a window already on the screen is there to be changed by
    // the activation.
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_SEARCH, 0);
    CSearchDlg* search = m_window->Contacts().SearchDialog();
    ASSERT_TRUE(search && search->m_hWnd);
    m_window->SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE, 0);
    CTranslateDlg& editor = m_window->System().TranslationEditor();
    ASSERT_TRUE(editor.IsShown());
    const std::string german = m_folder + "German.lang";
    ASSERT_TRUE(editor.LoadFile(german.c_str()));
    editor.SendMessage(WM_COMMAND, ID_TR_ACTIVATE, 0);

    // rfind with position 0 looks at the start only, so this asks whether the text begins with the
    // mark.
    auto marked = [](const std::string& text) { return text.rfind("[de]", 0) == 0; };
    char bar[64] = {};
    ::GetMenuStringA(::GetMenu(m_window->m_hWnd), 0, bar, sizeof bar, MF_BYPOSITION);
    EXPECT_TRUE(marked(bar)) << bar;
    EXPECT_TRUE(marked(testing_gui::WindowText(search->m_hWnd))) << testing_gui::WindowText(search->m_hWnd);
    char editorMenu[64] = {};
    ::GetMenuStringA(::GetMenu(editor.m_hWnd), 0, editorMenu, sizeof editorMenu, MF_BYPOSITION);
    EXPECT_TRUE(marked(editorMenu)) << "the editor follows too: " << editorMenu;
    // The full path is stored, not the language's name.
    EXPECT_EQ(german, std::string(m_profile.GetText("Settings", "SelectedLanguageFile", "")));
    HMENU languages = FindLanguagePopup(::GetMenu(m_window->m_hWnd));
    ASSERT_NE(nullptr, languages);
    // No menu is really opened here, so the message that announces a popup is sent by hand; the
    // window gets its chance to set the check marks before they are read.
    m_window->SendMessage(WM_INITMENUPOPUP, WPARAM(languages), 0);
    EXPECT_TRUE(::GetMenuState(languages, LanguageItem("Deutsch"), MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(::GetMenuState(languages, IDM_LANGUAGE_ENGLISH, MF_BYCOMMAND) & MF_CHECKED);
}

} // namespace

namespace {

// On the program's own kernel, logged on: the call history's rows are made
// again in the new language and the start pane's counts are told in it. The
// kernel is started once per process, so the suite holds one test.
class LanguageChangeOnKernel : public mainwnd_test::KernelWindowFixture
{
protected:
    TempFolder m_data;
    // Another folder name than that of the first fixture, so the language files of the two do not
    // mix within one process.
    std::string m_folder = LanguageFolder("BrivoraLanguageKernel");

    void SetUp() override
    {
        // The translation hooks, the data folder and the language file are all in place before the
        // base class's SetUp, which comes last. WriteGerman is virtual so that a derived fixture
        // can supply another translation under the same file name.
        InstallWindowTranslation();
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        SetUserDataDirectoryProvider(m_data.Provider());
        ASSERT_TRUE(WriteGerman(m_folder + "German.lang"));
        KernelWindowFixture::SetUp();
    }
    // The language file named German (its name makes its code "de").
    virtual bool WriteGerman(const std::string& path) { return WriteMarkedLanguage(path, "Deutsch", "[de]"); }
    void PrepareWindow(CTalvaneDlg& window) override
    {
        window.Commands().Languages().SetFolder(m_folder.c_str());
    }
    void TearDown() override
    {
        // The base class finishes first, while the providers and the language file it may still
        // use are there.
        KernelWindowFixture::TearDown();
        GetActiveLanguageFile().Clear();
        // The provider came from m_data, which goes away with the fixture, so it must not stay
        // installed.
        SetUserDataDirectoryProvider(nullptr);
        SetWindowTranslator(nullptr);
        SetTranslatedTextLoader(nullptr);
        DeleteFileA((m_folder + "German.lang").c_str());
        RemoveDirectoryA(m_folder.c_str());
    }
    // Copies the titles, so the result stays valid when the list makes its rows again.
    std::vector<std::string> RowTitles()
    {
        std::vector<std::string> titles;
        CHistoryListCtrl& list = m_window->HistoryPane()->List();
        for (int i = 0; i < list.GetItemCount(); ++i)
            titles.emplace_back(list.GetItem(i)->title.GetString());
        return titles;
    }
};

TEST_F(LanguageChangeOnKernel, TheCallHistoryAndTheStartPaneFollow)
{
    ASSERT_NE(nullptr, m_window->HistoryPane());
    TCallFields call; // nobody's number: a private number
    call.m_nCallType = 1;
    m_window->HistoryPane()->AddEntry(new CHistoryCall(call));
    // The row is waited for, since it need not be in the list as soon as AddEntry returns.
    ASSERT_TRUE(testing_gui::PumpUntil([&] {
        const std::vector<std::string> titles = RowTitles();
        return std::find(titles.begin(), titles.end(), "private number") != titles.end();
    }));
    CString listed;
    // Zero stands for not found: a listed language has an id above IDM_LANGUAGE_ENGLISH.
    UINT german = 0;
    for (int i = 0; m_window->Commands().Languages().List().GetName(i, listed); ++i)
        if (listed == "Deutsch")
            german = UINT(IDM_LANGUAGE_ENGLISH + 1 + i);
    ASSERT_NE(0u, german);
    m_window->SendMessage(WM_COMMAND, german, 0);

    // Read without pumping messages first, so the rows have to be made again before the command
    // returns.
    const std::vector<std::string> titles = RowTitles();
    EXPECT_NE(titles.end(), std::find(titles.begin(), titles.end(), "[de]private number"))
        << "the row is made again in the new language";
    EXPECT_EQ(titles.end(), std::find(titles.begin(), titles.end(), "private number"));
    const CEnglishTexts english;
    EXPECT_EQ("", Leftovers(
                      {{"start pane", m_window->StartPane()->m_hWnd}},
                      [&](const std::string& text) { return english.Holds(text); }, "[de]"));
}

// Global because the link opener is a plain function and can carry no state; the fixture empties
// it after each test.
std::vector<std::string> g_openedLinks;

// Takes the place of the browser: the link is only noted, and true is returned as for a page that
// opened.
bool RecordLink(const char* link, int)
{
    g_openedLinks.emplace_back(link);
    return true;
}

// The contact list's own texts in the German test file, and a contact's web
// page opened with the language chosen.
class ContactListLanguage : public LanguageChangeOnKernel
{
protected:
    void SetUp() override
    {
        // as the program's start installs it: links name the active language
        TProductInfoProviders providers;
        // Asks for the language at each call and does not store it, so a link opened after a
        // change carries the new code.
        providers.languageCode = [] { return GetActiveLanguageFile().GetIsoLanguageCode(); };
        SetProductInfoProviders(providers);
        SetExternalLinkOpener(&RecordLink);
        LanguageChangeOnKernel::SetUp();
    }
    // Replaces the marked file with the real translation, because this test compares actual German
    // wording and a screen capture.
    bool WriteGerman(const std::string& path) override
    {
        return ::CopyFileA(testing_support::WindowsPath(
                               testing_support::SourcePath("mainwnd/tests/fixtures/German.lang"))
                               .c_str(),
                           path.c_str(), FALSE) != FALSE;
    }
    void TearDown() override
    {
        // The base class shuts the window down before the link opener and the product information
        // are taken away from it.
        LanguageChangeOnKernel::TearDown();
        SetExternalLinkOpener(nullptr);
        SetProductInfoProviders(TProductInfoProviders{});
        g_openedLinks.clear();
    }
    // Finds the language by its listed name and sends its menu command at once. English is not
    // looked up here, as it has an id of its own.
    void Choose(const char* name)
    {
        CString listed;
        for (int i = 0; m_window->Commands().Languages().List().GetName(i, listed); ++i)
            if (listed == name) {
                m_window->SendMessage(WM_COMMAND, IDM_LANGUAGE_ENGLISH + 1 + i, 0);
                return;
            }
        ADD_FAILURE() << name << " is not listed";
    }
    // The filter box's hint as the box holds it.
    std::string Hint()
    {
        // The hint can be read only as wide characters. It is turned into the ANSI code page to be
        // compared with the narrow literals of the test; if there is no hint, the result is empty.
        wchar_t text[256] = {};
        ::SendMessageW(m_window->ContactsPane()->List().FilterEdit(), EM_GETCUEBANNER,
                       reinterpret_cast<WPARAM>(text), 256);
        char narrow[256] = {};
        ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
        return narrow;
    }
};

TEST_F(ContactListLanguage, TheHintTheHeadingAndAWebPageFollowTheLanguage)
{
    CContactListCtrl& list = m_window->ContactsPane()->List();
    // The contacts and the most-used group may arrive only after the window is up, so both are
    // waited for.
    ASSERT_TRUE(testing_gui::PumpUntil([&] {
        return list.FindItem("Office", 2, nullptr) && list.PeekMostUsedGroup() != nullptr;
    })) << "the account's contacts and the most-used group";
    m_window->SendMessage(WM_COMMAND, IDC_MAIN_SHOW_CONTACTS, 0);
    // Fetched once and used for every row below, so the group has to keep the same item through
    // the language changes.
    CContactListModel::TItem* mostUsed = list.PeekMostUsedGroup();
    // the hint starts with a blank, as the box shows it
    const struct
    {
        // Null means that nothing is chosen and the texts are checked as they are at the start.
        // The last row returns to English, which shows that the change also works backwards.
        const char* language;
        const char* hint;
        const char* heading;
    } rows[] = {
        {nullptr, " Find a contact by name or number...", "Most used contacts"},
        {"German", " Kontakt nach Name oder Nummer suchen...", "Meistgenutzte Kontakte"},
        {"English", " Find a contact by name or number...", "Most used contacts"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.language ? row.language : "at the start");
        if (row.language != nullptr && std::string(row.language) == "English")
            m_window->SendMessage(WM_COMMAND, IDM_LANGUAGE_ENGLISH, 0);
        else if (row.language != nullptr)
            Choose(row.language);
        EXPECT_EQ(row.hint, Hint());
        EXPECT_EQ(row.heading, std::string(list.GetItemTitle(mostUsed).GetString()));
        // The capture and the web page are checked only on the German pass; the other two end
        // here.
        if (row.language == nullptr || std::string(row.language) != "German")
            continue;
        // as the user sees it
        ASSERT_TRUE(testing_gui::BringToFront(m_window->m_hWnd));
        testing_gui::ParkPointer();
        ::SetFocus(list.m_hWnd);
        ::RedrawWindow(m_window->m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        testing_gui::PumpUntil([] { return false; }, 300);
        const std::string capture = testing_gui::CaptureWindow(m_window->m_hWnd, "main_contacts_german");
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult same = testing_gui::CompareWithReference(
            capture, "mainwnd/tests/references/main_contacts_german.png", 3.0);
        EXPECT_TRUE(same.ran && same.sameSize && same.differentPixels == 0) << same.message;

        // Visit Webpage... from the contact's own menu opens the page in German
        CContactList& contacts = CKernel::GetInstance().GetContactList();
        // The record is changed in this copy and put back under the same name and type, which
        // gives the contact a page to open.
        CContactRecord office;
        ASSERT_TRUE(contacts.Find("Office", 2, &office));
        office.m_homePage = "http://office.example/hours";
        contacts.AddOrReplace(new CContactRecord(office));
        // Looked up only after the record was replaced, so that no item from before the
        // replacement is used.
        CContactListModel::TItem* item = nullptr;
        ASSERT_TRUE(list.FindItem("Office", 2, &item));
        // A row inside a collapsed group is not on display, so the group is opened before the row
        // is selected and clicked.
        if (CContactListModel::TItem* group = list.GetParentItem(item); group && !group->expanded)
            list.ExpandItem(group, true, false, true);
        list.SelectItem(item, true, true);
        list.EnsureVisible(item);
        ::UpdateWindow(list.m_hWnd);
        {
            // "#32768" is the window class of popup menus. The watch is set before the click,
            // since an open menu runs its own message loop and the keys have to be pressed from
            // within it. The block's end takes the watch away again.
            testing_gui::WindowWatch menu("#32768", [&](HWND h) {
                HMENU shown = HMENU(::SendMessageA(h, MN_GETHMENU, 0, 0));
                // Counts the presses of the Down key. The first press selects the first entry and
                // the keys pass over separators, so these are not counted: an entry that follows
                // two others and a separator needs three presses.
                int downs = 0;
                for (int i = 0, n = ::GetMenuItemCount(shown); i < n; ++i) {
                    MENUITEMINFOA info{};
                    info.cbSize = sizeof info;
                    info.fMask = MIIM_FTYPE | MIIM_ID;
                    ::GetMenuItemInfoA(shown, UINT(i), TRUE, &info);
                    if (info.fType & MFT_SEPARATOR)
                        continue;
                    ++downs;
                    if (info.wID == ID_CONTACT_WEBPAGE)
                        break;
                }
                // the item, as the user picks it with the keys
                for (int i = 0; i < downs; ++i)
                    testing_gui::PressKey(VK_DOWN);
                testing_gui::PressKey(VK_RETURN);
            });
            const CRect row = list.GetItemRect(item);
            testing_gui::RightClick(list.m_hWnd, POINT{row.left + 40, row.top + 8});
            // Waits for both, as the menu's appearance alone does not mean the chosen command has
            // been carried out.
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return menu.Fired() && !g_openedLinks.empty(); }));
        }
        // Comparing the whole list also proves that exactly one link was opened. The language code
        // is added to the contact's own address.
        EXPECT_EQ(std::vector<std::string>{"http://office.example/hours?languagecode=de"}, g_openedLinks);
    }
}

} // namespace
