/*
 * Drives the wizard's navigator through its steps against fakes and checks where each press, poll
 * or close request leads. A test sets flags on the host and its pages, calls the navigator, then
 * reads back the current step, the page logs and what the host was told. No real timers run: the
 * fakes just store whether a timer was switched on, and the tests call Poll and PollClose
 * themselves. Host answers that shape the route, such as being logged on, are set before the
 * navigator begins, unless the test is about a change along the way.
 */
#include "dialogs/account/WizardSteps.h"

#include <gtest/gtest.h>

#include <string>

using namespace wizard_steps;

namespace {

// Page whose answers are plain flags set by the test. Calls that matter for order are appended to
// one log, each word ending in a space, so a single string comparison checks both which calls came
// and in what order.
struct FakePage : IWizardPage
{
    bool CanLeave(Leave how) override
    {
        // Logged before the decision, so a refused attempt leaves a trace too: one refusal and one
        // success by Skip read "leave-skip leave-skip ".
        log += how == Leave::Back ? "leave-back " : how == Leave::Skip ? "leave-skip " : "leave ";
        // `refuse` blocks every way out, while `formInvalid` blocks just Next. That difference
        // lets a test tell whether the navigator passed the right Leave value.
        if (refuse || (how == Leave::Next && formInvalid))
            return false;
        busy = false; // leaving ends the page's work
        return true;
    }
    void Start() override { log += "start "; }
    void Back() override { log += "back "; }
    void Abort() override { log += "abort "; }
    bool Succeeded() override { return succeeded; }
    bool Failed() override { return failed; }
    bool Alternative() override { return alternative; }
    bool Busy() override { return busy; }

    bool refuse = false, formInvalid = false, succeeded = false, failed = false, alternative = false,
         busy = false;
    std::string log;
};

// Host that answers from flags and records what it is told. The pages live in an array indexed by
// step, and Page hands out references into it, so a flag set by a test is seen at the navigator's
// next question.
struct FakeHost : IWizardHost
{
    IWizardPage& Page(int step) override { return pages[step]; }
    bool IsLoggedOn() override { return loggedOn; }
    bool RegisteredThisRun() override { return registered; }
    bool IntroductionChoosesExisting() override { return choosesExisting; }
    int LastConnectionEvent() override { return event; }
    void ShowStep(int, int to, const TStep&, bool) override { shown = to; }
    void IntroductionRebuilt() override { ++rebuilt; }
    void FillSuggestions() override { ++suggestions; }
    void ShowOwnerFailure() override { ++ownerFailures; }
    void SetPollTimer(bool on) override { pollTimer = on; }
    void SetCloseTimer(bool on) override { closeTimer = on; }
    void End(int result) override { ended = result; }

    FakePage pages[kStepCount];
    bool loggedOn = false, registered = false, choosesExisting = false;
    // `shown` starts at -1, which is no step, so a check against it passes only once ShowStep has
    // been called. `ended` at 0 means End has not been called.
    int event = 0, shown = -1, rebuilt = 0, suggestions = 0, ownerFailures = 0, ended = 0;
    bool pollTimer = false, closeTimer = false;
};

// Puts the navigator on a step the way the wizard would show it.
void GoTo(CWizardNavigator& nav, FakeHost& host, int step)
{
    nav.Begin();
    // walk with Next and polled successes: the route itself is under test below
    while (nav.Current() != step) {
        const int before = nav.Current();
        // These two steps are left by a polled outcome rather than by Next. To reach
        // kBandwidthRunning, for example, the busy page is polled to success, then Next on
        // kBandwidth starts the run and the loop stops there.
        if (before == kBusy || before == kBandwidthRunning) {
            host.pages[before].succeeded = true;
            nav.Poll();
            // Reset so that the page does not still report success if the test comes back to it or
            // polls it later.
            host.pages[before].succeeded = false;
        } else {
            nav.Next();
        }
        ASSERT_NE(before, nav.Current()) << "stuck on " << before;
        ASSERT_LE(nav.Current(), step) << "passed " << step;
    }
}

} // namespace

