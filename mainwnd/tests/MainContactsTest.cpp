// The window's contact commands and offers: the search and add-contact
// dialogs sharing their place, the log-on they need, another user's request
// answered in the approval dialog, the greeting of the user's own request,
// and the offers to add a caller's number or to buy credit.
#include <gtest/gtest.h>

#include "dialogs/account/DisplayPictureExchange.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "dialogs/contacts/AddContactDlg.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "dialogs/contacts/ModifyContactDlg.h"
#include "dialogs/contacts/ProfileDlg.h"
#include "dialogs/contacts/SearchDlg.h"
#include "dialogs/contacts/SendContactsDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "app/ShellServices.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/KernelTexts.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/PaneHosts.h"
#include "panes/ChildDlgSms.h"
#include "panes/HistoryPanesRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr UINT kCallEvent = main_ids::kCallEventMessage;
constexpr UINT kClickToCallEvent = main_ids::kClickToCallMessage;

CContactRecord Contact(const char* name, int type, int status)
{
    CContactRecord c;
    c.m_userName = name;
    c.m_displayName = CString(name) + " Smith";
    c.m_contactType = type;
    c.m_status = status;
    return c;
}

POINT Corner(CWnd* dialog)
{
    RECT r{};
    ::GetWindowRect(dialog->m_hWnd, &r);
    return {r.left, r.top};
}

bool Shown(CWnd* dialog)
{
    return dialog && dialog->m_hWnd && ::IsWindowVisible(dialog->m_hWnd);
}

std::string ShownNumber(CAddContactV4Dlg* add)
{
    char text[64] = {};
    ::GetDlgItemTextA(add->m_pstn.m_hWnd, CAddContactPagePSTN::kNumberIds[0], text, sizeof text);
    return text;
}

class MainContactsTest : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Contacts" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    contactdlg_test::FakeKernel m_kernel;
    contactdlg_test::NoSessions m_sessions;
    CTalvaneDlg m_window{m_profile};
    std::vector<std::pair<std::string, bool>> m_answers;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        // the dialogs' texts as the program's start-up provides them
        SetTranslatedTextLoader([](unsigned id, CString& text) {
            text = LoadTranslatedText(id);
            return !text.IsEmpty();
        });
        m_window.Contacts().Hooks().kernel = &m_kernel;
        m_window.Contacts().Hooks().sessions = &m_sessions;
        m_window.Contacts().Hooks().answerRequest = [this](const CContactRecord& c, bool approve) {
            m_answers.emplace_back(std::string(c.m_userName) + "/" + std::to_string(c.m_contactType),
                                   approve);
        };
        m_window.Logon().SetLogonRequester([](const char*, CString&) {});
        ASSERT_TRUE(m_window.CreateMainWindow()) << m_window.CreateFailure();
        m_window.Settings().userName = "me";
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        for (CWnd* dialog : {static_cast<CWnd*>(m_window.Contacts().SearchDialog()),
                             static_cast<CWnd*>(m_window.Contacts().AddContactDialog())})
            if (dialog && dialog->m_hWnd)
                dialog->DestroyWindow();
        if (m_window.m_hWnd)
            m_window.DestroyWindow();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        SetTranslatedTextLoader(nullptr);
        CWnd::DeleteTempMaps();
    }
    void Command(UINT id, UINT notify = 0) { m_window.SendMessage(WM_COMMAND, MAKEWPARAM(id, notify), 0); }
};

