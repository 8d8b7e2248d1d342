// The add-contact dialog against the doubles: real clicks and typing in its
// main flows, the kernel's answers handed to its window as the kernel does.
#include <gtest/gtest.h>

#include "dialogs/contacts/AddContactDlg.h"
#include "controls/SmallControls.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "dialogs/contacts/tests/ContactDoubles.h"
#include "dialogs/contacts/tests/DialogCapture.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/SizeGrip.h"

using namespace contactdlg_test;

namespace {

// A window that takes forwarded add answers over.
class ForwardTarget
{
public:
    // A message-only window receives what is sent to its handle and never appears on screen. The
    // object's pointer is stored only after creation, so messages that arrive during CreateWindow
    // find null in Proc and go to the default procedure.
    ForwardTarget()
    {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &Proc;
        wc.hInstance = ::GetModuleHandleA(nullptr);
        wc.lpszClassName = "ContactDlgForwardTarget";
        ::RegisterClassA(&wc);
        window = ::CreateWindowA(wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
        ::SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ForwardTarget() { ::DestroyWindow(window); }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp)
    {
        auto* self = reinterpret_cast<ForwardTarget*>(::GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self != nullptr && m == WM_APP + 2) {
            // The receiver of a forwarded answer owns the message in lParam, so it is deleted here
            // once its wParam is recorded.
            std::unique_ptr<CVoipSignalingMessageV2> message(reinterpret_cast<CVoipSignalingMessageV2*>(lp));
            self->received.push_back(wp);
            return 0;
        }
        return ::DefWindowProcA(w, m, wp, lp);
    }
    HWND window = nullptr;
    std::vector<WPARAM> received;
};

} // namespace

// Each test gets fresh doubles for kernel, shell and owner, and m_links hands their addresses to
// the dialog. The dialog must therefore go before them: TearDown destroys it, and as the last
// member it would also be destroyed first.
class AddContactDlgTest : public ::testing::Test
{
protected:
    // The dialog is placed at 100, 40, so a pointer at 2, 2 hovers over none of its controls when
    // pictures are compared.
    void SetUp() override { ::SetCursorPos(2, 2); }
    void TearDown() override
    {
        m_dlg.reset();
        CWnd::DeleteTempMaps();
    }
    // Replaces the dialog of an earlier call, which ends the life of the reference that call
    // returned. Tests that need the same window again call the dialog's own Open instead.
    CAddContactV4Dlg& Open(const char* number = "", const char* name = "")
    {
        m_dlg = std::make_unique<CAddContactV4Dlg>(nullptr, m_links);
        m_dlg->Open(number, name, 1, 0);
        m_dlg->SetWindowPos(nullptr, 100, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        testing_gui::PumpPending();
        return *m_dlg;
    }
    HWND Pstn(int id) { return ::GetDlgItem(m_dlg->m_pstn.m_hWnd, id); }
    HWND P2P(int id) { return ::GetDlgItem(m_dlg->m_p2p.m_hWnd, id); }
    // Keystrokes go to whichever window has the focus, so typing waits for the edit to get it. The
    // second wait lets the queued input arrive in full; neither wait fails the test by itself, the
    // checks after it do.
    void TypeInto(HWND edit, const std::string& text)
    {
        testing_gui::ClickCentre(edit);
        testing_gui::PumpUntil([&] { return ::GetFocus() == edit; }, 2000);
        testing_gui::TypeText(text);
        testing_gui::PumpUntil([&] { return testing_gui::WindowText(edit) == text; }, 3000);
    }
    // Packs wParam as the dialog expects it, with the transaction in the high 16 bits and the
    // event in the low ones: transaction 7 with event 0 is 0x70000. A transaction of 0 means the
    // one pending now. SendMessage returns after the dialog has handled the answer, so its effects
    // can be checked at once.
    void Answer(WPARAM event, CVoipSignalingMessageV2* message, uint16_t transaction = 0)
    {
        const uint16_t number = transaction != 0 ? transaction : m_dlg->GetPendingTransaction();
        ::SendMessageA(m_kernel.window, m_kernel.message, (WPARAM(number) << 16) | event,
                       reinterpret_cast<LPARAM>(message));
    }
    // Search through the user page with real input.
    void SearchFor(const std::string& text)
    {
        testing_gui::ClickCentre(::GetDlgItem(m_dlg->m_hWnd, IDC_ADD_P2P_RADIO));
        testing_gui::PumpUntil([&] { return m_dlg->GetCurrentPage() == 1; }, 2000);
        TypeInto(P2P(IDC_P2P_SEARCH_TEXT), text);
        // A failing ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(::IsWindowEnabled(P2P(IDC_P2P_SEARCH)));
        testing_gui::ClickCentre(P2P(IDC_P2P_SEARCH));
        // Waits for a non-empty list, so an earlier search still recorded there would end the wait
        // at once.
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kernel.searches.empty(); }, 3000));
    }

    FakeKernel m_kernel;
    FakeShell m_shell;
    FakeOwner m_owner;
    TContactLinks m_links{&m_kernel, &m_shell, &m_owner};
    std::unique_ptr<CAddContactV4Dlg> m_dlg;
};

