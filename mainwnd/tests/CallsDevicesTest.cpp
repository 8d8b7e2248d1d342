// The devices of a running call, on the program's own kernel against the
// service double and on sound devices of the session's PulseAudio: a call to
// the double's gateway (whose 700 Hz tone the call plays) moves to the
// output the options choose, to the hands-free pair with the speaker button,
// to the default device when its sink is unloaded, and ends with cause 21
// when no device is left, the program's log telling why a call could not
// start; a call that still rings moves too, and counts as a call in progress
// wherever the window asks. And an incoming call from the double rings
// through the PC speaker when the options ask for it, until it is answered or
// the caller gives up.
#include "mainwnd/tests/KernelWindowFixture.h"

#include <dbt.h>

#include "audio/AudioDeviceFactory.h"
#include "audio/AudioDeviceList.h"
#include "audio/DeviceConfiguration.h"
#include "audio/OutputMixer.h"
#include "app/LowerLayerServices.h"
#include "audio/tests/PulseTap.h"
#include "calls/LiveCall.h"
#include "dialogs/account/AccountIds.h"
#include "dialogs/account/KernelAccountLink.h"
#include "dialogs/options/OptionsApply.h"
#include "dialogs/options/OptionsIds.h"
#include "dialogs/options/OptionsSheet.h"
#include "dialogs/options/OptionsValues.h"
#include "foundation/QuvBase.h"
#include "mainwnd/AccountLinks.h"
#include "mainwnd/MainLogon.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/ProgramLink.h"
#include "mainwnd/UpdatesArea.h"
#include "voice/VoiceEngine.h"
#include "voice/VoiceDevices.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr double kGatewayHz = 700.0;

// The device lists as Windows gives them after a device is unplugged. Wine
// lists the devices a process found at its start for as long as it runs,
// removed sinks included; this is its list without the devices the test
// took away.
class CPresentDevices final : public IAudioDeviceEnumerator
{
public:
    explicit CPresentDevices(IAudioDeviceEnumerator& system) : m_system(system) {}
    int Count(int kind) override { return m_system.Count(kind); }
    bool ProductName(int kind, unsigned id, std::string& name) override
    {
        std::scoped_lock lock(m_lock);
        return !m_none && m_system.ProductName(kind, id, name) && m_gone.count(name) == 0;
    }
    void Remove(const std::string& name)
    {
        std::scoped_lock lock(m_lock);
        m_gone.insert(name);
    }
    void RemoveAll()
    {
        std::scoped_lock lock(m_lock);
        m_none = true;
    }

private:
    IAudioDeviceEnumerator& m_system;
    std::mutex m_lock;
    std::set<std::string> m_gone;
    bool m_none = false;
};

// The program's log lines, as "module: text".
std::mutex g_logLock;
std::vector<std::string> g_logLines;

void KeepLogLine(CQuvBase*, const char* module, int, int, int, const char* text)
{
    std::scoped_lock lock(g_logLock);
    g_logLines.push_back(std::string(module ? module : "") + ": " + (text ? text : ""));
}

// Nothing of the system's registration changes from these tests.
struct TUntouchedSystem final : IOptionsSystem
{
    bool IsCalltoRegistered() override { return false; }
    bool RegisterCallto(bool) override { return true; }
    void SetAutostart(bool) override {}
};

// The window's calls are live calls on the devices in use, as the program
// makes them.
class KernelDevicesWindow : public mainwnd_test::KernelWindowFixture
{
protected:
    void SetUp() override
    {
        mainwnd_test::InstallSessionSoundDevices();
        KernelWindowFixture::SetUp();
    }
    // A call from a telephone to alice, ringing at the window; its slot, or -1.
    int32_t RingFrom(const char* number)
    {
        const std::string ring = m_server.Command(std::string(R"({"cmd": "ring", "to": "alice", "from": ")") +
                                                  number + R"(", "kind": "phone"})");
        EXPECT_GE(testing_support::JsonNumber(ring, "call"), 0) << ring;
        int32_t slot = -1;
        testing_gui::PumpUntil([&] { return (slot = m_window->Calls().FindRingingCall()) >= 0; }, kWaitMs);
        return slot;
    }
    void PrepareEngine(P2PItf& engine) override
    {
        P2PItf* calls = &engine;
        CTalvaneDlg* window = m_window.get();
        m_window->Calls().SetCallMaker([calls, window](HWND owner, UINT message, int32_t callType) -> CCall* {
            const bool handsFree = window->Commands().SpeakerphoneOn();
            CLiveCall::TSetup setup;
            setup.inputDevice = handsFree ? window->Settings().inputSpeakerphone : window->Settings().input;
            setup.outputDevice =
                handsFree ? window->Settings().outputSpeakerphone : window->Settings().output;
            return new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType, setup);
        });
    }
};

