// The main window's system area: tool tips, the presence, password, help and
// sort commands, and the further commands and helpers.
#include "mainwnd/tests/SystemWindowFixture.h"

#include "framework/WinApp.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/contacts/SearchDlg.h"
#include "kernel/Kernel.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainLogon.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgHistory.h"
#include "panes/HistoryMenu.h"

namespace {

using namespace system_tests;

using SystemHelpers = SystemWindow;

// --- tool tips

TEST_F(SystemWindow, ToolTipsComeFromTheTableAndTheCallButtonsHint)
{
    // The texts are looked up by control id. A control the table does not list gives an empty
    // string, so callers can use the result without a null check.
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    EXPECT_EQ(std::string("Show the Phone-to-phone page"), window.System().ToolTipText(1053).GetString());
    EXPECT_EQ(std::string("Microphone Volume"), window.System().ToolTipText(1294).GetString());
    EXPECT_EQ(std::string(""), window.System().ToolTipText(1021).GetString()) << "an unlisted control";
    EXPECT_EQ(std::string(""), window.System().ToolTipText(1293).GetString())
        << "no mixer names from Vista on";

    // the call button shows its hint only while it can be pressed
    window.System().SetCallButtonHint("Call alice");
    // The hint is set once and stays set. The button's enabled state alone decides which text
    // comes back, so the same stored hint yields "Call alice" first and the table's "Connect"
    // after the button is disabled.
    CWnd* call = window.GetDlgItem(IDC_MAIN_OFFHOOK);
    ASSERT_NE(nullptr, call);
    call->EnableWindow(TRUE);
    EXPECT_EQ(std::string("Call alice"), window.System().ToolTipText(IDC_MAIN_OFFHOOK).GetString());
    call->EnableWindow(FALSE);
    EXPECT_EQ(std::string("Connect"), window.System().ToolTipText(IDC_MAIN_OFFHOOK).GetString());

    // the tool-tip control asks the window by the tool's window; the text stays
    NMTTDISPINFOA info{};
    info.hdr.hwndFrom = nullptr;
    info.hdr.code = TTN_NEEDTEXTA;
    // With TTF_IDISHWND the idFrom field carries a window handle instead of a control id, so the
    // window has to turn the handle into the id before it can look up the text.
    info.hdr.idFrom = reinterpret_cast<UINT_PTR>(window.GetDlgItem(IDC_MAIN_SHOW_SMS)->m_hWnd);
    info.uFlags = TTF_IDISHWND;
    window.SendMessage(WM_NOTIFY, 0, LPARAM(&info));
    // The pointer is read after SendMessage has returned, so the text must live longer than the
    // handler's own locals.
    ASSERT_NE(nullptr, info.lpszText);
    EXPECT_STREQ("Show the SMS page", info.lpszText);
    // Without the flag idFrom is a plain id. The same structure is used again, so lpszText still
    // points at the SMS text; reading "" shows that the handler overwrites it for an unknown id
    // instead of leaving the old tip.
    info.hdr.idFrom = 4711;
    info.uFlags = 0;
    window.SendMessage(WM_NOTIFY, 0, LPARAM(&info));
    EXPECT_STREQ("", info.lpszText);
    window.DestroyWindow();
}

TEST_F(SystemWindow, AHoveredButtonShowsItsTip)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // The message object is created with new and handed over through LPARAM; the test keeps no
    // pointer to it and does not delete it. The contacts button is required to be visible only
    // after this event.
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CWnd* tab = window.GetDlgItem(IDC_MAIN_SHOW_CONTACTS);
    ASSERT_TRUE(tab && tab->IsWindowVisible());
    ASSERT_TRUE(testing_gui::BringToFront(window.m_hWnd));
    CRect r;
    tab->GetClientRect(&r);
    // Two points one pixel apart: even when the pointer already rests on one of them, the other
    // move changes its position, and a tip needs a real movement over the button.
    testing_gui::MoveMouse(tab->m_hWnd, POINT{r.Width() / 2 - 1, r.Height() / 2 - 1});
    testing_gui::MoveMouse(tab->m_hWnd, POINT{r.Width() / 2, r.Height() / 2});
    HWND tip = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            // FindWindowA gives just the first tool-tip window of the desktop, which may be hidden
            // or belong to another window. The loop walks on from there until it meets a visible
            // one owned by the main window; a null result lets PumpUntil try again.
            tip = ::FindWindowA(TOOLTIPS_CLASSA, nullptr);
            while (tip && !(::IsWindowVisible(tip) && ::GetWindow(tip, GW_OWNER) == window.m_hWnd))
                tip = ::FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr);
            return tip != nullptr;
        },
        5000));
    EXPECT_EQ("Show your contacts", testing_gui::WindowText(tip));
    // The tip is visible at this point but may still have painting queued, so the messages are run
    // before the picture is taken.
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(tip, "main_window_tool_tip");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_window_tool_tip.png", 3.0);
    // The pixel count means something only when the comparison took place, so that is required
    // first.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    window.DestroyWindow();
}

