/*
 * Keeps the wizard's route as a table of relative jumps and walks it on button presses and timer
 * polls. Begin builds the table from the host's log-on state and has to run first: until then the
 * current step is -1 and Next, Previous, Skip and Poll return at once. Those four add an offset
 * from the current row to its index and pass the sum to Select, which changes the current step and
 * has the host show the page. Closing a busy page takes two stages: RequestClose aborts it and
 * PollClose ends the wizard once it has settled.
 */
#include "dialogs/account/WizardSteps.h"

namespace wizard_steps {

namespace {

TStep Make(unsigned caption, int number, unsigned buttons, int previous, int next, int skip,
           unsigned nextText = 844)
{
    TStep s;
    s.captionId = caption;
    s.captionNumber = number;
    s.buttons = buttons;
    s.previous = previous;
    s.next = next;
    s.skip = skip;
    s.nextTextId = nextText;
    return s;
}

} // namespace

TStep IntroductionStep(bool loggedOn, bool registeredThisRun)
{
    TStep s = Make(831, 0, kNext, -1, 1, 0);
    if (loggedOn && registeredThisRun) {
        // 0 + 5 is kBandwidth. newUser stays 0 here, so m_existingUser cannot shift the target.
        s.next = 5;
        return s;
    }
    // An existing user goes 0 + 1 to kExistingLogon, a new one 0 + 1 + 1 to kRegistration.
    s.newUser = 1;
    if (loggedOn) {
        s.buttons |= kSkip;
        s.skip = 5;
    }
    return s;
}

// Offsets count positions in the Step enum, so inserting or moving a step means recalculating each
// row that jumps across it.
TSteps BuildSteps(bool loggedOn, bool registeredThisRun)
{
    TSteps t;
    t[kIntroduction] = IntroductionStep(loggedOn, registeredThisRun);
    // the log-on pages show Next themselves while their form allows it
    t[kExistingLogon] = Make(871, 1, kPrevious | kSkip, -1, 3, 4, 872);
    t[kRegistration] = Make(857, 1, kPrevious | kSkip, -2, 2, 3, 869);
    t[kSuggestions] = Make(858, 1, kPrevious | kNext, -1, 1, 0);
    t[kBusy] = Make(859, 1, kAbort, -1, 1, 0);
    // From step 4, done leads to 5 (kBandwidth), failed to 0 (kIntroduction) and diverted to 3
    // (kSuggestions).
    t[kBusy].done = 1;
    t[kBusy].failed = -4;
    t[kBusy].diverted = -1;
    t[kBandwidth] = Make(860, 2, kPrevious | kNext | kSkip, -5, 1, 3, 867);
    t[kBandwidthRunning] = Make(863, 2, kAbort, -1, 1, 0);
    // Both outcomes lead to kBandwidthDone, so a failed test does not stop the wizard.
    t[kBandwidthRunning].done = 1;
    t[kBandwidthRunning].failed = 1;
    t[kBandwidthDone] = Make(864, 2, kPrevious | kNext, -2, 1, 0);
    t[kAudioWelcome] = Make(865, 3, kPrevious | kNext | kSkip, -3, 1, 5);
    for (int s = kSpeakers; s <= kAudioFinish; ++s)
        t[s] = Make(865, 3, kPrevious | kNext, -1, 1, 0);
    t[kTestCall] = Make(866, 4, kPrevious | kNext | kSkip, -5, 1, 1);
    t[kFinished] = Make(1069, 6, kNext, -1, 1, 0, 843);
    return t;
}

CWizardNavigator::CWizardNavigator(IWizardHost& host) : m_host(host) {}

void CWizardNavigator::Begin()
{
    m_steps = BuildSteps(m_host.IsLoggedOn(), m_host.RegisteredThisRun());
    m_current = 0;
    m_host.ShowStep(-1, 0, m_steps[0], m_existingUser);
}

void CWizardNavigator::Select(int n)
{
    if (n < 0 || n >= kStepCount)
        return;
    // Polling stops before the change and resumes only if the new row has an outcome of its own.
    m_host.SetPollTimer(false);
    const int from = m_current;
    m_current = n;
    // Happens once: after a registration in this run, going back to step 0 must not offer the
    // account steps again.
    if (n == kBandwidth && !m_introRebuilt && m_host.IsLoggedOn() && m_host.RegisteredThisRun()) {
        m_introRebuilt = true;
        m_steps[kIntroduction] = IntroductionStep(true, true);
        m_existingUser = true;
        m_host.IntroductionRebuilt();
    }
    m_host.ShowStep(from, n, m_steps[n], m_existingUser);
    if (m_steps[n].Polled())
        m_host.SetPollTimer(true);
}

void CWizardNavigator::Next()
{
    if (m_current < 0 || m_closing)
        return;
    IWizardPage& page = m_host.Page(m_current);
    if (!page.CanLeave(Leave::Next))
        return;
    if (m_current == kIntroduction)
        m_existingUser =
            m_host.IntroductionChoosesExisting() && !(m_host.IsLoggedOn() && m_host.RegisteredThisRun());
    // The row's own offset would give 14 + 1, which equals kStepCount and which Select ignores, so
    // the end is handled here.
    if (m_current == kFinished) {
        m_host.End(kEndCancel);
        return;
    }
    const int from = m_current;
    const TStep& s = m_steps[from];
    const int to = from + s.next + (m_existingUser ? 0 : s.newUser);
    Select(to);
    // the bandwidth test waits for "Start >" when the introduction leads to it
    if (m_current != from && !(m_current == kBandwidth && from == kIntroduction))
        m_host.Page(m_current).Start();
}

void CWizardNavigator::Previous()
{
    if (m_current < 0 || m_closing)
        return;
    IWizardPage& page = m_host.Page(m_current);
    if (!page.CanLeave(Leave::Back))
        return;
    page.Back();
    const int from = m_current;
    Select(from + m_steps[from].previous);
    // Coming back to kBandwidth from the result page or the audio welcome shows it without
    // starting the test again.
    const bool fromBandwidth = from >= kBandwidth && from <= kBandwidthDone;
    if (m_current != from && !(m_current == kBandwidth && (from == kAudioWelcome || fromBandwidth)))
        m_host.Page(m_current).Start();
}

void CWizardNavigator::Skip()
{
    if (m_current < 0 || m_closing || (m_steps[m_current].buttons & kSkip) == 0)
        return;
    if (!m_host.Page(m_current).CanLeave(Leave::Skip))
        return;
    Select(m_current + m_steps[m_current].skip);
}

void CWizardNavigator::Abort()
{
    if (m_current >= 0)
        m_host.Page(m_current).Abort();
}

// The page's own outcome goes first; the owner's log-on event counts only on the busy page while
// the page itself reports nothing.
void CWizardNavigator::Poll()
{
    if (m_current < 0 || m_closing)
        return;
    IWizardPage& page = m_host.Page(m_current);
    const TStep& s = m_steps[m_current];
    const bool busyPage = m_current == kBusy;
    if (page.Succeeded()) {
        if (busyPage)
            m_existingUser = true;
        Select(m_current + s.done);
    } else if (page.Failed()) {
        Select(m_current + s.failed);
    } else if (page.Alternative()) {
        if (busyPage)
            m_host.FillSuggestions();
        Select(m_current + s.diverted);
    } else if (busyPage) {
        const int event = m_host.LastConnectionEvent();
        if (event == 17) {
            Select(m_current + s.failed);
            // Comes after the move, when the introduction is already the current step.
            m_host.ShowOwnerFailure();
        } else if (event == 1) {
            m_existingUser = true;
            Select(m_current + s.done);
        }
    }
}

bool CWizardNavigator::PageSettled(IWizardPage& page)
{
    return page.Succeeded() || page.Failed() || !page.Busy();
}

void CWizardNavigator::RequestClose()
{
    if (m_closing)
        return;
    if (m_current < 0 || PageSettled(m_host.Page(m_current))) {
        m_host.End(kEndOk);
        return;
    }
    // Set before the abort, so that a late Next or Poll cannot leave the page PollClose is
    // watching.
    m_closing = true;
    m_host.SetPollTimer(false);
    m_host.Page(m_current).Abort();
    m_host.SetCloseTimer(true);
}

void CWizardNavigator::PollClose()
{
    if (!m_closing || !PageSettled(m_host.Page(m_current)))
        return;
    m_host.SetCloseTimer(false);
    m_host.End(kEndOk);
}

} // namespace wizard_steps
