/*
 * Runs the audio wizard as a real window and checks what its controls, pages and test doubles show
 * after button clicks. Clicks are sent and so take effect at once, while engine events are posted
 * to a page's window and count after the message queue has been pumped. A counting double replaces
 * the engine behind the speaker, microphone and check pages, so most tests need no sound hardware.
 * Two tests use the real test class instead, for an engine that cannot be made and for the
 * recording's path. The last fixture opens real audio sessions and compares their volumes with the
 * speaker page's sliders.
 */
#include "dialogs/account/AudioWizardDlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include <commctrl.h>

#include "audio/AudioDeviceFactory.h"
#include "audio/AudioDeviceList.h"
#include "audio/tests/SessionOnDevice.h"
#include "controls/WindowTranslation.h"
#include "dialogs/account/AccountIds.h"
#include "voice/AudioImplementer.h"
#include "voice/AudioSession.h"
#include "dialogs/account/AudioWizardTest.h"
#include "dialogs/account/tests/AccountDoubles.h"
#include "dialogs/account/tests/ReferencePicture.h"
#include "skin/SkinProgress.h"
#include "testing/gui/GuiHarness.h"

using namespace account_test;
using namespace audio_wizard;

namespace {

// Stands in for the engine test of one page. Renew succeeds, so the page goes on to its start
// call, and live counts the renewals since the last Stop. A live of 0 therefore shows that the
// page has ended its test. Microphone and sound starts share the field started, written as
// input>output, and a later start overwrites an earlier one.
struct CountingTest : IPageTest
{
    bool Renew() override
    {
        ++live;
        return true;
    }
    void Stop() override { live = 0; }
    void StartRecording(const std::string&, const std::string&, int, const char*) override { ++recordings; }
    void StopRecording() override {}
    void StartPlayback(const std::string&, const std::string&, const char*) override { ++playbacks; }
    void StopPlayback() override {}
    void StartMicrophone(const std::string& in, const std::string& out) override { started = in + ">" + out; }
    void StartSound(const std::string& in, const std::string& out) override { started = in + ">" + out; }
    void ChangeDevices(const std::string&, const std::string&) override {}
    // Kept as an untyped pointer, so the tests can compare it directly with the window handle of
    // the page that registered itself.
    void SetEventTarget(void* page) override { target = page; }
    std::string started;
    void* target = nullptr;
    int live = 0, recordings = 0, playbacks = 0;
};

// The share of its width a page's level meter fills once a fall has ended;
// -1 when the control is no skin meter.
double MeterShare(HWND page, int id)
{
    HWND window = ::GetDlgItem(page, id);
    char type[64] = {};
    ::GetClassNameA(window, type, sizeof type);
    // FromHandlePermanent finds just the objects attached to a window and makes no temporary
    // wrapper. A control that was never bound to the skin class therefore gives null here and ends
    // in -1 below.
    auto* meter = DYNAMIC_DOWNCAST(CSkinProgressCtrl, CWnd::FromHandlePermanent(window));
    RECT client{};
    ::GetClientRect(window, &client);
    if (std::string(type) != CSkinProgressCtrl::kClassName || meter == nullptr || client.right <= 0)
        return -1.0;
    // The result is not checked: a meter still falling when the wait runs out is measured as it
    // stands, and the caller's comparison then fails.
    testing_gui::PumpUntil([meter] { return !meter->Falling(); }, 1000);
    return meter->Level() / client.right;
}

// Kind 1 gives the input names, any other kind the output names. In both lists the headset comes
// second, so a fallback to the headset can be told from a fallback to the first entry.
std::vector<std::string> Devices(int kind)
{
    if (kind == 1)
        return {"Line In", "USB Headset Microphone"};
    return {"Speakers", "USB Headset"};
}

class AudioWizardDlgTest : public ::testing::Test
{
protected:
    // Two of the stored names, Gone Mic and Gone Ring, are in neither device list, while Speakers
    // is. One walk through the pages thus covers both a device that is found again and one that
    // has to be replaced.
    void SetUp() override
    {
        m_wizard =
            std::make_unique<CAudioWizard>(nullptr, &m_shell, Devices, m_sound, m_microphoneTest, m_test);
        m_wizard->SetAudioSetup("Gone Mic", "Speakers", "Gone Ring", 10);
        m_wizard->SelectPage(0);
        ASSERT_TRUE(m_wizard->Create(IDD_AUDIO_WIZARD, nullptr));
        m_wizard->ShowWindow(SW_SHOW);
        testing_gui::PumpPending();
    }
    // Also runs after a failed Create, when there is no window to destroy. The window goes before
    // its C++ object, and the temporary wrappers MFC made for window handles are dropped by hand,
    // as MFC otherwise does this in idle time.
    void TearDown() override
    {
        if (m_wizard->m_hWnd != nullptr)
            m_wizard->DestroyWindow();
        m_wizard.reset();
        CWnd::DeleteTempMaps();
    }
    // Sends the command a button would send to its parent, so the handler has finished on return.
    // The button's own state is bypassed: a disabled button would still be obeyed, which is why
    // the tests check IsWindowEnabled separately.
    void Click(HWND window, int id)
    {
        ::SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                       reinterpret_cast<LPARAM>(::GetDlgItem(window, id)));
    }
    // Texts of more than 127 characters would be cut by the buffer.
    CString Text(HWND window, int id)
    {
        char text[128] = {};
        ::GetDlgItemTextA(window, id, text, sizeof text);
        return text;
    }
    void Capture(const char* name) { ExpectClientAsReference(m_wizard->m_hWnd, name); }