class MainKernelCallDevices : public KernelDevicesWindow
{
protected:
    static constexpr const char* kSpeakerA = "CallSpeakerA";
    static constexpr const char* kSpeakerB = "CallSpeakerB";
    std::vector<std::string> m_modules;
    std::unique_ptr<CPresentDevices> m_present;
    TUntouchedSystem m_system;

    static std::string SinkOf(const char* description) { return std::string("brivora_") + description; }
    bool Pactl(const std::string& arguments, std::string& output)
    {
        return pulse_tap::RunOnHost("pactl -s '" + pulse_tap::Server() + "' " + arguments, output);
    }
    void SetUp() override
    {
        // before the process first lists its devices: Wine lists them once
        for (const char* speaker : {kSpeakerA, kSpeakerB}) {
            std::string index;
            ASSERT_TRUE(Pactl("load-module module-null-sink sink_name=" + SinkOf(speaker) +
                                  " rate=48000 sink_properties=device.description=" + speaker,
                              index));
            ASSERT_FALSE(index.empty() || !std::isdigit(static_cast<unsigned char>(index[0]))) << index;
            m_modules.push_back(index.substr(0, index.find_first_of("\r\n")));
        }
        m_present = std::make_unique<CPresentDevices>(AudioDeviceEnumerator());
        SetAudioDeviceEnumerator(m_present.get());
        KernelDevicesWindow::SetUp();
    }
    void TearDown() override
    {
        KernelDevicesWindow::TearDown();
        SetAudioDeviceEnumerator(nullptr);
        std::string output;
        for (const std::string& module : m_modules)
            Pactl("unload-module " + module, output);
    }
    void Unload(const char* speaker)
    {
        std::string output;
        ASSERT_TRUE(Pactl("unload-module " + m_modules.front(), output)) << output;
        m_modules.erase(m_modules.begin());
        m_present->Remove(speaker);
        m_present->Remove(std::string("Monitor of ") + speaker);
    }
    // How loud the gateway's tone is on the sink over a second and a half.
    double ToneOn(const std::string& sink)
    {
        pulse_tap::CRecorder recorder;
        if (!recorder.Start(sink, 8000)) {
            ADD_FAILURE() << recorder.Log();
            return 0.0;
        }
        testing_gui::PumpUntil([] { return false; }, 1500);
        return pulse_tap::Steadiest(recorder.Stop(), kGatewayHz);
    }
    // The tone reaches the sink within the wait (a new stream takes a while to flow).
    bool HeardOn(const std::string& sink, double& level)
    {
        level = 0.0;
        return testing_gui::PumpUntil([&] { return (level = ToneOn(sink)) > 0.05; }, kWaitMs);
    }
    // The system's word that a device came or went.
    void DevicesChanged() { m_window->SendMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0); }
};

