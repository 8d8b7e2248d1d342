// Calls and SMS handed over to the running window through the registry and
// a broadcast (as a second start of the program sends them), the window's
// own command line once after its first log-on, and the sound devices that
// come and go.
#include <gtest/gtest.h>

#include <windows.h>

#include <dbt.h>

#include "app/AppMessages.h"
#include "calls/CallStates.h"
#include "mainwnd/HandOver.h"
#include "mainwnd/TalvaneDlg.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <string>
#include <vector>

namespace {

// Every test drives a real main window over its own registry key, with the hooks recording calls,
// SMS and price requests instead of carrying them out. The key name holds only the process id, so
// all tests of one run share it; deleting the tree in TearDown is what lets the next test start
// without leftover values.
class CommandsHandOver : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\HandOver" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::vector<std::string> m_calls, m_sms;
    int m_prices = 0;

    void SetUp() override
    {
        // The tests take their message numbers from GetApplicationMessages, so registration has to
        // come before any of them sends or broadcasts one.
        RegisterApplicationMessages();
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }

    // Must be called before the window gets any hand-over. A call is recorded as target number,
    // colon, address, so "0:123" is a call to 123 with target value 0. The lambdas hold the
    // fixture, which outlives the window local to each test.
    void Hook(CTalvaneDlg& window)
    {
        auto& h = window.Commands().Hooks();
        h.startCall = [this](const TCallRequest& request) {
            m_calls.push_back(std::to_string(int(request.target)) + ":" + request.address.GetString());
        };
        h.sendSms = [this](const CString& to, const CString& text) {
            m_sms.push_back(std::string(to.GetString()) + ":" + text.GetString());
        };
        h.requestChargeInfo = [this] { ++m_prices; };
    }
    // A missing value reads as "" just like an empty one, so this shows that nothing is left to
    // hand over, not that the value was deleted. Where that difference matters the tests use
    // QueryText.
    std::string Value(const char* name) { return m_profile.GetText("", name, "").GetString(); }
    // as another start of the program does it: to every top-level window
    static void Broadcast(UINT message)
    {
        ::SendNotifyMessageA(HWND_BROADCAST, message, 0, 0);
        // The condition never holds, so this pumps messages for the full 300 ms and gives work
        // that the broadcast set off time to finish.
        testing_gui::PumpUntil([] { return false; }, 300);
    }
};

// First in the suite: the command line is handed over once per process.
TEST_F(CommandsHandOver, TheCommandLineGoesOnceAfterTheFirstLogon)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    window.Commands().Hooks().commandLineValue = [](const char* name, CString& value) {
        if (std::string(name) != "callto")
            return false;
        value = "callto://123/";
        return true;
    };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_calls.empty(); }, 3000));
    EXPECT_EQ((std::vector<std::string>{"0:123"}), m_calls);
    EXPECT_EQ("", Value("TempNumber"));

    // logged off and on again in the same run: nothing more
    window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));
    // Waits out the whole second, because a wrong second call could arrive late and an immediate
    // count would miss it.
    testing_gui::PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(1u, m_calls.size());
    window.DestroyWindow();
}

