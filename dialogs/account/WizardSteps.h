#pragma once
// The getting-started wizard's route: a table of steps (which buttons show,
// where each button and each polled outcome leads) and the navigator that
// walks it. Kept free of windows so the whole route can be tested as a table;
// the dialog supplies the pages and the owner's state through IWizardHost.
// GUI thread only. Portable.
#include <array>

namespace wizard_steps {

enum Step
{
    kIntroduction,
    kExistingLogon,
    kRegistration,
    kSuggestions,
    kBusy,
    kBandwidth,
    kBandwidthRunning,
    kBandwidthDone,
    kAudioWelcome,
    kSpeakers,
    kMicrophone,
    kVerify,
    kAudioFinish,
    kTestCall,
    kFinished,
    kStepCount
};

enum Button : unsigned
{
    kPrevious = 1,
    kNext = 2,
    kSkip = 4,
    kAbort = 8
};

// Results the wizard ends with; the owner treats both alike.
constexpr int kEndOk = 1;
constexpr int kEndCancel = 2;

struct TStep
{
    unsigned captionId = 0;
    int captionNumber = 0; // the step's number in its caption
    unsigned nextTextId = 844;
    unsigned buttons = 0;
    int previous = -1, next = 1, skip = 0, done = 0, failed = 0, diverted = 0, newUser = 0;

    // Steps with an outcome of their own are polled.
    bool Polled() const { return done != 0 || failed != 0 || diverted != 0; }
};

using TSteps = std::array<TStep, kStepCount>;

// The introduction depends on whether the client is logged on and an account
// was registered in this run: then its Next jumps past the account steps.
TStep IntroductionStep(bool loggedOn, bool registeredThisRun);
TSteps BuildSteps(bool loggedOn, bool registeredThisRun);

// How the wizard leaves a page. Skip submits nothing (a form is not checked)
// but still lets the page end work it has running.
enum class Leave
{
    Next,
    Back,
    Skip
};

class IWizardPage
{
public:
    // False keeps the page.
    virtual bool CanLeave(Leave how) = 0;
    virtual void Start() = 0;
    virtual void Back() = 0;
    virtual void Abort() = 0;
    virtual bool Succeeded() = 0;
    virtual bool Failed() = 0;
    virtual bool Alternative() = 0;
    virtual bool Busy() = 0;

protected:
    ~IWizardPage() = default;
};

class IWizardHost
{
public:
    virtual IWizardPage& Page(int step) = 0;
    virtual bool IsLoggedOn() = 0;
    virtual bool RegisteredThisRun() = 0;
    virtual bool IntroductionChoosesExisting() = 0;
    // The owner's last log-on event while the wizard runs: 1 logged on, 17 failed.
    virtual int LastConnectionEvent() = 0;
    // Hide the old page, carry data to the new one, show it with its buttons.
    virtual void ShowStep(int from, int to, const TStep& step, bool existingUser) = 0;
    // The introduction lost its choice (existing user from now on).
    virtual void IntroductionRebuilt() = 0;
    // The busy page found the name taken: fill the suggestions from it.
    virtual void FillSuggestions() = 0;
    // The owner's stored message for a failed log-on.
    virtual void ShowOwnerFailure() = 0;
    virtual void SetPollTimer(bool on) = 0;
    virtual void SetCloseTimer(bool on) = 0;
    virtual void End(int result) = 0;

protected:
    ~IWizardHost() = default;
};

class CWizardNavigator
{
public:
    explicit CWizardNavigator(IWizardHost& host);

    void Begin(); // step 0
    void Next();
    void Previous();
    // Asks the page too, so a page with work running (a test call) ends it
    // instead of running on hidden.
    void Skip();
    void Abort();
    void Poll();
    // Ends at once unless the page is busy; then aborts it and waits.
    void RequestClose();
    void PollClose();

    int Current() const { return m_current; }
    bool ExistingUser() const { return m_existingUser; }
    bool IntroductionWasRebuilt() const { return m_introRebuilt; }
    bool Closing() const { return m_closing; }
    const TStep& Step(int n) const { return m_steps[n]; }

private:
    void Select(int n);
    bool PageSettled(IWizardPage& page);

    IWizardHost& m_host;
    TSteps m_steps{};
    int m_current = -1;
    bool m_existingUser = false;
    bool m_introRebuilt = false;
    bool m_closing = false;
};

} // namespace wizard_steps
