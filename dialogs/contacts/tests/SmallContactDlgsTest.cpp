// The small modal contact dialogs, driven from inside their own loops.
#include <gtest/gtest.h>

#include "dialogs/contacts/ApproveContactDlgs.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/SelectNumberDlg.h"
#include "dialogs/contacts/SpeedDialDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "framework/DurableFile.h"
#include "kernel/tests/TempFolder.h"
#include "testing/gui/GuiHarness.h"

using namespace contactdlg_test;

// Checks small dialogs whose modal call doesn't return until they close. Each test therefore sets
// up a WindowWatch first: its callback gets the dialog's window while the modal call is running,
// works the controls and closes the dialog. What the callback reads goes into variables of the
// test, because the window is gone by the time the checks run. The last tests of the speed-dial
// group and of the file look at the move from registry to file and at the choice between several
// numbers.
class ApproveContactDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { ::SetCursorPos(2, 2); }
    void TearDown() override { CWnd::DeleteTempMaps(); }
    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
};

TEST_F(ApproveContactDlgTest, TheGreetingCountsWhatIsTypedAndTheProposedOneGoesEmpty)
{
    std::string intro, counter;
    // "#32770" is the window class Windows gives to dialogs. The watch must exist before the modal
    // call below, since that call blocks until the callback has closed the dialog.
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        intro = ItemText(h, IDC_HELLO_INTRO);
        HWND edit = ::GetDlgItem(h, IDC_HELLO_MESSAGE);
        testing_gui::ClickCentre(edit);
        testing_gui::PumpUntil([&] { return ::GetFocus() == edit; }, 2000);
        testing_gui::PumpPending();
        ::SendMessageA(edit, EM_SETSEL, 0, -1);
        // The whole proposed greeting was selected just above, so the typing replaces it and the
        // counter shows these 12 characters alone.
        testing_gui::TypeText("Hi, it's me!");
        testing_gui::PumpUntil([&] { return ItemText(h, IDC_HELLO_MESSAGE) == "Hi, it's me!"; }, 3000);
        counter = ItemText(h, IDC_HELLO_COUNTER);
        ExpectLooksAsReference(h, "approve_out");
        testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
    });
    uint16_t transaction = 0;
    CContactRecord bob = MakeUser("bob");
    bob.m_displayName = "Bobby";
    // The window handle is a mere number that is passed along. The test checks below that the
    // message chosen for the reply reached the kernel.
    ASSERT_TRUE(SendContactRequestWithGreeting(nullptr, m_links, bob, reinterpret_cast<HWND>(1), WM_APP + 15,
                                               &transaction));
    EXPECT_NE(std::string::npos, intro.find("Add Bobby (bob) to your contact list")) << intro;
    EXPECT_EQ("12 of 255 characters used", counter);
    ASSERT_EQ(1u, m_kernel.adds.size());
    EXPECT_EQ(CString("Hi, it's me!"), m_kernel.adds[0].m_approvalText);
    EXPECT_EQ(UINT(WM_APP + 15), m_kernel.message);

    // untouched: the proposed text is sent as none; no nickname: the user name alone
    testing_gui::WindowWatch again("#32770", [&](HWND h) {
        intro = ItemText(h, IDC_HELLO_INTRO);
        counter = ItemText(h, IDC_HELLO_COUNTER);
        ::SendMessageA(h, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(SendContactRequestWithGreeting(nullptr, m_links, MakeUser("carol"), nullptr, WM_APP + 15,
                                               &transaction));
    EXPECT_NE(std::string::npos, intro.find("Add carol to")) << intro;
    // The counter includes the proposed text of 43 characters, although the request then goes out
    // with an empty greeting.
    EXPECT_EQ("43 of 255 characters used", counter);
    ASSERT_EQ(2u, m_kernel.adds.size());
    EXPECT_TRUE(m_kernel.adds[1].m_approvalText.IsEmpty());

    testing_gui::WindowWatch cancel("#32770", [&](HWND h) { ::SendMessageA(h, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_FALSE(
        SendContactRequestWithGreeting(nullptr, m_links, MakeUser("dave"), nullptr, 0, &transaction));
    EXPECT_EQ(2u, m_kernel.adds.size()) << "Cancel sends nothing";
}

TEST_F(ApproveContactDlgTest, ARequestShowsTheRemoteNameAsTextAndEndsWithTheSession)
{
    CContactRecord mallory = MakeUser("mallory");
    // The remote side picks this name, and the headline is shown as markup. It must come out as
    // plain text and not as a link.
    mallory.m_displayName = "<a href=\"file:c:/x.exe\">Click</a>";
    std::string headline, message;
    {
        CApproveContactInDlg dlg(nullptr, m_links);
        dlg.m_contact = mallory;
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            headline = ItemText(h, IDC_APPROVE_HEADLINE);
            message = ItemText(h, IDC_APPROVE_MESSAGE);
            testing_gui::ClickCentre(::GetDlgItem(h, IDC_VIEW_PROFILE));
            testing_gui::PumpUntil([&] { return !m_owner.profiles.empty(); }, 3000);
            ExpectLooksAsReference(h, "approve_in");
            ::PostMessageA(HWND_BROADCAST, LoggedOffMessage(m_shell), 0, 0);
        });
        // The callback ends by posting the logged-off broadcast. Posted, it waits until the
        // dialog's own loop picks it up, and the dialog then closes with a result of its own
        // rather than OK or Cancel.
        EXPECT_EQ(CApproveContactInDlg::kLoggedOff, dlg.DoModal());
    }
    // The brackets and quotes of the name appear as entities. The bold tags are the dialog's own
    // and stay as markup.
    EXPECT_EQ("<b>&lt;a href=&quot;file:c:/x.exe&quot;&gt;Click&lt;/a&gt; (mallory)</b> wants to add you to "
              "his/her "
              "contactlist.",
              headline);
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_DEFAULT_GREETING)), message) << "no text of its own";
    ASSERT_EQ(1u, m_owner.profiles.size());
    EXPECT_EQ(CString("mallory"), m_owner.profiles[0].first.m_userName);
    // The profile is opened with false as its second value, and viewing it leaves the request
    // open.
    EXPECT_FALSE(m_owner.profiles[0].second);

    // A contact that brings its own text has it shown in place of the default greeting.
    CApproveContactInDlg yes(nullptr, m_links);
    yes.m_contact = MakeUser("bob");
    yes.m_contact.m_approvalText = "It's Bob";
    testing_gui::WindowWatch answer("#32770", [&](HWND h) {
        message = ItemText(h, IDC_APPROVE_MESSAGE);
        testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(IDOK, yes.DoModal());
    EXPECT_EQ("It's Bob", message);
}

// The dialogs are made inside the tests, since each case needs its own; the fixture holds just the
// doubles they share.
class SpeedDialDlgTest : public ::testing::Test
{
protected:
    void SetUp() override { ::SetCursorPos(2, 2); }
    void TearDown() override { CWnd::DeleteTempMaps(); }
    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
};

TEST_F(SpeedDialDlgTest, ThePromptNamesTheContactAndTheTypedCodeComesBack)
{
    // The name goes in brackets after the display name when the two differ. An empty display name,
    // or one equal to the name, gives the name once.
    struct Row
    {
        const char* text;
        const char* display;
        int kind;
        const char* prompt;
    } rows[] = {
        {"bob", "", 1, "Enter new Speed-Dial number for bob"},
        {"Jan Jansen", "Jan Jansen", 2, "Enter new Speed-Dial number for Jan Jansen"},
        {"bob", "Bob Builder", 1, "Enter new Speed-Dial number for Bob Builder (bob)"},
    };
    for (const Row& r : rows) {
        CSpeedDialDlg dlg(nullptr, m_links);
        std::string prompt;
        testing_gui::WindowWatch watch("#32770", [&](HWND h) {
            prompt = ItemText(h, IDC_SPEED_DIAL_PROMPT);
            ::SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
        });
        EXPECT_EQ(IDCANCEL, dlg.ShowModal(r.text, r.display, r.kind));
        EXPECT_EQ(r.prompt, prompt);
    }

    CSpeedDialDlg dlg(nullptr, m_links);
    dlg.m_slot = "3";
    // Starts as false, so the check below also fails if the callback never ran.
    bool refused = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetDlgItemTextA(h, IDC_SPEED_DIAL_SLOT, "4\t2");
        ::SendMessageA(h, WM_COMMAND, IDOK, 0);
        // The OK command has been handled by now, so a dialog still on show has turned the code
        // down. The text was set directly because a typed tab would move the focus instead.
        refused = ::IsWindowVisible(h) != FALSE;
        HWND edit = ::GetDlgItem(h, IDC_SPEED_DIAL_SLOT);
        ::SetWindowTextA(edit, "");
        testing_gui::ClickCentre(edit);
        testing_gui::PumpUntil([&] { return ::GetFocus() == edit; }, 2000);
        testing_gui::TypeText("42");
        testing_gui::PumpUntil([&] { return ItemText(h, IDC_SPEED_DIAL_SLOT) == "42"; }, 3000);
        ExpectLooksAsReference(h, "speed_dial");
        testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
    });
    EXPECT_EQ(IDOK, dlg.ShowModal("bob", "Bob Builder", 1));
    EXPECT_TRUE(refused) << "a code with a control character is refused";
    EXPECT_EQ(CString("42"), dlg.m_slot);
}