// Follows one phone contact from the opened number to the owner's answer. The number given to Open
// loses its blanks, brackets and hyphen, whereas the one typed into row 2 is sent with its blanks.
// Each filled row makes the next one visible.
TEST_F(AddContactDlgTest, APhoneContactTypedInIsAddedAndTheAnswerGoesToTheMainWindow)
{
    CAddContactV4Dlg& dlg = Open("+31 (20) 123-4567", "");
    EXPECT_EQ(std::string("+31201234567"), testing_gui::WindowText(Pstn(IDC_PSTN_NUMBER1)));
    EXPECT_FALSE(::IsWindowEnabled(Pstn(IDC_PSTN_ADD))) << "no name yet";
    EXPECT_TRUE(::IsWindowVisible(Pstn(IDC_PSTN_NUMBER2))) << "number 1 is there";
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ADD_P2P_RADIO)));

    TypeInto(Pstn(IDC_PSTN_LAST_NAME), "Jansen");
    TypeInto(Pstn(IDC_PSTN_NUMBER2), "+31 70 7654321");
    EXPECT_TRUE(::IsWindowVisible(Pstn(IDC_PSTN_NUMBER3)));
    ASSERT_TRUE(::IsWindowEnabled(Pstn(IDC_PSTN_ADD)));
    // FromHandlePermanent gives null for a control that has no lasting window object, so this
    // proves that a CSeparator is attached to the control and not merely that the control exists.
    for (int id : {IDC_PSTN_SEPARATOR1, IDC_PSTN_SEPARATOR2})
        EXPECT_NE(nullptr, dynamic_cast<CSeparator*>(CWnd::FromHandlePermanent(Pstn(id)))) << id;
    ExpectLooksAsReference(dlg.m_hWnd, "add_contact_phone");

    testing_gui::ClickCentre(Pstn(IDC_PSTN_ADD));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_kernel.adds.empty(); }, 3000));
    const CContactRecord& sent = m_kernel.adds[0];
    EXPECT_EQ(2, sent.m_contactType);
    EXPECT_EQ(CString("Jansen"), sent.m_userName);
    EXPECT_EQ(CString("+31201234567"), sent.m_numbers[0]);
    // The kinds are the rows' preset ones, since the test never touches the combos: 3 for row 1
    // and 1 for row 2. Row 3 has no number and is sent with kind 0.
    EXPECT_EQ(3, sent.m_numberKinds[0]);
    EXPECT_EQ(CString("+31 70 7654321"), sent.m_numbers[1]);
    EXPECT_EQ(1, sent.m_numberKinds[1]);
    EXPECT_EQ(0, sent.m_numberKinds[2]);
    EXPECT_EQ(1u, sent.m_groupNumber);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ADD_PSTN_RADIO)))
        << "radios wait for the answer";
    EXPECT_TRUE(::IsWindowVisible(Pstn(IDC_PSTN_CLEAR)));

    Answer(0, MakeAnswer(1));
    EXPECT_FALSE(dlg.IsWindowVisible()) << "the answer closes the dialog";
    ASSERT_EQ(1u, m_owner.answers.size());
    EXPECT_EQ(1, m_owner.answers[0].second);
    EXPECT_EQ(1, m_owner.childEnds);
}

