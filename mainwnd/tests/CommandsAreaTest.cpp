// The menus and keys on their own, over a fake kernel and recorded links:
// what the options, the speaker button and the sound devices hand the kernel
// and the other areas, the call buttons' answer and guard, and a call handed
// over through the profile.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "dialogs/options/OptionsApply.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/KernelLock.h"
#include "kernel/UserSettings.h"
#include "mainwnd/CommandsArea.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/tests/AreaTestSite.h"

namespace {

// Calls that change something are written to the calls list as short text in the order they
// arrive, so a test compares one vector to check what was called, with which arguments and in
// which order. UserSettings() hands out the fake's own object by reference, so values the area
// stores there can be read back afterwards.
class FakeCommandsKernel final : public CCommandsArea::IKernel
{
public:
    std::vector<std::string> calls;

    void ChangeAudioDevices(const char* input, const char* output) override
    {
        calls.push_back(std::string("devices ") + input + " " + output);
    }
    CSyncObject* CallsLock() override { return nullptr; }
    CUserSettings& UserSettings() override { return m_user; }
    void SaveUserSettings() override { calls.push_back("save user settings"); }
    void RegisterListener(bool, HWND, UINT) override {}
    bool NetworkInfo(int32_t&, CString&, int32_t&) override { return false; }
    void SetAutoPhonebook(bool on) override { calls.push_back(on ? "phonebook on" : "phonebook off"); }
    void UpdateProfile(CContactRecord&) override { calls.push_back("profile"); }

private:
    // Must stay above m_user: members are initialised in declaration order, and m_user is built
    // from this lock.
    CKernelLock m_lock;
    CUserSettings m_user{m_lock};
};

// Reports callto as registered and does nothing when told to change it or the autostart, so
// applying options through it leaves the machine as it was.
class NoSystem final : public IOptionsSystem
{
public:
    bool IsCalltoRegistered() override { return true; }
    bool RegisterCallto(bool) override { return true; }
    void SetAutostart(bool) override {}
};

class CommandsArea : public ::testing::Test
{
protected:
    // The process id keeps two test runs on one machine from sharing a registry key. The string
    // stands above m_site because m_site is built from it, and TearDown deletes the same key.
    std::string m_key = "Software\\BrivoraMainTests\\CommandsArea" + std::to_string(GetCurrentProcessId());
    mainwnd_test::CAreaTestSite m_site{m_key};
    FakeCommandsKernel m_kernel;
    std::vector<std::string> m_links;
    // -1 means no call is ringing; other values are the slot that answerCall is expected to get.
    int32_t m_ringing = -1;
    bool m_selected = false;
    // The area's clock in milliseconds, read through the tickCount hook. It stands still unless a
    // test moves it.
    uint32_t m_now = 0;
    int m_calls = 0;
    CContactRecord m_own;
    bool m_pricesGiven = true;
    int m_pricesAsked = 0, m_pricesCleared = 0;
    // Declared last because Links() captures this and its lambdas use the members above, which
    // therefore exist before the area is built and outlive it.
    CCommandsArea m_area{m_site, m_kernel, Links()};

