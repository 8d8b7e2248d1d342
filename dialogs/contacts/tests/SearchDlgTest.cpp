// The contact search dialog against the doubles: criteria, the answers of a
// search, its end in each of its forms, Stop Search and closing.
#include <gtest/gtest.h>

#include "contacts/CountryPickers.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/SearchDlg.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/SizeGrip.h"

using namespace contactdlg_test;

// Runs the search dialog without a network: the kernel double records what is asked, and the tests
// play the answers back as window messages. A search starts with Search or a click, takes a
// transaction number from the kernel, and then receives rows, an empty answer or a timeout through
// Answer. The criteria lock while it runs and open again when it ends. SetUp opens the dialog with
// no text, so each test begins collapsed and without criteria. The last test leaves searching
// aside and drags the window's corner.
class SearchDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::SetCursorPos(2, 2);
        m_dlg = std::make_unique<CSearchDlg>(nullptr, m_links);
        m_dlg->Open("");
        m_dlg->SetWindowPos(nullptr, 100, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        m_dlg.reset();
        CWnd::DeleteTempMaps();
    }
    HWND Item(int id) { return ::GetDlgItem(m_dlg->m_hWnd, id); }
    bool Enabled(int id) { return ::IsWindowEnabled(Item(id)) != FALSE; }
    void Select(int id, int index)
    {
        ::SendMessageA(Item(id), CB_SETCURSEL, index, 0);
        // CB_SETCURSEL doesn't notify the parent, so the dialog would not learn of the choice
        // without this message.
        m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(Item(id)));
    }
    // Packs the transaction into the high word and the event into the low word: transaction 41
    // with event 0 gives 41 * 65536 = 2686976. A transaction of 0 means the dialog's current one;
    // another number plays a late answer to an older search. The message goes over as a raw
    // pointer that the test doesn't free.
    void Answer(WPARAM event, CVoipSignalingMessageV2* message, uint16_t transaction = 0)
    {
        const uint16_t number = transaction != 0 ? transaction : m_dlg->GetTransaction();
        ::SendMessageA(m_dlg->m_hWnd, CSearchDlg::kSearchAnswer, (WPARAM(number) << 16) | event,
                       reinterpret_cast<LPARAM>(message));
    }
    // Sends the button's command directly, so it is handled before this returns and no pumping is
    // needed.
    void Search() { m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEARCH_BUTTON, BN_CLICKED), 0); }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
    std::unique_ptr<CSearchDlg> m_dlg;
};

TEST_F(SearchDlgTest, GenderAndAgeWaitForAnotherCriterionAndTheRecordCarriesEveryField)
{
    EXPECT_TRUE(m_dlg->IsCollapsed());
    // the leading entry is drawn from its data like every country
    const auto* leading = reinterpret_cast<const CCountryCtrl::TItem*>(
        ::SendMessageA(Item(IDC_SEARCH_COUNTRY), CB_GETITEMDATA, 0, 0));
    // The pointer is read on the next line, so the test has to stop here if the entry carries no
    // data.
    ASSERT_NE(nullptr, leading);
    EXPECT_EQ(CString("<All countries>"), leading->name);
    EXPECT_FALSE(Enabled(IDC_SEARCH_GENDER));
    EXPECT_FALSE(Enabled(IDC_SEARCH_AGE));
    // With no criterion the kernel is not asked at all, but the pane still opens to show the hint.
    Search();
    EXPECT_TRUE(m_kernel.searches.empty()) << "nothing to search for";
    EXPECT_FALSE(m_dlg->IsCollapsed());
    EXPECT_NE(
        std::string::npos,
        ItemText(m_dlg->m_results.m_hWnd, IDC_RESULTS_NONE).find("Search failed. Please try the following"));

    testing_gui::ClickCentre(Item(IDC_SEARCH_CITY));
    // The keys go to whichever window has the focus, so the typing waits until the click has moved
    // it.
    testing_gui::PumpUntil([&] { return ::GetFocus() == Item(IDC_SEARCH_CITY); }, 2000);
    testing_gui::TypeText("Delft");
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return Enabled(IDC_SEARCH_GENDER); }, 3000));
    const int dutch = static_cast<int>(
        ::SendMessageA(Item(IDC_SEARCH_LANGUAGE), CB_FINDSTRINGEXACT, -1, reinterpret_cast<LPARAM>("Dutch")));
    // Must be above 0: a failed lookup gives -1, and 0 is the leading entry that chooses no
    // language.
    ASSERT_GT(dutch, 0);
    Select(IDC_SEARCH_LANGUAGE, dutch);
    Select(IDC_SEARCH_GENDER, 1);
    // The seventh entry is the open-ended age group, sent as 50 with -1 for no upper limit.
    Select(IDC_SEARCH_AGE, 6);
    testing_gui::ClickCentre(Item(IDC_SEARCH_BUTTON));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kernel.searches.empty(); }, 3000));
    const IESearchInfoV2& sent = m_kernel.searches[0];
    EXPECT_EQ(CString("Delft"), sent.city);
    EXPECT_EQ(('n' << 8) | 'l', sent.language);
    EXPECT_EQ(2, sent.sex) << "the second entry is Female";
    EXPECT_EQ(50, sent.ageFrom);
    EXPECT_EQ(-1, sent.ageTo);
    // While the search runs the criteria are locked and Stop Search is on show.
    EXPECT_TRUE(m_dlg->IsSearching());
    EXPECT_FALSE(Enabled(IDC_SEARCH_CITY));
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_SEARCH_STOP)));

    // emptied again: gender and age fall back and close
    Answer(0, MakeAnswer(1, 0));
    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_SEARCH_CITY, "");
    // The city was emptied just above, so this takes away the last criterion. Gender closes again
    // and the age choice made earlier falls back to its first entry.
    Select(IDC_SEARCH_LANGUAGE, 0);
    EXPECT_FALSE(Enabled(IDC_SEARCH_GENDER));
    EXPECT_EQ(0, ::SendMessageA(Item(IDC_SEARCH_AGE), CB_GETCURSEL, 0, 0));
}