    FakeShell m_shell;
    CountingTest m_sound, m_microphoneTest, m_test;
    std::unique_ptr<CAudioWizard> m_wizard;
};

// One walk from the welcome page to the last one. The steps build on each other: a page's test is
// expected to be over after the next click on Next, and the choices made on the way are compared
// with the wizard's names at the end.
TEST_F(AudioWizardDlgTest, PagesChooseDevicesAndHandBackTheChoiceOnlyAtTheEnd)
{
    HWND wizard = m_wizard->m_hWnd;
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(wizard, IDC_AUDIO_BACK)));
    // each page's test reports to its own page
    EXPECT_EQ(m_sound.target, m_wizard->m_speaker.m_hWnd);
    EXPECT_EQ(m_microphoneTest.target, m_wizard->m_microphone.m_hWnd);
    EXPECT_EQ(m_test.target, m_wizard->m_verify.m_hWnd);
    Capture("audio_wizard_welcome");

    Click(wizard, IDC_AUDIO_NEXT);
    EXPECT_EQ(m_wizard->m_speaker.m_output, "Speakers");
    EXPECT_EQ(m_wizard->m_speaker.m_ring, "USB Headset") << "a lost ring device falls back to the headset";
    HWND speaker = m_wizard->m_speaker.m_hWnd;
    EXPECT_EQ(0.0, MeterShare(speaker, IDC_AUDIO_SPEAKER_LEVEL));
    Click(speaker, IDC_AUDIO_PLAY_SPEAKERS);
    // The input is still the lost stored name, because the speaker page does not replace it. The
    // output is the device chosen on this page.
    EXPECT_EQ(m_sound.started, "Gone Mic>Speakers");
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(speaker, IDC_AUDIO_PLAY_RING)));
    EXPECT_NEAR(1.0, MeterShare(speaker, IDC_AUDIO_SPEAKER_LEVEL), 0.01) << "full as the sound starts";
    // the level sinks on the -70..0 dB scale; the ring's meter stays empty
    PostAudioTestEvent(speaker, 12, -10.0f);
    testing_gui::PumpPending();
    // The bar shows (level + 70) / 70 of its width, so -10 dB gives 60 / 70, about 0.857.
    EXPECT_NEAR(60.0 / 70.0, MeterShare(speaker, IDC_AUDIO_SPEAKER_LEVEL), 0.01);
    EXPECT_EQ(0.0, MeterShare(speaker, IDC_AUDIO_RING_LEVEL));
    Capture("audio_wizard_speakers");
    // A second click on the same button stops the sound, which frees the ring button and ends the
    // test.
    Click(speaker, IDC_AUDIO_PLAY_SPEAKERS);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(speaker, IDC_AUDIO_PLAY_RING)));
    EXPECT_EQ(m_sound.live, 0);
    // the sound ending by itself frees the other button too
    Click(speaker, IDC_AUDIO_PLAY_RING);
    EXPECT_EQ(m_sound.started, "Gone Mic>USB Headset");
    // Code 15 reports the end of a sound. No click follows, so the page itself has to put back the
    // label and the other button.
    PostAudioTestEvent(speaker, 15, 0.0f);
    testing_gui::PumpPending();
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(speaker, IDC_AUDIO_PLAY_SPEAKERS)));
    EXPECT_EQ(Text(speaker, IDC_AUDIO_PLAY_RING), "Play Sound");

    Click(wizard, IDC_AUDIO_NEXT);
    // The stored microphone is not in the list. The entry with the headset in its name is taken,
    // although Line In comes first.
    EXPECT_EQ(m_wizard->m_microphone.m_input, "USB Headset Microphone");
    EXPECT_EQ(m_microphoneTest.started, "USB Headset Microphone>Speakers")
        << "the microphone plays out on the starting speakers";
    EXPECT_EQ(m_sound.live, 0) << "the speaker page's sound ended when it was left";
    PostAudioTestEvent(m_wizard->m_microphone.m_hWnd, 11, -30.0f);
    testing_gui::PumpPending();
    // -30 dB lies 40 of the 70 steps above the floor, about 0.571 of the width.
    EXPECT_NEAR(40.0 / 70.0, MeterShare(m_wizard->m_microphone.m_hWnd, IDC_AUDIO_MIC_LEVEL), 0.01);
    Capture("audio_wizard_microphone");
    EXPECT_EQ(m_wizard->InputName(), "Gone Mic") << "names change only on the last page";

    Click(wizard, IDC_AUDIO_NEXT);
    EXPECT_EQ(m_microphoneTest.live, 0);
    HWND verify = m_wizard->m_verify.m_hWnd;
    Click(verify, IDC_AUDIO_RECORD);
    EXPECT_EQ(m_test.recordings, 1);
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(verify, IDC_AUDIO_PLAY)));
    // Each level report during a recording stands for a tenth of a second. With the length of 10
    // seconds set in SetUp, 34 reports make 3.40 seconds and a progress of 34 percent.
    for (int i = 0; i < 34; ++i)
        PostAudioTestEvent(verify, 11, -25.0f);
    PostAudioTestEvent(verify, 99, 0.0f); // ignored, its cells freed all the same
    testing_gui::PumpPending();
    EXPECT_EQ(m_wizard->m_verify.Model().m_progress, 34);
    EXPECT_EQ(Text(verify, IDC_AUDIO_SECONDS), "3.40 seconds");
    EXPECT_EQ(Text(verify, IDC_AUDIO_STATUS), "Recording...");
    // Still the last level of -25 dB, 45 / 70 or about 0.643: the unknown code 99 did not reset
    // the meter.
    EXPECT_NEAR(45.0 / 70.0, MeterShare(verify, IDC_AUDIO_VERIFY_LEVEL), 0.01);
    Capture("audio_wizard_verify");
    // The second click stops the recording. Play is enabled from then on, as there is now
    // something to play.
    Click(verify, IDC_AUDIO_RECORD);
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(verify, IDC_AUDIO_PLAY)));
    Click(verify, IDC_AUDIO_PLAY);
    EXPECT_EQ(m_test.playbacks, 1);
    PostAudioTestEvent(verify, 15, 0.0f);
    testing_gui::PumpPending();
    EXPECT_EQ(Text(verify, IDC_AUDIO_PLAY), "Play");
    EXPECT_EQ(Text(verify, IDC_AUDIO_SECONDS), "0.00 seconds");

    // Entering the last page copies the choices of the pages into the wizard's names, which until
    // now still held the stored ones.
    Click(wizard, IDC_AUDIO_NEXT);
    EXPECT_EQ(m_test.live, 0) << "leaving the check ends its test";
    EXPECT_EQ(Text(wizard, IDC_AUDIO_NEXT), "Finish");
    EXPECT_EQ(m_wizard->InputName(), "USB Headset Microphone");
    EXPECT_EQ(m_wizard->OutputName(), "Speakers");
    EXPECT_EQ(m_wizard->RingName(), "USB Headset");
    Capture("audio_wizard_finish");
}

