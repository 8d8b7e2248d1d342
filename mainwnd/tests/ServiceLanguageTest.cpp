// A language file made for the service is keyed on the program's English
// texts as the service's files write them ("contactlist", "accountpage",
// "testcall", "callto:links"). Such a file (fixtures/Dutch.lang), chosen from
// the Language menu, translates each of them where the program shows it: the
// texts looked up by their ids, the tray menu on the screen and the import
// dialog's page. The one text the program shows as it stands, the refusal of
// a name two contacts share, is the file's key letter for letter.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/LanguageFile.h"
#include "app/LowerLayerServices.h"
#include "app/ShellServices.h"
#include "calls/CallTexts.h"
#include "controls/WindowTranslation.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "kernel/ContactList.h"
#include "kernel/ContactRecord.h"
#include "kernel/Kernel.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/CallRequest.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/PaneTexts.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/HostPeer.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// The folder's name carries the process id, so test processes running at once don't share one. The
// path ends in a backslash, which lets callers append a file name directly. A folder that already
// exists is used as it is, since the result of creating it isn't looked at.
std::string LanguageFolder()
{
    char base[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, base);
    std::string folder =
        std::string(base) + "BrivoraServiceLanguage" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Searches depth first: a child's own id is tried, then everything below that child, then its next
// sibling. Control ids need only be unique within one parent, so where an id occurs twice the
// first in this order wins. Hidden windows are searched too. Null means that no window below the
// given one has the id.
HWND Descendant(HWND window, int id)
{
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        if (::GetDlgCtrlID(child) == id)
            return child;
        if (HWND found = Descendant(child, id))
            return found;
    }
    return nullptr;
}

// Reads by position, so each entry's index is the item's place in the menu. A separator gives an
// empty string rather than being left out, and a text longer than 255 characters is cut. A handle
// that is no menu gives a count of -1 and so an empty list.
std::vector<std::string> MenuTexts(HMENU menu)
{
    std::vector<std::string> texts;
    for (int i = 0, n = ::GetMenuItemCount(menu); i < n; ++i) {
        char text[256] = {};
        ::GetMenuStringA(menu, UINT(i), text, sizeof text, MF_BYPOSITION);
        texts.push_back(text);
    }
    return texts;
}

class ServiceLanguage : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\ServiceLanguage" + std::to_string(GetCurrentProcessId());
    // Built from m_key, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::string m_folder = LanguageFolder();
    std::unique_ptr<CTalvaneDlg> m_window;
    // Filled by the reporter that SetUp gives the window's calls, one entry for each error
    // reported.
    std::vector<std::string> m_errors;

    // A failed ASSERT here skips the test's body but not TearDown, which therefore has to cope
    // with a window that was never made or never created.
    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        // as the program's start-up installs them
        InstallWindowTranslation();
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        // The last argument lets the copy replace a file left under the same name.
        ASSERT_TRUE(::CopyFileA(
            testing_support::WindowsPath(testing_support::SourcePath("mainwnd/tests/fixtures/Dutch.lang"))
                .c_str(),
            (m_folder + "Dutch.lang").c_str(), FALSE));
        m_window = std::make_unique<CTalvaneDlg>(m_profile);
        m_window->Commands().Languages().SetFolder(m_folder.c_str());
        m_window->Calls().SetCallErrorReporter(
            [this](const CString& text) { m_errors.emplace_back(text.GetString()); });
        ASSERT_TRUE(m_window->CreateMainWindow()) << m_window->CreateFailure();
        m_window->SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
        testing_gui::PumpPending();
        // the user's choice in the Language menu
        CString listed;
        // Stays 0 if no listed language has the name, which the assertion after the loop reports.
        UINT dutch = 0;
        // The menu's ids start with English, and the listed files follow it: list index 0 is
        // IDM_LANGUAGE_ENGLISH + 1, index 2 is IDM_LANGUAGE_ENGLISH + 3. The loop ends at the
        // first index for which GetName fails.
        for (int i = 0; m_window->Commands().Languages().List().GetName(i, listed); ++i)
            if (listed == "Nederlands")
                dutch = UINT(IDM_LANGUAGE_ENGLISH + 1 + i);
        ASSERT_NE(0u, dutch) << "the file is not listed";
        // Sent, not posted, so the command has been handled by the time the active language is
        // checked.
        m_window->SendMessage(WM_COMMAND, dutch, 0);
        ASSERT_EQ("Nederlands", std::string(GetActiveLanguageFile().m_languageName.GetString()));
    }
    // The windows go first, the invitation dialog before the main window, while the translation is
    // still installed. The active language file, the translator and the text loader belong to the
    // process rather than to the fixture, so they are reset for whichever test runs next. The
    // language file is deleted before its folder, because RemoveDirectoryA removes only an empty
    // one.
    void TearDown() override
    {
        if (m_window) {
            if (CImportContactsDlg* invitation = m_window->Imports().InvitationDialog();
                invitation && invitation->m_hWnd)
                invitation->DestroyWindow();
            if (m_window->m_hWnd)
                m_window->DestroyWindow();
            m_window.reset();
        }
        GetActiveLanguageFile().Clear();
        SetWindowTranslator(nullptr);
        SetTranslatedTextLoader(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        DeleteFileA((m_folder + "Dutch.lang").c_str());
        RemoveDirectoryA(m_folder.c_str());
        CWnd::DeleteTempMaps();
    }
};