// --- commands

TEST_F(SystemWindow, PresenceCommandsAndTheOutsideProgramsStatus)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // The log-on takes its name from the settings: this is the "carol" in the expected "logon
    // carol". The password is stored enciphered, as the window keeps it.
    window.Settings().userName = "carol";
    ASSERT_TRUE(window.EncipherPasswordForStorage("pw1234"));

    // logged off, Online is the log-on
    window.SendMessage(WM_COMMAND, ID_STATUS_ONLINE);
    EXPECT_EQ((std::vector<std::string>{"logon carol", "api 3"}), m_calls);
    // The record is emptied so that the next comparison holds nothing but the calls of the loop
    // below.
    m_calls.clear();

    // The same Online command now takes the other path: with a session it sets a presence
    // ("presence 3") where it logged on before.
    m_loggedOn = true;
    for (UINT id :
         {ID_STATUS_ONLINE, ID_STATUS_AWAY, ID_STATUS_BUSY, ID_STATUS_APPEAR_OFFLINE, ID_STATUS_OFFLINE})
        window.SendMessage(WM_COMMAND, id);
    // Each command leaves two entries in a fixed order, the action and then the status told to
    // outside programs. For Away, Busy and Appear Offline both carry the same number (4, 6, 7);
    // Offline has no presence call but a log-off with its reason, followed by status 2.
    EXPECT_EQ((std::vector<std::string>{"presence 3", "api 3", "presence 4", "api 4", "presence 6", "api 6",
                                        "presence 7", "api 7", "logoff 1 Manual logoff from the popupmenu",
                                        "api 2"}),
              m_calls);

    // the menus show the choices that apply
    window.SetOwnStatus(6);
    HMENU menu = window.Tray().BuildStatusMenu();
    ASSERT_NE(nullptr, menu);
    // Windows sends this message just before a pop-up shows. Sending it by hand makes the window
    // refresh the items of this handle without a menu opening on the screen.
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, ::GetMenuState(menu, ID_STATUS_BUSY, MF_BYCOMMAND) & MF_CHECKED);
    // GetMenuState returns -1, with every flag bit set, for an item that does not exist. A
    // comparison with 0 therefore also proves that the menu holds the item.
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_AWAY, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_AWAY, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_NE(0u, ::GetMenuState(menu, ID_STATUS_CANCEL_LOGON, MF_BYCOMMAND) & MF_GRAYED);
    m_loggedOn = false;
    // The same handle is refreshed a second time, so flags set by the first pass have to be taken
    // back: Busy loses its check although the own status is still 6, and Cancel becomes available
    // because a log-on is running.
    m_logonPending = true;
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, ::GetMenuState(menu, ID_STATUS_AWAY, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_BUSY, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_STATUS_CANCEL_LOGON, MF_BYCOMMAND) & MF_GRAYED);
    ::DestroyMenu(menu);
    window.DestroyWindow();
}

