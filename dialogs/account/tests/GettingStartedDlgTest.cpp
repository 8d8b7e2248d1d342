/*
 * Drives the getting-started wizard on real windows, with doubles in place of its owner, shell,
 * service and sound. Most tests put a stub page on each step, press buttons by message, pointer or
 * key, and read the step reached from the navigator. The account tests replace stubs with the
 * account pages, the audio tests with audio pages, in both cases before the window is created. The
 * busy and running steps move on by a poll timer, so tests pump messages until a step is reached
 * instead of looking at once.
 */
#include "dialogs/account/GettingStartedDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/ProblemReport.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "dialogs/account/tests/ReferencePicture.h"
#include "foundation/ExternalLink.h"
#include "foundation/ProductInfo.h"
#include "framework/WinApp.h"
#include "testing/gui/DialogLoop.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;
using namespace wizard_steps;

namespace {

// A page whose outcome the test sets, standing in for pages built elsewhere.
class StubPage : public CChildDialog
{
public:
    // The stubs borrow the template of the finished page; the wizard just needs some child dialog
    // to show.
    StubPage() : CChildDialog(IDD_GETTING_STARTED_FINISHED, nullptr) {}
    void OnPageStart() override { ++starts; }
    // Records the request and leaves "running" as it is, so that the test decides when the page
    // has really stopped. The wizard's wait after an abort can be seen only that way.
    void OnPageAbort() override
    {
        ++aborts;
        stopping = true;
    }
    // Leaving is always allowed and ends whatever was running, which is how a test sees that Skip
    // stopped the test call.
    bool CanLeavePage(bool) override
    {
        running = false;
        return true;
    }
    bool IsPageSucceeded() override { return succeeded; }
    bool IsPageBusy() override { return running; }

    int starts = 0, aborts = 0;
    bool succeeded = false, running = false, stopping = false;
};

// a repeatable captcha for the picture
struct FixedRandom
{
    // Unsigned arithmetic wraps at 32 bits, so the same start gives the same row of numbers in
    // each run. From 777 the state becomes 2732865806; its upper half is 41700, and without the
    // top bit the first number is 8932. The results stay within 0 to 32767.
    uint32_t state = 777;
    int operator()()
    {
        state = state * 1103515245u + 12345u;
        return static_cast<int>((state >> 16) & 0x7FFF);
    }
};

struct FakeWizardOwner : IGettingStartedOwner
{
    bool IsLoggedOn() override { return loggedOn; }
    bool RegisteredThisRun() override { return registered; }
    int LastConnectionEvent() override { return event; }
    void ShowStoredFailure(HWND) override { ++failures; }
    void FillSuggestions() override {}
    bool loggedOn = false, registered = false;
    // The event stays 0 while nothing has been reported; the tests set 1 for a log-on that
    // succeeded and 17 for one that failed. "failures" counts how often the wizard asked for the
    // stored message to be shown.
    int event = 0, failures = 0;
};

using TPages = std::array<CGettingStarted::TPage, kStepCount>;

// Each step on its own stub page.
TPages StubPages(StubPage (&stubs)[kStepCount])
{
    // The table points into the caller's array and copies nothing, so the stubs must live longer
    // than the wizard that uses them.
    TPages pages{};
    for (int s = 0; s < kStepCount; ++s)
        pages[s] = {&stubs[s], IDD_GETTING_STARTED_FINISHED};
    return pages;
}

// A wizard of the test's on stub pages, its buttons pressed as their
// commands.
class StubWizardTest : public ::testing::Test
{
protected:
    // The wizard made anew on the pages, on the account links when given,
    // as the owner stands now.
    void CreateWizard(const TPages& pages, const TAccountLinks* links = nullptr)
    {
        // The new wizard shares the stub pages with the one it replaces. Tests that make a second
        // one destroy the first one's window beforehand, which frees the pages for new windows.
        m_wizard = std::make_unique<CGettingStarted>(nullptr, &m_shell, &m_owner, pages);
        if (links)
            m_wizard->UseAccountPages(*links);
        // A failed ASSERT leaves just this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(m_wizard->Create(IDD_GETTING_STARTED, nullptr));
    }
    // The wizard made anew as above, and shown.
    void ShowWizard(const TPages& pages, const TAccountLinks* links = nullptr)
    {
        ASSERT_NO_FATAL_FAILURE(CreateWizard(pages, links));
        m_wizard->ShowWindow(SW_SHOW);
        testing_gui::PumpPending();
    }
    void TearDown() override
    {
        m_wizard->DestroyWindow();
        // The wizard has to go here and not with the fixture: members of a derived fixture, such
        // as the account links and the kernel double, are destroyed before this base's members,
        // and the wizard would outlive what it points to.
        m_wizard.reset();
        CWnd::DeleteTempMaps();
    }
    void Click(int id)
    {
        // Sends the command a click would cause and returns when it has been handled. No pointer
        // moves and the button needn't be visible, so tests about focus, hot looks or reachable
        // buttons use ClickCentre or keys instead.
        m_wizard->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                              reinterpret_cast<LPARAM>(::GetDlgItem(m_wizard->m_hWnd, id)));
    }

    FakeShell m_shell;
    FakeWizardOwner m_owner;
    // Declared before the wizard and so destroyed after it, as the page table points here.
    StubPage m_stubs[kStepCount];
    std::unique_ptr<CGettingStarted> m_wizard;
};

class GettingStartedDlgTest : public StubWizardTest
{
protected:
    void SetUp() override { MakeWizard(); }
    void MakeWizard()
    {
        TPages pages = StubPages(m_stubs);
        // one page serves the three bandwidth steps
        pages[kBandwidthRunning] = pages[kBandwidthDone] = pages[kBandwidth];
        ShowWizard(pages);
    }
    // IsWindowVisible also asks the parents, so this tells something only while the wizard itself
    // is shown, which ShowWizard sees to.
    bool Visible(int id) { return ::IsWindowVisible(::GetDlgItem(m_wizard->m_hWnd, id)) != FALSE; }
    CString NextLabel()
    {
        char text[64] = {};
        ::GetDlgItemTextA(m_wizard->m_hWnd, IDC_WIZARD_NEXT, text, sizeof text);
        return text;
    }
    void Capture(const char* name) { ExpectClientAsReference(m_wizard->m_hWnd, name); }
};

} // namespace