// The text is set directly and AddContact called directly, so no input has to be waited for. Row 3
// holds a valid number at first, which leaves row 2 as the only reason for the refusal.
TEST_F(AddContactDlgTest, AnInvalidNumberOfAVisibleRowStopsTheAddWithTheHintAtIt)
{
    CAddContactV4Dlg& dlg = Open("+31201234567", "Jan");
    ::SetWindowTextA(Pstn(IDC_PSTN_NUMBER2), "12ab34");
    ::SetWindowTextA(Pstn(IDC_PSTN_NUMBER3), "+4930123456");
    dlg.m_pstn.AddContact();
    EXPECT_TRUE(m_kernel.adds.empty());
    EXPECT_EQ(Pstn(IDC_PSTN_NUMBER2), ::GetFocus());
    EXPECT_EQ(m_shell.LoadText(IDS_BAD_PHONE_NUMBER), dlg.m_pstn.Info().GetText());

    // emptied number 2 takes rows 3 to 5 away: their numbers are not checked nor added
    ::SetWindowTextA(Pstn(IDC_PSTN_NUMBER3), "bad");
    ::SetWindowTextA(Pstn(IDC_PSTN_NUMBER2), "");
    EXPECT_FALSE(::IsWindowVisible(Pstn(IDC_PSTN_NUMBER3)));
    dlg.m_pstn.AddContact();
    ASSERT_EQ(1u, m_kernel.adds.size());
    // Edit 3 still contains "bad"; being hidden, it neither blocks the add nor reaches the record.
    EXPECT_TRUE(m_kernel.adds[0].m_numbers[2].IsEmpty());

    m_kernel.loggedOn = false;
    // The first add was sent and never answered, so the page is cleared before it is filled for
    // another attempt. The count of adds then has to stay at 1, with a message box instead.
    dlg.m_pstn.ClearFields();
    ::SetWindowTextA(Pstn(IDC_PSTN_FIRST_NAME), "Piet");
    ::SetWindowTextA(Pstn(IDC_PSTN_NUMBER1), "+31201234567");
    dlg.m_pstn.AddContact();
    EXPECT_EQ(1u, m_kernel.adds.size());
    ASSERT_FALSE(m_shell.boxes.empty());
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_CLIENT_NOT_LOGGED_ON)), m_shell.boxes.back().text);
}

TEST_F(AddContactDlgTest, HintsDecideThePageAndWhereTheAddAnswerGoes)
{
    ForwardTarget target;
    // The target gets the answer only when one is set and the hint is StrangerRecipient or
    // EnterNumbers. With StrangerCallParty or None the owner gets it although a target is set.
    struct Row
    {
        EAddContactHint hint;
        bool setTarget;
        bool toTarget;
    } rows[] = {
        {EAddContactHint::StrangerRecipient, true, true},
        {EAddContactHint::StrangerRecipient, false, false}, // no target: the main window's handler
        {EAddContactHint::EnterNumbers, true, true},
        {EAddContactHint::StrangerCallParty, true, false},
        {EAddContactHint::None, true, false},
    };
    for (const Row& r : rows) {
        // The hint is set before Open, because the state of the user page's radio, checked right
        // after it, already depends on the hint.
        m_owner.hint = r.hint;
        m_owner.answers.clear();
        target.received.clear();
        CAddContactV4Dlg& dlg = Open("+31201234567", "Jan");
        if (r.setTarget)
            dlg.SetForwardTarget(target.window, WM_APP + 2);
        EXPECT_EQ(r.hint == EAddContactHint::None,
                  ::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ADD_P2P_RADIO)) != FALSE);
        dlg.m_pstn.AddContact();
        ASSERT_FALSE(m_kernel.adds.empty());
        Answer(0, MakeAnswer(2));
        // The two expectations complement each other: every answer arrives at exactly one of the
        // two places, never at both and never nowhere.
        EXPECT_EQ(r.toTarget ? 1u : 0u, target.received.size()) << int(r.hint) << r.setTarget;
        EXPECT_EQ(r.toTarget ? 0u : 1u, m_owner.answers.size()) << int(r.hint) << r.setTarget;
    }
}