TEST_F(CommandsHandOver, LinkPrefixesAndSlashes)
{
    const struct
    {
        const char *given, *scheme, *taken;
    } cases[] = {
        {"callto://123", "callto", "123"},
        {"callto:\\\\alice", "callto", "alice"},
        {"callto:123", "callto", "123"},
        {"Callto://123", "callto", "Callto://123"},
        {"voipto://555", "voipto", "555"},
        {"voipto:bob", "voipto", "bob"},
        {"callto://123", "voipto", "callto://123"},
        {"", "callto", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.taken, std::string(StripLinkPrefix(c.given, c.scheme).GetString())) << c.given;
    // Only the ends are trimmed; the two slashes inside the link survive, which leaves the prefix
    // intact for StripLinkPrefix.
    EXPECT_EQ("callto://123", std::string(TrimSlashes("callto://123/").GetString()));
    EXPECT_EQ("0301234", std::string(TrimSlashes("//0301234//").GetString()));
}

TEST_F(CommandsHandOver, ASecondStartsCallAndSmsReachTheWindow)
{
    CTalvaneDlg window(m_profile);
    Hook(window);
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    const UINT protocol = GetApplicationMessages().protocol;
    // Zero is WM_NULL, so broadcasting it would do nothing and the later failures would mislead.
    ASSERT_NE(0u, protocol);

    // The broadcast carries no data, so the values must be in the registry before it is sent.
    m_profile.WriteText("", "TempNumber", "callto://123");
    m_profile.WriteText("", "TempSmsNumber", "+31612345678");
    Broadcast(protocol);
    EXPECT_EQ((std::vector<std::string>{"0:123"}), m_calls);
    EXPECT_EQ("123", std::string(window.Commands().GetInfoComboText().GetString()));
    EXPECT_EQ("", Value("TempNumber"));
    EXPECT_TRUE(m_sms.empty()) << "a number without text sends nothing";
    EXPECT_EQ("+31612345678", Value("TempSmsNumber")) << "and keeps the number";

    // The number kept from the first broadcast now has its text, so the pair is sent and both
    // values are emptied.
    m_profile.WriteText("", "TempSmsMessage", "See you at 8");
    Broadcast(protocol);
    EXPECT_EQ(1u, m_calls.size()) << "no number, no call";
    EXPECT_EQ((std::vector<std::string>{"+31612345678:See you at 8"}), m_sms);
    EXPECT_EQ("", Value("TempSmsNumber"));
    EXPECT_EQ("", Value("TempSmsMessage"));

    // a voipto number only asks for its price, and stays
    m_profile.WriteText("", "TempNumberV2", "voipto://4420794600");
    Broadcast(GetApplicationMessages().protocolV2);
    EXPECT_EQ("4420794600", std::string(window.Commands().GetInfoComboText().GetString()));
    EXPECT_EQ(1, m_prices);
    EXPECT_EQ(1u, m_calls.size());
    EXPECT_EQ("voipto://4420794600", Value("TempNumberV2"));
    window.DestroyWindow();
}

TEST_F(CommandsHandOver, DeviceNamesFollowThePresentDevices)
{
    CStringArray present;
    present.Add("Speakers (USB Audio Device)");
    present.Add("Line Out");
    // A configured name that is the cut-off beginning of a present device grows to the full name.
    // An exact or unknown name stays, and so does an empty one, although it would be the beginning
    // of any name.
    struct
    {
        const char *configured, *after;
        bool changed;
    } cases[] = {
        {"Speakers (USB Audio Devic", "Speakers (USB Audio Device)", true}, // cut to 31 characters
        {"Line Out", "Line Out", false},
        {"Headset", "Headset", false},
        {"", "", false},
    };
    for (const auto& c : cases) {
        CString name = c.configured;
        EXPECT_EQ(c.changed, RematchDeviceName(name, present)) << c.configured;
        EXPECT_EQ(c.after, std::string(name.GetString()));
    }

    CTalvaneDlg window(m_profile);
    Hook(window);
    int lists = 0;
    window.Commands().Hooks().listDevices = [&](CStringArray& inputs, CStringArray& outputs) {
        ++lists;
        inputs.Add("Microphone (USB Audio Device)");
        outputs.Append(present);
    };
    std::vector<std::string> moved;
    window.Commands().Hooks().changeAudioDevices = [&](const char* input, const char* output) {
        moved.push_back(std::string(input) + "|" + output);
    };
    ASSERT_TRUE(window.CreateMainWindow()) << window.CreateFailure();
    window.Settings().input = "Headset Mic";
    window.Settings().output = "Speakers (USB Audio Devic";
    window.Settings().ring = "Gone";
    // With the stored value gone, finding it again after the message proves that the handler saved
    // the corrected name.
    m_profile.DeleteValue("AudioDevices", "Output");

    window.SendMessage(GetApplicationMessages().audioDeviceChange, 0, 0);
    EXPECT_EQ(1, lists);
    EXPECT_EQ("Speakers (USB Audio Device)", std::string(m_profile.GetText("AudioDevices", "Output", "")));
    EXPECT_EQ("Headset Mic", std::string(window.Settings().input.GetString()));
    EXPECT_EQ("Gone", std::string(window.Settings().ring.GetString()));
    // The output name changed, but no call is listed yet, so there is nothing to move.
    EXPECT_TRUE(moved.empty());

    // nothing changed: nothing saved; a call the pane lists (in any state:
    // one still ringing talks on the pair once answered) moves to the pair in use
    m_profile.DeleteValue("AudioDevices", "Output");
    window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 2);
    window.SendMessage(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    CString stored;
    // QueryText tells a missing value from an empty one, so this proves that no save took place.
    EXPECT_FALSE(m_profile.QueryText("AudioDevices", "Output", stored));
    EXPECT_EQ((std::vector<std::string>{"Headset Mic|Speakers (USB Audio Device)"}), moved);
    window.SendMessage(WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
    EXPECT_EQ(2, lists) << "only the device-nodes event counts";
    window.DestroyWindow();
}

} // namespace