TEST_F(GettingStartedDlgTest, ButtonsFollowTheRouteThroughTheWindow)
{
    EXPECT_EQ(kIntroduction, m_wizard->Navigator().Current());
    EXPECT_TRUE(::IsWindowVisible(m_wizard->m_introduction.m_hWnd));
    // On the first page there is nothing to go back to, and someone not logged on has no step to
    // skip to.
    EXPECT_FALSE(Visible(IDC_WIZARD_PREVIOUS));
    EXPECT_FALSE(Visible(IDC_WIZARD_SKIP));
    EXPECT_EQ(CString("Next >"), NextLabel());

    // a new user goes to the registration, with its own label
    Click(IDC_WIZARD_NEXT);
    EXPECT_EQ(kRegistration, m_wizard->Navigator().Current());
    EXPECT_FALSE(::IsWindowVisible(m_wizard->m_introduction.m_hWnd));
    EXPECT_EQ(CString("Register >"), NextLabel());
    EXPECT_TRUE(Visible(IDC_WIZARD_PREVIOUS));
    EXPECT_TRUE(Visible(IDC_WIZARD_SKIP));
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kBusy, m_wizard->Navigator().Current());
    EXPECT_TRUE(Visible(IDC_WIZARD_ABORT));
    EXPECT_FALSE(Visible(IDC_WIZARD_NEXT));

    // the poll timer moves on when the page reports success
    m_stubs[kBusy].succeeded = true;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_wizard->Navigator().Current() == kBandwidth; }, 3000));
    EXPECT_EQ(CString("Start >"), NextLabel());
    EXPECT_EQ(0, m_stubs[kBandwidth].starts) << "the test waits for Start";
    Click(IDC_WIZARD_SKIP);
    EXPECT_EQ(kAudioWelcome, m_wizard->Navigator().Current());
    Click(IDC_WIZARD_SKIP);
    ASSERT_EQ(kTestCall, m_wizard->Navigator().Current());

    // Skip ends the running test call
    m_stubs[kTestCall].running = true;
    // The stub says it is busy, yet one Skip is enough: the wizard asks the page to leave, which
    // clears the flag, and goes on to the last step.
    Click(IDC_WIZARD_SKIP);
    EXPECT_EQ(kFinished, m_wizard->Navigator().Current());
    EXPECT_FALSE(m_stubs[kTestCall].running);
    EXPECT_EQ(CString("Finish"), NextLabel());
    Click(IDC_WIZARD_NEXT);
    // Finish ends the wizard with IDCANCEL, while closing it early ends with IDOK, as the tests on
    // closing show. The two read the wrong way round, so keep them apart when changing either.
    EXPECT_EQ(IDCANCEL, m_wizard->EndResult());
}

// Whichever button the user clicked to move on, with the pointer left on
// it, one button looks the default: Next. (The theme draws a button under
// the pointer, or one with the focus, as it draws the default one.)
TEST_F(GettingStartedDlgTest, NextAloneLooksTheDefault)
{
    // Collects the visible buttons that look like the default one, be it by their style or because
    // they are hot or have the focus. Looking at the style alone would miss the two states the
    // theme draws alike.
    auto outlined = [&] {
        std::vector<int> found;
        for (int id : {IDC_WIZARD_PREVIOUS, IDC_WIZARD_NEXT, IDC_WIZARD_SKIP, IDC_WIZARD_ABORT}) {
            HWND button = ::GetDlgItem(m_wizard->m_hWnd, id);
            const bool looks = (::GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON ||
                               (::SendMessageA(button, BM_GETSTATE, 0, 0) & (BST_HOT | BST_FOCUS)) != 0;
            if (::IsWindowVisible(button) && looks)
                found.push_back(id);
        }
        return found;
    };
    ASSERT_TRUE(testing_gui::BringToFront(m_wizard->m_hWnd));
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kRegistration, m_wizard->Navigator().Current());
    const struct
    {
        int button, step;
        const char* picture;
    } clicks[] = {
        {IDC_WIZARD_SKIP, kBandwidth, "getting_started_skipped"},
        {IDC_WIZARD_SKIP, kAudioWelcome, nullptr},
        {IDC_WIZARD_PREVIOUS, kBandwidth, nullptr},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.step);
        // A real click is needed here, since it moves the focus and leaves the pointer on the
        // button; a command message would do neither.
        testing_gui::ClickCentre(::GetDlgItem(m_wizard->m_hWnd, click.button));
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return m_wizard->Navigator().Current() == click.step; }, 3000));
        // A condition that never holds makes this a plain wait of 200 ms. The navigator changes
        // before the buttons have settled, so their looks are read a little later.
        testing_gui::PumpUntil([] { return false; }, 200);
        EXPECT_EQ(outlined(), std::vector<int>{IDC_WIZARD_NEXT});
        if (click.picture != nullptr)
            Capture(click.picture);
    }
    testing_gui::ParkPointer(); // no button left hot under the pointer for the next capture
}