TEST_F(SystemWindow, ANewPasswordThatIsEmptyOpensTheDialogAgain)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.Settings().userName = "dave";
    // The scripted answers of the password dialog: the empty one must be refused, and the second,
    // with 7 characters, satisfies the minimum of 4.
    std::vector<std::string> offered = {"", "n3wpass"};
    size_t runs = 0;
    // Each run hands out the next answer and counts itself. Once the list is used up the hook
    // returns false, so a window that kept asking would not loop for ever.
    window.Account().Hooks().changePassword = [&](CString& password) {
        if (runs >= offered.size())
            return false;
        password = offered[runs++].c_str();
        return true;
    };

    // logged off: only the reason
    std::string box;
    {
        // The message box runs its own message loop inside the SendMessage below, so the answer
        // must be arranged beforehand. The callback waits for the text control because the box can
        // be noticed before its children exist; the closing command is posted so that the callback
        // can return first.
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            box = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        window.SendMessage(WM_COMMAND, IDM_FILE_CHANGE_PASSWORD);
    }
    EXPECT_EQ("The client is not logged on", box);
    // No run at all: the log-on check comes before the password dialog, so a logged-off user never
    // types a password in vain.
    EXPECT_EQ(0u, runs);

    m_loggedOn = true;
    // The text of the first box is dropped; otherwise a missing second box would leave the old
    // message to be compared.
    box.clear();
    {
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
            box = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        // One command covers the whole exchange: the first run returns "", the box names the rule
        // and is answered, the second run returns "n3wpass", and that one is stored.
        window.SendMessage(WM_COMMAND, IDM_FILE_CHANGE_PASSWORD);
    }
    EXPECT_EQ("The password is mandatory and should be at least 4 characters long", box);
    EXPECT_EQ(2u, runs) << "the dialog came back after the empty password";
    EXPECT_EQ(std::string("n3wpass"), window.DecipherStoredPassword().GetString());
    // The hook refers to locals declared after the window, which are gone before the window object
    // is. Destroying the window here ends its messages while they still exist.
    window.DestroyWindow();
}

TEST_F(SystemWindow, HelpPagesAndTheSortOrder)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    for (UINT id :
         {IDM_HELP_HELP, IDM_HELP_FAQ, IDM_HELP_FEEDBACK, IDM_HELP_FORGOT_PASSWORD, IDM_HELP_WHATS_NEW})
        window.SendMessage(WM_COMMAND, id);
    // F1 is the help page too
    HELPINFO help{};
    help.cbSize = sizeof(help);
    // TRUE tells the sender that the request was handled.
    EXPECT_EQ(TRUE, window.SendMessage(WM_HELP, 0, LPARAM(&help)));
    std::vector<std::string> expected;
    // The pages follow the order of the commands, not their numbers: the forgotten password is
    // page 6 and comes before What's New, page 5. The last 2 is the F1 request, which opens the
    // same page as the first command.
    for (uint32_t page : {2u, 3u, 4u, 6u, 5u, 2u})
        expected.push_back(std::string("open ") + GetSiteUrl(page).GetString());
    EXPECT_EQ(expected, m_calls);

    // a new sort order is relaid and kept; the same one changes nothing
    int relaid = 0;
    window.System().Hooks().relayContactList = [&] { ++relaid; };
    window.SendMessage(WM_COMMAND, IDM_VIEW_SORT_ALPHA);
    window.SendMessage(WM_COMMAND, IDM_VIEW_SORT_ALPHA);
    // Two identical commands give one relay: the second finds the order already in force and stops
    // there.
    EXPECT_EQ(1, relaid);
    // The value is read straight from the profile with 0 as its default, so 2 can only be there
    // because the command wrote it.
    EXPECT_EQ(2, m_profile.GetInt("Settings", "SortMethod", 0));
    window.DestroyWindow();
}