// Table of single moves: each row brings a fresh navigator to `from`, does one action and compares
// the step reached. New routes are best added here as rows.
TEST(WizardSteps, EveryButtonAndOutcomeLeadsToItsStep)
{
    enum Action
    {
        Next,
        Previous,
        Skip,
        // From here on the actions are outcomes, not buttons: the matching flag is set on the page
        // and one Poll lets the navigator notice it.
        Done,
        Failed,
        Diverted
    };
    struct Row
    {
        const char* title;
        int from;
        Action action;
        // Answers the host gives from the start. They must also let GoTo reach `from`, which is
        // why rows starting behind the log-on page set `existing`, and the registered row starts
        // at the introduction.
        bool loggedOn, registered, existing;
        int to;
    } rows[] = {
        {"new user: Next goes to the registration", kIntroduction, Next, false, false, false, kRegistration},
        {"existing user: Next goes to the log-on", kIntroduction, Next, false, false, true, kExistingLogon},
        {"logged on: Next still goes to the log-on", kIntroduction, Next, true, false, true, kExistingLogon},
        {"logged on: Skip goes to the bandwidth test", kIntroduction, Skip, true, false, false, kBandwidth},
        {"logged off: no Skip on the introduction", kIntroduction, Skip, false, false, false, kIntroduction},
        {"registered and logged on: Next jumps", kIntroduction, Next, true, true, false, kBandwidth},
        {"log-on Next to the busy page", kExistingLogon, Next, false, false, true, kBusy},
        {"log-on Skip to the bandwidth test", kExistingLogon, Skip, false, false, true, kBandwidth},
        {"log-on Previous to the introduction", kExistingLogon, Previous, false, false, true, kIntroduction},
        {"registration Next to the busy page", kRegistration, Next, false, false, false, kBusy},
        {"registration Skip to the bandwidth test", kRegistration, Skip, false, false, false, kBandwidth},
        {"registration Previous to the introduction", kRegistration, Previous, false, false, false,
         kIntroduction},
        {"busy done to the bandwidth test", kBusy, Done, false, false, false, kBandwidth},
        {"busy failed to the introduction", kBusy, Failed, false, false, false, kIntroduction},
        {"busy diverted to the suggestions", kBusy, Diverted, false, false, false, kSuggestions},
        {"bandwidth Start runs the test", kBandwidth, Next, false, false, true, kBandwidthRunning},
        {"bandwidth Skip to the audio", kBandwidth, Skip, false, false, true, kAudioWelcome},
        {"bandwidth Previous to the introduction", kBandwidth, Previous, false, false, true, kIntroduction},
        {"a finished test is tested", kBandwidthRunning, Done, false, false, true, kBandwidthDone},
        {"a failed test is tested too", kBandwidthRunning, Failed, false, false, true, kBandwidthDone},
        {"tested Previous to the start", kBandwidthDone, Previous, false, false, true, kBandwidth},
        {"tested Next to the audio", kBandwidthDone, Next, false, false, true, kAudioWelcome},
        {"audio welcome Skip to the test call", kAudioWelcome, Skip, false, false, true, kTestCall},
        {"audio welcome Previous to the bandwidth start", kAudioWelcome, Previous, false, false, true,
         kBandwidth},
        {"speakers Previous", kSpeakers, Previous, false, false, true, kAudioWelcome},
        {"verify Next", kVerify, Next, false, false, true, kAudioFinish},
        {"audio finish Next to the test call", kAudioFinish, Next, false, false, true, kTestCall},
        {"test call Previous to the audio welcome", kTestCall, Previous, false, false, true, kAudioWelcome},
        {"test call Skip to the final page", kTestCall, Skip, false, false, true, kFinished},
        {"test call Next to the final page", kTestCall, Next, false, false, true, kFinished},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeHost host;
        host.loggedOn = row.loggedOn;
        host.registered = row.registered;
        host.choosesExisting = row.existing;
        CWizardNavigator nav(host);
        GoTo(nav, host, row.from);
        FakePage& page = host.pages[row.from];
        switch (row.action) {
        case Next:
            nav.Next();
            break;
        case Previous:
            nav.Previous();
            break;
        case Skip:
            nav.Skip();
            break;
        case Done:
            page.succeeded = true;
            nav.Poll();
            break;
        case Failed:
            page.failed = true;
            nav.Poll();
            break;
        case Diverted:
            page.alternative = true;
            nav.Poll();
            break;
        }
        EXPECT_EQ(row.to, nav.Current());
        // The navigator's own position and the page the host was told to show must agree. In the
        // row where Skip does nothing, the value comes from Begin showing the introduction.
        EXPECT_EQ(row.to, host.shown);
        // The poll timer has to match the step arrived at: on where an outcome is awaited, off
        // elsewhere.
        EXPECT_EQ(nav.Step(row.to).Polled(), host.pollTimer);
    }
}

TEST(WizardSteps, ButtonsAndLabelsOfEachStep)
{
    const TSteps t = BuildSteps(false, false);
    EXPECT_EQ(unsigned(kNext), t[kIntroduction].buttons);
    // The first flag adds Skip to the introduction, and the second takes it away again, leaving
    // Next alone.
    EXPECT_EQ(unsigned(kNext | kSkip), BuildSteps(true, false)[kIntroduction].buttons);
    EXPECT_EQ(unsigned(kNext), BuildSteps(true, true)[kIntroduction].buttons);
    EXPECT_EQ(872u, t[kExistingLogon].nextTextId);
    EXPECT_EQ(869u, t[kRegistration].nextTextId);
    EXPECT_EQ(867u, t[kBandwidth].nextTextId);
    EXPECT_EQ(843u, t[kFinished].nextTextId);
    EXPECT_EQ(unsigned(kAbort), t[kBusy].buttons);
    EXPECT_EQ(unsigned(kAbort), t[kBandwidthRunning].buttons);
    EXPECT_EQ(6, t[kFinished].captionNumber);
    // Relies on the audio steps having consecutive numbers; a step inserted between them must
    // carry the same caption.
    for (int s = kAudioWelcome; s <= kAudioFinish; ++s)
        EXPECT_EQ(865u, t[s].captionId) << s;
}