TEST_F(SpeedDialDlgTest, TheOlderRegistryTableBecomesTheUsersFileOnceAndIsDeleted)
{
    // The scope and the temporary folder are set up first, so that the registry entries and the
    // file written below belong to this test.
    ProfileScope profile;
    TempFolder data;
    SetUserDataDirectoryProvider(data.Provider());
    // The slot is in the value's name, 07 here, and the data holds the user and a number after the
    // semicolon. The second entry has no number and is taken over with 0.
    AfxGetApp()->WriteProfileString("SpeedDial", "SpeedDial07", "user1;1");
    AfxGetApp()->WriteProfileString("SpeedDial", "SpeedDial12", "user2");
    CRegistrySpeedDialTable table;
    ASSERT_TRUE(table.Exists());
    CSpeedDialStore store;
    store.Load("me", &table);
    EXPECT_FALSE(table.Exists()) << "the key is deleted with the take-over";
    std::string content;
    ASSERT_EQ(EFileRead::Read, ReadWholeFile(store.FilePath(), content));
    // The leading zero of 07 is gone, and the lines are ordered as text, which puts 12 before 7.
    EXPECT_EQ("12=user2;0\r\n7=user1;1\r\n", content);
    // The registry table is empty by now, so the two entries can have come from the file alone.
    CSpeedDialStore later;
    later.Load("me", &table);
    EXPECT_EQ(2u, later.Count()) << "the next log-on reads the file";
    // The folder goes away with this test, so the program must not keep asking it for the data
    // directory.
    SetUserDataDirectoryProvider(nullptr);
}