// A keyboard user goes through the wizard to its end: Enter presses Next,
// from a page's control as on a page without one; Tab walks the page's
// controls and then the wizard's buttons, round; Space presses the button
// with the focus.
TEST_F(GettingStartedDlgTest, TheKeyboardTakesTheWizardToItsEnd)
{
    const HWND wizard = m_wizard->m_hWnd;
    ASSERT_TRUE(testing_gui::BringToFront(wizard));
    // Tab, Enter and Space in a window without a modal loop work only when the loop offers the
    // messages to the dialog first, so keys are pumped through PumpThroughDialogs. The 150 ms let
    // one key take effect before the next is typed.
    auto press = [](WORD key, bool shift = false) {
        testing_gui::PressKey(key, shift);
        testing_gui::PumpThroughDialogs([] { return false; }, 150);
    };
    auto reach = [&](int step) {
        return testing_gui::PumpThroughDialogs([&] { return m_wizard->Navigator().Current() == step; }, 3000);
    };
    const HWND intro = m_wizard->m_introduction.m_hWnd;
    const HWND next = ::GetDlgItem(wizard, IDC_WIZARD_NEXT);
    const HWND newUser = ::GetDlgItem(intro, IDC_INTRO_NEW);
    // The order of the tab stops from the default button until it comes round again; both choices
    // are stops of their own.
    const std::vector<HWND> round = {next, newUser, ::GetDlgItem(intro, IDC_INTRO_EXISTING), next};
    EXPECT_EQ(round[0], ::GetFocus()) << "the default button has the focus";
    for (size_t i = 1; i < round.size(); ++i) {
        press(VK_TAB);
        EXPECT_EQ(round[i], ::GetFocus()) << "Tab " << i;
    }
    // From Next, the first Shift+Tab goes back to the existing user and the second to the new
    // user.
    press(VK_TAB, true);
    press(VK_TAB, true);
    EXPECT_EQ(newUser, ::GetFocus()) << "Shift+Tab goes back";
    press(VK_RETURN);
    ASSERT_TRUE(reach(kRegistration)) << "Enter on the choice";

    // Next waits for the form here: Tab finds Skip, Space presses it
    press(VK_TAB);
    press(VK_TAB);
    EXPECT_EQ(::GetDlgItem(wizard, IDC_WIZARD_SKIP), ::GetFocus());
    press(VK_SPACE);
    ASSERT_TRUE(reach(kBandwidth));
    press(VK_RETURN);
    ASSERT_TRUE(reach(kBandwidthRunning));
    // This one stub serves all three bandwidth steps, so reporting success on it is what takes the
    // wizard from the running step to the done step.
    m_stubs[kBandwidth].succeeded = true;
    ASSERT_TRUE(reach(kBandwidthDone));
    // From here on each Enter must lead exactly one step further. The list is the full route of
    // somebody who skips nothing after the bandwidth test.
    for (int step : {kAudioWelcome, kSpeakers, kMicrophone, kVerify, kAudioFinish, kTestCall, kFinished}) {
        press(VK_RETURN);
        ASSERT_TRUE(reach(step)) << "Enter towards step " << step;
    }
    press(VK_TAB);
    EXPECT_EQ(next, ::GetFocus()) << "Finish is the one button left";
    press(VK_SPACE);
    EXPECT_TRUE(testing_gui::PumpThroughDialogs([&] { return m_wizard->EndResult() == IDCANCEL; }, 3000));
}

TEST_F(GettingStartedDlgTest, AtFirstStartTheWizardStandsAlone)
{
    char title[128] = {};
    ::GetWindowTextA(m_wizard->m_hWnd, title, sizeof title);
    EXPECT_STREQ("Getting Started", title);
    EXPECT_EQ(0, ::GetWindowLongA(m_wizard->m_hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);

    // The second wizard uses the same stubs, so the window of the fixture's wizard has to be gone
    // before it is created.
    m_wizard->DestroyWindow();
    CGettingStarted first(nullptr, &m_shell, &m_owner, StubPages(m_stubs));
    // Set before Create, since the title and the window style are looked at right after it.
    // WS_EX_APPWINDOW gives the window a taskbar button of its own, which the wizard opened in the
    // ordinary way doesn't have.
    first.SetStartMode(1);
    ASSERT_TRUE(first.Create(IDD_GETTING_STARTED, nullptr));
    ::GetWindowTextA(first.m_hWnd, title, sizeof title);
    EXPECT_EQ("Getting started with " + std::string(GetProductName().GetString()), title);
    EXPECT_NE(0, ::GetWindowLongA(first.m_hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    first.DestroyWindow();
}

TEST_F(GettingStartedDlgTest, AfterARegistrationTheIntroductionLosesItsChoice)
{
    Click(IDC_WIZARD_NEXT);
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kBusy, m_wizard->Navigator().Current());
    // The owner has to know of the registration and the log-on before the busy page reports
    // success, as the wizard asks it when it decides what the introduction offers and where Next
    // leads.
    m_owner.registered = m_owner.loggedOn = true;
    m_stubs[kBusy].succeeded = true;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_wizard->Navigator().Current() == kBandwidth; }, 3000));
    // Previous goes straight back to the introduction, past the busy step and the form, which have
    // nothing left to do.
    Click(IDC_WIZARD_PREVIOUS);
    ASSERT_EQ(kIntroduction, m_wizard->Navigator().Current());
    for (int id : {IDC_INTRO_NEW, IDC_INTRO_EXISTING, IDC_INTRO_I_AM, IDC_INTRO_GROUP})
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(m_wizard->m_introduction.m_hWnd, id))) << id;
    // Choice 1 is the existing user and 0 the new one. With the buttons hidden the choice has to
    // be set for the user, or Next would lead to a second registration.
    EXPECT_EQ(1, m_wizard->m_introduction.m_choice);
    Click(IDC_WIZARD_NEXT);
    EXPECT_EQ(kBandwidth, m_wizard->Navigator().Current());
}

// An account registered in this run is the one to log on with: a wizard
// opened afterwards offers no second registration, and its Next leads to the
// log-on step, or past the account steps while the client is logged on.
TEST_F(GettingStartedDlgTest, AnAccountMadeInThisRunIsTheOneToLogOnWith)
{
    const struct
    {
        bool loggedOn;
        int next;
    } rows[] = {{false, kExistingLogon}, {true, kBandwidth}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.loggedOn ? "logged on" : "logged off");
        m_wizard->DestroyWindow();
        m_owner.registered = true;
        // The owner is set before the wizard is made, because the new introduction is looked at
        // without any further step in between.
        m_owner.loggedOn = row.loggedOn;
        MakeWizard();
        const HWND intro = m_wizard->m_introduction.m_hWnd;
        for (int id : {IDC_INTRO_NEW, IDC_INTRO_EXISTING, IDC_INTRO_I_AM, IDC_INTRO_NEW_LABEL,
                       IDC_INTRO_EXISTING_LABEL, IDC_INTRO_GROUP})
            EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(intro, id))) << id;
        EXPECT_EQ(1, m_wizard->m_introduction.m_choice);
        // One picture is enough: what differs while logged on is where Next leads.
        if (!row.loggedOn) {
            testing_gui::ParkPointer();
            Capture("getting_started_introduction_registered");
        }
        testing_gui::ClickCentre(::GetDlgItem(m_wizard->m_hWnd, IDC_WIZARD_NEXT));
        EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_wizard->Navigator().Current() == row.next; }, 3000))
            << m_wizard->Navigator().Current();
    }
    testing_gui::ParkPointer();
}

