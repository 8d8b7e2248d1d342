// A contacts import on the real kernel against the connection-server double:
// every e-mail address of the source is searched at the service, the users
// found and the phone contacts are added there, and the people who do not use
// the service are remembered in the registry.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "contacts/ImportRun.h"
#include "dialogs/contacts/ImportContactsDlg.h"
#include "dialogs/contacts/ImportDlgIds.h"
#include "dialogs/contacts/KernelContactLink.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "kernel/Registry.h"
#include "p2p/tests/EngineKernel.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"

using namespace testing_support;

namespace {

// Upper limit in milliseconds for each wait on the service. PumpUntil ends as soon as its
// condition holds, so a passing test is not slowed by the size of the limit.
constexpr unsigned kWaitMs = 20000;
// SetUp and TearDown delete the parent of this key, so the people one test has remembered are
// unknown to the next.
const char kContactsKey[] = "SOFTWARE\\BrivoraTest\\ImportRun\\Contacts";

// Stands in for the dialog where a test drives CImportRun directly. The run's callbacks only store
// what they were given, so a test pumps messages until a flag is set and then compares the values.
struct RecordingView : IImportRunView
{
    // Kept in the order of the calls, with one entry for each call, so a text reported twice
    // appears twice.
    std::vector<std::pair<std::string, int>> items;
    bool searchDone = false, notLoggedOn = false, addDone = false;
    // The counts start at values the tests do not expect: with -1 and -2 a callback that never
    // came cannot pass for "nothing added" or for the success code 0.
    int added = -1, failure = -2, progress = 0;
    void OnItem(const CString& text, int image, bool) override
    {
        items.emplace_back(text.GetString(), image);
    }
    // Only the latest value is kept; the total is ignored.
    void OnProgress(int done, int) override { progress = done; }
    // Takes over the argument instead of simply becoming true: a search that finishes incomplete
    // leaves the flag false, and a wait on it alone then runs to its time limit.
    void OnSearchFinished(bool complete) override { searchDone = complete; }
    void OnNotLoggedOn() override { notLoggedOn = true; }
    void OnAddingFinished(int count, int code) override
    {
        addDone = true;
        added = count;
        failure = code;
    }
    // Gives the image of the first entry with exactly this text, or -1 if there is none. The
    // fallback must not be 0, because 0 is a real image, the one Anna gets as a user who was
    // found.
    int ImageOf(const std::string& text) const
    {
        for (const auto& [item, image] : items)
            if (item == text)
                return image;
        return -1;
    }
};

// The import dialog on the test's kernel, with a shell and an owner that record.
struct TImportDialog
{
    // The shell and the owner are missing from the initializer list but are still built before the
    // dialog, because members are built in the order of their declaration.
    explicit TImportDialog(CKernel& kernel)
        : link(kernel), dlg(nullptr, {&link, &shell, &owner}, &kernel, kContactsKey)
    {
    }
    CKernelContactLink link;
    contactdlg_test::FakeShell shell;
    contactdlg_test::FakeOwner owner;
    // Has to stay the last member: it receives pointers to the three above, and being last it is
    // built after them and destroyed before them.
    CImportContactsDlg dlg;
};

} // namespace