// Several answers with users belong to one search, and an answer without users ends it. Only then
// are the rows checked: the three users of the matching answers, without "zed" from transaction 7.
TEST_F(AddContactDlgTest, ASearchCollectsSeveralAnswersAndShowsTheRows)
{
    CAddContactV4Dlg& dlg = Open("", "");
    SearchFor("smith");
    const IESearchInfoV2& criteria = m_kernel.searches[0];
    // Filters the user leaves alone go out as country 0 and ages 0 to -1.
    EXPECT_EQ(CString("smith"), criteria.searchText);
    EXPECT_EQ(0, criteria.country);
    EXPECT_EQ(0, criteria.ageFrom);
    EXPECT_EQ(-1, criteria.ageTo);
    EXPECT_TRUE(dlg.IsSearching());
    EXPECT_TRUE(::IsWindowVisible(P2P(IDC_STOP_SEARCH)));
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ADD_PSTN_RADIO)));
    // beside the turning bar, "Searching..." in the highlight colour
    HWND searching = ::GetDlgItem(dlg.m_hWnd, IDC_SEARCHING_TEXT);
    EXPECT_TRUE(::IsWindowVisible(searching));
    EXPECT_TRUE(ShowsColour(searching, ::GetSysColor(COLOR_HIGHLIGHT)));
    // The bar keeps turning, so its picture depends on the moment; its place is handed to the
    // comparison for that reason.
    ExpectLooksAsReference(dlg.m_hWnd, "add_contact_searching",
                           {PlaceIn(dlg.m_hWnd, ::GetDlgItem(dlg.m_hWnd, IDC_BUSY_BAR))});

    CContactRecord anna = MakeUser("anna.smith", "", "", 528, "Delft");
    anna.m_displayName = "Anna Smith";
    // The two letters of the language code are packed into one number, 'n' in the high byte and
    // 'l' in the low one, giving 0x6E6C. The list shows this as Dutch, and country 528 as
    // Netherlands.
    anna.m_language = ('n' << 8) | 'l';
    Answer(0, MakeAnswer(1, 0, {anna, MakeUser("bob.smith")}));
    Answer(0, MakeAnswer(1, 0, {MakeUser("ECHO123", "", "", 528, "Delft")}));
    Answer(0, MakeAnswer(1, 0, {MakeUser("zed")}), 7); // another search's answer
    EXPECT_FALSE(dlg.IsSearching()) << "a stale answer only stops the busy bar";
    Answer(0, MakeAnswer(1, 0));
    ASSERT_EQ(3, dlg.m_results.GetResultCount());
    EXPECT_EQ(std::string("anna.smith"), std::string(dlg.m_results.GetRowText(0, 0)));
    EXPECT_EQ(std::string("Anna Smith"), std::string(dlg.m_results.GetRowText(0, 1)));
    EXPECT_EQ(std::string("Netherlands"), std::string(dlg.m_results.GetRowText(0, 2)));
    EXPECT_EQ(std::string("Dutch"), std::string(dlg.m_results.GetRowText(0, 4)));
    EXPECT_EQ(std::string(""), std::string(dlg.m_results.GetRowText(2, 2)))
        << "the test call shows its name alone";
    EXPECT_TRUE(dlg.m_results.IsWindowVisible());
    EXPECT_FALSE(::IsWindowVisible(searching));
    EXPECT_EQ(std::vector<uint16_t>{41}, m_kernel.cancelled) << "the end cancels the request";
    EXPECT_TRUE(::IsWindowVisible(P2P(IDC_P2P_SEARCH)));
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dlg.m_hWnd, IDC_ADD_PSTN_RADIO)));
    EXPECT_TRUE(m_shell.boxes.empty());

    // the Username header twice: descending
    dlg.m_results.SortByColumn(0);
    // The rows were already ascending by user name, so the first call reverses them. ECHO123 on
    // top shows that case does not count: in plain byte order 'E' comes before 'a', and bob.smith
    // would lead the descending list.
    EXPECT_FALSE(dlg.m_results.IsSortAscending());
    EXPECT_EQ(std::string("ECHO123"), std::string(dlg.m_results.GetRowText(0, 0)));
    dlg.m_results.SortByColumn(0);
    EXPECT_EQ(std::string("anna.smith"), std::string(dlg.m_results.GetRowText(0, 0)));

    // The second sort made the list ascending again, so row 1 is bob.smith, the user expected in
    // the request and in both profiles.
    dlg.m_results.SelectRow(1);
    testing_gui::PumpPending();
    ExpectLooksAsReference(dlg.m_hWnd, "add_contact_results");
    testing_gui::ClickCentre(::GetDlgItem(dlg.m_results.m_hWnd, IDC_RESULTS_ADD));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !m_owner.requests.empty(); }, 3000));
    EXPECT_EQ(CString("bob.smith"), m_owner.requests[0].m_userName);
    dlg.m_results.ViewProfile();
    ASSERT_EQ(1u, m_owner.profiles.size());
    EXPECT_TRUE(m_owner.profiles[0].second) << "a stranger is offered to be added";
    // The list is consulted at each ViewProfile, so adding the contact changes the flag for the
    // same row without a new search.
    m_kernel.contacts.push_back(MakeUser("bob.smith"));
    dlg.m_results.ViewProfile();
    EXPECT_FALSE(m_owner.profiles[1].second) << "a contact already in the list is not";
}