    // The lambdas read the fixture's members at the moment they are called, so a test changes
    // m_ringing, m_selected or m_calls and the next press sees it. Actions are recorded in
    // m_links, the price links only counted.
    CCommandsArea::TLinks Links()
    {
        CCommandsArea::TLinks links;
        // The recorded text shows both choices in the request: "direct" or "call" for phone to
        // phone or not, then "contact" and the user name for a contact, or the bare address. So
        // "direct contact bob" and "call 123" cannot be confused.
        links.startCall = [this](const TCallRequest& request) {
            m_links.push_back(std::string(request.phoneToPhone ? "direct " : "call ") +
                              (request.target == ECallTarget::Contact
                                   ? std::string("contact ") + request.contact.m_userName.GetString()
                                   : std::string(request.address.GetString())));
        };
        // The user name and the row name differ on purpose: the box is compared with "Bob Smith",
        // while the recorded call shows "bob", which proves that the contact was called and not
        // the box's text.
        links.selectedContact = [this](CContactRecord& contact, CString& rowName) {
            if (!m_selected)
                return false;
            contact.m_userName = "bob";
            rowName = "Bob Smith";
            return true;
        };
        links.answerCall = [this](int32_t slot) { m_links.push_back("answer " + std::to_string(slot)); };
        links.endCall = [this](const char* reason, int32_t cause) {
            m_links.push_back(std::string("end ") + reason + " " + std::to_string(cause));
        };
        links.ringingCall = [this] { return m_ringing; };
        links.chargeInfoWanted = [this] { return m_pricesGiven; };
        links.requestChargeInfo = [this] { ++m_pricesAsked; };
        links.clearChargeInfo = [this] { ++m_pricesCleared; };
        links.activeCallCount = [this] { return m_calls; };
        links.updateCallButtons = [this] { m_links.push_back("buttons"); };
        links.reportApiAudioDevices = [this] { m_links.push_back("api devices"); };
        links.notifyApiAudioDevice = [this](const char* input, const char* output, bool speakerphone) {
            m_links.push_back(std::string("api ") + input + " " + output +
                              (speakerphone ? " hands-free" : ""));
        };
        links.changeMixer = [this](const CString& output) {
            m_links.push_back(std::string("mixer ") + output.GetString());
        };
        // The return type is spelled out because the lambda would otherwise return a copy of m_own
        // instead of a reference to it.
        links.ownProfile = [this]() -> CContactRecord& { return m_own; };
        links.applyMostUsed = [this](bool show, int maxItems) {
            m_links.push_back("most used " + std::to_string(show) + " " + std::to_string(maxItems));
        };
        return links;
    }

    // The device names and the clock are in place before Create(), so the window starts at tick 0
    // with two known device pairs. m_links is emptied last to drop whatever creation recorded;
    // m_kernel.calls is not, so a kernel call made by Create() would fail the tests that compare
    // that list.
    void SetUp() override
    {
        CMainSettings& settings = m_site.Settings();
        settings.input = "Mic";
        settings.output = "Speakers";
        settings.inputSpeakerphone = "Desk mic";
        settings.outputSpeakerphone = "Desk speaker";
        m_area.Hooks().tickCount = [this] { return m_now; };
        ASSERT_TRUE(m_site.MakeWindow());
        ASSERT_TRUE(m_area.Create());
        m_links.clear();
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str()); }
};

TEST_F(CommandsArea, OptionsReachTheKernelsUserSettingsAndTheOtherAreas)
{
    // The hook holds a plain pointer, so this object has to live until ShowOptions returns.
    NoSystem system;
    m_area.Hooks().optionsSystem = &system;
    // Stands in for the dialog: it edits the values in place, and returning true accepts them.
    m_area.Hooks().runOptions = [](TOptionsValues& values, int) {
        values.proxyUsername = "proxy-user";
        // Flipped rather than set, so it is a change whatever the stored setting was.
        values.autoPhonebook = values.autoPhonebook ? 0 : 1;
        values.showMostUsedList = 1;
        values.maxMostUsedItems = 7;
        values.input = "Headset mic";
        values.output = "Headset";
        return true;
    };
    // Read before ShowOptions, which changes the setting: a stored 0 is flipped to 1 and must give
    // "phonebook on".
    const bool phonebook = m_site.Settings().autoPhonebook == 0;

    m_area.ShowOptions(-1);

    EXPECT_EQ("proxy-user", std::string(m_kernel.UserSettings().GetProxyUsername().GetString()));
    EXPECT_TRUE(m_kernel.UserSettings().GetShowMostUsedContactList());
    EXPECT_EQ(7, m_kernel.UserSettings().GetMaxMostUsedContactListItems());
    EXPECT_EQ((std::vector<std::string>{phonebook ? "phonebook on" : "phonebook off",
                                        "devices Headset mic Headset", "save user settings"}),
              m_kernel.calls)
        << "the devices go to the kernel, the settings are kept";
    EXPECT_EQ((std::vector<std::string>{"most used 1 7", "api Headset mic Headset"}), m_links);
}

