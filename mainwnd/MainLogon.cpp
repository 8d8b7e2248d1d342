// The getting-started wizard as the program runs it over the main window: its
// pages, the bandwidth test, the audio pages and the test call, and the
// wizard's view of the window's log-on.
#include "mainwnd/MainLogon.h"

#include "app/ProgramHelpers.h"
#include "app/ShellServices.h"
#include "audio/AudioDeviceList.h"
#include "calls/Call.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/AudioWizardDlg.h"
#include "dialogs/account/AudioWizardTest.h"
#include "dialogs/account/GettingStartedDlg.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/TestCallDlg.h"
#include "framework/Sync.h"
#include "kernel/IApplicationShell.h"
#include "kernel/Kernel.h"
#include "mainwnd/CommandsArea.h"
#include "mainwnd/MainSettings.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/TalvaneDlg.h"
#include "mainwnd/WanTestArea.h"
#include "nettest/BandwidthTestDlg.h"
#include "nettest/NetTestRes.h"

#include <memory>
#include <string>
#include <vector>

using namespace wizard_steps;

namespace {

// The wizard's view of the window.
class CWizardOwner final : public IGettingStartedOwner
{
public:
    // The account owner may be null, in which case no registration is reported. The object keeps
    // only references, and lives on the stack of RunProgramGettingStarted for the length of the
    // wizard.
    CWizardOwner(CTalvaneDlg& window, IAccountOwner* account) : m_window(window), m_account(account) {}

    // the presence the kernel last reported: offline until a log-on
    bool IsLoggedOn() override { return m_window.OwnStatus() != 2; }
    bool RegisteredThisRun() override { return m_account && m_account->GetRegistrationCount() > 0; }
    int LastConnectionEvent() override { return m_window.Logon().WizardLogonResult().lastCode; }
    void ShowStoredFailure(HWND wizard) override
    {
        // The log-on area has kept the text, caption and style of its last result, so the wizard
        // can show the same message again over its own window.
        const CLogonArea::TWizardLogonResult& kept = m_window.Logon().WizardLogonResult();
        ::MessageBoxA(wizard, kept.text, kept.caption, kept.style);
    }
    void FillSuggestions() override {} // the wizard's own suggestions page fills itself

private:
    CTalvaneDlg& m_window;
    IAccountOwner* m_account;
};

// The test call's view of the window and the kernel.
class CTestCallOwner final : public ITestCallOwner
{
public:
    // The kernel may not be started while the wizard is open, so each method that asks it
    // something tests IsStarted first. Without it there is no log-on, no active call and no
    // session in any state, and ending a session does nothing.
    explicit CTestCallOwner(CTalvaneDlg& window) : m_window(window), m_kernel(CKernel::GetInstance()) {}

    CString LoadText(UINT id) override { return LoadTranslatedText(id); }
    int ShowMessage(HWND owner, const char* text, const char* caption, UINT type) override
    {
        return AppMessageBox(owner, text, caption, type);
    }
    bool IsLoggedOn() override { return m_kernel.IsStarted() && m_kernel.IsLoggedOn(); }
    // the quality test the log-on armed would measure the line the test call uses
    void CancelNetworkCheck() override { m_window.WanTest().OnCallStarting(); }
    int GetActiveCallCount() override { return int(Slots().size()); }
    // Takes a fresh list each time, so a call that ended since GetActiveCallCount can shift the
    // indexes or leave one past the end. With the slots 3 and 5, index 1 gives 5 and index 2 gives
    // -1.
    int GetActiveCallIdAt(int index) override
    {
        const std::vector<int> slots = Slots();
        return index >= 0 && size_t(index) < slots.size() ? slots[size_t(index)] : -1;
    }
    // The direction is written whatever the answer is, and is 0 when the kernel is not started.
    // The caller should look at it only after a true result.
    bool IsSessionStarting(int slot, int& direction) override
    {
        int32_t d = 0;
        const bool starting = m_kernel.IsStarted() && m_kernel.IsSessionStarting(slot, d);
        direction = d;
        return starting;
    }
    bool IsSessionRinging(int slot, int& direction) override
    {
        int32_t d = 0;
        const bool ringing = m_kernel.IsStarted() && m_kernel.IsSessionRinging(slot, d);
        direction = d;
        return ringing;
    }
    bool IsSessionActive(int slot) override { return m_kernel.IsStarted() && m_kernel.IsSessionActive(slot); }
    int StartTestCall(HWND window, UINT message, const char* userName, CString& endReason) override
    {
        if (!m_kernel.IsStarted()) {
            // The dialog gets its reason here as translated text, since the calls area is not
            // asked at all without a kernel.
            endReason = LoadTranslatedText(IDS_NOT_LOGGED_ON);
            return -1;
        }
        return m_window.Calls().StartTestCall(window, message, userName, endReason);
    }
    void CountUsage(int counter) override
    {
        // The hook is optional; without one the usage is not counted.
        if (m_window.Exit().Hooks().countUsage)
            m_window.Exit().Hooks().countUsage(unsigned(counter));
    }
    void PlayDialTones() override { m_window.CallSounds().PlayDialTones(); }
    void PlayRingBack(bool) override {} // asked only for a linked session, which no call has here
    void EndSession(int slot, const char* text) override
    {
        if (m_kernel.IsStarted())
            m_kernel.EndSession(slot, text, 1, 1);
    }
    void EndSessionInSlot(int slot) override
    {
        // The kernel call wants a place for the group, but nothing here uses it.
        int32_t group = 0;
        if (m_kernel.IsStarted())
            m_kernel.EndSessionInSlot(slot, group);
    }
    bool GetCallOtherPartyId(int, int&) override { return false; } // no call here is linked to another
    // The priority belongs to the whole process, not to the test call alone, so whoever raises it
    // has to put the old value back.
    DWORD GetPriorityClass() override { return ::GetPriorityClass(::GetCurrentProcess()); }
    void SetPriorityClass(DWORD priorityClass) override
    {
        ::SetPriorityClass(::GetCurrentProcess(), priorityClass);
    }

private:
    // Returns a copy, so a caller can index it while the kernel's own list changes.
    std::vector<int> Slots()
    {
        std::vector<int> slots;
        if (m_kernel.IsStarted())
            m_kernel.GetActiveCalls(&slots);
        return slots;
    }
    CTalvaneDlg& m_window;
    CKernel& m_kernel;
};

} // namespace