// Each test runs against a service of its own and a kernel logged on as alice, with bob already in
// her contact list. Some tests drive CImportRun with a recording view, the others feed source
// lines to the real dialog through ProcessSourceResult. Replies are handled only while messages
// are pumped, so a test starts an action, pumps until a state is reached and then checks it. What
// really went over the wire is read from the service's event log through ServerCount, where type 8
// is a search and type 5 a request to add a contact.
class ImportRunOnKernelTest : public ::testing::Test
{
protected:
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs, so it also
    // meets a client or service that never started.
    void SetUp() override
    {
        // Clears what an interrupted run may have left: a non-user still remembered would not be
        // searched, and the search counts would be too low.
        RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\BrivoraTest\\ImportRun");
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        std::string why;
        // The service has to run before the client starts, since the client's options are made
        // from it.
        ASSERT_TRUE(m_service.Start({}, why)) << why;
        int32_t stage = 0, code = 0;
        ASSERT_TRUE(m_client.Start(CEngineKernel::OptionsFor(m_service), stage, code))
            << stage << " " << code;
        CString password("secret");
        m_client.kernel->Logon("alice", password);
        // Logon only begins the exchange; the log-on is complete once IsLoggedOn turns true during
        // the pumping.
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_client.kernel->IsLoggedOn(); }, kWaitMs));
        // the log-on's contacts are in the list before the import looks at it
        ASSERT_TRUE(testing_gui::PumpUntil(
            [&] { return m_client.kernel->GetContactList().Find("bob", 1, nullptr); }, kWaitMs));
    }
    void TearDown() override
    {
        // Prints the events that ServerCount has not fetched yet, because fetching takes them out
        // of the service's log. It must come before the service is stopped.
        if (HasFailure())
            for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                printf("server: %s\n", e.c_str());
        // The client goes first, while the service it is connected to still runs. WSACleanup comes
        // after both, as they use sockets.
        m_client.Stop();
        m_service.Stop();
        RegDeleteKeyTree(HKEY_CURRENT_USER, "SOFTWARE\\BrivoraTest\\ImportRun");
        WSACleanup();
    }
    // Counts the events so far that contain the text. The service hands out each event once, so
    // every call first moves the new ones to m_events and then counts over all of them. Two calls
    // with nothing new between them give the same number, and a call for one text loses nothing
    // for a later call with another. The space at the end of "RECV type=8 " keeps a type such as
    // 80 from matching.
    int ServerCount(const std::string& text)
    {
        int count = 0;
        for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
            m_events.push_back(e);
        for (const std::string& e : m_events)
            count += e.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    CEngineKernel m_client;
    ServiceDoubles m_service;
    // Everything ServerCount has fetched in this test. Clearing it makes the counts start again
    // from zero.
    std::vector<std::string> m_events;
};

// Four lines cover the four outcomes: Anna is a user to add, Bob is a contact already, Zed is no
// user, and Jan has only phone numbers.
TEST_F(ImportRunOnKernelTest, SearchesSortsAndAddsThroughTheService)
{
    TOutlookContactValues jan;
    jan.firstName = "Jan";
    jan.lastName = "Jansen";
    jan.phones[0] = "31201112233";
    // With two numbers filled in, the list shows this one behind the name, as the check on Jan's
    // row expects.
    jan.phones[4] = "31612345678";
    const std::vector<CString> lines = {
        BuildMessengerLine("Anna", "anna@example.org"), BuildMessengerLine("Bob", "bob@example.com"),
        BuildMessengerLine("Zed", "zed@example.org"), BuildOutlookContactLine(jan)};

    RecordingView view;
    CImportBookkeeping book(kContactsKey);
    // The bookkeeping and the view are declared before the run, so they outlive it.
    CImportRun run(*m_client.kernel, book, view);
    run.Start(CImportBookkeeping::ESource::Messenger, lines);
    // Waits for either outcome, so a refused start fails at once at the next line instead of using
    // up the whole time limit.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return view.searchDone || view.notLoggedOn; }, kWaitMs));
    ASSERT_FALSE(view.notLoggedOn);
    // Three searches for four lines: Jan has no e-mail address to ask about.
    EXPECT_EQ(3, ServerCount("RECV type=8 "));
    EXPECT_EQ(0, view.ImageOf("Anna <anna@example.org>"));
    EXPECT_EQ(1, view.ImageOf("Bob <bob@example.com>")) << "already a contact";
    EXPECT_EQ(2, view.ImageOf("Zed <zed@example.org>"));
    EXPECT_EQ(5, view.ImageOf("Jan Jansen <31612345678>"));
    // Four lines end at a progress of 5, one more than the number of lines.
    EXPECT_EQ(5, view.progress);
    // Bob is in neither list: he was found, but there is nothing to add and nobody to invite.
    EXPECT_EQ((std::vector<CString>{"anna@example.org"}), run.foundUsers);
    EXPECT_EQ((std::vector<CString>{"zed@example.org"}), run.nonUsers);
    // The whole list text is remembered, name included, in a numbered value under a subkey of the
    // contacts key.
    EXPECT_STREQ(
        "Zed <zed@example.org>",
        RegReadString(HKEY_CURRENT_USER, CString(kContactsKey) + "\\MsnContacts", "NonVoipList_0", ""));

    // Without a dialog, adding is a separate step; the search has only collected what there is to
    // add.
    run.StartAdding();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return view.addDone; }, kWaitMs));
    EXPECT_EQ(0, view.failure);
    EXPECT_EQ(2, view.added) << "anna.smith and one phone contact with both numbers";
    EXPECT_EQ(2, ServerCount("RECV type=5 "));

    // the next import of the same source asks nothing about the remembered non-user
    RecordingView again;
    // A new run with empty lists but the same bookkeeping, so what it knows about Zed can only
    // come from there.
    CImportRun second(*m_client.kernel, book, again);
    m_events.clear();
    // Taken after the clearing, as a base for the comparison below; an event of the first run that
    // arrives late is counted here and does not disturb it.
    const int searchesBefore = ServerCount("RECV type=8 ");
    second.Start(CImportBookkeeping::ESource::Messenger, {BuildMessengerLine("Zed", "zed@example.org")});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return again.searchDone; }, kWaitMs));
    EXPECT_EQ(searchesBefore, ServerCount("RECV type=8 "));
    // Zed is still listed as a non-user although no search was sent for him.
    EXPECT_EQ(2, again.ImageOf("Zed <zed@example.org>"));
}