// With results shown the dialog sizes from its corner as the user meets it:
// the grip drawn there, the sizing cursor over it, and a drag that makes the
// dialog and its results larger.
TEST_F(AddContactDlgTest, WithResultsTheSizeGripIsDrawnShowsItsCursorAndSizesTheDialog)
{
    CAddContactV4Dlg& dlg = Open("", "smith");
    dlg.m_p2p.Search();
    Answer(0, MakeAnswer(1, 0, {MakeUser("anna.smith"), MakeUser("bob.smith")}));
    Answer(0, MakeAnswer(1, 0));
    ASSERT_EQ(2, dlg.m_results.GetResultCount());
    ASSERT_TRUE(dlg.m_results.IsWindowVisible());
    // The drag uses the real pointer, so a window lying over the corner would receive it instead.
    ASSERT_TRUE(testing_gui::BringToFront(dlg.m_hWnd));
    testing_gui::PumpPending();
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dlg.m_hWnd));
    EXPECT_TRUE(testing_gui::ShowsSizeCursorOnGrip(dlg.m_hWnd));
    RECT frame, results;
    ::GetWindowRect(dlg.m_hWnd, &frame);
    ::GetWindowRect(dlg.m_results.m_hWnd, &results);
    const SIZE sized = testing_gui::DragSizeGrip(dlg.m_hWnd, 60, 40);
    EXPECT_EQ(sized.cx, frame.right - frame.left + 60);
    EXPECT_EQ(sized.cy, frame.bottom - frame.top + 40);
    RECT results2;
    ::GetWindowRect(dlg.m_results.m_hWnd, &results2);
    // Comparing right and bottom edges is enough: the drag leaves the dialog's upper left corner
    // in place, so a results window that follows moves these edges by the same 60 and 40.
    EXPECT_EQ(results2.right - results.right, 60) << "the results followed";
    EXPECT_EQ(results2.bottom - results.bottom, 40);
    EXPECT_TRUE(testing_gui::ShowsSizeGrip(dlg.m_hWnd)) << "in the new corner";
    testing_gui::ParkPointer();
}