TEST(SelectNumberTest, OkWaitsForAChoiceAndOnlyFiveNumbersAreOffered)
{
    ::SetCursorPos(2, 2);
    CStringArray two;
    two.Add("+31611111111");
    two.Add("+31622222222");
    CSelectNumber dlg(nullptr);
    // Starts as true, so the check that OK was disabled can't pass without the callback having
    // looked.
    bool okAtFirst = true;
    std::vector<std::string> texts;
    std::vector<bool> enabled;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        ::SetWindowPos(h, nullptr, 120, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        okAtFirst = ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE;
        // Enter without a choice changes nothing
        ::SendMessageA(h, WM_COMMAND, IDOK, 0);
        // The five choices have consecutive ids. Reading them after the OK sent above also shows
        // that the dialog stayed open.
        for (int i = 0; i < 5; ++i) {
            texts.push_back(ItemText(h, IDC_SELECT_FIRST + i));
            enabled.push_back(::IsWindowEnabled(::GetDlgItem(h, IDC_SELECT_FIRST + i)) != FALSE);
        }
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_SELECT_FIRST + 1));
        testing_gui::PumpUntil([&] { return ::IsWindowEnabled(::GetDlgItem(h, IDOK)) != FALSE; }, 3000);
        ExpectLooksAsReference(h, "select_number");
        testing_gui::ClickCentre(::GetDlgItem(h, IDOK));
    });
    ASSERT_EQ(IDOK,
              dlg.ShowModal("Multiple mobile numbers found, please select the number you want to use.", two));
    EXPECT_FALSE(okAtFirst);
    // Places without a number show a dash and can't be chosen.
    EXPECT_EQ((std::vector<std::string>{"+31611111111", "+31622222222", "-", "-", "-"}), texts);
    EXPECT_EQ((std::vector<bool>{true, true, false, false, false}), enabled);
    EXPECT_EQ(CString("+31622222222"), dlg.m_chosen);

    CStringArray seven;
    // Makes "111" to "777", a digit repeated three times, so the text of a choice tells which
    // number it came from.
    for (int i = 0; i < 7; ++i)
        seven.Add(CString('1' + i, 3));
    CSelectNumber many(nullptr);
    std::string last;
    testing_gui::WindowWatch again("#32770", [&](HWND h) {
        last = ItemText(h, IDC_SELECT_FIRST + 4);
        ::SendMessageA(h, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(IDCANCEL, many.ShowModal("?", seven));
    // The fifth and last place holds the fifth number; the sixth and seventh are not offered.
    EXPECT_EQ("555", last);
    // Cancel leaves the chosen number empty.
    EXPECT_TRUE(many.m_chosen.IsEmpty());
}
