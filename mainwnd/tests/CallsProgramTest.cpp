// A call placed and answered in the program itself: Brivora.exe logs Alice
// on to the service double through its dialog with real keys; Bob is the
// call tests' second client (calls_test_peer.exe) on the real P2P engine.
// Alice types Bob's name and clicks Call; Bob answers and holds; Alice hangs
// up with the button. Then Bob calls and Alice answers with the Call button.
// The window is captured with the call in progress, held and ringing.
// The dashboard opened during the call shows the call's figures; the first
// call leaves the device configuration in the data folder and the second
// call takes it up.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <shlobj.h>

#include "foundation/ProductInfo.h"
#include "mainwnd/MainProfile.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/CallPanesRes.h"
#include "p2p/tests/PeerProcess.h"
#include "testing/HostPeer.h"
#include "testing/ServiceDouble.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/ScreenCapture.h"

#include <commctrl.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace testing_support;

namespace {

constexpr unsigned kWaitMs = 30000;
constexpr int kConnected = 10;

HWND WaitForOwnedWindow(DWORD process, const std::string& caption, unsigned waitMs = kWaitMs)
{
    return testing_gui::WaitForProcessWindow(process, caption, waitMs);
}

struct TControl
{
    HWND main;
    int id;
    HWND window = nullptr;
};

BOOL CALLBACK FindControl(HWND window, LPARAM context)
{
    auto* found = reinterpret_cast<TControl*>(context);
    if (::GetDlgCtrlID(window) == found->id && ::IsWindowVisible(window) &&
        ::GetParent(window) != found->main) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

// A visible control of one of the window's panes.
HWND FindPaneControl(HWND main, int id)
{
    TControl found{main, id};
    ::EnumChildWindows(main, FindControl, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

// The visible dialog owned by the main window that holds the control.
HWND FindOwnedDialogWith(HWND main, int id)
{
    for (HWND w = ::GetTopWindow(nullptr); w; w = ::GetWindow(w, GW_HWNDNEXT))
        if (::GetWindow(w, GW_OWNER) == main && ::IsWindowVisible(w) &&
            testing_gui::FindDescendant(w, id) != nullptr)
            return w;
    return nullptr;
}

// A control's text, asked of the program that owns it.
std::string ControlText(HWND control)
{
    char text[64] = {};
    DWORD_PTR result = 0;
    ::SendMessageTimeoutA(control, WM_GETTEXT, sizeof(text), LPARAM(text), SMTO_ABORTIFHUNG, 2000, &result);
    return text;
}

// The device configuration in Alice's data folder: the folder bears the
// program's product name, not this test's (GetProductName here reads the test
// executable's own version resource).
std::string VoiceEngineFile()
{
    char folder[MAX_PATH] = {};
    ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::string(folder) + "\\Brivora\\VoiceEngine.xml";
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int Number(const std::string& answer)
{
    const size_t space = answer.find(' ');
    return space == std::string::npos ? -9999 : std::atoi(answer.c_str() + space + 1);
}

// The destinations alice's program counted, which her contact list shows
// from her next log-on on.
std::string MostUsedPath()
{
    char appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData)))
        return std::string();
    return std::string(appData) + "\\Brivora\\alice\\MostUsedContacts.dat";
}

// What a run counted would show in the next.
void ForgetMostUsed()
{
    const std::string path = MostUsedPath();
    if (!path.empty())
        ::DeleteFileA(path.c_str());
}

class ProgramCalls : public ::testing::Test
{
protected:
    const CString m_key = CString("Software\\") + GetCompanyName() + "\\Brivora";
    CMainProfile m_program{HKEY_CURRENT_USER, m_key};
    ServiceDouble m_server, m_nat;
    CPeerProcess m_bob;
    PROCESS_INFORMATION m_process{};
    HWND m_main = nullptr;

    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_program.WriteInt("Advanced", "OtherAssociate", 0);
        m_program.WriteInt("Advanced", "StartupOnWindows", 0);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Accounts");
        ForgetMostUsed();
        // the usage counters start afresh, eight days ago: the next hourly
        // check sends them
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Stats");
        const int64_t weekAgo = int64_t(std::time(nullptr)) - 8 * 86400;
        RegSetKeyValueA(HKEY_CURRENT_USER, m_key + "\\Stats", "StatStartTime", REG_QWORD, &weekAgo,
                        sizeof(weekAgo));
        // alice's own telephone for the phone-to-phone calls
        m_program.WriteText("Click2Call\\alice", "Cli", "+31612345678");
        // the contact list as a new user has it: the end-to-end flows of the
        // same session hide the group of the destinations called most
        m_program.DeleteValue("alice\\View", "ShowMostUsedContactList");
        // and every group closed, which the same session's flows may have opened
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\alice\\GroupStatus");
        m_program.DeleteValue("WindowPositions", "MainWindowWidth");
        m_program.DeleteValue("WindowPositions", "MainWindowHeight");
        m_program.WriteInt("WindowPositions", "MainWindowX", 40);
        m_program.WriteInt("WindowPositions", "MainWindowY", 30);
        const std::string address = FreshLoopbackAddress(), natAddress = FreshLoopbackAddress();
        ASSERT_TRUE(m_server.Start("connection_server.py", {"--address", address})) << m_server.Log();
        ASSERT_TRUE(m_nat.Start("nat_server.py", {"--address", natAddress})) << m_nat.Log();
        const int port = int(JsonNumber(m_server.Command(R"({"cmd": "info"})"), "udp_port"));
        ASSERT_GT(port, 0);
        ASSERT_TRUE(m_bob.Start("calls_test_peer.exe"));
        ASSERT_EQ(m_bob.Ask("start " + address + " " + std::to_string(port) + " " + natAddress + " udp"),
                  "OK");
        ASSERT_EQ(m_bob.Ask("logon bob"), "OK");

        std::string command("\"");
        command += WindowsPath(BRIVORA_PROGRAM);
        command += "\" -nosplash -multistart -server:" + address + " -port:" + std::to_string(port);
        STARTUPINFOA startup{};
        startup.cb = sizeof(startup);
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                   &startup, &m_process));
        m_main = WaitForOwnedWindow(m_process.dwProcessId, "Brivora ");
        ASSERT_NE(nullptr, m_main) << "the main window did not come up";
        // without a stored account the start opens the getting-started wizard: closed, alice logs on
        HWND wizard = WaitForOwnedWindow(m_process.dwProcessId, "Getting started with");
        ASSERT_NE(nullptr, wizard);
        ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
        ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindow(wizard) || !::IsWindowVisible(wizard); },
                                           kWaitMs));
        // a click the window takes while it still sets itself up asks again
        HWND logon = nullptr;
        for (int attempt = 0; attempt < 3 && !logon; ++attempt) {
            testing_gui::ClickCentre(m_main);
            logon = WaitForOwnedWindow(m_process.dwProcessId, "Brivora - Logon", 5000);
        }
        ASSERT_NE(nullptr, logon);
        ASSERT_TRUE(testing_gui::BringToFront(logon));
        testing_gui::TypeText("alice");
        testing_gui::PressKey(VK_TAB);
        testing_gui::TypeText("secret");
        testing_gui::PressKey(VK_RETURN);
        ASSERT_EQ(m_main, WaitForOwnedWindow(m_process.dwProcessId, "Brivora - alice"));
    }
    void TearDown() override
    {
        if (HasFailure()) {
            m_bob.Ask("traces");
            for (const std::string& l : m_bob.Lines())
                printf("bob: %s\n", l.c_str());
            printf("service log:\n%s\n", m_server.Log().c_str());
        }
        if (m_process.hProcess) {
            TerminateProcess(m_process.hProcess, 0);
            WaitForSingleObject(m_process.hProcess, 10000);
            CloseHandle(m_process.hThread);
            CloseHandle(m_process.hProcess);
        }
        m_bob.Ask("quit");
        m_server.Stop();
        m_nat.Stop();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key + "\\Accounts");
        ForgetMostUsed();
        WSACleanup();
    }

    void Click(UINT control)
    {
        ASSERT_TRUE(testing_gui::BringToFront(m_main));
        HWND button = ::GetDlgItem(m_main, int(control));
        ASSERT_NE(nullptr, button);
        ASSERT_TRUE(testing_gui::ClickCentreWhenEnabled(button, kWaitMs))
            << "control " << control << " stays greyed";
    }
    // The call and hang-up buttons as the window sets them (every 500 ms):
    // a picture is taken once they show what the moment offers.
    bool ButtonsBecome(bool call, bool hangUp)
    {
        HWND callButton = ::GetDlgItem(m_main, IDC_MAIN_OFFHOOK),
             hangUpButton = ::GetDlgItem(m_main, IDC_MAIN_ONHOOK);
        return testing_gui::PumpUntil(
            [&] {
                return (::IsWindowEnabled(callButton) != FALSE) == call &&
                       (::IsWindowEnabled(hangUpButton) != FALSE) == hangUp;
            },
            kWaitMs);
    }
    // A usage counter as the program keeps it; -1 when absent.
    int Counted(const char* name)
    {
        DWORD value = 0, size = sizeof(value);
        if (RegGetValueA(HKEY_CURRENT_USER, m_key + "\\Stats", name, RRF_RT_REG_DWORD, nullptr, &value,
                         &size) != ERROR_SUCCESS)
            return -1;
        return int(value);
    }
    bool EventSeen(const std::string& wanted)
    {
        return testing_gui::PumpUntil(
            [&] {
                m_events += m_server.Command(R"({"cmd": "events"})");
                return m_events.find(wanted) != std::string::npos;
            },
            kWaitMs);
    }
    void TypeIntoInfoBox(const char* text)
    {
        HWND combo = ::GetDlgItem(m_main, IDC_MAIN_INFOCOMBO);
        ASSERT_NE(nullptr, combo);
        HWND edit = ::GetWindow(combo, GW_CHILD);
        ASSERT_NE(nullptr, edit);
        ::SendMessageA(edit, WM_SETTEXT, 0, LPARAM(""));
        ASSERT_TRUE(testing_gui::BringToFront(m_main));
        testing_gui::ClickCentre(edit);
        testing_gui::TypeText(text);
    }
    // The window's tool tip as it shows now, "" when none shows.
    std::string ShownTip(HWND& tip)
    {
        for (tip = ::FindWindowA(TOOLTIPS_CLASSA, nullptr); tip;
             tip = ::FindWindowExA(nullptr, tip, TOOLTIPS_CLASSA, nullptr))
            if (::IsWindowVisible(tip) && ::GetWindow(tip, GW_OWNER) == m_main)
                return ControlText(tip);
        return std::string();
    }
    std::string m_events;

    int BobRinging()
    {
        for (const std::string& line : m_bob.Lines())
            if (line.rfind("RINGING ", 0) == 0)
                return Number(line);
        return -1;
    }
    int BobState(int id) { return Number(m_bob.Ask("state " + std::to_string(id), {"STATE"})); }
    bool BobStateBecomes(int id, int state)
    {
        return testing_gui::PumpUntil([&] { return BobState(id) == state; }, kWaitMs);
    }
    // Final, or the slot already given back
    bool BobCallEnds(int id, unsigned timeoutMs = kWaitMs)
    {
        return testing_gui::PumpUntil(
            [&] {
                const int state = BobState(id);
                return state == -1 || state == 1;
            },
            timeoutMs);
    }
    // The window as the screen shows it, with what moves by itself painted
    // over: the cards' clock and duration column and the level meters.
    std::string CaptureSteady(const char* name, bool masked)
    {
        const std::vector<RECT> moving{{215, 165, 300, 350}, {85, 355, 340, 418}};
        return testing_gui::CaptureScreenOf(m_main, name, masked ? moving : std::vector<RECT>{});
    }
    void Capture(const char* name, bool masked = true)
    {
        ASSERT_TRUE(testing_gui::BringToFront(m_main));
        testing_gui::ParkPointer();                         // no tool tip of a button under it
        testing_gui::PumpUntil([] { return false; }, 1500); // the card's next refresh
        // a live call's quality bars follow what the call measures, which a
        // loaded machine can dip for a moment: the picture is looked at again
        testing_gui::CompareResult result;
        const DWORD end = ::GetTickCount() + 10000;
        for (;;) {
            const std::string capture = CaptureSteady(name, masked);
            ASSERT_FALSE(capture.empty());
            result = testing_gui::CompareWithReference(
                capture, std::string("mainwnd/tests/references/") + name + ".png", 3.0);
            ASSERT_TRUE(result.ran) << result.message;
            if (result.differentPixels == 0 || int(::GetTickCount() - end) >= 0)
                break;
            testing_gui::PumpUntil([] { return false; }, 500);
        }
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
};