TEST_F(AddContactDlgTest, TheEndOfASearchWithoutRowsDependsOnTheText)
{
    // A search that finds nobody ends in one of three ways: a text that is an e-mail address leads
    // to an invitation, a limit of 1 in the answer to an exclamation box, and other texts to the
    // "cannot be found" page.
    struct Row
    {
        const char* text;
        int32_t limit;
        bool invited;
        bool limitBox;
        const char* noResultsPart;
    } rows[] = {
        {"who@example.com", 0, true, false, nullptr},
        {"<b>nobody</b>", 0, false, false, "Contact '&lt;b&gt;nobody&lt;/b&gt;' cannot be found"},
        {"O'Brien <b>", 0, false, false, "Contact 'O'Brien &lt;b&gt;' cannot be found"},
        {"anyone", 1, false, true, nullptr},
    };
    for (const Row& r : rows) {
        m_owner.invitations.clear();
        m_shell.boxes.clear();
        m_kernel.searches.clear();
        CAddContactV4Dlg& dlg = Open("", r.text);
        dlg.m_p2p.Search();
        ASSERT_EQ(1u, m_kernel.searches.size());
        // The very first answer has no users, so it ends the search at once.
        Answer(0, MakeAnswer(1, r.limit));
        EXPECT_EQ(r.invited ? 1u : 0u, m_owner.invitations.size()) << r.text;
        EXPECT_EQ(r.limitBox ? 1u : 0u, m_shell.boxes.size()) << r.text;
        if (r.limitBox) {
            EXPECT_EQ(UINT(MB_ICONEXCLAMATION), m_shell.boxes[0].type);
        }
        if (r.noResultsPart != nullptr) {
            // The page is HTML, so the searched text must appear in it escaped: "<b>" becomes
            // "&lt;b&gt;", or it would act as markup. The apostrophe of O'Brien stays as it is.
            const std::string html =
                testing_gui::WindowText(::GetDlgItem(dlg.m_results.m_hWnd, IDC_RESULTS_NONE));
            EXPECT_NE(std::string::npos, html.find(r.noResultsPart)) << html;
        }
    }
}

TEST_F(AddContactDlgTest, TimeOutWatchdogStopAndCloseEachEndTheSearch)
{
    CAddContactV4Dlg& dlg = Open("", "carol");
    dlg.m_p2p.Search();
    // Event 1 without a message is the kernel's time-out. It must also reset the pending
    // transaction to 0.
    Answer(1, nullptr);
    ASSERT_EQ(1u, m_shell.boxes.size()) << "the kernel's time-out is a failure";
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_SEARCH_FAILED)), m_shell.boxes[0].text);
    EXPECT_EQ(0, dlg.GetPendingTransaction());

    // With 50 ms the watchdog fires within the test; no answer is given, so it alone can end this
    // search.
    dlg.SetWatchdogMs(50);
    dlg.m_p2p.Search();
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_shell.boxes.size() == 2; }, 3000)) << "the watchdog";
    EXPECT_FALSE(dlg.IsSearching());
    EXPECT_EQ(0, dlg.GetPendingTransaction());

    // a refusal ends the search without a word, and its watchdog with it
    dlg.m_p2p.Search();
    Answer(0, MakeAnswer(4));
    EXPECT_FALSE(dlg.IsSearching());
    // The condition is never true, so this pumps messages for the full 300 ms. That is six times
    // the watchdog's 50 ms, and a timer left running would have shown its box by then.
    testing_gui::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(2u, m_shell.boxes.size()) << "no failure message after a refusal";

    // Long enough that the watchdog cannot add a box to the counts that follow.
    dlg.SetWatchdogMs(20000);
    dlg.m_p2p.Search();
    // The number is saved before the stop, because Answer needs it to address the ended search;
    // passing 0 would mean whichever request is pending.
    const uint16_t stopped = dlg.GetPendingTransaction();
    dlg.StopSearch();
    EXPECT_EQ(2u, m_shell.boxes.size()) << "Stop Search is no failure";
    Answer(0, MakeAnswer(1, 0, {MakeUser("late")}), stopped);
    EXPECT_EQ(0, dlg.m_results.GetResultCount()) << "answers after Stop Search are dropped";

    dlg.m_p2p.Search();
    const uint16_t open = dlg.GetPendingTransaction();
    EXPECT_TRUE(dlg.CloseIfOpen());
    EXPECT_FALSE(m_kernel.IsRequestPending(open)) << "closing cancels the request";
    EXPECT_FALSE(dlg.IsSearching());
    EXPECT_FALSE(dlg.CloseIfOpen()) << "already hidden";

    m_kernel.loggedOn = false;
    dlg.Open("", "x", 1, 0);
    dlg.m_p2p.Search();
    EXPECT_EQ(std::string(m_shell.LoadText(IDS_CLIENT_NOT_LOGGED_ON)), m_shell.boxes.back().text);
    // Reads the control's own style bit. IsWindowVisible would also be false when a parent window
    // is hidden, which says nothing about the button the page chose to show.
    auto shown = [](HWND w) { return (::GetWindowLongA(w, GWL_STYLE) & WS_VISIBLE) != 0; };
    EXPECT_TRUE(shown(P2P(IDC_STOP_SEARCH))) << "the page still offers Stop Search";
    dlg.StopSearch();
    EXPECT_TRUE(shown(P2P(IDC_P2P_SEARCH)));
}