TEST(WizardSteps, PagesAreStartedAndAskedAsTheRouteSays)
{
    FakeHost host;
    host.choosesExisting = true;
    CWizardNavigator nav(host);
    nav.Begin();
    host.pages[kIntroduction].refuse = true;
    nav.Next();
    EXPECT_EQ(kIntroduction, nav.Current()) << "a refusing page keeps the wizard";
    host.pages[kIntroduction].refuse = false;
    nav.Next();
    EXPECT_EQ("start ", host.pages[kExistingLogon].log);
    nav.Previous();
    // Previous first asks the page for permission with Leave::Back and only then calls its Back.
    EXPECT_EQ("start leave-back back ", host.pages[kExistingLogon].log);

    // the bandwidth test waits for "Start >" however it is reached
    host.loggedOn = true;
    // Three navigators share this host in turn, so the page logs keep growing across them. The
    // last check therefore covers every arrival at kBandwidth in this test.
    CWizardNavigator logged(host);
    logged.Begin();
    logged.Skip();
    ASSERT_EQ(kBandwidth, logged.Current());
    logged.Next();
    ASSERT_EQ(kBandwidthRunning, logged.Current());
    EXPECT_EQ("start ", host.pages[kBandwidthRunning].log);
    host.pages[kBandwidthRunning].succeeded = true;
    logged.Poll();
    // From the finished test back to its start page, the second way of reaching kBandwidth after
    // Skip; Previous from the audio and the jump from the introduction follow.
    logged.Previous();
    ASSERT_EQ(kBandwidth, logged.Current());
    logged.Skip();
    ASSERT_EQ(kAudioWelcome, logged.Current());
    logged.Previous();
    ASSERT_EQ(kBandwidth, logged.Current());
    host.registered = true;
    CWizardNavigator jumped(host);
    jumped.Begin();
    jumped.Next();
    ASSERT_EQ(kBandwidth, jumped.Current());
    // Looks for the word anywhere in the log, because the page has also logged being left several
    // times.
    EXPECT_EQ(std::string::npos, host.pages[kBandwidth].log.find("start"))
        << "Skip, Previous and the introduction start no test";
}

TEST(WizardSteps, SkipAsksThePageSoATestCallEnds)
{
    FakeHost host;
    host.choosesExisting = true;
    CWizardNavigator nav(host);
    GoTo(nav, host, kTestCall);
    FakePage& call = host.pages[kTestCall];
    call.busy = true;
    call.refuse = true; // the user keeps the call
    nav.Skip();
    EXPECT_EQ(kTestCall, nav.Current());
    call.refuse = false;
    nav.Skip();
    EXPECT_EQ(kFinished, nav.Current());
    // FakePage clears `busy` only when it agrees to be left, so this proves that the accepted Skip
    // went through CanLeave.
    EXPECT_FALSE(call.busy) << "the call went on hidden";
    // Cuts off whatever was logged on the way in, leaving the refused and the accepted Skip.
    EXPECT_EQ("leave-skip leave-skip ", call.log.substr(call.log.find("leave-skip")));
}

TEST(WizardSteps, SkipDoesNotCheckTheFormThatNextWouldSubmit)
{
    FakeHost host;
    CWizardNavigator nav(host);
    GoTo(nav, host, kRegistration);
    host.pages[kRegistration].formInvalid = true; // a wrong picture check, say
    nav.Next();
    EXPECT_EQ(kRegistration, nav.Current());
    nav.Skip();
    EXPECT_EQ(kBandwidth, nav.Current());
}

// The page's own flags all stay false here, so the event alone decides. Event 1 moves on and marks
// the user as existing although the introduction chose otherwise, 17 returns to the introduction
// with one owner failure shown, and 0 and 2 leave the wizard waiting.
TEST(WizardSteps, BusyPageFollowsTheOwnersLogOnEvent)
{
    struct Row
    {
        int event;
        int to;
        int ownerFailures;
        bool existing;
    } rows[] = {
        {0, kBusy, 0, false}, {1, kBandwidth, 0, true}, {17, kIntroduction, 1, false}, {2, kBusy, 0, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.event);
        FakeHost host;
        CWizardNavigator nav(host);
        GoTo(nav, host, kBusy);
        host.event = row.event;
        nav.Poll();
        EXPECT_EQ(row.to, nav.Current());
        EXPECT_EQ(row.ownerFailures, host.ownerFailures);
        EXPECT_EQ(row.existing, nav.ExistingUser());
    }
}