TEST_F(ProgramCalls, AliceCallsBobFromTheWindowAndAnswersHisCall)
{
    const std::string configuration = VoiceEngineFile();
    ::DeleteFileA(configuration.c_str());
    // the demo account's contacts in their groups, Bob online
    Click(IDC_MAIN_SHOW_CONTACTS);
    EXPECT_TRUE(ButtonsBecome(false, false)) << "nothing to call, no call";
    Capture("program_contacts", false);

    // Alice types the name into the info box and clicks Call
    HWND combo = ::GetDlgItem(m_main, IDC_MAIN_INFOCOMBO);
    ASSERT_NE(nullptr, combo);
    HWND edit = ::GetWindow(combo, GW_CHILD);
    ASSERT_NE(nullptr, edit);
    ASSERT_TRUE(testing_gui::BringToFront(m_main));
    testing_gui::ClickCentre(edit);
    testing_gui::TypeText("bob");
    Click(IDC_MAIN_OFFHOOK);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return BobRinging() >= 0; }, kWaitMs))
        << "Bob's phone never rang";
    const int bobs = BobRinging();
    ASSERT_EQ(m_bob.Ask("answer " + std::to_string(bobs)), "OK");
    ASSERT_TRUE(BobStateBecomes(bobs, kConnected));
    EXPECT_TRUE(ButtonsBecome(true, true)) << "the typed name can be called again, the call hung up";
    Capture("program_call_in_progress");

    // the dashboard's figures come from the call's voice engine: the lost
    // packets' counter, empty without figures, shows a number
    ::PostMessageA(m_main, WM_COMMAND, IDM_VIEW_DASHBOARD, 0);
    HWND dashboard = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (dashboard = FindOwnedDialogWith(m_main, IDC_LOST_PACKETS)) != nullptr; }, kWaitMs));
    HWND lost = testing_gui::FindDescendant(dashboard, IDC_LOST_PACKETS);
    std::string shown;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !(shown = ControlText(lost)).empty(); }, kWaitMs));
    EXPECT_EQ(shown.find_first_not_of("0123456789"), std::string::npos) << shown;
    // the device frequency: the engine's rate as the processing's clock measures it
    HWND frequency = testing_gui::FindDescendant(dashboard, IDC_DEVICE_FREQUENCY);
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return std::atof(ControlText(frequency).c_str()) >= 7800.0; }, kWaitMs))
        << ControlText(frequency);
    ::PostMessageA(dashboard, WM_CLOSE, 0, 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowVisible(dashboard); }, kWaitMs));

    m_bob.Ask("hold " + std::to_string(bobs) + " 1");
    EXPECT_TRUE(ButtonsBecome(true, true)) << "a held call can be hung up";
    Capture("program_call_held");
    m_bob.Ask("hold " + std::to_string(bobs) + " 0");
    ASSERT_TRUE(BobStateBecomes(bobs, kConnected));

    // Alice hangs up with the button; a click that only brought her window
    // back to the front after the dashboard is given again
    bool ended = false;
    for (int attempt = 0; attempt < 3 && !ended; ++attempt) {
        Click(IDC_MAIN_ONHOOK);
        ended = BobCallEnds(bobs, attempt < 2 ? 5000 : kWaitMs);
    }
    EXPECT_TRUE(ended) << "the call did not end at Bob's";
    // the ended call's card stays 8 s before its slot is given back
    testing_gui::PumpUntil([] { return false; }, 10000);

    // the call left what it learned of the devices in the data folder; a
    // record added to it must outlive the next call, which reads the file
    // before it writes it again
    std::string text;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (text = ReadAll(configuration)).find("<DeviceSpecific>") != std::string::npos; },
        kWaitMs))
        << "no VoiceEngine.xml in " << configuration;
    const char* kMarker = "Marker_x002d_Test_x005b_8000_x005d_";
    text.insert(text.find("<DeviceSpecific>") + 16,
                std::string("<") + kMarker +
                    "><SpeakerMicCorrection><MicGain>30000</MicGain><fCorrection>1000150000000</fCorrection>"
                    "<iFrames>750</iFrames><bBoostEnabled>1</bBoostEnabled></SpeakerMicCorrection></" +
                    kMarker + ">");
    std::ofstream(configuration, std::ios::binary | std::ios::trunc) << text;
    const auto edited = std::filesystem::last_write_time(configuration);

    // Bob calls Alice: her window rings; the Call button answers
    const int call = Number(m_bob.Ask("call alice", {"CALL", "FAILED"}));
    ASSERT_GE(call, 0);
    testing_gui::PumpUntil([] { return false; }, 3000); // the set-up reaches Alice and her card rings
    EXPECT_TRUE(ButtonsBecome(true, true)) << "a ringing call can be answered or refused";
    Capture("program_incoming_call");
    Click(IDC_MAIN_OFFHOOK);
    ASSERT_TRUE(BobStateBecomes(call, kConnected)) << "Alice's Call button did not answer";
    Click(IDC_MAIN_ONHOOK);
    EXPECT_TRUE(BobCallEnds(call));
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            std::error_code error;
            if (std::filesystem::last_write_time(configuration, error) <= edited)
                return false; // not written again yet
            text = ReadAll(configuration);
            return text.find(kMarker) != std::string::npos;
        },
        kWaitMs))
        << text;
}