// The callback gets the page's window handle as its context and may run on a thread of the engine.
// It has to post its events: the window's thread waits in join and handles no messages, so an
// event sent synchronously from the other thread would block both.
TEST_F(AudioWizardDlgTest, EngineEventsFromAnotherThreadReachTheCheck)
{
    HWND wizard = m_wizard->m_hWnd;
    for (int i = 0; i < 3; ++i)
        Click(wizard, IDC_AUDIO_NEXT);
    HWND verify = m_wizard->m_verify.m_hWnd;
    Click(verify, IDC_AUDIO_RECORD);
    std::thread engine([verify] {
        for (int i = 0; i < 20; ++i)
            CAudioWizardTest::EventCallback(verify, 11, -20.0f);
        // Posted messages keep their order, so the 20 levels are counted before this code ends the
        // recording.
        CAudioWizardTest::EventCallback(verify, 7, 0.0f); // the engine ended the recording
    });
    engine.join();
    testing_gui::PumpPending();
    EXPECT_EQ(m_wizard->m_verify.Model().m_recordedTenths, 20);
    EXPECT_EQ(Text(verify, IDC_AUDIO_RECORD), "Record");
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(verify, IDC_AUDIO_PLAY)));
}

// A language reaches every text of the wizard: the wizard and each of its
// pages have their window translated as they are made.
std::vector<HWND> g_translatedWindows;