// Here the end of a search must be told apart from a single reply: Anna's search brings two
// replies with one user each, Zed's brings no user.
TEST_F(ImportRunOnKernelTest, EveryReplyOfOneSearchBringsItsFirstUser)
{
    // two people use one address, and the service answers one user per reply
    m_service.server.Command(
        R"({"cmd": "script", "search_chunk": 1, "search_extra": )"
        R"([{"user": "anna.jones", "display": "Anna Jones", "email": "anna@example.org"}]})");
    RecordingView view;
    CImportBookkeeping book(kContactsKey);
    CImportRun run(*m_client.kernel, book, view);
    run.Start(CImportBookkeeping::ESource::Messenger,
              {BuildMessengerLine("Anna", "anna@example.org"), BuildMessengerLine("Zed", "zed@example.org")});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return view.searchDone || view.notLoggedOn; }, kWaitMs));
    EXPECT_EQ(2, ServerCount("RECV type=8 ")) << "one search for each address";
    std::vector<std::string> found;
    // Name and address are joined so that one comparison covers both, and the order in which the
    // users came as well.
    for (const CContactRecord& user : run.GetFoundUsers())
        found.push_back(std::string(user.m_userName.GetString()) + " " + user.m_email.GetString());
    EXPECT_EQ((std::vector<std::string>{"anna.smith anna@example.org", "anna.jones anna@example.org"}),
              found);
    // If Anna's second reply were taken for the answer to Zed's search, Zed would not end up among
    // the non-users.
    EXPECT_EQ((std::vector<CString>{"zed@example.org"}), run.nonUsers) << "Zed's search ended on its own";

    run.StartAdding();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return view.addDone; }, kWaitMs));
    EXPECT_EQ(0, view.failure);
    EXPECT_EQ(2, ServerCount("RECV type=5 ")) << "both users of the address are asked for";
}

// The address has two users, and the first reply names bob, who needs no adding. A run that
// stopped at that reply would send no add request.
TEST_F(ImportRunOnKernelTest, ARestoredAddressWaitsPastAUserWhoIsAContactAlready)
{
    m_service.server.Command(R"({"cmd": "script", "search_chunk": 1, "search_extra": )"
                             R"([{"user": "bobby", "display": "Bobby", "email": "bob@example.com"}]})");
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    dlg.ShowMode(CImportContactsDlg::RestoreHidden);
    // The restore mode is given bare addresses, not the name and address lines of the other modes.
    dlg.ProcessSourceResult({"bob@example.com"});
    // The counts below are read right after this wait, so restoring has to include the add request
    // and not just the search.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsRestoring(); }, kWaitMs));
    EXPECT_EQ(1, ServerCount("RECV type=8 "));
    EXPECT_EQ(1, ServerCount("RECV type=5 ")) << "bob is a contact already; bobby answers next and is added";
}