TEST_F(MainKernelCallDevices, ARunningCallFollowsTheChosenDevicesAndEndsWhenNoneIsLeft)
{
    CKernel& kernel = CKernel::GetInstance();
    CMainSettings& settings = m_window->Settings();
    settings.input = "Null Input";
    settings.output = kSpeakerA;
    settings.inputSpeakerphone = "Null Input";
    settings.outputSpeakerphone = kSpeakerA;
    int32_t slot = -1;
    ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581111111"), &slot));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
    double level = 0.0;
    ASSERT_TRUE(HeardOn(SinkOf(kSpeakerA), level)) << level;

    // the options choose another speaker: the call goes on there
    m_window->Commands().Hooks().optionsSystem = &m_system;
    m_window->Commands().Hooks().runOptions = [&](TOptionsValues& values, int) {
        values.output = kSpeakerB;
        return true;
    };
    m_window->Commands().ShowOptions(-1);
    EXPECT_TRUE(HeardOn(SinkOf(kSpeakerB), level)) << level;
    EXPECT_LT(ToneOn(SinkOf(kSpeakerA)), 0.01) << "the old speaker is left";
    EXPECT_TRUE(kernel.IsSessionConnected(slot));

    // the speaker button takes the hands-free pair
    m_window->Commands().OnSpeakerButton();
    ASSERT_TRUE(m_window->Commands().SpeakerphoneOn());
    EXPECT_TRUE(HeardOn(SinkOf(kSpeakerA), level)) << level;
    EXPECT_LT(ToneOn(SinkOf(kSpeakerB)), 0.01);

    // the speaker in use is unplugged: the call goes on on the default device
    ASSERT_NO_FATAL_FAILURE(Unload(kSpeakerA));
    DevicesChanged();
    EXPECT_TRUE(HeardOn("brivora_null_sink", level)) << level;
    EXPECT_TRUE(kernel.IsSessionConnected(slot));

    // no device left: the call ends for sound device problems here
    m_present->RemoveAll();
    DevicesChanged();
    int32_t cause = 0;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return kernel.GetSessionEndCause(slot, cause) && cause == 21; },
                                       kWaitMs))
        << cause;
    EXPECT_TRUE(WaitForEvents("PSTN release call=")) << "the gateway is told";
    EXPECT_EQ(Events(" cause=21"), 1) << "and why";
    EXPECT_EQ(kernel.GetSessionStatusText(slot),
              "Call ended (The call failed due to sound device problems on this computer)");

    // the echo test cannot start either, and its box says why; the program's
    // log names the device that failed
    InstallEngineLog();
    SetQuvLogCallback(&KeepLogLine);
    std::string shown;
    m_window->Account().EchoCallHooks().showError = [&](const CString&, const CString& text, bool) {
        shown = text.GetString();
    };
    EXPECT_FALSE(m_window->Account().StartEchoTestCall(true, nullptr));
    EXPECT_EQ(shown,
              "Unable to start the call.\r\nError: The call failed due to sound device problems on this "
              "computer");
    SetQuvLogCallback(nullptr);
    {
        std::scoped_lock lock(g_logLock);
        EXPECT_NE(std::find(g_logLines.begin(), g_logLines.end(),
                            "VoiceEngine: CVoipTransport::Init - Specified microphone devicenr 0 not found"),
                  g_logLines.end())
            << testing::PrintToString(g_logLines);
    }
    // nor the wizard's test call, whose page shows the same reason
    CString reason;
    EXPECT_LT(
        m_window->Calls().StartTestCall(m_window->m_hWnd, main_ids::kCallEventMessage, "echo123", reason), 0);
    EXPECT_STREQ(reason.GetString(), "The call failed due to sound device problems on this computer");
}

// A call that rings is a call in progress for the window, though the kernel
// counts it neither connected nor held: a change of the sound devices moves
// it, so that it talks on the pair in use once answered; Check Version and a
// click on the update balloon leave the update for later; the automatic away
// keeps the user present however long it rings, and counts the idle time
// again from the call's end.
class MainKernelRingingCall : public MainKernelCallDevices
{
protected:
    // The text of the box the action opens, answered with OK.
    static std::string BoxOf(const std::function<void()>& action)
    {
        std::string text;
        testing_gui::WindowWatch box("#32770", [&](HWND dialog) {
            testing_gui::PumpUntil([dialog] { return ::GetDlgItem(dialog, 0xFFFF) != nullptr; }, 2000);
            text = testing_gui::WindowText(::GetDlgItem(dialog, 0xFFFF));
            ::PostMessageA(dialog, WM_COMMAND, IDOK, 0);
        });
        action();
        return text;
    }
};