TEST_F(GettingStartedDlgTest, CloseWhileBusyAbortsAndWaits)
{
    Click(IDC_WIZARD_NEXT);
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kBusy, m_wizard->Navigator().Current());
    // Keeps the abort from finishing at once: the page has been told to stop but still says it is
    // busy.
    m_stubs[kBusy].running = true;
    Click(IDCANCEL);
    EXPECT_EQ(1, m_stubs[kBusy].aborts);
    EXPECT_EQ(0, m_wizard->EndResult());
    // Gives the poll timer 600 ms in which it could end the wizard too early. EndResult stays 0
    // for as long as the wizard hasn't ended.
    testing_gui::PumpUntil([] { return false; }, 600);
    EXPECT_EQ(0, m_wizard->EndResult()) << "ended while the page still ran";
    m_stubs[kBusy].running = false;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_wizard->EndResult() == IDOK; }, 3000));
}

// The wizard's own modal loop takes Escape; a guard closes one that stays.
HWND g_guarded = nullptr;
// Tells a wizard closed by the guard from one closed by Escape. Both ways end it with IDOK, so the
// result of the modal loop alone proves nothing.
bool g_guardFired = false;
// Rescues the run from a modal loop that would never return. A timer callback is a plain function
// without captures, which is why its state is global. Outside a guarded run g_guarded is null and
// a late timer does no more than remove itself.
void CALLBACK CloseGuard(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    if (g_guarded && ::IsWindow(g_guarded)) {
        g_guardFired = true;
        ::PostMessageA(g_guarded, WM_COMMAND, IDCANCEL, 0);
    }
}

// The wizard run modally, brought to the front, the steps taken in it and
// Escape typed: it ends as closed.
void ExpectEscapeCloses(CGettingStarted& wizard, const std::function<void(HWND)>& steps)
{
    g_guardFired = false;
    testing_gui::WindowWatch watch("#32770", [&](HWND h) {
        testing_gui::BringToFront(h);
        steps(h);
        // Set after the steps, so the five seconds of the guard are left for Escape alone, however
        // long the steps took.
        g_guarded = h;
        ::SetTimer(nullptr, 0, 5000, &CloseGuard);
        testing_gui::PressKey(VK_ESCAPE);
    });
    EXPECT_EQ(IDOK, wizard.ShowModal(0));
    g_guarded = nullptr;
    EXPECT_FALSE(g_guardFired) << "Escape left the wizard open";
}

// The introduction's choice takes the keys of Windows' radio buttons: an
// arrow moves to the other one and chooses it, Space chooses the one with the
// focus, and Enter then goes on as the user chosen.
TEST_F(GettingStartedDlgTest, TheArrowsAndSpaceChooseAnExistingUser)
{
    ASSERT_TRUE(testing_gui::BringToFront(m_wizard->m_hWnd));
    auto press = [](WORD key) {
        testing_gui::PressKey(key);
        testing_gui::PumpThroughDialogs([] { return false; }, 150);
    };
    CGettingStartedIntroductionDlg& intro = m_wizard->m_introduction;
    const HWND newUser = ::GetDlgItem(intro.m_hWnd, IDC_INTRO_NEW);
    const HWND existing = ::GetDlgItem(intro.m_hWnd, IDC_INTRO_EXISTING);
    press(VK_TAB);
    ASSERT_EQ(newUser, ::GetFocus());
    // Down and Right lead to the other choice, Up and Left back again. Each row starts where the
    // one before ended, so the order matters; after the last one the new user has both the focus
    // and the choice.
    const struct
    {
        WORD key;
        HWND reached;
        int choice;
    } moves[] = {{VK_DOWN, existing, 1}, {VK_UP, newUser, 0}, {VK_RIGHT, existing, 1}, {VK_LEFT, newUser, 0}};
    for (const auto& move : moves) {
        SCOPED_TRACE(move.key);
        press(move.key);
        EXPECT_EQ(move.reached, ::GetFocus());
        EXPECT_EQ(move.choice, intro.m_choice);
        // The marks on the buttons are checked as well as the stored choice, since one could
        // change without the other.
        EXPECT_EQ(BST_CHECKED, ::IsDlgButtonChecked(intro.m_hWnd, ::GetDlgCtrlID(move.reached)));
        EXPECT_EQ(
            BST_UNCHECKED,
            ::IsDlgButtonChecked(intro.m_hWnd, ::GetDlgCtrlID(move.reached == newUser ? existing : newUser)));
    }
    // Tab moves the focus without choosing. The choice is still 0 here, so the 1 expected below
    // can come only from Space.
    press(VK_TAB);
    ASSERT_EQ(existing, ::GetFocus());
    press(VK_SPACE);
    EXPECT_EQ(1, intro.m_choice);
    press(VK_RETURN);
    EXPECT_TRUE(testing_gui::PumpThroughDialogs(
        [&] { return m_wizard->Navigator().Current() == kExistingLogon; }, 3000));
}

// Escape typed on the introduction (its choice has the focus) is the
// wizard's Cancel: the way out of a first start that offers only Next.
TEST_F(GettingStartedDlgTest, EscapeOnAPageClosesTheWizard)
{
    m_wizard->DestroyWindow();
    CGettingStarted wizard(nullptr, &m_shell, &m_owner, StubPages(m_stubs));
    // Noted while the wizard is open, as the focus can't be asked for once it has closed. Without
    // it an Escape that reached some other window would be hard to tell from a wizard that ignored
    // it.
    bool onIntroduction = false;
    ExpectEscapeCloses(wizard, [&](HWND) {
        HWND choice = ::GetDlgItem(wizard.m_introduction.m_hWnd, IDC_INTRO_NEW);
        testing_gui::ClickCentre(choice);
        testing_gui::PumpUntil([&] { return ::GetFocus() == choice; }, 3000);
        onIntroduction = ::GetFocus() == choice;
    });
    EXPECT_TRUE(onIntroduction) << "the key went elsewhere";
    testing_gui::ParkPointer(); // no choice left hot under the pointer for the next capture
}