// The translator captures nothing and notes the windows in a global list. Calls with again set are
// left out, so a count of 1 means that a window was translated on creation, neither missed nor
// done twice.
TEST(AudioWizardLanguage, TheWizardAndEveryPageAreTranslated)
{
    g_translatedWindows.clear();
    SetWindowTranslator([](CWnd* window, bool again) {
        if (!again)
            g_translatedWindows.push_back(window->m_hWnd);
    });
    FakeShell shell;
    CountingTest speakers, microphone, check;
    CAudioWizard wizard(nullptr, &shell, Devices, speakers, microphone, check);
    wizard.SetAudioSetup("Line In", "Speakers", "Speakers", 10);
    ASSERT_TRUE(wizard.Create(IDD_AUDIO_WIZARD, nullptr));
    // Taken out as soon as the windows exist, so that windows made by later tests do not add to
    // the list.
    SetWindowTranslator(nullptr);
    auto translated = [](CWnd& window) {
        return std::count(g_translatedWindows.begin(), g_translatedWindows.end(), window.m_hWnd);
    };
    EXPECT_EQ(1, translated(wizard));
    for (CWnd* page : std::initializer_list<CWnd*>{&wizard.m_welcome, &wizard.m_speaker, &wizard.m_microphone,
                                                   &wizard.m_verify, &wizard.m_finish})
        EXPECT_EQ(1, translated(*page)) << ::GetDlgCtrlID(page->m_hWnd);
    wizard.DestroyWindow();
    CWnd::DeleteTempMaps();
}

// The codes a page would be told, read off a window of this thread (a
// notification sent there is handled at once).
std::vector<int> g_pageCodes;

// Receives an event as a page would: wParam and lParam point to an int and a float on the heap,
// and the receiver owns both. They have to be deleted here, or each event would leak its two
// cells.
LRESULT CALLBACK RecordPageCodes(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_APP)
        return ::DefWindowProcA(window, message, wParam, lParam);
    auto* code = reinterpret_cast<int*>(wParam);
    g_pageCodes.push_back(*code);
    delete code;
    delete reinterpret_cast<float*>(lParam);
    return 0;
}