// The object refers to the window and must be gone before the window is.
std::unique_ptr<ITestCallOwner> MakeTestCallOwner(CTalvaneDlg& window)
{
    return std::make_unique<CTestCallOwner>(window);
}

// Builds all pages as locals, wires them together and then blocks in ShowModal. The order of the
// declarations matters: locals are destroyed in reverse, so the locks, tests and owners stand
// before the dialogs that are handed them, and the wizard comes last.
void RunProgramGettingStarted(CTalvaneDlg& window, int startMode, const TAccountLinks& links)
{
    CMainSettings& settings = window.Settings();
    CWizardOwner owner(window, links.owner);

    CKernel& kernel = CKernel::GetInstance();
    CCriticalSection ownLock;
    // The bandwidth test shares the kernel's lock when there is one. Otherwise it gets the local
    // lock, which is declared before the dialog and so outlives it.
    CSyncObject* lock = kernel.IsStarted() && kernel.GetLockPointer() ? kernel.GetLockPointer() : &ownLock;
    CBandwidthTestDlg bandwidth;
    // the page's connections run on the window's engine; it traces as the Help menu's does
    bandwidth.SetOwner(lock, window.SocketEngine(), 2, GetApplicationShell().GetNetworkTrace());
    // Optional: without the hook the dialog keeps the servers it has by itself.
    if (const auto& servers = window.Commands().Hooks().bandwidthServers)
        bandwidth.SetServers(servers());

    // One test object for each page that plays or records, so that no page works on another's
    // state.
    CAudioWizardTest speakerTest, microphoneTest, verifyTest;
    CAudioWizardWelcomeDlg audioWelcome(links.shell);
    CAudioWizardSpeakerSetupDlg speakers(links.shell, &ListDeviceNames, speakerTest);
    CAudioWizardMicrophoneSetupDlg microphone(links.shell, &ListDeviceNames, microphoneTest);
    CAudioWizardVerifySetupDlg verify(links.shell, verifyTest);
    CAudioWizardFinishDlg audioFinish(links.shell);
    verify.SetRecordingLength(10);
    // One missing device name is enough to load the settings again. It has to happen before the
    // names are read for the audio pages below; settings is a reference, so it shows the loaded
    // values.
    if (settings.input.IsEmpty() || settings.output.IsEmpty() || settings.ring.IsEmpty())
        window.LoadSettings();
    CGettingStarted::TAudioPages audio;
    audio.speakers = &speakers;
    audio.microphone = &microphone;
    audio.verify = &verify;
    audio.finish = &audioFinish;
    audio.input = settings.input.GetString();
    audio.output = settings.output.GetString();
    audio.ring = settings.ring.GetString();
    // the test call and every later call talk through what the audio pages chose
    audio.keep = [&window](const std::string& input, const std::string& output, const std::string& ring) {
        // Stores the choice in the window's settings first, then on disk through SaveSettings, and
        // last tells the hook, which gets only input and output. The lambda refers to the window
        // alone, not to the locals here.
        CMainSettings& chosen = window.Settings();
        chosen.input = input.c_str();
        chosen.output = output.c_str();
        chosen.ring = ring.c_str();
        window.SaveSettings();
        if (const auto& change = window.Commands().Hooks().changeAudioDevices)
            change(chosen.input, chosen.output);
    };

    // The dialog gets a bare pointer, so this owner is declared before it and destroyed after it.
    const std::unique_ptr<ITestCallOwner> callOwner = MakeTestCallOwner(window);
    CTestCallDlg testCall;
    testCall.SetOwnerWindow(callOwner.get());

    // The braces empty every entry, so a step that is not assigned below has no page here rather
    // than a random pointer.
    std::array<CGettingStarted::TPage, kStepCount> pages{};
    // Three steps share one dialog: the same object is shown before, during and after the test and
    // so keeps its results between them.
    pages[kBandwidth] = pages[kBandwidthRunning] =
        pages[kBandwidthDone] = {&bandwidth, IDD_BANDWIDTH_TEST_PAGE};
    pages[kAudioWelcome] = {&audioWelcome, IDD_AUDIO_WELCOME};
    pages[kSpeakers] = {&speakers, IDD_AUDIO_SPEAKERS};
    pages[kMicrophone] = {&microphone, IDD_AUDIO_MICROPHONE};
    pages[kVerify] = {&verify, IDD_AUDIO_VERIFY};
    pages[kAudioFinish] = {&audioFinish, IDD_AUDIO_FINISH};
    pages[kTestCall] = {&testCall, IDD_TEST_CALL};
    {
        // The wizard has a block of its own, so it is destroyed while the pages and owners it
        // points to still exist.
        CGettingStarted wizard(&window, links.shell, &owner, pages);
        wizard.UseAccountPages(links);
        // The audio pages are handed over here, callback included; the local must not be used
        // after this.
        wizard.UseAudioPages(std::move(audio));
        wizard.ShowModal(startMode);
    }
}