TEST_F(GettingStartedDlgTest, PagesLookAsTheirReferences)
{
    Capture("getting_started_introduction");
    // Next to the registration, Skip to the bandwidth test, Skip to the audio welcome, Next to the
    // speakers.
    for (int id : {IDC_WIZARD_NEXT, IDC_WIZARD_SKIP, IDC_WIZARD_SKIP, IDC_WIZARD_NEXT})
        Click(id);
    ASSERT_EQ(kSpeakers, m_wizard->Navigator().Current());
    Capture("getting_started_audio_step");
    // Previous to the audio welcome, Skip to the test call, Skip to the last step.
    for (int id : {IDC_WIZARD_PREVIOUS, IDC_WIZARD_SKIP, IDC_WIZARD_SKIP})
        Click(id);
    ASSERT_EQ(kFinished, m_wizard->Navigator().Current());
    Capture("getting_started_finished");

    // the final text's link opens where it points, with the user's language
    static std::vector<std::string> opened;
    // The opener is a plain function pointer, so its lambda can't capture and writes to a static
    // list. That list survives the test and is emptied first in case the test is repeated in one
    // run.
    opened.clear();
    SetExternalLinkOpener([](const char* link, int) {
        opened.push_back(link);
        return true;
    });
    CRect link;
    // The position of the link depends on how the text was laid out, so it is taken from the
    // text's own parts; a part that was not laid out has no usable place.
    for (const THtmlPart& part : m_wizard->m_finished.Text().GetParts())
        if (part.link && part.laidOut)
            link = part.rect;
    ASSERT_FALSE(link.IsRectEmpty());
    m_wizard->m_finished.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(link.CenterPoint().x, link.CenterPoint().y));
    // The opener is set for the whole program and must not stay in place for the tests that
    // follow.
    SetExternalLinkOpener(nullptr);
    ASSERT_EQ(1u, opened.size());
    // Compares the beginning only, as the language follows the address.
    EXPECT_EQ(0u, opened[0].rfind(std::string(GetWebsiteUrl()) + "/smsrates", 0)) << opened[0];
}

class GettingStartedRegistrationTest : public StubWizardTest
{
protected:
    void SetUp() override { ShowWizard(StubPages(m_stubs), &m_links); }

    // The new user's form filled in with the password "secret1"; the text
    // its picture check shows.
    static std::string FillForm(CLogonDlgV2New& form, const char* name, const char* email)
    {
        std::string drawn;
        // The form doesn't give away its captcha; the hook receives the text when the control
        // paints. UpdateWindow forces that paint while the hook is set, and does so only for a
        // visible control, so the registration step has to be showing. The hook is taken off again
        // because it refers to a local.
        form.m_captcha.SetDrawnHook([&](const std::string& text) { drawn = text; });
        form.m_captcha.Regenerate(6);
        form.m_captcha.UpdateWindow();
        form.m_captcha.SetDrawnHook(nullptr);
        ::SetDlgItemTextA(form.m_hWnd, IDC_NEW_USERNAME, name);
        ::SetDlgItemTextA(form.m_hWnd, IDC_NEW_EMAIL, email);
        ::SetDlgItemTextA(form.m_hWnd, IDC_NEW_PASSWORD, "secret1");
        ::SetDlgItemTextA(form.m_hWnd, IDC_NEW_RETYPED, "secret1");
        return drawn;
    }
    // The wizard made anew, not shown yet, once automatic log-on was chosen
    // and carol's account is in use, her password kept.
    void CreateCarolsWizard()
    {
        // The order matters: the old window goes first to free the stub pages, and the profile
        // entry, the kept password and the current user are in place before the new wizard is
        // created. The current user name isn't part of the wizard, so the tests that call this set
        // it back to empty at their end.
        m_wizard->DestroyWindow();
        AfxGetApp()->WriteProfileInt("Accounts", "AutoLogon", 1);
        m_accountOwner.kept = "kept-secret";
        ASSERT_TRUE(TrySetCurrentUserName("carol", 1000));
        CreateWizard(StubPages(m_stubs), &m_links);
    }

    ProfileScope m_profile;
    FakeKernel m_kernel;
    FakeOwner m_accountOwner;
    // Holds pointers to the doubles of this fixture, which are therefore declared before it.
    TAccountLinks m_links{&m_kernel, &m_shell, &m_accountOwner};
};

TEST_F(GettingStartedRegistrationTest, TheFormReachesTheServiceThroughTheBusyStep)
{
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kRegistration, m_wizard->Navigator().Current());
    CLogonDlgV2New& form = *m_wizard->m_new;
    std::string drawn = FillForm(form, "  newbie ", "newbie@example.com");

    // a wrong picture check keeps the page, and nothing is sent
    ::SetDlgItemTextA(form.m_hWnd, IDC_CAPTCHA_ENTRY, "zzzzzz");
    Click(IDC_WIZARD_NEXT);
    EXPECT_EQ(kRegistration, m_wizard->Navigator().Current());
    EXPECT_TRUE(m_kernel.registers.empty());

    // The text is read again after the wrong entry. If the picture has been changed since, the
    // repaint replaces the old text; if not, nothing is painted and the old text still holds.
    form.m_captcha.SetDrawnHook([&](const std::string& text) { drawn = text; });
    form.m_captcha.UpdateWindow();
    form.m_captcha.SetDrawnHook(nullptr);
    ::SetDlgItemTextA(form.m_hWnd, IDC_CAPTCHA_ENTRY, drawn.c_str());
    EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(m_wizard->m_hWnd, IDC_WIZARD_NEXT)))
        << "the page shows Register when its form allows it";
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kBusy, m_wizard->Navigator().Current());
    ASSERT_EQ(1u, m_kernel.registers.size());
    EXPECT_EQ("newbie", m_kernel.registers[0].userName) << "the name is trimmed";
    EXPECT_EQ("newbie@example.com", m_kernel.registers[0].email);

    // Skip on the registration step submits nothing
    Click(IDC_WIZARD_ABORT);
    // An abort takes the wizard to the introduction and not to the form, and only once the poll
    // has seen the busy step stop.
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_wizard->Navigator().Current() == kIntroduction; }, 3000));
    Click(IDC_WIZARD_NEXT);
    ::SetDlgItemTextA(form.m_hWnd, IDC_CAPTCHA_ENTRY, "zzzzzz");
    Click(IDC_WIZARD_SKIP);
    EXPECT_EQ(kBandwidth, m_wizard->Navigator().Current());
    // Still the one registration from before: Skip has to leave even with a wrong entry in the
    // form, and without sending it.
    EXPECT_EQ(1u, m_kernel.registers.size());
}