TEST_F(MainContactsTest, SearchAndAddContactShareOnePlace)
{
    Command(IDM_TOOLS_SEARCH);
    CSearchDlg* search = m_window.Contacts().SearchDialog();
    ASSERT_TRUE(Shown(search));
    search->SetWindowPos(nullptr, 210, 130, 0, 0, SWP_NOSIZE | SWP_NOZORDER);

    m_window.Contacts().ShowAddContactDialog("+31201234567", "", 1, 0);
    CAddContactV4Dlg* add = m_window.Contacts().AddContactDialog();
    ASSERT_TRUE(Shown(add));
    EXPECT_FALSE(Shown(search));
    EXPECT_EQ(210, Corner(add).x);
    EXPECT_EQ(130, Corner(add).y);
    EXPECT_EQ("+31201234567", ShownNumber(add));

    // one already shown keeps what it shows
    m_window.Contacts().ShowAddContactDialog("+31209999999", "", 1, 0);
    EXPECT_EQ("+31201234567", ShownNumber(add));

    // the main window's search button, the other way round
    add->SetWindowPos(nullptr, 260, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    Command(IDC_MAIN_SEARCH, BN_CLICKED);
    EXPECT_TRUE(Shown(search));
    EXPECT_FALSE(Shown(add));
    EXPECT_EQ(260, Corner(search).x);
    EXPECT_EQ(90, Corner(search).y);
}

// A dialog captured and compared with its reference.
void ExpectLooksAsBefore(HWND dialog, const std::string& name)
{
    testing_gui::ParkPointer();
    ::RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(dialog, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/" + name + ".png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

// The add-contact button and the Tools menu's item (which clicks it) open
// the dialog, empty.
TEST_F(MainContactsTest, TheAddContactButtonAndTheMenuItemOpenTheDialog)
{
    Command(IDC_MAIN_ADDCONTACT, BN_CLICKED);
    CAddContactV4Dlg* add = m_window.Contacts().AddContactDialog();
    ASSERT_TRUE(Shown(add)) << "the button";
    EXPECT_EQ("", ShownNumber(add));
    add->ShowWindow(SW_HIDE);
    Command(IDM_TOOLS_ADD_CONTACT);
    EXPECT_TRUE(Shown(m_window.Contacts().AddContactDialog())) << "the menu item";
}

// What the panes ask of the window about adding contacts: the history's
// "Add to Contacts..." opens the dialog with the entry's number; the SMS pane's
// free-trial suffix and add-contact offer follow the service and the options.
TEST_F(MainContactsTest, ThePanesAddContactsAsTheServiceAndOptionsSay)
{
    CMainPaneHosts* hosts = m_window.PaneHosts();
    ASSERT_NE(nullptr, hosts);
    hosts->ShowAddContactDialog("+31201234567", "Dave", 495);
    CAddContactV4Dlg* add = m_window.Contacts().AddContactDialog();
    ASSERT_TRUE(Shown(add));
    EXPECT_EQ("+31201234567", ShownNumber(add));

    // A call's other party, an SMS recipient and the button: each opening
    // says what it was offered for, and only the recipient's result goes
    // back to the SMS pane.
    const struct
    {
        unsigned offer;
        UINT text;
        bool forward;
    } offers[] = {{495, IDS_STRANGER_CALL_PARTY_HINT, false},
                  {733, IDS_STRANGER_RECIPIENT_HINT, true},
                  {0, IDS_PHONE_CONTACT_INSTRUCTION, false}};
    for (const auto& o : offers) {
        add->CloseIfOpen();
        if (o.offer != 0)
            hosts->ShowAddContactDialog("+31201234567", "", o.offer);
        else
            Command(IDC_MAIN_ADDCONTACT, BN_CLICKED);
        ASSERT_TRUE(Shown(add)) << o.offer;
        EXPECT_EQ(o.forward, add->IsForwardMode()) << o.offer;
        EXPECT_EQ(std::string(LoadTranslatedText(o.text)),
                  testing_gui::WindowText(::GetDlgItem(add->m_pstn.m_hWnd, IDC_PSTN_INSTRUCTION)))
            << o.offer;
    }

    for (const bool on : {true, false}) {
        m_window.Contacts().Hooks().webConfig = [on] {
            TWebConfigValues values;
            values.allowFreeTrialSms = on;
            return values;
        };
        EXPECT_EQ(on, hosts->AllowFreeTrialSms());
        CKernel::SetAutoPhonebook(on);
        EXPECT_EQ(on, hosts->IsAutoPhonebookEnabled());
    }
    m_window.Contacts().Hooks().webConfig = nullptr;
}

TEST_F(MainContactsTest, AddingAndSendingNeedTheLogOnSearchingDoesNot)
{
    m_kernel.loggedOn = false;
    std::vector<std::string> boxes;
    for (int step = 0; step < 2; ++step) {
        testing_gui::WindowWatch box("#32770", [&](HWND h) {
            boxes.push_back(testing_gui::WindowText(::GetDlgItem(h, 0xFFFF)));
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        if (step == 0)
            m_window.Contacts().ShowAddContactDialog("+31201234567", "", 1, 0);
        else
            Command(IDM_TOOLS_SEND_CONTACTS);
    }
    EXPECT_EQ((std::vector<std::string>{"The client is not logged on", "The client is not logged on"}),
              boxes);
    EXPECT_EQ(nullptr, m_window.Contacts().AddContactDialog());
    Command(IDM_TOOLS_SEARCH);
    EXPECT_TRUE(Shown(m_window.Contacts().SearchDialog()));

    m_kernel.loggedOn = true;
    Command(IDM_TOOLS_SEND_CONTACTS);
    CSendContactsDlg* send = m_window.Contacts().SendContactsDialog();
    ASSERT_NE(nullptr, send);
    EXPECT_TRUE(Shown(send));
    send->DestroyWindow();
}

TEST_F(MainContactsTest, AnotherUsersRequestIsAnsweredInTheApprovalDialog)
{
    const struct
    {
        std::vector<CContactRecord> contacts;
        std::vector<UINT> buttons; // pressed in the dialogs, in turn
        std::vector<std::pair<std::string, bool>> expected;
    } cases[] = {
        {{Contact("bob", 1, 101)}, {IDOK}, {{"bob/1", true}}},
        {{Contact("bob", 1, 101)}, {IDCANCEL}, {{"bob/1", false}}},
        {{Contact("bob", 1, 3)}, {}, {}}, // an approved contact asks nothing
        // a phone contact and a user of one name: each asked for, the phone contact first
        {{Contact("bob", 1, 101), Contact("bob", 2, 101)},
         {IDCANCEL, IDOK},
         {{"bob/2", false}, {"bob/1", true}}},
        {{Contact("bob", 1, 3), Contact("bob", 2, 101)}, {IDOK}, {{"bob/2", true}}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        m_kernel.contacts = c.contacts;
        m_answers.clear();
        size_t pressed = 0;
        std::string greeting;
        std::function<void()> watchNext;
        std::unique_ptr<testing_gui::WindowWatch> watch;
        watchNext = [&] {
            watch = std::make_unique<testing_gui::WindowWatch>("#32770", [&](HWND h) {
                if (greeting.empty()) {
                    greeting = testing_gui::WindowText(::GetDlgItem(h, IDC_APPROVE_MESSAGE));
                    if (row == 1) {
                        testing_gui::BringToFront(h);
                        ::RedrawWindow(h, nullptr, nullptr,
                                       RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
                        const std::string capture = testing_gui::CaptureWindow(h, "main_contact_approval");
                        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
                            capture, "mainwnd/tests/references/main_contact_approval.png", 3.0);
                        EXPECT_TRUE(result.ran) << result.message;
                        EXPECT_LE(result.differentPixels, 40) << result.message;
                    }
                }
                const UINT button = pressed < c.buttons.size() ? c.buttons[pressed] : IDCANCEL;
                ++pressed;
                ::PostMessageA(h, WM_COMMAND, button, 0);
                watchNext();
            });
        };
        watchNext();
        m_window.SendMessage(main_ids::kKernelEventMessage, 5, LPARAM(new CString("bob")));
        watch.reset();
        EXPECT_EQ(c.buttons.size(), pressed);
        EXPECT_EQ(c.expected, m_answers);
        if (!c.buttons.empty()) {
            EXPECT_EQ("Please allow me to see when you are online.", greeting) << "the default greeting";
        }
    }
}

TEST_F(MainContactsTest, TheUsersRequestCarriesTheGreetingUnlessItWasLeftAsProposed)
{
    const struct
    {
        const char* typed; // null: left as proposed
        UINT button;
        bool sent;
        const char* carried;
    } cases[] = {
        {nullptr, IDOK, true, ""},
        {"Hi, it is Alice from the office", IDOK, true, "Hi, it is Alice from the office"},
        {"never mind", IDCANCEL, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "as proposed");
        m_kernel.adds.clear();
        testing_gui::WindowWatch greeting("#32770", [&](HWND h) {
            if (c.typed)
                ::SetDlgItemTextA(h, IDC_HELLO_MESSAGE, c.typed);
            ::PostMessageA(h, WM_COMMAND, c.button, 0);
        });
        EXPECT_EQ(c.sent, m_window.Contacts().SendContactRequest(Contact("dave", 1, 0)));
        ASSERT_EQ(c.sent ? 1u : 0u, m_kernel.adds.size());
        if (c.sent) {
            EXPECT_STREQ(c.carried, m_kernel.adds[0].m_approvalText);
            EXPECT_EQ(m_window.m_hWnd, m_kernel.window) << "the answer comes to the window";
            EXPECT_EQ(main_ids::kContactRequestReplyMessage, m_kernel.message);
        }
    }
}

// The contact dialogs show the program's icon in their caption and on their
// task-bar button.
TEST_F(MainContactsTest, TheContactDialogsShowTheProgramsIcon)
{
    Command(IDC_MAIN_ADDCONTACT, BN_CLICKED);
    ASSERT_TRUE(Shown(m_window.Contacts().AddContactDialog()));
    EXPECT_TRUE(testing_gui::ShowsProgramIcon(m_window.Contacts().AddContactDialog()->m_hWnd)) << "add";
    Command(IDM_TOOLS_SEND_CONTACTS);
    ASSERT_TRUE(Shown(m_window.Contacts().SendContactsDialog()));
    EXPECT_TRUE(testing_gui::ShowsProgramIcon(m_window.Contacts().SendContactsDialog()->m_hWnd)) << "send";
    m_window.Contacts().SendContactsDialog()->DestroyWindow();
    bool greeting = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        greeting = testing_gui::ShowsProgramIcon(h);
        ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    m_window.Contacts().SendContactRequest(Contact("dave", 1, 0));
    EXPECT_TRUE(watch.Fired());
    EXPECT_TRUE(greeting) << "the request's greeting";
}

TEST_F(MainContactsTest, AStrangersNumberIsOfferedAsAContact)
{
    const std::vector<std::string> known = {"+31207777777"};
    m_window.Contacts().Hooks().numberIsContact = [&](const CString& number) {
        return std::find(known.begin(), known.end(), std::string(number)) != known.end();
    };
    const struct
    {
        UINT message;
        WPARAM code;
        const char* number;
        bool offered;
    } cases[] = {
        {kCallEvent, 16, "+31201234567", true},        // a call's auto-add timer
        {kClickToCallEvent, 10, "+31201234568", true}, // a click-to-call's destination
        {kCallEvent, 16, "+31207777777", false},       // a contact's number already
        {kCallEvent, 16, "private number", false},     // nothing to add
        {kClickToCallEvent, 10, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        std::vector<std::pair<int, bool>> asked;
        m_window.Contacts().Hooks().offeredNumber = [&](int slot, bool clickToCall) {
            asked.emplace_back(slot, clickToCall);
            return CString(c.number);
        };
        m_window.SendMessage(c.message, c.code, 7);
        EXPECT_EQ((std::vector<std::pair<int, bool>>{{7, c.message == kClickToCallEvent}}), asked);
        CAddContactV4Dlg* add = m_window.Contacts().AddContactDialog();
        EXPECT_EQ(c.offered, Shown(add));
        if (c.offered) {
            EXPECT_EQ(c.number, ShownNumber(add));
        }
        if (add && add->m_hWnd)
            add->CloseIfOpen();
    }
}

TEST_F(MainContactsTest, TheEndOfTheFreeTrialCallsOffersCredit)
{
    std::vector<std::pair<std::string, int>> pages;
    m_window.Account().Hooks().runAccountPage = [&](const CString& text, int kind) {
        pages.emplace_back(text.GetString(), kind);
    };
    m_window.SendMessage(kClickToCallEvent, 16, 3);
    m_window.SendMessage(kClickToCallEvent, 11, 3); // the destination not free: nothing
    m_window.SendMessage(kCallEvent, 22, 3);        // a call's, with the page of calls
    ASSERT_EQ(2u, pages.size());
    EXPECT_EQ(12, pages[0].second);
    EXPECT_EQ(7, pages[1].second);
    EXPECT_EQ(pages[0].first, pages[1].first);
    EXPECT_EQ(
        "You have reached the maximum number of free trial calls.\r\nTo make unlimited calls please buy "
        "credit.\r\n\r\nDo you want to go to the website where you can buy credit?",
        pages[0].first);
}

} // namespace

namespace {

class MainImportPromptsTest : public MainContactsTest
{
protected:
    TWebConfigValues m_config;
    int m_today = 20261214;
    int m_imports = 0;
    std::vector<std::string> m_questions;
    int m_answer = IDNO;

    void SetUp() override
    {
        MainContactsTest::SetUp();
        m_config.msnImportMode = 0;
        m_config.skypeImportMode = 0;
        m_config.outlookImportMode = 0;
        m_config.msnImportTimeout = m_config.skypeImportTimeout = m_config.outlookImportTimeout = 0;
        CContactsArea::THooks& h = m_window.Contacts().Hooks();
        h.webConfig = [this] { return m_config; };
        h.today = [this] { return m_today; };
        h.skypeInstalled = [] { return true; };
        h.startMsnImport = [this] { ++m_imports; };
        h.ask = [this](const CString& question) {
            m_questions.push_back(question.GetString());
            return m_answer;
        };
    }
    void ConfigLoaded() { m_window.SendMessage(main_ids::kWebConfigChangedMessage); }
    HMENU Popup(int position) { return ::GetSubMenu(::GetMenu(m_window.m_hWnd), position); }
    bool InMenu(int popup, UINT id) { return ::GetMenuState(Popup(popup), id, MF_BYCOMMAND) != UINT(-1); }
    int PositionOf(int popup, UINT id)
    {
        for (int i = 0, n = ::GetMenuItemCount(Popup(popup)); i < n; ++i)
            if (::GetMenuItemID(Popup(popup), i) == id)
                return i;
        return -1;
    }
};

} // namespace

TEST_F(MainImportPromptsTest, TheMessengerImportWaitsForItsTurnThenForItsPeriod)
{
    m_config.msnImportMode = 2;
    m_config.msnImportDelay = 3;
    m_config.msnImportInterval = 0;
    std::vector<int> counts;
    for (int run = 0; run < 4; ++run) {
        ConfigLoaded();
        counts.push_back(m_imports);
    }
    // runs 1 and 2 count, the third imports, later ones import at every run
    EXPECT_EQ((std::vector<int>{0, 0, 1, 2}), counts);
    EXPECT_TRUE(InMenu(2, IDM_TOOLS_IMPORT_MSN));

    // a weekly period: six days after the last import nothing, seven days an import
    m_config.msnImportInterval = 2;
    const struct
    {
        const char* stored;
        int today;
        bool imports;
    } cases[] = {
        {"20261208", 20261214, false}, {"20261207", 20261214, true},
        {"20261227", 20270103, true}, // across the year's end
        {"", 20261214, false},        // none stored: today is, and the period begins
        {"garbage", 20261214, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        m_profile.WriteText("Contacts", "MsnMessengerInterval_me", c.stored);
        m_profile.WriteInt("Contacts", "DoNotImportMsnContactsAgain_me", 1);
        m_today = c.today;
        m_imports = 0;
        ConfigLoaded();
        EXPECT_EQ(c.imports ? 1 : 0, m_imports);
        const CString stored = m_profile.GetText("Contacts", "MsnMessengerInterval_me", "?");
        if (c.imports) {
            EXPECT_EQ(std::to_string(c.today), std::string(stored)) << "a new period begins today";
            EXPECT_EQ(0, m_profile.GetInt("Contacts", "DoNotImportMsnContactsAgain_me", 1));
        } else if (!*c.stored) {
            EXPECT_EQ(std::to_string(c.today), std::string(stored));
        }
    }
    // a mode without automatic import takes the item out, or keeps it alone
    m_config.msnImportMode = 0;
    ConfigLoaded();
    EXPECT_FALSE(InMenu(2, IDM_TOOLS_IMPORT_MSN));
}

TEST_F(MainImportPromptsTest, TheInvitationQuestionComesOnceItsWaitIsOver)
{
    const std::string skypeQuestion = "Do you want to inform your skype contacts about this program?";
    // mode 1: never asked, the question counts as answered, the item stays
    m_config.skypeImportMode = 1;
    ConfigLoaded();
    EXPECT_TRUE(m_questions.empty());
    EXPECT_EQ(1, m_profile.GetInt("Contacts", "DoNotAskSkypeContactsAgain_me", 0));
    EXPECT_TRUE(InMenu(2, IDM_TOOLS_IMPORT_SKYPE));

    // mode 2 with a wait: only the window's timer asks; No asks again next time
    m_profile.WriteInt("Contacts", "DoNotAskSkypeContactsAgain_me", 0);
    m_config.skypeImportMode = 2;
    m_config.skypeImportTimeout = 30;
    ConfigLoaded();
    EXPECT_TRUE(m_questions.empty());
    m_window.SendMessage(WM_TIMER, 17);
    EXPECT_EQ(std::vector<std::string>{skypeQuestion}, m_questions);
    EXPECT_EQ(0, m_profile.GetInt("Contacts", "DoNotAskSkypeContactsAgain_me", 0));

    // the Outlook question likewise, with its own wait (its earlier mode 0 had
    // marked it answered)
    EXPECT_EQ(1, m_profile.GetInt("Contacts", "DoNotAskOutlookContactsAgain_me", 0));
    m_profile.WriteInt("Contacts", "DoNotAskOutlookContactsAgain_me", 0);
    m_config.outlookImportMode = 2;
    m_config.outlookImportTimeout = 5;
    ConfigLoaded();
    m_window.SendMessage(WM_TIMER, 18);
    ASSERT_EQ(2u, m_questions.size());
    EXPECT_EQ("Do you want to inform your outlook contacts about this program?", m_questions[1]);

    // mode 0 takes the item out
    m_config.skypeImportMode = 0;
    m_window.SendMessage(WM_TIMER, 17);
    EXPECT_FALSE(InMenu(2, IDM_TOOLS_IMPORT_SKYPE));
}

TEST_F(MainImportPromptsTest, ItemsComeBackWhereTheBarHasThem)
{
    m_config.msnImportMode = 1;
    m_config.skypeImportMode = 1;
    m_config.outlookImportMode = 1;
    ConfigLoaded();
    // Add, Search, Send, then the three sources in order
    EXPECT_EQ(3, PositionOf(2, IDM_TOOLS_IMPORT_MSN));
    EXPECT_EQ(4, PositionOf(2, IDM_TOOLS_IMPORT_SKYPE));
    EXPECT_EQ(5, PositionOf(2, IDM_TOOLS_IMPORT_OUTLOOK));
    // the verification code after the Help items present (the problem report is not)
    EXPECT_EQ(4, PositionOf(3, IDM_HELP_VERIFICATION_CODE));

    // without "Send Contacts..." and with the messenger's item, Skype's goes to 3
    ::DeleteMenu(Popup(2), IDM_TOOLS_SEND_CONTACTS, MF_BYCOMMAND);
    m_config.skypeImportMode = 0;
    ConfigLoaded();
    m_config.skypeImportMode = 1;
    ConfigLoaded();
    EXPECT_EQ(3, PositionOf(2, IDM_TOOLS_IMPORT_SKYPE));
    char text[64] = {};
    ::GetMenuStringA(Popup(2), IDM_TOOLS_IMPORT_SKYPE, text, sizeof text, MF_BYCOMMAND);
    EXPECT_STREQ("Import Skype Contacts...", text);
}

TEST(MainContactMenus, TheSearchResultsMenuAndTheWindowsPopupsAreApartInTheOneProgram)
{
    // both lived under one number once the contact dialogs joined the window's resources
    HMENU popups = ::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAIN_POPUPS));
    HMENU results = ::LoadMenuA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_SEARCH_MENU));
    ASSERT_NE(nullptr, popups);
    ASSERT_NE(nullptr, results);
    EXPECT_NE(UINT(-1), ::GetMenuState(popups, ID_MAIN_SELECT_SKIN, MF_BYCOMMAND));
    EXPECT_NE(UINT(-1), ::GetMenuState(results, ID_RESULTS_ADD, MF_BYCOMMAND));
    ::DestroyMenu(popups);
    ::DestroyMenu(results);
}

// An e-mail address the search finds nobody for: the window's invitation
// dialog offers to invite its owner.
TEST_F(MainContactsTest, AnAddressNobodyOwnsIsOfferedAnInvitation)
{
    Command(IDM_TOOLS_SEARCH);
    CSearchDlg* search = m_window.Contacts().SearchDialog();
    ASSERT_TRUE(Shown(search));
    ::SetDlgItemTextA(search->m_hWnd, IDC_SEARCH_TEXT, "nobody@example.com");
    search->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEARCH_BUTTON, BN_CLICKED), 0);
    ASSERT_EQ(1u, m_kernel.searches.size());
    // the end of the results, none found
    ::SendMessageA(search->m_hWnd, CSearchDlg::kSearchAnswer, WPARAM(search->GetTransaction()) << 16,
                   reinterpret_cast<LPARAM>(contactdlg_test::MakeAnswer(1, 0)));
    CImportContactsDlg* invitation = m_window.Imports().InvitationDialog();
    ASSERT_TRUE(Shown(invitation));
    EXPECT_EQ(CImportContactsDlg::TellAFriend, invitation->GetMode());
    char info[512] = {};
    ::GetDlgItemTextA(invitation->MessagePage().m_hWnd, IDC_IMPORT_MESSAGE_INFO, info, sizeof info);
    EXPECT_NE(std::string::npos, std::string(info).find("nobody@example.com")) << info;
    ::SetWindowPos(invitation->m_hWnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(testing_gui::BringToFront(invitation->m_hWnd));
    // no control hot under a pointer some other program left there
    testing_gui::ParkPointer();
    testing_gui::PumpUntil([] { return false; }, 300);
    const std::string capture = testing_gui::CaptureWindow(invitation->m_hWnd, "mainwnd_invite_address");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, "mainwnd/tests/references/mainwnd_invite_address.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
    invitation->DestroyWindow();
}

// The profile card: one for the window, shown for the contact asked for; an
// open card follows the contact list's selection, a closed one stays closed.
TEST_F(MainContactsTest, TheProfileCardShowsTheContactAskedFor)
{
    EXPECT_FALSE(m_window.Contacts().ProfileCardVisible());
    CContactRecord anna = Contact("anna", 1, 3);
    anna.m_city = "Delft";
    m_window.Contacts().ShowProfileCard(&anna, true);
    CProfileDlg* card = m_window.Contacts().ProfileCard();
    ASSERT_TRUE(Shown(card));
    EXPECT_EQ("anna", std::string(card->GetContact().m_userName));
    ::SetWindowPos(card->m_hWnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(testing_gui::BringToFront(card->m_hWnd));
    testing_gui::PumpUntil([] { return false; }, 300);
    const std::string capture = testing_gui::CaptureWindow(card->m_hWnd, "mainwnd_profile_card");
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/mainwnd_profile_card.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;

    // the search dialog's owner is the window: its card is this one
    m_window.Contacts().ShowProfileCard(nullptr, false);
    EXPECT_EQ(card, m_window.Contacts().ProfileCard());
    EXPECT_EQ("anna", std::string(card->GetContact().m_userName)) << "null keeps the contact";
    card->ShowWindow(SW_HIDE);
    EXPECT_FALSE(m_window.Contacts().ProfileCardVisible());
}

// A user's item opened in the contact list and the profile card shown ask
// for the contact's newer display picture; the card goes with the contact
// dialog it was opened from.
TEST_F(MainContactsTest, TheListAndTheCardAskForANewerPictureAndTheCardEndsWithItsDialog)
{
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    CContactRecord anna = Contact("anna", 1, 3);
    anna.m_hasServerPictureChecksum = true;
    anna.m_serverPictureChecksum = 7;
    // the list owns what it takes
    ASSERT_TRUE(contacts.AddOrReplace(new CContactRecord(anna)));
    account_test::UnreachedPictureLinks links;
    std::vector<std::string> asked;
    m_window.Pictures().Hooks().links = &links;
    m_window.Pictures().Hooks().picturesEnabled = [] { return true; };
    m_window.Pictures().Hooks().contactInView = [&](const CString& name) {
        asked.emplace_back(name.GetString());
        return false;
    };
    m_window.PaneHosts()->OpenContact("anna");
    EXPECT_EQ(std::vector<std::string>{"anna"}, asked) << "the list's item";
    Command(IDM_TOOLS_SEARCH);
    m_window.Contacts().ShowProfileCard(&anna, false);
    EXPECT_EQ((std::vector<std::string>{"anna", "anna"}), asked) << "the card";

    ASSERT_TRUE(m_window.Contacts().ProfileCardVisible());
    Command(IDC_MAIN_ADDCONTACT, BN_CLICKED);
    EXPECT_FALSE(Shown(m_window.Contacts().SearchDialog()));
    EXPECT_FALSE(m_window.Contacts().ProfileCardVisible()) << "the search dialog took its card along";
    m_window.Pictures().Hooks() = {};
    contacts.RemoveAll();
}

// What the contact list's context menu asks of the window: Modify opens the
// modify dialog on the contact and OK sends it under its key; Add Contact
// opens the add dialog in the item's group; Send Contacts opens its dialog
// addressed to the contact.
TEST_F(MainContactsTest, TheContactListsCommandsOpenTheirDialogs)
{
    CMainPaneHosts* hosts = m_window.PaneHosts();
    ASSERT_NE(nullptr, hosts);
    CContactRecord piet;
    piet.m_contactType = 2;
    piet.m_userName = "Piet";
    piet.m_firstName = "Piet";
    piet.m_lastName = "Jansen";
    piet.m_numbers[0] = "+31201234567";
    piet.m_numberKinds[0] = 3;
    piet.m_country = 528;
    hosts->ShowModifyContactDialog(piet);
    CModifyContactDlg* modify = m_window.Contacts().ModifyContactDialog();
    ASSERT_TRUE(Shown(modify));
    ::SetWindowPos(modify->m_hWnd, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(modify->m_hWnd));
    ::HideCaret(::GetFocus());
    ExpectLooksAsBefore(modify->m_hWnd, "mainwnd_modify_contact");
    testing_gui::ClickCentre(::GetDlgItem(modify->m_hWnd, IDOK));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kernel.changes.empty(); }));
    EXPECT_EQ("Piet", m_kernel.changes[0].first);
    EXPECT_EQ("+31201234567", std::string(m_kernel.changes[0].second.m_numbers[0]));
    EXPECT_FALSE(Shown(modify));

    hosts->ShowAddContactDialog(std::uint64_t{1} << 3);
    EXPECT_TRUE(Shown(m_window.Contacts().AddContactDialog()));

    hosts->OpenSendContacts("anna");
    CSendContactsDlg* send = m_window.Contacts().SendContactsDialog();
    ASSERT_TRUE(Shown(send));
    EXPECT_EQ("anna", testing_gui::WindowText(::GetDlgItem(send->m_hWnd, IDC_SEND_RECIPIENTS)));
    send->DestroyWindow();
    modify->DestroyWindow();
}