TEST_F(MainKernelRingingCall, ACallThatRingsIsACallInProgress)
{
    CKernel& kernel = CKernel::GetInstance();
    CMainSettings& settings = m_window->Settings();
    settings.input = "Null Input";
    settings.output = kSpeakerA;
    // the window's own away timer may still run after this body ends: what
    // the hooks touch lives as long as they do
    auto idle = std::make_shared<uint32_t>(0);
    uint32_t& idleMs = *idle;
    m_window->SetIdleClock([idle](uint32_t& ms) {
        ms = *idle;
        return true;
    });
    auto requested = std::make_shared<std::vector<int>>();
    std::vector<int>& asked = *requested;
    m_window->SetPresenceRequester(
        [requested, toKernel = m_window->Account().Hooks().requestPresence](int status) {
            requested->push_back(status);
            toKernel(status);
        });
    int checks = 0, updates = 0;
    m_window->Updates().Hooks().startVersionCheck = [&](HWND, UINT, unsigned, const CString&) -> HANDLE {
        ++checks;
        return nullptr;
    };
    m_window->Updates().Hooks().runLiveUpdate = [&](unsigned, const CString&, bool&) -> INT_PTR {
        ++updates;
        return IDCANCEL;
    };
    const int32_t slot = RingFrom("+3585550103");
    ASSERT_GE(slot, 0);
    EXPECT_EQ(1, m_window->ActiveCallsPane()->GetCallCount());
    EXPECT_EQ(0, kernel.CountConnectedCalls());

    // another speaker chosen while it rings: the call will talk there
    settings.output = kSpeakerB;
    DevicesChanged();
    {
        CSingleLock lock(kernel.GetLockPointer(), TRUE);
        auto* call = dynamic_cast<CLiveCall*>(kernel.GetCall(slot));
        ASSERT_NE(call, nullptr);
        EXPECT_STREQ(kSpeakerB, call->GetOutputDeviceName().GetString());
    }

    // no update while it rings
    EXPECT_EQ("While calls are in progress, the LiveUpdate functionality is blocked.",
              BoxOf([&] { m_window->SendMessage(WM_COMMAND, IDC_MAIN_LIVEUPDATE); }));
    EXPECT_EQ("Calls are in progress, please perform a manual LiveUpdate after you have finished your calls.",
              BoxOf([&] { m_window->SendMessage(main_ids::kBalloonClickMessage, WM_LBUTTONUP); }));
    EXPECT_EQ(0, checks);
    EXPECT_EQ(0, updates);

    // ten minutes without input while it rings: the user stays online
    idleMs = 10 * 60000;
    m_window->SendMessage(WM_TIMER, main_ids::kTimerAutoAway);
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(m_window->Calls().FindRingingCall(), slot) << "all of it while the call rang";

    // answered, it talks on the speaker chosen while it rang
    m_window->Calls().AnswerCall(slot);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
    double level = 0.0;
    EXPECT_TRUE(HeardOn(SinkOf(kSpeakerB), level)) << level;
    EXPECT_LT(ToneOn(SinkOf(kSpeakerA)), 0.01) << "the speaker it rang with is left";

    // the call over, the away time counts from its end
    kernel.EndSession(slot, "test", 1, 8000);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window->ActiveCallsPane()->GetCallCount() == 0; }, kWaitMs));
    m_window->SendMessage(WM_TIMER, main_ids::kTimerAutoAway);
    idleMs += 5 * 60000;
    m_window->SendMessage(WM_TIMER, main_ids::kTimerAutoAway);
    EXPECT_TRUE(asked.empty()) << "five minutes after the call's end";
    idleMs += 2000;
    m_window->SendMessage(WM_TIMER, main_ids::kTimerAutoAway);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(std::vector<int>(asked.size(), 4), asked);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window->OwnStatus() == 4; }, kWaitMs));
}

// The PC speaker's tones, from the ringer's own thread.
std::mutex g_beepLock;
std::vector<DWORD> g_beeps;

BOOL WINAPI RecordBeep(DWORD hz, DWORD ms)
{
    {
        std::scoped_lock lock(g_beepLock);
        g_beeps.push_back(hz);
    }
    Sleep(ms);
    return TRUE;
}

size_t Beeps()
{
    std::scoped_lock lock(g_beepLock);
    return g_beeps.size();
}

class MainKernelPcSpeaker : public KernelDevicesWindow
{
};