TEST_F(GettingStartedRegistrationTest, TheRegistrationStepLooksAsItsReference)
{
    FixedRandom random;
    m_wizard->m_new->m_captcha.SetRandomSource(std::ref(random));
    // The captcha made along with the page came from the ordinary source, so it is made again from
    // the fixed one. Otherwise no two captures would agree.
    m_wizard->m_new->m_captcha.Regenerate(6);
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kRegistration, m_wizard->Navigator().Current());
    m_wizard->GotoDlgCtrl(m_wizard->GetDlgItem(IDC_WIZARD_PREVIOUS)); // no caret in the picture
    ExpectClientAsReference(m_wizard->m_hWnd, "getting_started_registration");
}

TEST_F(GettingStartedRegistrationTest, AnExistingUserLogsOnWithTheKeptPassword)
{
    ASSERT_NO_FATAL_FAILURE(CreateCarolsWizard());
    CGettingStarted& wizard = *m_wizard;
    ::CheckDlgButton(wizard.m_introduction.m_hWnd, IDC_INTRO_EXISTING, BST_CHECKED);
    // CheckDlgButton sets the mark but sends no notification, so the command of a click is sent as
    // well; the page learns of the choice from it.
    wizard.m_introduction.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_INTRO_EXISTING, BN_CLICKED), 0);
    wizard.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
    ASSERT_EQ(kExistingLogon, wizard.Navigator().Current());
    EXPECT_EQ("carol",
              testing_gui::WindowText(::GetDlgItem(wizard.m_existing->m_hWnd, IDC_EXISTING_USERNAME)))
        << "the account in use is offered";
    ::SetDlgItemTextA(wizard.m_existing->m_hWnd, IDC_EXISTING_USERNAME, "alice");
    wizard.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
    ASSERT_EQ(kBusy, wizard.Navigator().Current());
    ASSERT_EQ(1u, m_kernel.logons.size());
    EXPECT_EQ("alice", m_kernel.logons[0].first);
    // The name was changed from carol to alice but the password field left alone, so the kept
    // password goes out with the name typed.
    EXPECT_EQ("kept-secret", m_kernel.logons[0].second);

    // the owner's failed log-on leads back to the introduction with its message
    m_owner.event = 17;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return wizard.Navigator().Current() == kIntroduction; }, 3000));
    // The message is shown once, although the poll may find the same event more than once.
    EXPECT_EQ(1, m_owner.failures);
    wizard.DestroyWindow();
    TrySetCurrentUserName("", 1000);
}

TEST_F(GettingStartedRegistrationTest, ARefusedAddressMustChangeBeforeTheNextTry)
{
    Click(IDC_WIZARD_NEXT);
    CLogonDlgV2New& form = *m_wizard->m_new;
    ::SetDlgItemTextA(form.m_hWnd, IDC_CAPTCHA_ENTRY, FillForm(form, "newbie", "taken@example.com").c_str());
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kBusy, m_wizard->Navigator().Current());
    // The service's refusal is delivered by hand, as the message with which the busy page receives
    // its result. The wizard returns to the introduction by itself, and the form remembers which
    // address was refused.
    m_wizard->m_busy->SendMessage(CChildBusyDlg::kRegisterResult, 0,
                                  reinterpret_cast<LPARAM>(MakeAnswer(true, 18)));
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_wizard->Navigator().Current() == kIntroduction; }, 3000));
    Click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kRegistration, m_wizard->Navigator().Current());
    HWND next = ::GetDlgItem(m_wizard->m_hWnd, IDC_WIZARD_NEXT);
    EXPECT_FALSE(::IsWindowVisible(next)) << "the refused address is still there";
    ::SetDlgItemTextA(form.m_hWnd, IDC_NEW_EMAIL, "other@example.com");
    // No pumping is needed: setting the text notifies the form at once, and Next is back by the
    // time the call returns.
    EXPECT_TRUE(::IsWindowVisible(next));
}

// After an Abort the busy step's next log-on is waited for, not taken for
// the aborted one: the wizard stays on the step until the window reports
// the log-on.
TEST_F(GettingStartedRegistrationTest, AfterAnAbortTheNextLogonIsWaitedFor)
{
    ASSERT_NO_FATAL_FAILURE(CreateCarolsWizard());
    CGettingStarted& wizard = *m_wizard;
    wizard.ShowWindow(SW_SHOW);
    // Presses a button with the pointer and tells whether the expected step was reached within
    // three seconds, so each use states one move of the route.
    auto click = [&](int id, int step) {
        testing_gui::ClickCentre(::GetDlgItem(wizard.m_hWnd, id));
        return testing_gui::PumpUntil([&] { return wizard.Navigator().Current() == step; }, 3000);
    };
    testing_gui::ClickCentre(::GetDlgItem(wizard.m_introduction.m_hWnd, IDC_INTRO_EXISTING));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return wizard.m_introduction.m_choice == 1; }, 3000));
    ASSERT_TRUE(click(IDC_WIZARD_NEXT, kExistingLogon));
    ASSERT_TRUE(click(IDC_WIZARD_NEXT, kBusy));
    ASSERT_TRUE(click(IDC_WIZARD_ABORT, kIntroduction));
    ASSERT_EQ(1u, m_kernel.logoffs.size());

    // The choice made before the abort still stands, so Next leads to the log-on form again
    // without another click.
    ASSERT_TRUE(click(IDC_WIZARD_NEXT, kExistingLogon));
    ASSERT_TRUE(click(IDC_WIZARD_NEXT, kBusy));
    EXPECT_EQ(2u, m_kernel.logons.size());
    // Long enough for the poll to take the aborted log-on for the result of the new one, were it
    // still remembered. The owner reports an event only after this wait.
    testing_gui::PumpUntil([] { return false; }, 700);
    EXPECT_EQ(kBusy, wizard.Navigator().Current()) << "left before the log-on was answered";
    m_owner.event = 1;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return wizard.Navigator().Current() == kBandwidth; }, 3000));
    wizard.DestroyWindow();
    TrySetCurrentUserName("", 1000);
    testing_gui::ParkPointer();
}