// A typed number: the pointer resting on Call shows what a call to it costs,
// the call reaches the telephone network, the dial pad's keys go into it.
// Then a week of calls of each kind (to a user, a phone-to-phone call, one
// received) is counted, and the hourly check sends the counts to the service.
TEST_F(ProgramCalls, TypedCallsShowTheirPriceReachTheNetworkAndAreCountedForTheWeek)
{
    // the demo's rate of Finland: 0.05 to connect, 0.12 a minute
    ASSERT_EQ(m_server.Command(R"({"cmd": "calls", "pstn_rates": {"+358": [50000, 120000, 60, 0]}})"),
              R"({"ok": true})");
    ASSERT_NO_FATAL_FAILURE(TypeIntoInfoBox("+358 123-4567"));
    HWND call = ::GetDlgItem(m_main, IDC_MAIN_OFFHOOK);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowEnabled(call) != FALSE; }, kWaitMs));
    RECT r{};
    ::GetClientRect(call, &r);
    testing_gui::MoveMouse(call, POINT{r.right / 2 - 1, r.bottom / 2});
    testing_gui::MoveMouse(call, POINT{r.right / 2, r.bottom / 2});
    EXPECT_TRUE(EventSeen("RATE kind=1 number=+358 123-4567")) << m_events;
    // the tip asks its text again when the pointer next moves over the button
    HWND tip = nullptr;
    std::string price;
    int step = 0;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            price = ShownTip(tip);
            if (price.find("/ Minute") != std::string::npos)
                return true;
            testing_gui::MoveMouse(call, POINT{r.right / 2 + (++step % 2), r.bottom / 2});
            testing_gui::PumpUntil([] { return false; }, 700);
            return false;
        },
        kWaitMs))
        << price;
    EXPECT_NE(std::string::npos, price.find("0.12 / Minute (connection fee: ")) << price;
    EXPECT_NE(std::string::npos, price.find("0.05)")) << price;
    if (tip) {
        const std::string capture = testing_gui::CaptureWindow(tip, "program_call_button_price");
        ASSERT_FALSE(capture.empty());
        const testing_gui::CompareResult result = testing_gui::CompareWithReference(
            capture, "mainwnd/tests/references/program_call_button_price.png", 3.0);
        EXPECT_TRUE(result.ran) << result.message;
        EXPECT_EQ(0, result.differentPixels) << result.message;
    }
    Click(IDC_MAIN_OFFHOOK);
    std::string events;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            events = m_server.Command(R"({"cmd": "events"})");
            return events.find("PSTN number=") != std::string::npos;
        },
        kWaitMs))
        << events;
    // the blanks and the dash are not dialled
    EXPECT_NE(std::string::npos, events.find("PSTN number=+3581234567 ")) << events;
    // the number is counted in alice's file, as dialled (once the start is done)
    std::string counted;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            counted = ReadAll(MostUsedPath());
            return counted.find("DESTINATION=+3581234567\r\nDESTINATIONTYPE=0\r\n") != std::string::npos;
        },
        kWaitMs))
        << counted;
    EXPECT_NE(std::string::npos, counted.find("USAGECOUNT=1\r\n")) << counted;

    // the gateway answers; the dial pad's keys go into the call as tones
    std::string media;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            media = m_server.Command(R"({"cmd": "pstn_media", "ms": 1000})");
            return JsonNumber(media, "frames") > 50;
        },
        kWaitMs))
        << media;
    Click(IDC_MAIN_SHOW_DIALPAD);
    testing_gui::PumpUntil([] { return false; }, 800); // the pane is up before its keys are clicked
    for (int key : {1004, 1008, 1014}) {               // '1', '5', '#'
        HWND button = nullptr;
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return (button = FindPaneControl(m_main, key)) != nullptr; }));
        testing_gui::ClickCentre(button);
        testing_gui::PumpUntil([] { return false; }, 400);
    }
    testing_gui::PumpUntil([] { return false; }, 600);
    media = m_server.Command(R"({"cmd": "pstn_media", "dtmf": true})");
    EXPECT_EQ(JsonText(media, "dtmf"), "15#") << media;

    Click(IDC_MAIN_ONHOOK);
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            events = m_server.Command(R"({"cmd": "events"})");
            return events.find("PSTN release call=") != std::string::npos;
        },
        kWaitMs))
        << events;
    EXPECT_EQ(1, Counted("StartPSTN"));
    EXPECT_EQ(1, Counted("ConnPSTN"));
    // the ended call's card stays 8 s before its slot is given back
    testing_gui::PumpUntil([] { return false; }, 10000);

    // a call to a user, answered
    ASSERT_NO_FATAL_FAILURE(TypeIntoInfoBox("bob"));
    Click(IDC_MAIN_OFFHOOK);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return BobRinging() >= 0; }, kWaitMs))
        << "Bob's phone never rang: " << m_events << m_server.Command(R"({"cmd": "events"})");
    const int bobs = BobRinging();
    ASSERT_EQ(m_bob.Ask("answer " + std::to_string(bobs)), "OK");
    ASSERT_TRUE(BobStateBecomes(bobs, kConnected));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Counted("ConnP2P") == 1; }, kWaitMs));
    Click(IDC_MAIN_ONHOOK);
    EXPECT_TRUE(BobCallEnds(bobs));

    // a phone-to-phone call from the direct-call pane: the service rings both telephones
    Click(IDC_MAIN_SHOW_DIRECTCALL);
    HWND destination = nullptr, placeCall = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            destination = FindPaneControl(m_main, IDC_DIRECT_DESTINATION);
            placeCall = FindPaneControl(m_main, IDC_DIRECT_CALL);
            return destination && placeCall;
        },
        kWaitMs));
    testing_gui::ClickCentre(destination);
    testing_gui::TypeText("+3581234000");
    ASSERT_TRUE(testing_gui::ClickCentreWhenEnabled(placeCall, kWaitMs));
    EXPECT_TRUE(EventSeen("CLICK2CALL a=yes b=+3581234000")) << m_events;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Counted("ConnClick2Call") == 1; }, kWaitMs));

    // a call received and answered counts nothing
    const int received = Number(m_bob.Ask("call alice", {"CALL", "FAILED"}));
    ASSERT_GE(received, 0);
    EXPECT_TRUE(ButtonsBecome(true, true)) << "the ringing call can be answered";
    Click(IDC_MAIN_OFFHOOK);
    ASSERT_TRUE(BobStateBecomes(received, kConnected));
    // the phone-to-phone session still talks: with two calls and none
    // picked, Hang up asks first, and the user's OK ends both
    Click(IDC_MAIN_ONHOOK);
    HWND question = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (question = FindOwnedDialogWith(m_main, IDCANCEL)) != nullptr; }, kWaitMs))
        << "Hang up asked nothing";
    EXPECT_EQ(0u, ControlText(::GetDlgItem(question, 0xFFFF)).rfind("Click OK to end all active calls", 0));
    testing_gui::ClickCentre(testing_gui::FindDescendant(question, IDOK));
    EXPECT_TRUE(BobCallEnds(received));
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return !::IsWindowEnabled(::GetDlgItem(m_main, IDC_MAIN_ONHOOK)); }, kWaitMs))
        << "a call is left to hang up";

    // what the week counted, by call kind
    const struct
    {
        const char* counter;
        int count;
    } week[] = {{"Starts", 1},     {"LogonOk", 1}, {"StartPSTN", 1},       {"ConnPSTN", 1},
                {"StartP2P", 1},   {"ConnP2P", 1}, {"StartClick2Call", 1}, {"ConnClick2Call", 1},
                {"LogonFail", -1}, {"Crashes", -1}};
    for (const auto& c : week)
        EXPECT_EQ(c.count, Counted(c.counter)) << c.counter;

    // the hourly check finds the counts a week old: the service gets them and counting starts afresh
    ::PostMessageA(m_main, WM_TIMER, 13, 0);
    ASSERT_TRUE(EventSeen("REPORT kind=usage user=alice")) << m_events;
    const std::string reports = m_server.Command(R"({"cmd": "reports", "kind": "usage"})");
    for (const char* sent : {R"("Starts": 1)", R"("LogonOk": 1)", R"("LogonFail": 0)", R"("StartPSTN": 1)",
                             R"("StartP2P": 1)", R"("ConnPSTN": 1)", R"("ConnP2P": 1)"})
        EXPECT_NE(std::string::npos, reports.find(sent)) << sent << " in " << reports;
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Counted("ConnClick2Call") == 0; }, kWaitMs));
    for (const auto& c : week) {
        if (c.count > 0) {
            EXPECT_EQ(0, Counted(c.counter)) << c.counter;
        }
    }
    int64_t start = 0;
    DWORD size = sizeof(start);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueA(HKEY_CURRENT_USER, m_key + "\\Stats", "StatStartTime",
                                          RRF_RT_REG_QWORD, nullptr, &start, &size));
    EXPECT_GT(start, int64_t(std::time(nullptr)) - 600) << "counted from now on";
}

} // namespace