TEST_F(AddContactDlgTest, EnterAddsFromANameEditLeavesTheCombosAloneAndSearchesOnlyWithText)
{
    CAddContactV4Dlg& dlg = Open("+31201234567", "Jan");
    // Hands the page a made-up Enter without dispatching it, so the result is only whether the
    // page consumed the key itself. The focus is set separately before the calls that need it.
    auto enter = [](CWnd& page, HWND target) {
        MSG msg{};
        msg.hwnd = target;
        msg.message = WM_KEYDOWN;
        msg.wParam = VK_RETURN;
        return page.PreTranslateMessage(&msg) != FALSE;
    };
    ::SetFocus(Pstn(IDC_PSTN_KIND1));
    enter(dlg.m_pstn, Pstn(IDC_PSTN_KIND1));
    EXPECT_TRUE(m_kernel.adds.empty()) << "a kind combo keeps its Enter";
    ::SetFocus(Pstn(IDC_PSTN_FIRST_NAME));
    EXPECT_TRUE(enter(dlg.m_pstn, Pstn(IDC_PSTN_FIRST_NAME)));
    ASSERT_EQ(1u, m_kernel.adds.size());
    EXPECT_EQ(CString("Jan"), m_kernel.adds[0].m_userName);
    // The same key now does what the page offers after an add: it empties the fields, and the
    // count of adds stays at 1.
    EXPECT_TRUE(enter(dlg.m_pstn, Pstn(IDC_PSTN_FIRST_NAME))) << "after the add Enter clears";
    EXPECT_EQ("", testing_gui::WindowText(Pstn(IDC_PSTN_FIRST_NAME)));
    EXPECT_EQ(1u, m_kernel.adds.size());

    dlg.Open("", "", 1, 0);
    // Sends the click as a command message, which switches to the user page without moving the
    // pointer.
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_ADD_P2P_RADIO, BN_CLICKED), 0);
    EXPECT_TRUE(enter(dlg.m_p2p, P2P(IDC_P2P_SEARCH_TEXT))) << "swallowed";
    EXPECT_TRUE(m_kernel.searches.empty()) << "no text: Search is disabled";
    ::SetWindowTextA(P2P(IDC_P2P_SEARCH_TEXT), "  ");
    EXPECT_TRUE(enter(dlg.m_p2p, P2P(IDC_P2P_SEARCH_TEXT)));
    ASSERT_EQ(1u, m_kernel.searches.size()) << "blanks are a text";
    // The two blanks enable Search and are sent untrimmed.
    EXPECT_EQ(CString("  "), m_kernel.searches[0].searchText);
}