// The dialogs the window's commands open show the program's icon in their
// caption and on their task-bar button, as the hidden dialog does.
TEST_F(SystemWindow, TheDialogsOfItsCommandsShowTheProgramsIcon)
{
    CTalvaneDlg window(m_profile);
    CKernelAccountLink kernelLink(CKernel::GetInstance(), nullptr);
    CMainAccountShell accountShell;
    CMainAccountOwner accountOwner(window);
    // The runner holds references to the three locals above. They are destroyed before the window
    // object, so the window has to be closed by DestroyWindow while they still exist.
    window.Logon().SetGettingStartedRunner([&](int mode) {
        RunProgramGettingStarted(window, mode, TAccountLinks{&kernelLink, &accountShell, &accountOwner});
    });
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // A session is needed here: logged off, Change Password raises a message box of the same
    // "#32770" class, and the watch would take that for the dialog.
    m_loggedOn = true;
    window.Settings().userName = "dave";
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    const struct
    {
        UINT command;
        const char* what;
    } modal[] = {{IDM_FILE_CHANGE_PASSWORD, "change password"},
                 {IDM_FILE_PROFILE, "own profile"},
                 {IDM_HELP_GETTING_STARTED, "getting started"},
                 {IDM_HELP_AUDIO_WIZARD, "audio wizard"},
                 {ID_MAIN_OPTIONS, "options"}};
    for (const auto& m : modal) {
        bool shown = false;
        testing_gui::WindowWatch watch("#32770", [&](HWND dialog) {
            shown = testing_gui::ShowsProgramIcon(dialog);
            ::PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        });
        // The command is posted, so it is PumpUntil that dispatches it and the dialog's modal loop
        // runs inside that call. The watch examines the dialog there and cancels it, which brings
        // control back here.
        window.PostMessage(WM_COMMAND, m.command);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return watch.Fired(); }, 10000)) << m.what;
        // The next command is posted only after the cancelled dialog has given the activation back
        // to the main window, so two dialogs do not overlap.
        testing_gui::PumpUntil([&] { return ::GetActiveWindow() == window.m_hWnd; }, 5000);
        EXPECT_TRUE(shown) << m.what;
    }
    // Search and the editor do not block: SendMessage returns while they are open, so their
    // windows can be examined directly without a watch.
    window.SendMessage(WM_COMMAND, IDM_TOOLS_SEARCH);
    ASSERT_NE(nullptr, window.Contacts().SearchDialog());
    EXPECT_TRUE(testing_gui::ShowsProgramIcon(window.Contacts().SearchDialog()->m_hWnd)) << "search";
    window.System().TranslationEditor().m_sourceTexts = {"Chat"};
    window.SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE);
    EXPECT_TRUE(testing_gui::ShowsProgramIcon(window.System().TranslationEditor().m_hWnd)) << "editor";
    window.DestroyWindow();
}

// --- further commands and helpers

TEST_F(SystemHelpers, ClearingTheHistoryAsksFirst)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    std::vector<bool> cleared;
    window.System().Hooks().clearHistory = [&](bool withRecordings) { cleared.push_back(withRecordings); };
    // No comes first. Its check box is left alone, so the answer is not kept and the second pass
    // is asked again; had No cleared anything, the list at the end would hold two entries.
    for (int answer : {IDNO, IDYES}) {
        std::string asked;
        // The answer is sent as a click on the button whose id is the result, so IDNO and IDYES
        // take the same path through the box.
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, kIdMessageStatic) != nullptr; }, 2000);
            asked = testing_gui::WindowText(::GetDlgItem(h, kIdMessageStatic));
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), 0);
        });
        window.SendMessage(WM_COMMAND, IDM_TOOLS_CLEAR_HISTORY);
        EXPECT_EQ("Are you sure you want to clear the history ?", asked);
    }
    EXPECT_EQ((std::vector<bool>{true}), cleared) << "only Yes clears, recordings too";
    window.DestroyWindow();
}

// The history pane's own Clear History asks the same remembered question: an
// answer kept there holds for the Tools command too.
TEST_F(SystemHelpers, TheHistoryPaneAsksTheRememberedQuestion)
{
    std::unique_ptr<CWinApp> app;
    // The calls below go through AfxGetApp(), so an application object is made when the process
    // has none. It is declared before the window and therefore outlives it.
    if (!AfxGetApp())
        app = std::make_unique<CWinApp>("mainwnd_tests");
    AfxGetApp()->SetRegistryKey("BrivoraMainTests");
    // A null entry removes the whole section. An answer kept by an earlier run would otherwise
    // suppress the first box, and the question would never be seen.
    AfxGetApp()->WriteProfileString("MessageBoxMemory", nullptr, nullptr);
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    std::vector<bool> cleared;
    window.System().Hooks().clearHistory = [&](bool withRecordings) { cleared.push_back(withRecordings); };
    CChildDlgHistory* pane = window.HistoryPane();
    ASSERT_TRUE(pane && pane->m_hWnd);

    std::string asked;
    bool canRemember = false;
    {
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            testing_gui::PumpUntil([h] { return ::GetDlgItem(h, kIdMessageStatic) != nullptr; }, 2000);
            asked = testing_gui::WindowText(::GetDlgItem(h, kIdMessageStatic));
            // The check box is looked up and ticked before Yes is posted, so the tick is already
            // in place when the box closes and decides whether to keep the answer.
            canRemember = ::GetDlgItem(h, kIdCheckBox) != nullptr;
            ::SendDlgItemMessageA(h, kIdCheckBox, BM_SETCHECK, BST_CHECKED, 0);
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        });
        pane->SendMessage(WM_COMMAND, kHistoryCmdClearHistory);
    }
    EXPECT_EQ("Are you sure you want to clear the history ?", asked);
    EXPECT_TRUE(canRemember) << "the program's own box with its check box";

    bool askedAgain = false;
    {
        // This box is not expected. If it appears all the same, No closes it, so the test fails on
        // askedAgain instead of hanging in a modal loop.
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            askedAgain = true;
            ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
        });
        window.SendMessage(WM_COMMAND, IDM_TOOLS_CLEAR_HISTORY);
    }
    EXPECT_FALSE(askedAgain);
    EXPECT_EQ((std::vector<bool>{true}), cleared) << "the kept Yes answers";
    window.DestroyWindow();
    // The kept Yes is removed again; otherwise it would silently answer the question for whatever
    // runs next under this registry key.
    AfxGetApp()->WriteProfileString("MessageBoxMemory", nullptr, nullptr);
}