// Closing the wizard while the service has not answered a registration
// aborts it (the kernel logs off) and ends the wizard once the step stopped;
// a log-on the window has seen through ends it at once.
TEST_F(GettingStartedRegistrationTest, ClosingWhileTheBusyStepWaitsAbortsIt)
{
    m_wizard->DestroyWindow();
    CGettingStarted wizard(nullptr, &m_shell, &m_owner, StubPages(m_stubs));
    wizard.UseAccountPages(m_links);
    bool sent = false;
    ExpectEscapeCloses(wizard, [&](HWND h) {
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_WIZARD_NEXT));
        testing_gui::PumpUntil([&] { return wizard.Navigator().Current() == kRegistration; }, 3000);
        CLogonDlgV2New& form = *wizard.m_new;
        ::SetDlgItemTextA(form.m_hWnd, IDC_CAPTCHA_ENTRY,
                          FillForm(form, "newbie", "newbie@example.com").c_str());
        testing_gui::ClickCentre(::GetDlgItem(h, IDC_WIZARD_NEXT));
        // Both halves are needed: the wizard must be on the busy step and the kernel must have
        // been given the registration, or there would be nothing for Escape to abort.
        sent = testing_gui::PumpUntil([&] { return wizard.Navigator().Current() == kBusy; }, 3000) &&
               m_kernel.registers.size() == 1;
    });
    EXPECT_TRUE(sent) << "the registration was not sent";
    ASSERT_EQ(1u, m_kernel.logoffs.size());
    // The log-off carries a number and the reason as text; both are compared, since they are how
    // the kernel is told that the user gave up.
    EXPECT_EQ(9, m_kernel.logoffs[0].first);
    EXPECT_EQ("Registration aborted by user", m_kernel.logoffs[0].second);

    // the log-on the window reported done: nothing left to abort
    m_kernel.logoffs.clear();
    ASSERT_NO_FATAL_FAILURE(CreateCarolsWizard());
    CGettingStarted& again = *m_wizard;
    again.m_introduction.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_INTRO_EXISTING, BN_CLICKED), 0);
    again.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
    again.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_WIZARD_NEXT, BN_CLICKED), 0);
    ASSERT_EQ(kBusy, again.Navigator().Current());
    // It is the owner in the account links that reports the log-on as done; the wizard's own owner
    // still stands at 0. No messages are pumped before the cancel, so the poll can't move the
    // wizard on first and the close really meets the busy step.
    m_accountOwner.lastEvent = 1;
    again.SendMessage(WM_COMMAND, IDCANCEL, 0);
    // Checked directly after the message: with nothing to abort, the wizard ends without waiting
    // for the poll.
    EXPECT_EQ(IDOK, again.EndResult());
    EXPECT_TRUE(m_kernel.logoffs.empty());
    again.DestroyWindow();
    TrySetCurrentUserName("", 1000);
    testing_gui::ParkPointer();
}

namespace {

// A page test that starts nothing and remembers what it was asked to start.
struct NoSound : audio_wizard::IPageTest
{
    bool Renew() override { return true; }
    void Stop() override {}
    void StartRecording(const std::string& in, const std::string& out, int, const char*) override
    {
        started = in + ">" + out;
    }
    void StopRecording() override {}
    void StartPlayback(const std::string&, const std::string&, const char*) override {}
    void StopPlayback() override {}
    void StartMicrophone(const std::string& in, const std::string& out) override { started = in + ">" + out; }
    void StartSound(const std::string& in, const std::string& out) override { started = in + ">" + out; }
    void ChangeDevices(const std::string&, const std::string&) override {}
    void SetEventTarget(void*) override {}
    // The last pair asked for, as input>output. Microphone and sound starts and recordings write
    // to the same field, so it shows the latest of them.
    std::string started;
};

// Kind 1 lists the recording devices, any other kind the playback devices. The names used in the
// tests must match these, as they are looked up exactly.
std::vector<std::string> WizardDevices(int kind)
{
    if (kind == 1)
        return {"Line In", "USB Headset Microphone"};
    return {"Speakers", "USB Headset"};
}

void Choose(HWND page, int list, const char* name)
{
    // Selecting an entry by message sends no CBN_SELCHANGE, so the page is told separately. A name
    // that isn't in the list gives -1, which clears the selection instead of choosing something.
    HWND combo = ::GetDlgItem(page, list);
    ::SendMessageA(combo, CB_SETCURSEL,
                   WPARAM(::SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(name))), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(list, CBN_SELCHANGE), LPARAM(combo));
}

} // namespace

// A language reaches the wizard's own texts and its introduction's choice.
TEST(GettingStartedLanguage, TheWizardAndItsIntroductionAreTranslated)
{
    std::vector<HWND> translated;
    // The translator is a plain function pointer and can't capture, so it reaches the local list
    // through this static pointer.
    static std::vector<HWND>* record = nullptr;
    record = &translated;
    // Windows reported again are left out; what is recorded is the first time a window is handed
    // over for translation.
    SetWindowTranslator([](CWnd* window, bool again) {
        if (!again)
            record->push_back(window->m_hWnd);
    });
    FakeShell shell;
    FakeWizardOwner owner;
    StubPage stubs[kStepCount];
    CGettingStarted wizard(nullptr, &shell, &owner, StubPages(stubs));
    ASSERT_TRUE(wizard.Create(IDD_GETTING_STARTED, nullptr));
    SetWindowTranslator(nullptr);
    // Exactly once each: 0 would leave a window untranslated, and 2 would mean that it was taken
    // as new twice.
    for (CWnd* window : std::initializer_list<CWnd*>{&wizard, &wizard.m_introduction})
        EXPECT_EQ(1, std::count(translated.begin(), translated.end(), window->m_hWnd))
            << ::GetDlgCtrlID(window->m_hWnd);
    wizard.DestroyWindow();
    CWnd::DeleteTempMaps();
}