TEST_F(ServiceLanguage, TheTextsLookedUpByTheirIdsAreTranslated)
{
    // The order of the rows matters: the checks after the loop take text 694 from texts[4] and
    // text 415 from texts[6], so a row put in before them shifts those indexes. Placeholders such
    // as %s and %d are compared as they stand, since nothing is formatted here.
    const struct
    {
        unsigned id;
        const char* dutch;
    } texts[] = {
        {197, "<b>%s</b> wil u toevoegen aan zijn/haar contactenlijst."},
        {335, "Dit contact staat niet in uw contactenlijst."},
        {570, "Gebruiker %s is aan uw contactenlijst toegevoegd."},
        {572, "Deze gebruiker staat al in uw contactenlijst."},
        {694, "Mobiele nummers uit uw contactenlijst toevoegen"},
        {304, "Helaas, uw tegoed is te laag voor dit gesprek. Koop tegoed op uw accountpagina!"},
        {415, "Helaas, uw tegoed is te laag voor dit gesprek. <a href=\"%s\">Koop tegoed op uw "
              "accountpagina!</a>"},
        {767, "Uw tegoed is bijna op, klik op de volgende link om uw accountpagina te openen."},
        {866, "%d. Een testgesprek voeren"},
        {386, "%s koppelen aan callto:links"},
    };
    for (const auto& text : texts)
        EXPECT_EQ(text.dutch, std::string(LoadTranslatedText(text.id).GetString())) << text.id;
    // the panes' and the calls' own lookups, which fall back on English copies of their own
    EXPECT_EQ(texts[4].dutch, std::string(PaneText(694).GetString()));
    EXPECT_EQ(texts[6].dutch, std::string(CallText(415).GetString()));
}

TEST_F(ServiceLanguage, TheTrayMenuOnTheScreenIsTranslated)
{
    ASSERT_TRUE(m_window->Tray().HasTrayIcon());
    // the window shown again by the change of language settles first
    testing_gui::PumpUntil([] { return false; }, 300);
    ::SetCursorPos(300, 200);
    // Declared outside the block because the watch's callback fills them and the checks read them
    // after the watch is gone.
    std::vector<std::string> shown;
    std::string capture;
    {
        // The watch has to exist before the tray message is sent. A pop-up menu runs its own
        // message loop, so the SendMessage below returns only once the menu has closed; the
        // callback runs inside that loop, reads and captures the menu, then ends it.
        testing_gui::WindowWatch menu("#32768", [&](HWND h) {
            // The menu's window answers MN_GETHMENU with the handle of the menu it shows.
            shown = MenuTexts(reinterpret_cast<HMENU>(::SendMessageA(h, MN_GETHMENU, 0, 0)));
            ::RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
            capture = testing_gui::CaptureWindow(h, "main_tray_menu_dutch");
            ::EndMenu();
        });
        m_window->SendMessage(main_ids::kTrayMessage, 0, WM_RBUTTONUP);
        ASSERT_TRUE(menu.Fired());
    }
    // Calling front() on an empty vector is undefined, so this check has to stop the test first.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ("Naar Mijn accountpagina", shown.front());
    ASSERT_FALSE(capture.empty());
    // Whether the comparison ran is asserted apart from the pixel count, so one that could not run
    // is reported as such.
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_tray_menu_dutch.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

TEST_F(ServiceLanguage, TheImportDialogsPageIsTranslated)
{
    m_window->Imports().InviteByAddress("nobody@example.com");
    // The dialog is still open when InviteByAddress returns; TearDown destroys it.
    CImportContactsDlg* dialog = m_window->Imports().InvitationDialog();
    ASSERT_TRUE(dialog && dialog->m_hWnd);
    const HWND listed = Descendant(dialog->m_hWnd, IDC_IMPORT_GROUP_TEXT_2);
    ASSERT_NE(nullptr, listed);
    EXPECT_EQ("Contacten al in uw contactenlijst (klik op het info-icoon voor het profiel).",
              testing_gui::WindowText(listed));
}

// A fixed text, shown as it stands: a language file's key for it is the text.
TEST_F(ServiceLanguage, TheRefusalOfASharedNameIsTheFilesKey)
{
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    // Two user names with one display name, so that the typed "Smith" fits both contacts and the
    // call has no single one to go to.
    for (const char* user : {"smith1", "smith2"}) {
        auto* contact = new CContactRecord;
        contact->m_contactType = 1;
        contact->m_userName = user;
        contact->m_displayName = "Smith";
        ASSERT_TRUE(contacts.AddOrReplace(contact));
    }
    EXPECT_FALSE(m_window->Calls().StartCall(TCallRequest::Typed("Smith")));
    // The list belongs to the process-wide kernel, so it is emptied before the assertion below,
    // which could otherwise leave the test with both contacts still in it.
    contacts.RemoveAll();
    ASSERT_EQ(1u, m_errors.size());
    EXPECT_EQ("Multiple contacts found.\nPlease select the contact you want to call from your contactlist.",
              m_errors[0]);
    // The reported text itself is the key looked up, so the reporter's wording and the file's
    // entry are checked against each other, line break included.
    CString dutch;
    EXPECT_TRUE(GetActiveLanguageFile().FindTranslation(m_errors[0].c_str(), dutch));
    EXPECT_EQ("Meerdere contacten gevonden.\nKies in uw contactenlijst het contact dat u wilt bellen.",
              std::string(dutch.GetString()));
}

} // namespace