// The speed-dial dialog for a contact: the present code shown, the one typed
// handed back on OK, nothing on Cancel.
TEST_F(MainContactsTest, TheSpeedDialDialogHandsBackTheCodeTyped)
{
    CMainPaneHosts* hosts = m_window.PaneHosts();
    std::string shownSlot;
    {
        testing_gui::WindowWatch dialog("#32770", [&](HWND h) {
            shownSlot = testing_gui::WindowText(::GetDlgItem(h, IDC_SPEED_DIAL_SLOT));
            ::SetWindowPos(h, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            ExpectLooksAsBefore(h, "mainwnd_speed_dial");
            ::SetDlgItemTextA(h, IDC_SPEED_DIAL_SLOT, "7");
            ::PostMessageA(h, WM_COMMAND, IDOK, 0);
        });
        CString chosen;
        EXPECT_TRUE(hosts->ChooseSpeedDial("3", "Anna Smith", "anna", 1, &chosen));
        EXPECT_EQ("3", shownSlot);
        EXPECT_EQ("7", std::string(chosen));
    }
    testing_gui::WindowWatch cancel("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0); });
    CString chosen = "unchanged";
    EXPECT_FALSE(hosts->ChooseSpeedDial("3", "Anna Smith", "anna", 1, &chosen));
    EXPECT_EQ("unchanged", std::string(chosen));
}

// A contact with several mobile numbers: the number-choice dialog offers them
// and the one picked is used; with one number nothing is asked.
TEST_F(MainContactsTest, SeveralMobileNumbersAreOfferedForAChoice)
{
    CMainPaneHosts* hosts = m_window.PaneHosts();
    const std::vector<CString> numbers{"+31611111111", "+31622222222"};
    std::string prompt;
    testing_gui::WindowWatch dialog("#32770", [&](HWND h) {
        prompt = testing_gui::WindowText(::GetDlgItem(h, IDC_SELECT_PROMPT));
        ::SetWindowPos(h, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ExpectLooksAsBefore(h, "mainwnd_select_number");
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_SELECT_FIRST + 1));
        testing_gui::PumpPending();
        testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
    });
    CString chosen;
    EXPECT_TRUE(hosts->SelectNumber("Pick one", numbers, &chosen));
    EXPECT_TRUE(dialog.Fired());
    EXPECT_EQ("Pick one", prompt);
    EXPECT_EQ("+31622222222", std::string(chosen));

    testing_gui::WindowWatch none("#32770", [](HWND h) { ::PostMessageA(h, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_TRUE(hosts->SelectNumber("Pick one", {"+31633333333"}, &chosen));
    EXPECT_EQ("+31633333333", std::string(chosen));
    EXPECT_FALSE(none.Fired());
}

// The SMS icon and "Send an SMS" fill the SMS pane's recipients, one line
// per contact, with an empty message, and show the pane.
TEST_F(MainContactsTest, SmsRecipientsFromTheListFillTheSmsPane)
{
    // the views are chosen only while logged on, as the contact list is shown
    m_window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    CMainPaneHosts* hosts = m_window.PaneHosts();
    CChildDlgSms* pane = m_window.SmsPane();
    ASSERT_TRUE(pane && pane->m_hWnd);
    HWND recipients = ::GetDlgItem(pane->m_hWnd, IDC_HP_SMS_RECIPIENTS);
    ::SetWindowTextA(::GetDlgItem(pane->m_hWnd, IDC_HP_SMS_TEXT), "old text");
    const std::string separator(hosts->GetListSeparator());
    const struct
    {
        std::string names, numbers, shown;
    } rows[] = {
        {"anna", "+31612345678", "anna <+31612345678>"},
        {"anna" + separator + "bob", "+31612345678" + separator + "+31687654321",
         "anna <+31612345678>\r\nbob <+31687654321>"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.names);
        m_window.SelectViewTab(IDC_MAIN_SHOW_DIALPAD);
        hosts->SetSmsRecipientsText(row.names.c_str(), row.numbers.c_str(), 1);
        EXPECT_EQ(row.shown, testing_gui::WindowText(recipients));
        EXPECT_EQ("", testing_gui::WindowText(::GetDlgItem(pane->m_hWnd, IDC_HP_SMS_TEXT)));
        EXPECT_EQ(IDC_MAIN_SHOW_SMS, m_window.CurrentViewTab());
        EXPECT_TRUE(pane->HasValidRecipients());
    }
    EXPECT_EQ("", std::string(m_window.Panes().InfoBoxText())) << "the dial box stays as it was";
}