// The chosen picture is adopted only when it may be: logged on, readable and
// under 50 kB; a refused one leaves the setting, the chat windows and the
// service's checksum as they were.
TEST_F(SystemHelpers, ADisplayPictureIsAdoptedOnlyWhenItMayBe)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "brivora_pictures_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    // Every byte of a picture is 1, so the sum of its bytes equals its size: 51199 bytes give the
    // expected "mark 51199".
    auto write = [&](const char* name, size_t bytes) {
        std::ofstream out(folder + "\\" + name + ".png", std::ios::binary);
        out << std::string(bytes, char(1));
    };
    // The two sizes lie on both sides of the limit: 50 * 1024 = 51200. One byte less is accepted,
    // and exactly 51200 is already too big.
    write("small", 51199);
    write("large", 51200);

    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    CString chosen;
    auto& hooks = window.Pictures().Hooks();
    hooks.displayPictureFolder = [&] { return CString(folder.c_str()); };
    // The chooser always reports a choice; which one is set for each row through chosen, including
    // a name without a file and an empty name.
    hooks.chooseDisplayPicture = [&](CString& name) {
        name = chosen;
        return true;
    };
    hooks.storeDisplayPicture = [this](const CString& name) {
        Note(std::string("store ") + name.GetString());
    };
    hooks.sendPictureMark = [this](uint32_t sum) { Note("mark " + std::to_string(sum)); };

    struct TRow
    {
        const char* name;
        bool loggedOn;
        const char* box; // the error shown, "" for none
        // The calls are compared in order: the picture is stored first and its checksum is sent
        // after that.
        std::vector<std::string> calls;
    };
    // The last row repeats the picture that the first one accepted, so its refusal can come only
    // from the missing session.
    const TRow rows[] = {
        {"small", true, "", {"store small", "mark 51199"}},
        {"large",
         true,
         "The picture you selected is too big. Please select a displaypicture that is less than 50 kByte in "
         "size.",
         {}},
        {"missing",
         true,
         "Failed to change your displaypicture.\r\nThe file size could not be retrieved, please select "
         "another "
         "picture.",
         {}},
        {"",
         true,
         "Failed to change your displaypicture.\r\nThe file size could not be retrieved, please select "
         "another "
         "picture.",
         {}},
        {"small",
         false,
         "Failed to change your picture.\r\nYou are not logged on anymore, please relogon first.",
         {}},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (row.loggedOn ? "" : ", logged off"));
        m_calls.clear();
        m_loggedOn = row.loggedOn;
        chosen = row.name;
        // A new string for each row: it stays empty when no box appears, which is what the first
        // row expects.
        std::string box;
        {
            testing_gui::WindowWatch watch("#32770", [&](HWND h) {
                testing_gui::PumpUntil([h] { return ::GetDlgItem(h, 0xFFFF) != nullptr; }, 2000);
                box = testing_gui::WindowText(::GetDlgItem(h, 0xFFFF));
                ::PostMessageA(h, WM_COMMAND, IDOK, 0);
            });
            window.SendMessage(WM_COMMAND, IDM_TOOLS_DISPLAY_PICTURE);
        }
        EXPECT_EQ(row.box, box);
        EXPECT_EQ(row.calls, m_calls) << "the byte sum of the adopted file, nothing for a refused one";
    }
    window.DestroyWindow();
    // RemoveDirectory works on an empty folder only, so both pictures go first.
    DeleteFileA((folder + "\\small.png").c_str());
    DeleteFileA((folder + "\\large.png").c_str());
    RemoveDirectoryA(folder.c_str());
}