// The audio pages hand each other what the user chose, and the three names
// are kept as the test call is reached from the last audio page, so that
// the test call talks through them; going back from the test call keeps
// nothing again.
TEST(GettingStartedAudioTest, ThePagesCarryTheChoiceToTheTestCall)
{
    FakeShell shell;
    FakeWizardOwner owner;
    owner.loggedOn = true; // the introduction offers Skip to the bandwidth test
    NoSound speakerTest, microphoneTest, verifyTest;
    // The pages are declared before the wizard and so outlive it; the wizard is handed pointers to
    // them.
    CAudioWizardSpeakerSetupDlg speakers(&shell, WizardDevices, speakerTest);
    CAudioWizardMicrophoneSetupDlg microphone(&shell, WizardDevices, microphoneTest);
    CAudioWizardVerifySetupDlg verify(&shell, verifyTest);
    StubPage stubs[kStepCount];
    TPages pages = StubPages(stubs);
    // Three steps get real audio pages and the others stay stubs, so the route can be walked
    // without the rest of the program.
    pages[kSpeakers] = {&speakers, IDD_AUDIO_SPEAKERS};
    pages[kMicrophone] = {&microphone, IDD_AUDIO_MICROPHONE};
    pages[kVerify] = {&verify, IDD_AUDIO_VERIFY};
    std::vector<std::string> kept;
    CGettingStarted::TAudioPages audio;
    audio.speakers = &speakers;
    audio.microphone = &microphone;
    audio.verify = &verify;
    // The devices the wizard starts from. The speakers page must show this output, and what the
    // user doesn't change must arrive unchanged at the end.
    audio.input = "Line In";
    audio.output = "Speakers";
    audio.ring = "Speakers";
    audio.keep = [&](const std::string& in, const std::string& out, const std::string& ring) {
        kept.push_back(in + "|" + out + "|" + ring);
    };
    CGettingStarted wizard(nullptr, &shell, &owner, pages);
    wizard.UseAudioPages(audio);
    ASSERT_TRUE(wizard.Create(IDD_GETTING_STARTED, nullptr));
    auto click = [&](int id) { wizard.SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
    // The first Skip leads from the introduction to the bandwidth test, the second to the audio
    // welcome.
    click(IDC_WIZARD_SKIP);
    click(IDC_WIZARD_SKIP);
    ASSERT_EQ(kAudioWelcome, wizard.Navigator().Current());
    click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kSpeakers, wizard.Navigator().Current());
    EXPECT_EQ("Speakers", testing_gui::WindowText(::GetDlgItem(speakers.m_hWnd, IDC_AUDIO_SPEAKERS)));
    // Changes the ring device alone, so a mix-up of ring and speaker would show in the pair that
    // the next page starts with.
    Choose(speakers.m_hWnd, IDC_AUDIO_RING, "USB Headset");
    click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kMicrophone, wizard.Navigator().Current());
    EXPECT_EQ(microphoneTest.started, "Line In>Speakers") << "the microphone page starts on the carried pair";
    Choose(microphone.m_hWnd, IDC_AUDIO_MICROPHONE, "USB Headset Microphone");
    click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kVerify, wizard.Navigator().Current());
    EXPECT_EQ(verify.Model().m_microphone, "USB Headset Microphone");
    EXPECT_EQ(verify.Model().m_speaker, "Speakers");
    // Leads to the last audio step, still a stub here. The choice is complete by now but not yet
    // kept, as the user may go back.
    click(IDC_WIZARD_NEXT);
    EXPECT_TRUE(kept.empty()) << "nothing is kept before the test call";
    click(IDC_WIZARD_NEXT);
    ASSERT_EQ(kTestCall, wizard.Navigator().Current());
    // The microphone comes from the second page, the speaker is the one given at the start, and
    // the ring device comes from the first page.
    EXPECT_EQ(kept, std::vector<std::string>{"USB Headset Microphone|Speakers|USB Headset"});
    // Previous passes over the audio pages to their welcome. Reaching an audio step from this side
    // must not call "keep" a second time.
    click(IDC_WIZARD_PREVIOUS);
    ASSERT_EQ(kAudioWelcome, wizard.Navigator().Current());
    EXPECT_EQ(kept.size(), 1u);
    wizard.DestroyWindow();
    CWnd::DeleteTempMaps();
}

// The last audio step tells the user that Next goes on.
TEST(GettingStartedAudioTest, TheLastAudioStepSaysNextGoesOn)
{
    FakeShell shell;
    FakeWizardOwner owner;
    owner.loggedOn = true;
    CAudioWizardFinishDlg finish(&shell);
    StubPage stubs[kStepCount];
    TPages pages = StubPages(stubs);
    pages[kAudioFinish] = {&finish, IDD_AUDIO_FINISH};
    CGettingStarted::TAudioPages audio;
    // The other audio pages aren't given; their steps are walked on stubs.
    audio.finish = &finish;
    CGettingStarted wizard(nullptr, &shell, &owner, pages);
    wizard.UseAudioPages(audio);
    ASSERT_TRUE(wizard.Create(IDD_GETTING_STARTED, nullptr));
    wizard.ShowWindow(SW_SHOW);
    // Each pair is the button to press and the step it must lead to. Checking every move shows at
    // once where a changed route goes wrong.
    const std::pair<int, int> route[] = {{IDC_WIZARD_SKIP, kBandwidth}, {IDC_WIZARD_SKIP, kAudioWelcome},
                                         {IDC_WIZARD_NEXT, kSpeakers},  {IDC_WIZARD_NEXT, kMicrophone},
                                         {IDC_WIZARD_NEXT, kVerify},    {IDC_WIZARD_NEXT, kAudioFinish}};
    for (const auto& [button, step] : route) {
        testing_gui::ClickCentre(::GetDlgItem(wizard.m_hWnd, button));
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return wizard.Navigator().Current() == step; }, 3000))
            << wizard.Navigator().Current();
    }
    // The last click left the pointer on Next, which would be drawn hot in the capture.
    testing_gui::ParkPointer();
    ExpectClientAsReference(wizard.m_hWnd, "getting_started_audio_finish");
    wizard.DestroyWindow();
    CWnd::DeleteTempMaps();
}