TEST_F(ImportRunOnKernelTest, TheDialogListsWhatTheServiceFoundAndAddsWhatStaysTicked)
{
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    dlg.ShowMode(CImportContactsDlg::ImportMsnManual);
    // Gives the window a fixed place for the real mouse click and the capture. The two zeros are
    // no size: SWP_NOSIZE makes the call ignore them.
    dlg.SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    TOutlookContactValues jan;
    jan.firstName = "Jan";
    jan.phones[0] = "31201112233";
    // Five entries give four rows. Yan's address holds a semicolon, the character that separates
    // the parameters of an invitation mail, and is left out.
    dlg.ProcessSourceResult({BuildMessengerLine("Anna", "anna@example.org"),
                             BuildMessengerLine("Bob", "bob@example.com"),
                             BuildMessengerLine("Zed", "zed@example.org"), BuildOutlookContactLine(jan),
                             BuildMessengerLine("Yan", "yan;to=x@example.org")});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsSearching(); }, kWaitMs));
    ASSERT_TRUE(dlg.IsWindowVisible());
    HWND list = dlg.ListPage().Item(IDC_IMPORT_LIST);
    ASSERT_EQ(4, ListView_GetItemCount(list)) << "an entry that is no address is not listed";
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_IMPORT_NEXT)));
    // Compared before the click, while every row still has the tick it was given.
    contactdlg_test::ExpectLooksAsReference(dlg.m_hWnd, "import_list_messenger");

    // Zed's check box, clicked for real: he is not invited
    int zed = -1;
    // Looks the row up by its text, so the test does not depend on the order of the list.
    for (int i = 0; i < ListView_GetItemCount(list); ++i) {
        char text[128] = {};
        ListView_GetItemText(list, i, 0, text, sizeof text);
        if (std::string(text) == "Zed <zed@example.org>")
            zed = i;
    }
    ASSERT_GE(zed, 0);
    RECT box{};
    ListView_GetItemRect(list, zed, &box, LVIR_BOUNDS);
    testing_gui::BringToFront(dlg.m_hWnd);
    // The rectangle is in client coordinates of the list. Eight pixels from its left edge lies the
    // check box, and the mean of top and bottom is the middle of the row: 20 and 36 would give 28.
    testing_gui::Click(list, POINT{box.left + 8, (box.top + box.bottom) / 2});
    // Unticking takes Zed out of the run's own list, which was his alone, so an empty list shows
    // that the click reached the run and not just the control.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return dlg.Run()->nonUsers.empty(); }, 3000));
    EXPECT_FALSE(ListView_GetCheckState(list, zed));

    // The base for the check below, so that only requests caused by the Next button count.
    const int addsBefore = ServerCount("RECV type=5 ");
    testing_gui::ClickCentre(::GetDlgItem(dlg.m_hWnd, IDC_IMPORT_NEXT));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.IsWindowVisible(); }, kWaitMs));
    EXPECT_EQ(addsBefore + 2, ServerCount("RECV type=5 ")) << "anna.smith and Jan";
    EXPECT_EQ(0, ServerCount("MAIL ")) << "the only person to invite was unticked";
}

// First both invitations go out, then the same dialog is used again with a service that refuses
// the mail.
TEST_F(ImportRunOnKernelTest, PeopleWhoDoNotUseTheServiceAreInvitedOneMailAtATime)
{
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    dlg.ShowMode(CImportContactsDlg::ImportOutlook);
    dlg.ProcessSourceResult(
        {BuildMessengerLine("Zed", "zed@example.org"), BuildMessengerLine("Yan", "yan@example.org")});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsSearching(); }, kWaitMs));
    // the address book's people to invite wear the icon of their group row
    HWND list = dlg.ListPage().Item(IDC_IMPORT_LIST);
    ASSERT_EQ(2, ListView_GetItemCount(list));
    for (int i = 0; i < 2; ++i) {
        LVITEMA item{};
        // The control fills in only the fields named in the mask; without this flag iImage would
        // stay 0.
        item.mask = LVIF_IMAGE;
        item.iItem = i;
        ListView_GetItem(list, &item);
        EXPECT_EQ(CImportContactsDlg::ImageAddressBook, item.iImage) << i;
    }
    // Sends the button's command directly, without the mouse, so the window need not be in front.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_IMPORT_NEXT, BN_CLICKED), 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.IsWindowVisible(); }, kWaitMs));
    std::vector<std::string> mails;
    // Reads the log directly instead of through ServerCount, which has not been called in this
    // test, so no event is missing. Comparing rfind from position 0 with 0 tests whether the text
    // begins with the prefix.
    for (const std::string& e : JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
        if (e.rfind("MAIL ", 0) == 0)
            mails.push_back(e);
    // Has to stop the test on failure, because both elements are accessed below.
    ASSERT_EQ(2u, mails.size());
    EXPECT_NE(std::string::npos,
              mails[0].find("user=alice sender=alice@example.com template=EEmailTellAFriendDefault "
                            "parameters=from=Alice;to=zed@example.org;body=Hi,<BR><BR>Check out"))
        << mails[0];
    // The mails follow the order of the source lines, Zed before Yan, each with a single receiver.
    EXPECT_NE(std::string::npos, mails[1].find(";to=yan@example.org;body=")) << mails[1];
    EXPECT_TRUE(d.shell.boxes.empty());

    // a server error stops the run with its message; the dialog stays open
    m_service.server.Command(R"({"cmd": "script", "mail_result": 5})");
    dlg.ShowMode(CImportContactsDlg::ImportOutlook);
    dlg.ProcessSourceResult({BuildMessengerLine("Zed", "zed@example.org")});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsSearching(); }, kWaitMs));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_IMPORT_NEXT, BN_CLICKED), 0);
    // Waits for the message box, not for the window to close: after an error the dialog stays
    // visible.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !d.shell.boxes.empty(); }, kWaitMs));
    EXPECT_NE(std::string::npos, d.shell.boxes[0].text.find("error on the server")) << d.shell.boxes[0].text;
    EXPECT_TRUE(dlg.IsWindowVisible());
}