TEST_F(SearchDlgTest, AnswersFillThePaneAndEachEndShowsWhatItShould)
{
    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_SEARCH_TEXT, "smith");
    Search();
    ASSERT_EQ(1u, m_kernel.searches.size());
    // beside the turning bar, "Searching..." in the highlight colour
    HWND searching = Item(IDC_SEARCHING_TEXT);
    EXPECT_TRUE(::IsWindowVisible(searching));
    EXPECT_TRUE(ShowsColour(searching, ::GetSysColor(COLOR_HIGHLIGHT)));
    ExpectLooksAsReference(m_dlg->m_hWnd, "search_searching", {PlaceIn(m_dlg->m_hWnd, Item(IDC_BUSY_BAR))});
    Answer(0,
           MakeAnswer(1, 0, {MakeUser("anna.smith", "Anna", "Smith", 528, "Delft"), MakeUser("bob.smith")}));
    // Answers add up: two users from the first and one from this give the three counted below.
    Answer(0, MakeAnswer(1, 0, {MakeUser("echo123")}));
    EXPECT_FALSE(m_dlg->IsCollapsed());
    // Transaction 3 is not the running search, so its user must not join the rows. The count stays
    // at 3, though the bar stops.
    Answer(0, MakeAnswer(1, 0, {MakeUser("old")}), 3);
    EXPECT_FALSE(m_dlg->IsSearching()) << "an old search's answer stops the bar";
    // An answer without users closes the search and leaves the rows in place.
    Answer(0, MakeAnswer(1, 0));
    EXPECT_EQ(3, m_dlg->m_results.GetResultCount());
    EXPECT_FALSE(::IsWindowVisible(searching));
    EXPECT_EQ("3 users found", ItemText(m_dlg->m_results.m_hWnd, IDC_RESULTS_COUNT));
    EXPECT_TRUE(Enabled(IDC_SEARCH_TEXT));
    // The double gave this search number 41. Its end cancels the request in the kernel, even
    // though nobody pressed Stop Search.
    EXPECT_EQ(std::vector<uint16_t>{41}, m_kernel.cancelled);
    // Selecting a fixed row makes the picture the same on each run.
    m_dlg->m_results.SelectRow(0);
    ExpectLooksAsReference(m_dlg->m_hWnd, "search_results");

    // One row for each way a search can end. Event 0 carries an answer with the result code and
    // limit mark, while event 1 is the timeout. A box of 0 means no message box. The first two
    // rows differ in the text alone: an e-mail address that finds nobody leads to an invitation, a
    // plain name to the hint in the pane.
    struct Row
    {
        const char* text;
        int32_t code;
        WPARAM event;
        int32_t limit;
        UINT box;
        bool invited;
        bool collapsed;
    } rows[] = {
        {"nobody@example.com", 1, 0, 0, 0, true, true},
        {"nobody", 1, 0, 0, 0, false, false},
        {"many", 1, 0, 1, IDS_SEARCH_LIMIT, false, false},
        {"refused", 4, 0, 0, IDS_SEARCH_FAILED, false, true},
        {"slow", 0, 1, 0, IDS_SEARCH_TIMED_OUT, false, true},
    };
    // The dialog carries over from row to row, so the pane must also close again: it is open after
    // "many" and shut after "refused". The two lists are cleared, or an earlier row's box would be
    // counted again.
    for (const Row& r : rows) {
        m_shell.boxes.clear();
        m_owner.invitations.clear();
        ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_SEARCH_TEXT, r.text);
        Search();
        // A timeout has no answer to deliver, so the dialog gets a null message with it.
        Answer(r.event, r.event == 0 ? MakeAnswer(r.code, r.limit) : nullptr);
        EXPECT_EQ(r.invited, !m_owner.invitations.empty()) << r.text;
        EXPECT_EQ(r.collapsed, m_dlg->IsCollapsed()) << r.text;
        EXPECT_EQ(r.box != 0 ? 1u : 0u, m_shell.boxes.size()) << r.text;
        // The count above doesn't stop the test when it fails, so the list is checked again before
        // its first element is read.
        if (r.box != 0 && !m_shell.boxes.empty()) {
            EXPECT_EQ(std::string(m_shell.LoadText(r.box)), m_shell.boxes[0].text) << r.text;
        }
        EXPECT_FALSE(m_dlg->IsSearching()) << r.text;
        EXPECT_TRUE(Enabled(IDC_SEARCH_TEXT)) << r.text;
    }
    // Read after the whole loop: the text is the one left by the second row, and the searches
    // after it have not replaced it.
    EXPECT_NE(std::string::npos,
              ItemText(m_dlg->m_results.m_hWnd, IDC_RESULTS_NONE).find("Contact 'nobody' cannot be found"));
}