TEST_F(MainKernelPcSpeaker, AnIncomingCallRingsThroughThePcSpeakerUntilAnsweredOrGivenUp)
{
    m_window->Settings().pcSpeaker = 1;
    m_window->CallSounds().Hooks().pcSpeakerBeep = &RecordBeep;
    const int32_t slot = RingFrom("+3585550101");
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(testing_gui::PumpUntil([] { return Beeps() >= 3; }, kWaitMs));
    EXPECT_TRUE(m_window->CallSounds().PcSpeakerRinging());
    {
        std::scoped_lock lock(g_beepLock);
        EXPECT_EQ(std::vector<DWORD>(g_beeps.begin(), g_beeps.begin() + 3),
                  (std::vector<DWORD>{1000, 970, 1000}));
    }
    m_window->Calls().AnswerCall(slot);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_window->CallSounds().PcSpeakerRinging(); }, kWaitMs));
    const size_t rung = Beeps();
    testing_gui::PumpUntil([] { return false; }, 300);
    EXPECT_EQ(rung, Beeps()) << "silent once answered";
    CKernel::GetInstance().EndSession(slot, "test", 1, 8000);

    // a caller who gives up stops it too
    const std::string again =
        m_server.Command(R"({"cmd": "ring", "to": "alice", "from": "+3585550102", "kind": "phone"})");
    const long long call = testing_support::JsonNumber(again, "call");
    ASSERT_GE(call, 0) << again;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window->CallSounds().PcSpeakerRinging(); }, kWaitMs));
    m_server.Command(R"({"cmd": "hangup", "call": )" + std::to_string(call) + "}");
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_window->CallSounds().PcSpeakerRinging(); }, kWaitMs));
}

// The window's calls as the program makes them, the newest kept to look at.
class MainKernelVolumeControl : public KernelDevicesWindow
{
protected:
    CLiveCall* m_newest = nullptr;
    void PrepareEngine(P2PItf& engine) override
    {
        P2PItf* calls = &engine;
        CTalvaneDlg* window = m_window.get();
        m_window->Calls().SetCallMaker([this, calls, window](HWND owner, UINT message, int32_t callType) {
            m_newest = new CLiveCall(CKernel::GetInstance(), *calls, owner, message, callType,
                                     ProgramCallSetup(*window));
            return static_cast<CCall*>(m_newest);
        });
    }
};

// "Enable automated volume control" reaches every call started after it is
// set: without it the call's engine leaves the microphone's level to the
// user and counts no output device in use; with it the engine steers them.
TEST_F(MainKernelVolumeControl, TheOptionReachesEveryNewCallsEngine)
{
    CKernel& kernel = CKernel::GetInstance();
    TUntouchedSystem system;
    m_window->Commands().Hooks().optionsSystem = &system;
    for (const int on : {0, 1}) {
        SCOPED_TRACE(on);
        m_window->Commands().Hooks().runOptions = [on](TOptionsValues& values, int) {
            values.autoVolumeControl = on;
            return true;
        };
        m_window->Commands().ShowOptions(COptionsSheetV2::kSoundDevices);
        EXPECT_EQ(m_window->Settings().autoVolumeControl, on);
        int32_t slot = -1;
        ASSERT_TRUE(m_window->Calls().StartCall(TCallRequest::ToNumber("+3581111111"), &slot));
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return kernel.IsSessionConnected(slot); }, kWaitMs));
        ASSERT_NE(m_newest, nullptr);
        {
            CSingleLock hold(kernel.GetLockPointer(), TRUE);
            CVoiceEngine* engine = m_newest->VoiceEngine();
            ASSERT_NE(engine, nullptr);
            ASSERT_NE(engine->Transport(), nullptr);
            EXPECT_EQ(engine->Transport()->Option(), on != 0);
            // -1: no engine ever counted on the device
            EXPECT_EQ(std::max(VoiceEngineOutputs().Users(uint32_t(m_newest->OutputDeviceId())), 0), on);
        }
        kernel.EndSession(slot, "test", 1, 8000);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !kernel.IsSessionConnected(slot); }, kWaitMs));
        m_newest = nullptr;
    }
}

// The getting-started wizard as the program runs it over the window, with a
// microphone of its own on the session's PulseAudio.
class MainKernelWizardDevices : public MainKernelVolumeControl
{
protected:
    static constexpr const char* kWizardMic = "WizardMic";
    std::string m_module;
    CKernelAccountLink m_kernelLink{CKernel::GetInstance(), nullptr};
    CMainAccountShell m_accountShell;
    std::unique_ptr<CMainAccountOwner> m_accountOwner;