// Nobody presses Next in this mode: the run goes from searching to adding by itself and leaves out
// the invitations.
TEST_F(ImportRunOnKernelTest, TheAutomaticImportAddsTheUsersFoundOnceForEachUser)
{
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    const std::vector<CString> lines = {BuildMessengerLine("Anna", "anna@example.org"),
                                        BuildMessengerLine("Bob", "bob@example.com"),
                                        BuildMessengerLine("Zed", "zed@example.org")};
    dlg.ShowMode(CImportContactsDlg::ImportMsnAutomatic);
    dlg.ProcessSourceResult(lines);
    // Both states are awaited, because the end of the search alone would come before the add
    // request that is counted below.
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return !dlg.Run()->IsSearching() && !dlg.Run()->IsAdding(); }, kWaitMs));
    EXPECT_FALSE(dlg.IsWindowVisible()) << "the automatic import asks nothing";
    EXPECT_EQ(3, ServerCount("RECV type=8 "));
    EXPECT_EQ(1, ServerCount("RECV type=5 ")) << "anna.smith; bob is a contact already, Zed uses no account";
    EXPECT_EQ(0, ServerCount("MAIL ")) << "nobody is mailed without the user";

    // once for each user: the next result of the messenger changes nothing
    dlg.ShowMode(CImportContactsDlg::ImportMsnAutomatic);
    dlg.ProcessSourceResult(lines);
    // The condition is never true, so this pumps for a full second and gives an unwanted request
    // time to reach the service. The result is false by design and is not checked.
    testing_gui::PumpUntil([] { return false; }, 1000);
    // The counts run over the whole test, so the same 3 and 1 as before mean that the second
    // result sent nothing.
    EXPECT_EQ(3, ServerCount("RECV type=8 "));
    EXPECT_EQ(1, ServerCount("RECV type=5 "));
}

// One button serves for both actions, so the same command is sent twice: first it pauses, then it
// resumes.
TEST_F(ImportRunOnKernelTest, PauseEndsTheSearchBeforeTheNextAddressAndResumeGoesOn)
{
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    dlg.ShowMode(CImportContactsDlg::ImportMsnManual);
    dlg.SetWindowPos(nullptr, 100, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Asks for the first address at once. Its answer is not taken until messages are pumped, which
    // lets the pause come in between.
    dlg.ProcessSourceResult({BuildMessengerLine("Anna", "anna@example.org"),
                             BuildMessengerLine("Bob", "bob@example.com"),
                             BuildMessengerLine("Zed", "zed@example.org")});
    HWND page = dlg.ListPage().m_hWnd;
    HWND pause = ::GetDlgItem(page, IDC_IMPORT_PAUSE);
    // pressed before any answer came: only the address already asked is searched
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_IMPORT_PAUSE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(pause));
    // The search already sent is not called back; the run counts as searching until that answer is
    // in.
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsSearching(); }, kWaitMs));
    EXPECT_EQ(1, ServerCount("RECV type=8 "));
    EXPECT_EQ("Resume...", testing_gui::WindowText(pause));
    EXPECT_TRUE(::IsWindowVisible(pause));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_IMPORT_SELECT_ALL)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_IMPORT_NEXT)));
    contactdlg_test::ExpectLooksAsReference(dlg.m_hWnd, "import_list_paused");

    // the answers come fast over the loopback: the buttons are read before any is taken
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_IMPORT_PAUSE, BN_CLICKED),
                   reinterpret_cast<LPARAM>(pause));
    // Checked before any pumping, because once the answers are taken the run could be finished and
    // the buttons enabled again.
    EXPECT_TRUE(dlg.Run()->IsSearching());
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(page, IDC_IMPORT_SELECT_ALL))) << "no choice while searching";
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_IMPORT_NEXT)));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsSearching(); }, kWaitMs));
    // One search from before the pause and two after it: Anna is not asked for again.
    EXPECT_EQ(3, ServerCount("RECV type=8 "));
    EXPECT_EQ(3, ListView_GetItemCount(dlg.ListPage().Item(IDC_IMPORT_LIST)));
    EXPECT_FALSE(::IsWindowVisible(pause)) << "every address searched";
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(page, IDC_IMPORT_SELECT_ALL)));
}