TEST_F(SystemHelpers, TheSizeButtonSwitchesBetweenTheSkinsWidths)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    CRect before;
    window.GetWindowRect(&before);
    // the built-in skin gives only widths: the height stays
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_SIZE, BN_CLICKED));
    CRect large;
    window.GetWindowRect(&large);
    EXPECT_EQ(460, large.Width());
    EXPECT_EQ(before.Height(), large.Height());
    EXPECT_EQ(before.TopLeft(), large.TopLeft()) << "resized where it is";
    window.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_MAIN_SIZE, BN_CLICKED));
    CRect small;
    window.GetWindowRect(&small);
    // down to the view's own smallest width
    EXPECT_EQ(std::max(300, before.Width()), small.Width());
    EXPECT_LT(small.Width(), large.Width());
    EXPECT_EQ(before.Height(), small.Height());
    window.DestroyWindow();
}

TEST(SystemLanguageMenu, TheLanguageFilesFollowEnglish)
{
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    const std::string folder =
        std::string(temp) + "brivora_langs_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* language : {"Nederlands", "Deutsch"}) {
        std::ofstream out(folder + language + ".lang", std::ios::binary);
        out << "FILEVERSION=2\r\nLANGUAGE=" << language << "\r\nLANGVERSION=1\r\n";
    }
    // The list holds just the languages found as files. English has no file here, so the count is
    // 2 and its menu item has to come from the menu itself.
    CLanguageList languages;
    languages.EnumerateLanguageFiles("", folder.c_str());
    ASSERT_EQ(2, languages.GetCount());

    HMENU bar = CreateMenu();
    HMENU tools = CreatePopupMenu();
    HMENU select = CreatePopupMenu();
    AppendMenuA(select, MF_STRING, 33000, "English");
    // A leftover item with the id that the first language will get. It must be gone after filling,
    // or the count would be 4 instead of 3.
    AppendMenuA(select, MF_STRING, 33001, "Stale");
    AppendMenuA(tools, MF_STRING, 32774, "Options...");
    AppendMenuA(tools, MF_POPUP, UINT_PTR(select), "Select Language");
    // the bar's third pop-up is Tools
    AppendMenuA(bar, MF_POPUP, UINT_PTR(CreatePopupMenu()), "File");
    AppendMenuA(bar, MF_POPUP, UINT_PTR(CreatePopupMenu()), "View");
    AppendMenuA(bar, MF_POPUP, UINT_PTR(tools), "Tools");
    std::vector<CString> names;
    for (int i = 0; i < languages.GetCount(); ++i) {
        CString name;
        languages.GetName(i, name);
        names.push_back(name);
    }
    // A bar without any pop-ups is refused with false.
    EXPECT_FALSE(FillLanguagePopup(CreateMenu(), names));
    ASSERT_TRUE(FillLanguagePopup(bar, names));
    ASSERT_EQ(3, GetMenuItemCount(select));
    EXPECT_EQ(33000u, GetMenuItemID(select, 0));
    // With FALSE the default item is returned as an id: English is the marked choice after
    // filling.
    EXPECT_EQ(33000u, GetMenuDefaultItem(select, FALSE, 0));
    // Position 0 is English, so language i stands at position i + 1 with the id 33001 + i: 33001
    // and 33002. The names come from the list, because the order in which the files are found is
    // not fixed here.
    for (int i = 0; i < 2; ++i) {
        char text[64] = {};
        GetMenuStringA(select, UINT(i + 1), text, sizeof(text), MF_BYPOSITION);
        CString name;
        languages.GetName(i, name);
        EXPECT_EQ(33001u + UINT(i), GetMenuItemID(select, i + 1));
        EXPECT_EQ(std::string(name), text);
    }
    // Destroying the bar destroys the pop-ups attached to it as well, so tools and select need no
    // call of their own.
    DestroyMenu(bar);
    for (const char* language : {"Nederlands", "Deutsch"})
        DeleteFileA((folder + language + ".lang").c_str());
    RemoveDirectoryA(folder.c_str());
}
TEST_F(SystemHelpers, TheEditorAndDashboardFromTheMenuAndTheContactInfoClosedForAnotherProgram)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    // The test's own pop-up holds only the items it looks at; the window finds them by command id
    // when it refreshes a menu.
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, IDM_TOOLS_EDIT_LANGUAGE, "#Edit language file");
    // a few texts: the program's whole table takes long to list
    window.System().TranslationEditor().m_sourceTexts = {"Chat", "Connect"};
    window.SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE);
    EXPECT_TRUE(window.System().TranslationEditorShown());
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, GetMenuState(menu, IDM_TOOLS_EDIT_LANGUAGE, MF_BYCOMMAND) & MF_CHECKED);
    // The same command works as a switch: it opened the editor above and closes it now.
    window.SendMessage(WM_COMMAND, IDM_TOOLS_EDIT_LANGUAGE);
    testing_gui::PumpPending();
    EXPECT_FALSE(window.System().TranslationEditorShown());
    // The check mark is brought up to date only by this message, so it has to be sent again before
    // each look at the item.
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_EQ(0u, GetMenuState(menu, IDM_TOOLS_EDIT_LANGUAGE, MF_BYCOMMAND) & MF_CHECKED);

    // the dashboard opens once and is checked while it is open
    AppendMenuA(menu, MF_STRING, IDM_VIEW_DASHBOARD, "Dashboard");
    // One counter serves both hooks: after the first opening dashboardOpen answers true, and the
    // second command has nothing left to open.
    int opened = 0;
    window.System().Hooks().openDashboard = [&] { ++opened; };
    window.System().Hooks().dashboardOpen = [&] { return opened > 0; };
    window.SendMessage(WM_COMMAND, IDM_VIEW_DASHBOARD);
    window.SendMessage(WM_COMMAND, IDM_VIEW_DASHBOARD);
    EXPECT_EQ(1, opened);
    window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
    EXPECT_NE(0u, GetMenuState(menu, IDM_VIEW_DASHBOARD, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(menu);

    // another program activated: a rename open in the contact list ends
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    CContactListCtrl& list = window.ContactsPane()->List();
    CContactListModel::TItem* group = list.AddGroupItem(-1, 4, "Friends", true);
    // BeginRename is given no item, so the group has to be selected first.
    list.SelectItem(group, true, false);
    list.BeginRename();
    // The style bit of the edit box itself is read. IsWindowVisible would also depend on its
    // parents being visible.
    const auto renaming = [&] { return (::GetWindowLongA(list.GroupEdit(), GWL_STYLE) & WS_VISIBLE) != 0; };
    ASSERT_TRUE(renaming());
    // The program becoming active must leave the rename alone; only the change to another program,
    // sent with FALSE below, ends it.
    window.SendMessage(WM_ACTIVATEAPP, TRUE, 0);
    EXPECT_TRUE(renaming());
    window.SendMessage(WM_ACTIVATEAPP, FALSE, 0);
    EXPECT_FALSE(renaming());
    EXPECT_EQ(nullptr, list.GetEditingItem());
    window.DestroyWindow();
}

// Windows tells only the top-level windows of a new wheel setting: the lists
// inside the panes hear of it through the main window.
TEST_F(SystemHelpers, TheListsInThePanesTakeANewWheelSetting)
{
    UINT before = 3;
    ASSERT_TRUE(::SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &before, 0));
    // The new value must differ from the present one, or nothing would show that the lists took
    // it: 3 becomes 5, and 5 becomes 4.
    const UINT lines = before == 5 ? 4 : 5;
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    window.SelectViewTab(IDC_MAIN_SHOW_CONTACTS);
    CContactListCtrl& list = window.ContactsPane()->List();
    for (int i = 0; i < 60; ++i) {
        const CString key = CString("user") + std::to_string(i).c_str();
        list.AddContactItem(key, 1, key, key, "", "", "");
    }
    list.SortItems(0);
    // The list must be long enough for the whole step. At 18 for a line, 5 lines move it by 90; a
    // smaller maximum would cut the movement short and hide the result.
    ASSERT_GT(list.GetScrollMaximum(), int(lines) * 18);

    // the setting is the whole session's: it goes back whatever the test finds
    // (Wine tells the windows only of a setting written to the profile)
    constexpr UINT kTell = SPIF_UPDATEINIFILE | SPIF_SENDCHANGE;
    // The destructor puts the old value back even when an ASSERT leaves the test early.
    struct TRestore
    {
        UINT lines;
        ~TRestore() { ::SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, lines, nullptr, kTell); }
    } restore{before};
    ASSERT_TRUE(::SystemParametersInfoA(SPI_SETWHEELSCROLLLINES, lines, nullptr, kTell));
    // The high word carries one notch and the minus sign turns the wheel towards the user, so the
    // list scrolls down from the top by the new number of lines.
    list.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)), 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return list.GetScrollPos() == int(lines) * 18; }))
        << list.GetScrollPos();
    // The history pane is not the selected one, yet its list knows the new value: the setting
    // reaches the lists of panes in the background too.
    EXPECT_EQ(int(lines), window.HistoryPane()->List().GetWheelLines());
    window.DestroyWindow();
}