TEST_F(CommandsArea, TheSpeakerButtonAndChangedDevicesMoveCallsToThePairInUse)
{
    m_area.Hooks().listDevices = [](CStringArray& inputs, CStringArray& outputs) {
        inputs.Add("Mic");
        inputs.Add("Desk mic");
        outputs.Add("Speakers");
        outputs.Add("Desk speaker");
    };
    // No call is active here (m_calls is 0), yet the press itself hands the kernel the hands-free
    // pair. A mere change of devices, below, does so only during a call.
    m_area.OnSpeakerButton();
    EXPECT_TRUE(m_area.SpeakerphoneOn());
    EXPECT_EQ((std::vector<std::string>{"devices Desk mic Desk speaker"}), m_kernel.calls);
    EXPECT_EQ((std::vector<std::string>{"api devices", "mixer Desk speaker"}), m_links);

    // without calls only the slider follows; with one the calls move too
    m_kernel.calls.clear();
    m_links.clear();
    m_area.OnAudioDevicesChanged();
    EXPECT_TRUE(m_kernel.calls.empty());
    EXPECT_EQ((std::vector<std::string>{"mixer Desk speaker"}), m_links);
    m_calls = 1;
    m_links.clear();
    m_area.OnAudioDevicesChanged();
    EXPECT_EQ((std::vector<std::string>{"devices Desk mic Desk speaker"}), m_kernel.calls);
    EXPECT_EQ((std::vector<std::string>{"mixer Desk speaker", "api devices"}), m_links);

    m_kernel.calls.clear();
    m_area.OnSpeakerButton();
    EXPECT_FALSE(m_area.SpeakerphoneOn());
    EXPECT_EQ((std::vector<std::string>{"devices Mic Speakers"}), m_kernel.calls);
}

TEST_F(CommandsArea, TheCallButtonsAnswerARingingCallElseCallTheBoxOncePerTwoSeconds)
{
    m_ringing = 3;
    m_area.SetInfoComboText("123");
    m_area.OnCallButton();
    EXPECT_EQ((std::vector<std::string>{"answer 3"}), m_links);

    m_ringing = -1;
    // The guard counts from the last press that got through, and both buttons share it. 4000 is
    // 1500 after the press at 2500 and is refused; 4600 is 2100 after it and passes, which it
    // would not if the refused press had restarted the two seconds.
    const struct
    {
        uint32_t now;
        bool direct;
        std::vector<std::string> links;
    } presses[] = {
        {1500, false, {}}, // within two seconds of the window's start
        {2500, false, {"buttons", "call 123"}},
        {4000, true, {}},
        {4600, true, {"buttons", "direct 123"}},
    };
    for (const auto& press : presses) {
        m_links.clear();
        m_now = press.now;
        press.direct ? m_area.OnDirectCallButton() : m_area.OnCallButton();
        EXPECT_EQ(press.links, m_links) << "at " << press.now;
    }
    m_links.clear();
    m_area.ClearInfoComboText();
    // 4400 after the last accepted press, so it is the empty box and not the guard that stops the
    // call; the buttons are still updated.
    m_now = 9000;
    m_area.OnCallButton();
    EXPECT_EQ((std::vector<std::string>{"buttons"}), m_links) << "an empty box calls nobody";
    m_links.clear();
    // The clock has not moved since the press above, so hanging up is not held back by the
    // two-second guard.
    m_area.OnHangUpButton();
    EXPECT_EQ((std::vector<std::string>{"end Onhook button pressed 1"}), m_links);
}