// The maker returns no engine, so Renew has to fail, and the calls after it have to cope without
// one. The counter passed as the maker's context shows how often an engine was asked for.
TEST(AudioWizardTestOnEngine, AnEngineThatCannotBeMadeStartsNothing)
{
    WNDCLASSA type{};
    type.lpfnWndProc = RecordPageCodes;
    type.hInstance = ::GetModuleHandleA(nullptr);
    type.lpszClassName = "AudioWizardPageCodes";
    ::RegisterClassA(&type);
    HWND page = ::CreateWindowA(type.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, type.hInstance,
                                nullptr);
    ASSERT_NE(page, nullptr);
    g_pageCodes.clear();
    char folder[MAX_PATH] = {};
    ::GetTempPathA(MAX_PATH, folder);
    // Deleted beforehand, so that the missing file at the end proves that this test wrote none.
    const std::string file = std::string(folder) + "audio_wizard_never_recorded.wav";
    ::DeleteFileA(file.c_str());

    int made = 0;
    CAudioWizardTest test(
        nullptr,
        [](void* count) {
            ++*static_cast<int*>(count);
            return std::unique_ptr<IAudioTestEngine>();
        },
        &made);
    test.SetEventTarget(page);
    EXPECT_FALSE(test.Renew());
    EXPECT_EQ(made, 1);
    test.StartRecording("", "", 10, file.c_str());
    // Stopping without an engine, even twice in a row, has to be harmless and silent: the list of
    // codes below holds the one refusal from StartRecording and nothing from these calls.
    test.StopRecording();
    test.Stop();
    test.Stop();
    // The recording was refused as not initialised: no engine ran, no file.
    EXPECT_EQ(g_pageCodes, std::vector<int>{CAudioTest::kNotInitialized});
    EXPECT_EQ(::GetFileAttributesA(file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(made, 1) << "nothing tried to make an engine again";
    ::DestroyWindow(page);
}

// The check's recording is kept where the user may write, whatever folder
// the program runs from; a name with a folder of its own stays as given.
TEST(AudioWizardTestOnEngine, TheRecordingIsKeptWhereTheUserMayWrite)
{
    char folder[MAX_PATH + 1] = {};
    ::GetTempPathA(MAX_PATH, folder);
    // GetTempPath ends its result with a backslash, so the bare file name can be appended as it
    // is.
    const std::string kept = CAudioWizardTest::RecordingPath(kRecordingFile);
    EXPECT_EQ(std::string(folder) + kRecordingFile, kept);
    EXPECT_EQ("C:\\data\\take.wav", CAudioWizardTest::RecordingPath("C:\\data\\take.wav"));
    // Creating the file shows that the folder can really be written to, which comparing the paths
    // alone would not.
    HANDLE file =
        ::CreateFileA(kept.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, file);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
    ::DeleteFileA(kept.c_str());
}

// The speaker page's sliders on the session's sound devices: each shows the
// program's session volume on the device its list chose, sets it as the user
// moves it with the keys and moves to the volume of a newly chosen device.
// (Wine's sessions never tell of another program's change; the slider's
// following it is the volume control's own test.)
class AudioWizardVolumes : public ::testing::Test
{
protected:
    // COM has to be running before the sessions are opened. Both are opened under the program's
    // own session id, so that the test and the wizard's sliders work on the same volumes. If an
    // assertion fails here, TearDown still runs and skips the null pointer.
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        m_factory.InstallVolumeMaker();
        m_loop = audio_test::OpenSessionVolume(eRender, L"BrivoraLoop", kProgramAudioSession);
        m_other = audio_test::OpenSessionVolume(eRender, L"BrivoraNullSink", kProgramAudioSession);
        ASSERT_NE(m_loop, nullptr);
        ASSERT_NE(m_other, nullptr);
    }
    // Puts both sessions back to full volume, so the levels set here do not carry over. The
    // interfaces are released before COM is closed, and the maker is cleared while m_factory still
    // exists.
    void TearDown() override
    {
        for (ISimpleAudioVolume* v : {m_loop, m_other})
            if (v != nullptr) {
                v->SetMasterVolume(1.0f, nullptr);
                v->Release();
            }
        SetAudioImplementerMaker(nullptr);
        CWnd::DeleteTempMaps();
        ::CoUninitialize();
    }
    static int Position(HWND slider) { return int(::SendMessageA(slider, TBM_GETPOS, 0, 0)); }
    // Starts at -1, so a failed read cannot be taken for a real level between 0 and 1.
    static float Level(ISimpleAudioVolume* v)
    {
        float level = -1.0f;
        v->GetMasterVolume(&level);
        return level;
    }

    CAudioDeviceFactory m_factory;
    ISimpleAudioVolume* m_loop = nullptr;
    ISimpleAudioVolume* m_other = nullptr;
    FakeShell m_shell;
    CountingTest m_sound, m_microphoneTest, m_test;
};

TEST_F(AudioWizardVolumes, EachSliderIsTheVolumeOfItsListsDevice)
{
    // SetMasterVolume passes this id on to the session's listeners as the origin of the change.
    // The two levels differ, so a slider bound to the wrong device shows at once.
    const GUID elsewhere = {0x5e7a11ed, 0x0b1d, 0x4c2e, {1, 2, 3, 4, 5, 6, 7, 8}};
    m_loop->SetMasterVolume(0.42f, &elsewhere);
    m_other->SetMasterVolume(0.8f, &elsewhere);
    CAudioWizard wizard(nullptr, &m_shell, &ListDeviceNames, m_sound, m_microphoneTest, m_test);
    wizard.SetAudioSetup("", "BrivoraLoop", "BrivoraNullSink", 10);
    wizard.SelectPage(0);
    ASSERT_TRUE(wizard.Create(IDD_AUDIO_WIZARD, nullptr));
    wizard.SetWindowPos(nullptr, 60, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    wizard.ShowWindow(SW_SHOW);
    ::SendMessageA(wizard.m_hWnd, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_NEXT, BN_CLICKED), 0);
    HWND page = wizard.m_speaker.m_hWnd;
    HWND speaker = ::GetDlgItem(page, IDC_AUDIO_SPEAKER_VOLUME),
         ring = ::GetDlgItem(page, IDC_AUDIO_RING_VOLUME);
    ASSERT_TRUE(::IsWindowVisible(speaker) && ::IsWindowVisible(ring));
    EXPECT_TRUE(::IsWindowEnabled(speaker));
    EXPECT_TRUE(::IsWindowEnabled(ring));
    EXPECT_EQ(Position(speaker), 42);
    EXPECT_EQ(Position(ring), 80);

    // the user raises the speaker's volume by a page with the keyboard
    ASSERT_TRUE(testing_gui::BringToFront(wizard.m_hWnd));
    ::SetFocus(speaker);
    // The key goes to the focused window of the foreground program, hence the two steps before. On
    // a slider, page down raises the position: 42 + 20 = 62, which is a session volume of 0.62.
    testing_gui::PressKey(VK_NEXT);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Position(speaker) == 62; }));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return std::fabs(Level(m_loop) - 0.62f) < 0.005f; }))
        << Level(m_loop);
    EXPECT_FLOAT_EQ(Level(m_other), 0.8f) << "the ring device keeps its own";

    // the speaker list chooses the ring's device: the slider shows that device's volume
    HWND list = ::GetDlgItem(page, IDC_AUDIO_SPEAKERS);
    // CB_SETCURSEL changes the selection without telling the parent, so the CBN_SELCHANGE a user's
    // choice would cause is sent by hand after it.
    const LRESULT at = ::SendMessageA(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("BrivoraNullSink"));
    ASSERT_GE(at, 0);
    ::SendMessageA(list, CB_SETCURSEL, WPARAM(at), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_SPEAKERS, CBN_SELCHANGE), LPARAM(list));
    EXPECT_EQ(Position(speaker), 80);
    ::SendMessageA(list, CB_SETCURSEL,
                   WPARAM(::SendMessageA(list, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("BrivoraLoop"))), 0);
    ::SendMessageA(page, WM_COMMAND, MAKEWPARAM(IDC_AUDIO_SPEAKERS, CBN_SELCHANGE), LPARAM(list));
    // 62 and not 80: switching to the other device and back did not write that device's volume
    // onto this one.
    EXPECT_EQ(Position(speaker), 62);

    ::SetFocus(nullptr); // no focus frame in the picture
    ExpectClientAsReference(wizard.m_hWnd, "audio_wizard_speaker_volumes");
    wizard.DestroyWindow();
}

} // namespace