TEST(WizardSteps, TakenNameFillsTheSuggestionsThenRetries)
{
    FakeHost host;
    CWizardNavigator nav(host);
    GoTo(nav, host, kBusy);
    host.pages[kBusy].alternative = true;
    nav.Poll();
    ASSERT_EQ(kSuggestions, nav.Current());
    EXPECT_EQ(1, host.suggestions);
    // Polling stops while the user picks a name and resumes when Next returns to the busy page.
    EXPECT_FALSE(host.pollTimer);
    nav.Next();
    EXPECT_EQ(kBusy, nav.Current());
    EXPECT_TRUE(host.pollTimer);
}

TEST(WizardSteps, IntroductionIsRebuiltOnceAfterARegistration)
{
    FakeHost host;
    CWizardNavigator nav(host);
    GoTo(nav, host, kBusy);
    // Set only after reaching the busy page; earlier, the introduction would have jumped straight
    // to kBandwidth and GoTo would have failed.
    host.registered = true;
    host.loggedOn = true;
    host.pages[kBusy].succeeded = true;
    nav.Poll();
    ASSERT_EQ(kBandwidth, nav.Current());
    EXPECT_EQ(1, host.rebuilt);
    EXPECT_TRUE(nav.IntroductionWasRebuilt());
    nav.Previous();
    ASSERT_EQ(kIntroduction, nav.Current());
    EXPECT_EQ(unsigned(kNext), nav.Step(kIntroduction).buttons);
    nav.Next();
    EXPECT_EQ(kBandwidth, nav.Current()) << "the rebuilt introduction leads past the account steps";
    // Going back and forth again must not rebuild a second time.
    EXPECT_EQ(1, host.rebuilt);
}

TEST(WizardSteps, RegisteredButNotYetLoggedOnKeepsTheIntroduction)
{
    FakeHost host;
    CWizardNavigator nav(host);
    GoTo(nav, host, kBusy);
    host.registered = true;
    host.pages[kBusy].succeeded = true;
    nav.Poll();
    ASSERT_EQ(kBandwidth, nav.Current());
    // Registration alone is not enough: without the log-on the introduction keeps its old next
    // step, the one with index 1, instead of leading to kBandwidth.
    EXPECT_EQ(0, host.rebuilt);
    EXPECT_EQ(unsigned(kNext), nav.Step(kIntroduction).buttons & kNext);
    EXPECT_EQ(1, nav.Step(kIntroduction).next);
}

TEST(WizardSteps, CloseWaitsWhileThePageIsBusy)
{
    struct Row
    {
        const char* title;
        bool busy, succeeded, failed;
        // True when closing needs no abort: the page is idle, or it already has an outcome, which
        // counts even while `busy` is still set.
        bool endsAtOnce;
    } rows[] = {
        {"idle page", false, false, false, true},
        {"busy page", true, false, false, false},
        {"busy but done", true, true, false, true},
        {"busy but failed", true, false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        FakeHost host;
        CWizardNavigator nav(host);
        GoTo(nav, host, kBusy);
        FakePage& page = host.pages[kBusy];
        // Drops the entries from the way in, so the log shows just what closing does.
        page.log.clear();
        page.busy = row.busy;
        page.succeeded = row.succeeded;
        page.failed = row.failed;
        nav.RequestClose();
        if (row.endsAtOnce) {
            EXPECT_EQ(kEndOk, host.ended);
            EXPECT_EQ("", page.log);
            continue;
        }
        EXPECT_EQ(0, host.ended);
        EXPECT_EQ("abort ", page.log);
        EXPECT_TRUE(host.closeTimer);
        EXPECT_FALSE(host.pollTimer) << "the route must not move while closing";
        nav.Next();
        nav.Poll();
        EXPECT_EQ(kBusy, nav.Current());
        // With the page still busy the first PollClose changes nothing; the wizard ends at the
        // first one after `busy` clears, which also stops the close timer.
        nav.PollClose();
        EXPECT_EQ(0, host.ended);
        page.busy = false;
        nav.PollClose();
        EXPECT_EQ(kEndOk, host.ended);
        EXPECT_FALSE(host.closeTimer);
    }
}

TEST(WizardSteps, FinishEndsWithCancel)
{
    FakeHost host;
    host.choosesExisting = true;
    CWizardNavigator nav(host);
    GoTo(nav, host, kFinished);
    // On the last step Next ends the wizard instead of moving, with a different result than
    // RequestClose gives.
    nav.Next();
    EXPECT_EQ(kEndCancel, host.ended);
}