TEST_F(ImportRunOnKernelTest, RestoredAddressesAreSearchedAndTheUsersFoundAdded)
{
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    dlg.ShowMode(CImportContactsDlg::RestoreHidden);
    // Five texts of which two, one of them empty, are no address; the bad ones in the middle must
    // not keep the last from being searched.
    dlg.ProcessSourceResult({"anna@example.org", "bob@example.com", "no address", "", "zed@example.org"});
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.Run()->IsRestoring(); }, kWaitMs));
    EXPECT_FALSE(dlg.IsWindowVisible()) << "nothing is shown";
    EXPECT_EQ(3, ServerCount("RECV type=8 ")) << "the texts that are no address are passed over";
    EXPECT_EQ(1, ServerCount("RECV type=5 "))
        << "anna.smith; bob is a contact already; nobody uses zed's address";
}

// Goes through the dialog twice, first with the box unticked and then as it opens, so the mail
// depends on the tick alone.
TEST_F(ImportRunOnKernelTest, TellAFriendMailsTheAddressOnlyWhenTheBoxIsTicked)
{
    TImportDialog d(*m_client.kernel);
    CImportContactsDlg& dlg = d.dlg;
    // Set once, before the page is shown; the second round below still mails to it.
    dlg.SetTellAFriendAddress("friend@example.org");
    dlg.ShowMode(CImportContactsDlg::TellAFriend);
    HWND page = dlg.MessagePage().m_hWnd;
    testing_gui::BringToFront(dlg.m_hWnd);
    testing_gui::ClickCentre(::GetDlgItem(page, IDC_IMPORT_SEND_MAIL));
    // The box is ticked when the page opens, so one click clears it. Next must wait until that
    // click has been handled.
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ::IsDlgButtonChecked(page, IDC_IMPORT_SEND_MAIL) == BST_UNCHECKED; }, 3000));
    testing_gui::ClickCentre(::GetDlgItem(dlg.m_hWnd, IDC_IMPORT_NEXT));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.IsWindowVisible(); }, kWaitMs));
    EXPECT_EQ(0, ServerCount("MAIL "));

    dlg.ShowMode(CImportContactsDlg::TellAFriend);
    // Showing the mode again ticks the box; the choice of the previous round is not kept.
    ASSERT_EQ(BST_CHECKED, ::IsDlgButtonChecked(page, IDC_IMPORT_SEND_MAIL));
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_IMPORT_NEXT, BN_CLICKED), 0); // returns after the busy dialog
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !dlg.IsWindowVisible(); }, kWaitMs));
    ASSERT_EQ(1, ServerCount("MAIL "));
    std::string mail;
    // Searches m_events because ServerCount has just moved the mail there; asking the service
    // again would not return it.
    for (const std::string& e : m_events)
        if (e.rfind("MAIL ", 0) == 0)
            mail = e;
    EXPECT_NE(std::string::npos,
              mail.find("parameters=from=Alice;to=friend@example.org;body=Hi,<BR><BR>Check out"))
        << mail;
    EXPECT_TRUE(d.shell.boxes.empty());
    // The window that was shown during the sending must be gone once the dialog has closed.
    EXPECT_EQ(nullptr, dlg.GetBusyWindow());
}