    void SetUp() override
    {
        // before the process first lists its devices: Wine lists them once
        std::string index;
        ASSERT_TRUE(
            pulse_tap::RunOnHost("pactl -s '" + pulse_tap::Server() +
                                     "' load-module module-null-source source_name=brivora_wizard_mic "
                                     "description=" +
                                     kWizardMic,
                                 index));
        ASSERT_FALSE(index.empty() || !std::isdigit(static_cast<unsigned char>(index[0]))) << index;
        m_module = index.substr(0, index.find_first_of("\r\n"));
        MainKernelVolumeControl::SetUp();
    }
    void TearDown() override
    {
        MainKernelVolumeControl::TearDown();
        std::string output;
        pulse_tap::RunOnHost("pactl -s '" + pulse_tap::Server() + "' unload-module " + m_module, output);
    }
    void PrepareWindow(CTalvaneDlg& window) override
    {
        m_accountOwner = std::make_unique<CMainAccountOwner>(window);
        window.Logon().SetGettingStartedRunner([this, &window](int mode) {
            RunProgramGettingStarted(window, mode,
                                     TAccountLinks{&m_kernelLink, &m_accountShell, m_accountOwner.get()});
        });
    }
};

// The microphone picked on the wizard's page is the one the test call
// records from: the wizard keeps the pair as it reaches the test call, and
// the call's voice engine opens that device.
TEST_F(MainKernelWizardDevices, TheTestCallRecordsFromTheMicrophonePickedOnItsPage)
{
    CMainSettings& settings = m_window->Settings();
    ASSERT_NE(std::string(settings.input), kWizardMic);
    std::vector<std::string> moved;
    m_window->Commands().Hooks().changeAudioDevices = [&](const char* input, const char* output) {
        moved.push_back(std::string(input) + "|" + output);
    };
    std::string steps;
    CLiveCall* testCall = nullptr;
    int32_t testCallInput = -2;
    std::string testCallInputName;
    testing_gui::WindowWatch watch("#32770", [&](HWND wizard) {
        auto press = [&](int id) { ::SendMessageA(wizard, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); };
        press(IDC_WIZARD_SKIP); // logged on: on to the bandwidth test
        press(IDC_WIZARD_SKIP); // on to the audio pages
        press(IDC_WIZARD_NEXT); // the speakers
        press(IDC_WIZARD_NEXT); // the microphone: the user picks the wizard's own
        HWND page = ::GetParent(testing_gui::FindDescendant(wizard, IDC_AUDIO_MICROPHONE));
        HWND list = ::GetDlgItem(page, IDC_AUDIO_MICROPHONE);
        const LRESULT at = ::SendMessageA(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(kWizardMic));
        if (at < 0)
            steps += "the microphone is not offered;";
        ::SendMessageA(list, CB_SETCURSEL, WPARAM(at), 0);
        ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_MICROPHONE, CBN_SELCHANGE), LPARAM(list));
        press(IDC_WIZARD_NEXT); // the check
        press(IDC_WIZARD_NEXT); // the end of the audio pages
        if (std::string(settings.input) == kWizardMic)
            steps += "kept too early;";
        press(IDC_WIZARD_NEXT); // the test call
        HWND button = testing_gui::FindDescendant(wizard, IDC_TEST_CALL_BUTTON);
        ::SendMessageA(::GetParent(button), WM_COMMAND, MAKEWPARAM(IDC_TEST_CALL_BUTTON, BN_CLICKED),
                       LPARAM(button));
        testCall = m_newest;
        if (testCall != nullptr) {
            CSingleLock hold(CKernel::GetInstance().GetLockPointer(), TRUE);
            testCallInput = testCall->InputDeviceId();
            testCallInputName = testCall->GetInputDeviceName().GetString();
        }
        ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
    });
    m_window->SendMessage(WM_COMMAND, IDM_HELP_GETTING_STARTED);
    ASSERT_TRUE(watch.Fired());
    EXPECT_EQ(steps, "");
    EXPECT_EQ(std::string(settings.input), kWizardMic);
    EXPECT_EQ(std::string(m_profile.GetText("AudioDevices", "Input", "")), kWizardMic) << "saved";
    ASSERT_FALSE(moved.empty()) << "the kernel's calls are told";
    EXPECT_EQ(moved.back(), std::string(kWizardMic) + "|" + std::string(settings.output));
    ASSERT_NE(testCall, nullptr) << "the test call started";
    EXPECT_EQ(testCallInputName, kWizardMic);
    EXPECT_EQ(testCallInput, pulse_tap::DeviceId(1, kWizardMic))
        << "its engine records from the picked device";
}

} // namespace