// The program's own dashboard: one window of its own that the menu checks
// while it is open, in the place and the mode the user left it in.
TEST_F(SystemHelpers, TheDashboardIsOneWindowOwnedByTheMainWindow)
{
    CTalvaneDlg window(m_profile);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    Hook(window);
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, IDM_VIEW_DASHBOARD, "Dashboard");
    // Collects the visible dialogs owned by the main window by walking all top-level windows. The
    // dashboard is later recognised as the one that was not there before.
    auto owned = [&] {
        std::vector<HWND> found;
        for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
            if (GetWindow(w, GW_OWNER) == window.m_hWnd && IsWindowVisible(w)) {
                char name[16] = {};
                GetClassNameA(w, name, sizeof(name));
                if (std::string(name) == "#32770")
                    found.push_back(w);
            }
        return found;
    };
    // Reading the check always refreshes the menu first, so the answer shows the state of this
    // moment.
    auto checked = [&] {
        window.SendMessage(WM_INITMENUPOPUP, WPARAM(menu), 0);
        return (GetMenuState(menu, IDM_VIEW_DASHBOARD, MF_BYCOMMAND) & MF_CHECKED) != 0;
    };
    const std::vector<HWND> before = owned();
    EXPECT_FALSE(checked());
    window.SendMessage(WM_COMMAND, IDM_VIEW_DASHBOARD);
    std::vector<HWND> after = owned();
    ASSERT_EQ(before.size() + 1, after.size());
    EXPECT_TRUE(checked());
    window.SendMessage(WM_COMMAND, IDM_VIEW_DASHBOARD);
    EXPECT_EQ(after.size(), owned().size()) << "a second command opens no second dashboard";
    HWND dashboard = nullptr;
    for (HWND w : after)
        if (std::find(before.begin(), before.end(), w) == before.end())
            dashboard = w;
    ASSERT_NE(nullptr, dashboard);
    // the figures of an expert, from its menu
    auto expert = [&] {
        for (HWND page = ::GetWindow(dashboard, GW_CHILD); page; page = ::GetWindow(page, GW_HWNDNEXT))
            if (::GetDlgItem(page, IDC_LOST_PACKETS) != nullptr)
                return ::IsWindowVisible(page) != FALSE;
        return false;
    };
    EXPECT_FALSE(expert());
    ::SendMessageA(dashboard, WM_COMMAND, ID_DASHBOARD_EXPERT, 0);
    ASSERT_TRUE(expert());
    // where and as the user leaves it, it opens the next time
    ::SetWindowPos(dashboard, nullptr, 60, 70, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ::SendMessageA(dashboard, WM_CLOSE, 0, 0);
    testing_gui::PumpPending();
    EXPECT_FALSE(checked()) << "closed";
    window.SendMessage(WM_COMMAND, IDM_VIEW_DASHBOARD);
    // The windows are collected anew, because the handle from before the close no longer stands
    // for the open dashboard.
    after = owned();
    ASSERT_EQ(before.size() + 1, after.size());
    for (HWND w : after)
        if (std::find(before.begin(), before.end(), w) == before.end())
            dashboard = w;
    RECT place{};
    ::GetWindowRect(dashboard, &place);
    EXPECT_EQ(60, place.left);
    EXPECT_EQ(70, place.top);
    EXPECT_TRUE(expert()) << "back in standard mode";
    ::SendMessageA(dashboard, WM_COMMAND, ID_DASHBOARD_STANDARD, 0);
    EXPECT_FALSE(expert());
    ::SendMessageA(dashboard, WM_CLOSE, 0, 0);
    // The queued messages of the close are run before the menu and the main window go.
    testing_gui::PumpPending();
    DestroyMenu(menu);
    window.DestroyWindow();
}

} // namespace