// A contact selected in the shown list: an empty box calls it; the
// direct-call button calls it phone to phone when the box names it (case
// aside), else the box's text as before.
TEST_F(CommandsArea, TheSelectedContactIsCalledWhenTheBoxIsEmptyOrNamesIt)
{
    // A null call means that only "buttons" is expected. "BOB smith" matches the row name "Bob
    // Smith" and calls the contact, while "Bob" is only part of it and goes out as typed.
    const struct
    {
        const char* text;
        bool selected, direct;
        const char* call;
    } presses[] = {
        {"", true, false, "call contact bob"},
        {"", false, false, nullptr},
        {"+3581234", true, false, "call +3581234"},
        {"BOB smith", true, true, "direct contact bob"},
        {"Bob", true, true, "direct Bob"},
        {"Bob Smith", false, true, "direct Bob Smith"},
        {"", true, true, "direct "},
    };
    for (const auto& press : presses) {
        // Three seconds per row keeps each press clear of the two-second guard, the first one
        // included, as the clock starts at 0.
        m_now += 3000;
        m_selected = press.selected;
        m_area.SetInfoComboText(press.text);
        m_links.clear();
        press.direct ? m_area.OnDirectCallButton() : m_area.OnCallButton();
        std::vector<std::string> expected{"buttons"};
        if (press.call)
            expected.push_back(press.call);
        EXPECT_EQ(expected, m_links) << "box \"" << press.text << "\", selected " << press.selected;
    }
}

TEST_F(CommandsArea, ANumberHandedOverThroughTheProfileIsCalledOnce)
{
    m_site.Profile().WriteText("", "TempNumber", "callto://4420");
    m_area.OnRegisteredCallto();
    EXPECT_EQ((std::vector<std::string>{"call 4420"}), m_links);
    // The entry is emptied once used, which is why the second OnRegisteredCallto finds nothing to
    // call.
    EXPECT_EQ("", std::string(m_site.Profile().GetText("", "TempNumber", "").GetString()));
    m_links.clear();
    m_area.OnRegisteredCallto();
    EXPECT_TRUE(m_links.empty());
}

// The pointer over an enabled Call button asks the price of the box's
// number once: at the window's start, after each edit and after a log-off;
// a service that gives no prices only has the shown one emptied.
TEST_F(CommandsArea, ThePointerOverCallAsksThePriceOncePerTypedNumberAndLogOn)
{
    CWnd* button = m_site.Window().GetDlgItem(IDC_MAIN_OFFHOOK);
    ASSERT_NE(nullptr, button);
    button->EnableWindow(TRUE);
    // Built by hand and passed straight to PreTranslate, so the test needs neither a message loop
    // nor a real pointer.
    MSG over{button->m_hWnd, WM_MOUSEMOVE, 0, 0, 0, {}};
    MSG elsewhere{m_site.Window().m_hWnd, WM_MOUSEMOVE, 0, 0, 0, {}};

    // Returns how many prices this one message asked for, so each check stands apart from the
    // earlier ones.
    const auto hover = [&](MSG& msg) {
        const int before = m_pricesAsked;
        m_area.PreTranslate(&msg);
        return m_pricesAsked - before;
    };
    // A move over another window asks nothing and does not use up the first question, which the
    // next line still gets.
    EXPECT_EQ(0, hover(elsewhere));
    EXPECT_EQ(1, hover(over)) << "a new window asks for the box's number";
    EXPECT_EQ(0, hover(over));
    m_area.OnCommand(IDC_MAIN_INFOCOMBO, CBN_EDITCHANGE);
    EXPECT_EQ(1, hover(over)) << "an edit asks again";
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOff, 0));
    EXPECT_EQ(1, hover(over)) << "a log-off asks again";
    // Without a new change here the zero below would prove nothing, since the price had just been
    // asked for.
    m_area.OnCommand(IDC_MAIN_INFOCOMBO, CBN_SELCHANGE);
    button->EnableWindow(FALSE);
    EXPECT_EQ(0, hover(over)) << "a greyed button asks nothing";
    button->EnableWindow(TRUE);
    m_pricesGiven = false;
    // Earlier steps may have emptied the price as well, so only the difference is checked.
    const int clearedBefore = m_pricesCleared;
    EXPECT_EQ(0, hover(over));
    EXPECT_EQ(clearedBefore + 1, m_pricesCleared) << "no prices: the shown one is emptied";
}

} // namespace