TEST_F(SearchDlgTest, StopKeepsTheRowsAndClosingCancelsAndEmpties)
{
    ::SetDlgItemTextA(m_dlg->m_hWnd, IDC_SEARCH_TEXT, "smith");
    Search();
    Answer(0, MakeAnswer(1, 0, {MakeUser("anna.smith")}));
    // Stopping cancels the request in the kernel, but unlike closing it keeps the rows that have
    // already come.
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SEARCH_STOP, BN_CLICKED), 0);
    EXPECT_EQ(std::vector<uint16_t>{41}, m_kernel.cancelled);
    EXPECT_EQ(1, m_dlg->m_results.GetResultCount()) << "what came stays";
    EXPECT_EQ("1 user found", ItemText(m_dlg->m_results.m_hWnd, IDC_RESULTS_COUNT));
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_SEARCH_BUTTON)));

    Search();
    // Taken while the search is still open, to ask the kernel about this request once the dialog
    // has closed.
    const uint16_t open = m_dlg->GetTransaction();
    EXPECT_TRUE(m_dlg->CloseIfOpen());
    EXPECT_FALSE(m_kernel.IsRequestPending(open));
    // The owner is told once that the dialog has ended.
    EXPECT_EQ(1, m_owner.childEnds);
    m_dlg->Open("carol");
    EXPECT_EQ(0, m_dlg->m_results.GetResultCount()) << "a reopened dialog starts empty";
    EXPECT_EQ("carol", ItemText(m_dlg->m_hWnd, IDC_SEARCH_TEXT));
    // The name given to Open counts as a criterion, so gender and age are free without any typing.
    EXPECT_TRUE(Enabled(IDC_SEARCH_GENDER));

    // Logged off, a search with a valid criterion ends in a message box.
    m_kernel.loggedOn = false;
    Search();
    ASSERT_EQ(1u, m_shell.boxes.size());
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_CLIENT_NOT_LOGGED_ON)), m_shell.boxes[0].text);
}

// Collapsed the dialog only widens; with the results it grows both ways and
// the pane with it. Either way the grip is in the corner, shows the sizing
// cursor and sizes the dialog from there.
TEST_F(SearchDlgTest, TheSizeGripIsDrawnShowsItsCursorAndSizesTheDialog)
{
    HWND dialog = m_dlg->m_hWnd;
    // The cursor and the drag are tried on the window itself, so no other window may cover its
    // corner.
    ASSERT_TRUE(testing_gui::BringToFront(dialog));
    testing_gui::PumpPending();
    ASSERT_TRUE(m_dlg->IsCollapsed());
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dialog));
    EXPECT_TRUE(testing_gui::ShowsSizeCursorOnGrip(dialog));
    RECT frame;
    ::GetWindowRect(dialog, &frame);
    // The drag asks for 50 across and 40 down, but a collapsed dialog takes only the width.
    SIZE sized = testing_gui::DragSizeGrip(dialog, 50, 40);
    EXPECT_EQ(sized.cx, frame.right - frame.left + 50);
    EXPECT_EQ(sized.cy, frame.bottom - frame.top) << "collapsed, the height stays";
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dialog)) << "in the new corner";

    Search(); // nothing asked: the pane opens with its hint
    ASSERT_FALSE(m_dlg->IsCollapsed());
    testing_gui::PumpPending();
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dialog));
    // Measured anew, because the earlier drag and the opened pane have both changed the size.
    RECT pane;
    ::GetWindowRect(dialog, &frame);
    ::GetWindowRect(m_dlg->m_results.m_hWnd, &pane);
    sized = testing_gui::DragSizeGrip(dialog, 30, 60);
    EXPECT_EQ(sized.cx, frame.right - frame.left + 30);
    EXPECT_EQ(sized.cy, frame.bottom - frame.top + 60);
    RECT pane2;
    ::GetWindowRect(m_dlg->m_results.m_hWnd, &pane2);
    // The edges are in screen coordinates. They move by exactly the dragged distance because the
    // dialog's top left corner stays where it is.
    EXPECT_EQ(pane2.right - pane.right, 30) << "the pane stretches with the dialog";
    EXPECT_EQ(pane2.bottom - pane.bottom, 60);
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dialog));
}
