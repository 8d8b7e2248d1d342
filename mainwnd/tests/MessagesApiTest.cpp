// The window's outside-application glue driven by a real outside program:
// api_test_client.exe, a process of its own, discovers the window's API server
// and sends its commands as WM_COPYDATA; the window answers through the server
// with the kernel's calls on a double. Call starts, SMS and the own status run
// on the window's thread, whatever thread the server asks from.
#include <gtest/gtest.h>

#include "api/tests/ClientProcess.h"
#include "calls/CallStates.h"
#include "calls/CallTexts.h"
#include "calls/HistoryObjects.h"
#include "framework/WinApp.h"
#include "kernel/ContactGroup.h"
#include "kernel/ContactGroupList.h"
#include "kernel/ContactList.h"
#include "kernel/Kernel.h"
#include "kernel/KernelEventPayload.h"
#include "kernel/QueuedMessage.h"
#include "mainwnd/ApiArea.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/MessagesKernel.h"
#include "mainwnd/MessagesArea.h"
#include "mainwnd/NoticesArea.h"
#include "mainwnd/TalvaneDlg.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgContacts.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/ContactListCtrl.h"
#include "signalling/VoipSignalingMessageV2.h"
#include "testing/gui/GuiHarness.h"

#include <commctrl.h>

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

using api_test::CClientProcess;

namespace {

class CKernelDouble : public IMessagesKernel
{
public:
    bool IsLoggedOn() override { return loggedOn; }
    void RequestStatus(int status) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        statuses.push_back(status);
    }
    bool IsCallConnected(int slot) override { return slot == 5; }
    TApiCallFacts CallFacts(int slot) override
    {
        TApiCallFacts facts;
        facts.active = slot == 5;
        facts.ringing = slot == 9;
        // 11 and 12 have ended; the pane still shows their end causes
        facts.ended = slot == 11 || slot == 12;
        facts.endCause = slot == 11 ? 1 : slot == 12 ? 34 : 0;
        return facts;
    }
    bool IsRingingInbound(int slot) override { return slot == 9; }
    CString CallDisplayText(int) override { return "Ann Smith"; }
    int32_t CallType(int slot) override { return slot == 5 ? 4 : 0; }
    void HoldCall(int slot, bool hold) override
    {
        Record("hold " + std::to_string(slot) + (hold ? " on" : " off"));
    }
    void AnswerCall(int slot) override { Record("answer " + std::to_string(slot)); }
    void EndCall(int slot, const char* text, int32_t cause, int32_t location) override
    {
        Record("end " + std::to_string(slot) + " " + text + " " + std::to_string(cause) + " " +
               std::to_string(location));
    }
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        Record(std::string("devices ") + input + "|" + output);
    }
    std::vector<CContactRecord> Contacts(int kind, const CString& name) override
    {
        if (kind == 2) {
            // a phone contact found by its first number alone
            if (name != "+4420777")
                return {};
            std::vector<CContactRecord> found(1);
            found[0].m_contactType = 2;
            found[0].m_userName = "{phone-2}";
            found[0].m_numbers[0] = "+4420777";
            found[0].m_status = 0;
            return found;
        }
        if (kind != 1)
            return {};
        std::vector<CContactRecord> contacts(3);
        contacts[0].m_contactType = 1;
        contacts[0].m_userName = "bob";
        contacts[0].m_status = 3;
        contacts[1].m_contactType = 1;
        contacts[1].m_userName = "john smith";
        contacts[1].m_status = 2;
        contacts[1].m_firstName = "John";
        contacts[1].m_lastName = "Smith";
        contacts[1].m_company = "Acme";
        contacts[1].m_country = 528;
        contacts[1].m_language = ('n' << 8) | 'l';
        contacts[1].m_birthDate = TDate(1970, 3, 4);
        contacts[1].m_sex = 1;
        contacts[1].m_numberKinds[0] = 3;
        contacts[1].m_numbers[0] = "+31611111111";
        contacts[1].m_numberKinds[3] = 2;
        contacts[1].m_numbers[3] = "+31202222222";
        contacts[1].m_numberKinds[4] = 2;
        contacts[1].m_numbers[4] = "+31203333333";
        contacts[2].m_contactType = 2;
        contacts[2].m_userName = "{phone-1}";
        contacts[2].m_numbers[0] = "+31205550000";
        contacts[2].m_status = 0;
        return contacts;
    }
    bool IsContact(const CString& userName) override { return userName == "bob"; }
    bool FindNumberOwner(const CString& number, int32_t, CString& name) override
    {
        if (number != "0622")
            return false;
        name = "Bob";
        return true;
    }
    CString StoredSmsOriginator() override { return stored; }
    void StoreSmsOriginator(const CString& originator) override { stored = originator; }
    bool RequestCharge(HWND, UINT, uint16_t&, const CString&, int32_t, bool) override { return false; }
    void CancelRequest(uint16_t) override {}
    bool StartSms(const TSmsOrder& order) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        sms.push_back(order);
        smsThreads.push_back(GetCurrentThreadId());
        return true;
    }

    void Record(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        actions.push_back(line);
    }
    std::vector<std::string> Actions()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return actions;
    }

    std::mutex mutex;
    bool loggedOn = true;
    std::vector<int> statuses;
    std::vector<std::string> actions;
    std::vector<TSmsOrder> sms;
    std::vector<DWORD> smsThreads;
    CString stored = "+31600000000";
};

class MessagesApi : public ::testing::Test
{
protected:
    std::string m_key = "Software\\BrivoraMainTests\\Api" + std::to_string(GetCurrentProcessId());
    CMainProfile m_profile{HKEY_CURRENT_USER, m_key.c_str()};
    std::unique_ptr<CWinApp> m_app;
    CKernelDouble m_kernel;
    CTalvaneDlg m_window{m_profile};
    CClientProcess m_client;
    HWND m_api = nullptr;
    unsigned m_number = 100;
    std::mutex m_mutex;
    std::vector<std::pair<int, std::string>> m_starts; // mode|number|skip|click, on which thread
    std::vector<DWORD> m_startThreads;
    std::vector<WPARAM> m_keys;
    int32_t m_nextSlot = 7;

    void SetUp() override
    {
        m_profile.WriteInt("Advanced", "OtherAssociate", 0);
        m_profile.WriteInt("WindowPositions", "MainWindowX", 30);
        m_profile.WriteInt("WindowPositions", "MainWindowY", 30);
        // the devices the user chose before
        m_profile.WriteText("AudioDevices", "Input", "Microphone 3");
        m_profile.WriteText("AudioDevices", "Output", "Speakers 3");
        // the user allowed the test's outside program before
        if (!AfxGetApp())
            m_app = std::make_unique<CWinApp>("mainwnd_tests");
        AfxGetApp()->SetRegistryKey("BrivoraMainTests");
        AfxGetApp()->WriteProfileInt("ApiPrograms", CClientProcess::ClientPath().c_str(), 1);

        m_window.Messages().SetMessagesKernel(&m_kernel);
        m_window.ApiArea().SetCallStarter([this](const TCallRequest& request, int32_t* outSlot) {
            std::lock_guard<std::mutex> guard(m_mutex);
            const CString& number = request.address;
            m_starts.emplace_back(int(request.target), std::string(number) + "|" +
                                                           (request.skipSetupCheck ? "1" : "0") + "|" +
                                                           (request.phoneToPhone ? "1" : "0"));
            m_startThreads.push_back(GetCurrentThreadId());
            if (number == "refused")
                return false;
            *outSlot = m_nextSlot++;
            return true;
        });
        // the active-calls pane lists two running calls and two ended ones
        m_window.ApiArea().SetListedCalls([] { return std::vector<int>{5, 9, 11, 12}; });
        m_window.ApiArea().SetDialKeyPoster([this](WPARAM key) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_keys.push_back(key);
        });
        m_window.SetPresenceRequester([this](int status) { m_kernel.RequestStatus(status); });
        // the user is at the keyboard: the automatic away asks for nothing
        m_window.SetIdleClock([](uint32_t& idleMs) {
            idleMs = 0;
            return true;
        });
        m_window.ApiArea().SetAutoStart(true);
        ASSERT_TRUE(m_window.CreateMainWindow()) << m_window.CreateFailure();
        ASSERT_TRUE(m_window.ApiArea().Enabled());
        ASSERT_TRUE(testing_gui::PumpUntil(
            [this] { return m_window.ApiArea().Server()->GetApiWindow() != nullptr; }));
        m_api = m_window.ApiArea().Server()->GetApiWindow();
        // logged on, so that views can be chosen
        m_window.SendMessage(main_ids::kKernelEventMessage, 1, LPARAM(new CVoipSignalingMessageV2));

        ASSERT_TRUE(m_client.Start());
        m_client.Command("discover " + Number(m_api));
        ASSERT_TRUE(testing_gui::PumpUntil(
            [this] { return m_window.ApiArea().Server()->IsClientAttached(m_client.Window()); }, 15000));
    }
    void TearDown() override
    {
        if (m_window.m_hWnd)
            m_window.DestroyWindow();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_key.c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\BrivoraMainTests\\mainwnd_tests");
    }

    static std::string Number(HWND window) { return std::to_string(reinterpret_cast<INT_PTR>(window)); }

    // The service's profile answer: the own mobile number +31612345678, verified.
    void TellOwnVerifiedMobile()
    {
        auto* profile = new CVoipSignalingMessageV2;
        profile->m_UserInfoV2.userName = "alice";
        profile->m_UserInfoV2.numbers[2] = "+31612345678";
        profile->m_UserInfoV2.numberKinds[2] = 3;
        profile->SetPresent(EIe::UserInfoV2);
        profile->m_VerificationInfoV1.flag3 = true;
        profile->SetPresent(EIe::VerificationInfoV1);
        m_window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::OwnProfile), LPARAM(profile));
    }
    // Sends a command and waits, pumping the window's messages, for its reply;
    // "(none)" when no reply came.
    std::string Ask(const std::string& text, unsigned waitMs = 5000)
    {
        const unsigned number = ++m_number;
        const std::string sent = "SENT " + std::to_string(number) + " ";
        m_client.Command("send " + Number(m_api) + " " + std::to_string(number) + " " + text);
        EXPECT_TRUE(testing_gui::PumpUntil(
            [&] {
                for (const auto& line : m_client.Lines())
                    if (line.rfind(sent, 0) == 0)
                        return true;
                return false;
            },
            15000))
            << text;
        std::string reply = "(none)";
        testing_gui::PumpUntil(
            [&] {
                for (const auto& received : m_client.Texts(m_api))
                    if (received.number == number) {
                        reply = received.Text();
                        return true;
                    }
                return false;
            },
            waitMs);
        return reply;
    }
    // Waits for a notification with this text.
    bool Notified(const std::string& text)
    {
        return testing_gui::PumpUntil(
            [&] {
                for (const auto& received : m_client.Texts(m_api))
                    if (received.number == 0 && received.Text() == text)
                        return true;
                return false;
            },
            5000);
    }
    std::vector<WPARAM> Keys()
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_keys;
    }
    // The notifications received so far that begin so, in their order (the
    // server's own status push comes at its own times).
    std::vector<std::string> Notices(const std::string& start)
    {
        std::vector<std::string> texts;
        for (const auto& received : m_client.Texts(m_api))
            if (received.number == 0 && received.Text().rfind(start, 0) == 0)
                texts.push_back(received.Text());
        return texts;
    }
    HWND InfoEdit()
    {
        CWnd* combo = m_window.GetDlgItem(IDC_MAIN_INFOCOMBO);
        return combo ? ::GetWindow(combo->m_hWnd, GW_CHILD) : nullptr;
    }
};

TEST_F(MessagesApi, ViewsDialTextAndKeys)
{
    EXPECT_EQ("OPEN CONTACTS", Ask("OPEN CONTACTS"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window.CurrentViewTab() == IDC_MAIN_SHOW_CONTACTS; }));
    EXPECT_EQ("GET ACTIVETAB CONTACTS", Ask("GET ACTIVETAB"));
    EXPECT_EQ("OPEN SMS", Ask("OPEN SMS"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_window.CurrentViewTab() == IDC_MAIN_SHOW_SMS; }));

    EXPECT_EQ("DIALTEXT ", Ask("SET DIALTEXT 0301234567"));
    EXPECT_EQ("0301234567", testing_gui::WindowText(InfoEdit()));
    EXPECT_EQ("DIALTEXT 0301234567", Ask("GET DIALTEXT"));
    EXPECT_EQ("DELETE ALL", Ask("BTN_PRESSED DELETE ALL"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return testing_gui::WindowText(InfoEdit()).empty(); }));

    EXPECT_EQ("BTN_PRESSED 5", Ask("BTN_PRESSED 5"));
    EXPECT_EQ("BTN_PRESSED UP", Ask("BTN_PRESSED UP"));
    EXPECT_EQ("DELETE", Ask("BTN_RELEASED DELETE"));
    EXPECT_EQ((std::vector<WPARAM>{'5', VK_UP, VK_DELETE}), Keys());

    EXPECT_EQ("MINIMIZE", Ask("MINIMIZE"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_window.IsWindowVisible(); }));
    EXPECT_EQ("FOCUS", Ask("FOCUS"));
}

TEST_F(MessagesApi, DtmfGoesOnlyToAConnectedCall)
{
    EXPECT_EQ("SET CALL 5 DTMF 123", Ask("SET CALL 5 DTMF 123"));
    EXPECT_EQ((std::vector<WPARAM>{'1', '2', '3'}), Keys());
    EXPECT_EQ("ERROR 9 No call found for callid 6", Ask("SET CALL 6 DTMF 45"));
    EXPECT_EQ("ERROR 9 No call found for callid ", Ask("SET CALL DTMF 45"));
    EXPECT_EQ(3u, Keys().size()) << "nothing more posted";
}

TEST_F(MessagesApi, OwnStatusWordsRunOnTheWindowsThread)
{
    EXPECT_EQ("USERSTATUS AWAY", Ask("SET USERSTATUS Away"));
    EXPECT_EQ("USERSTATUS BUSY", Ask("SET USERSTATUS BUSY"));
    EXPECT_EQ("USERSTATUS ONLINE", Ask("SET USERSTATUS online"));
    EXPECT_EQ("ERROR 113 Internal error", Ask("SET USERSTATUS sleeping"));
    std::lock_guard<std::mutex> guard(m_kernel.mutex);
    EXPECT_EQ((std::vector<int>{4, 6, 3}), m_kernel.statuses);
}

TEST_F(MessagesApi, SmsTextOriginatorAndSendingToEveryRecipient)
{
    TellOwnVerifiedMobile();

    const std::string longText(200, 'x');
    EXPECT_EQ("SMS_MESSAGE " + longText.substr(0, 160), Ask("SET SMS_MESSAGE " + longText));
    EXPECT_EQ("SMS ORIGINATOR +31612345678", Ask("GET SMS_ORIGINATOR"));
    EXPECT_EQ("SMS ORIGINATOR +31612345678", Ask("SET SMS_ORIGINATOR 0031612345678"));
    EXPECT_STREQ("+31612345678", m_kernel.stored) << "kept as the user's SMS caller id";
    EXPECT_EQ("SMS ORIGINATOR +31612345678", Ask("SET SMS_ORIGINATOR 0031699999999"))
        << "a number not among the verified ones falls back to the stored one";

    EXPECT_EQ("SEND SMS_MESSAGE 0611;0622", Ask("SEND SMS_MESSAGE 0611;0622"));
    std::lock_guard<std::mutex> guard(m_kernel.mutex);
    ASSERT_EQ(2u, m_kernel.sms.size()) << "every recipient gets the message";
    EXPECT_STREQ("0611", m_kernel.sms[0].number);
    EXPECT_STREQ("", m_kernel.sms[0].name);
    EXPECT_FALSE(m_kernel.sms[0].ownedByContact);
    EXPECT_STREQ("0622", m_kernel.sms[1].number);
    EXPECT_STREQ("Bob", m_kernel.sms[1].name) << "the contact that owns the number";
    EXPECT_TRUE(m_kernel.sms[1].ownedByContact);
    for (const auto& order : m_kernel.sms) {
        EXPECT_EQ(longText.substr(0, 160), std::string(order.text));
        EXPECT_STREQ("+31612345678", order.callerId);
    }
    for (DWORD thread : m_kernel.smsThreads)
        EXPECT_EQ(GetCurrentThreadId(), thread) << "sent from the window's thread";
}

// After a log-off the outside programs no longer see the last user's own
// verified numbers, nor may they pick one as the originator.
TEST_F(MessagesApi, ALogOffTakesTheOwnRecordFromTheOutsidePrograms)
{
    TellOwnVerifiedMobile();
    ASSERT_EQ("SMS ORIGINATOR +31612345678", Ask("GET SMS_ORIGINATOR"));

    m_window.SendMessage(main_ids::kKernelEventMessage, WPARAM(KernelEvent::LoggedOff), 0);
    EXPECT_EQ("SMS ORIGINATOR ", Ask("GET SMS_ORIGINATOR"));
    EXPECT_EQ("SMS ORIGINATOR +31600000000", Ask("SET SMS_ORIGINATOR 0031612345678"))
        << "only the stored originator is left";
}

TEST_F(MessagesApi, CallStartsReachTheStarterOnTheWindowsThread)
{
    EXPECT_EQ("CALL 7 STATUS ROUTING", Ask("CALL 0301234567"));
    EXPECT_EQ("DIRECTCALL 8 STATUS ROUTING", Ask("DIRECTCALL 0409876"));
    EXPECT_EQ("CALL 0 STATUS FAILED", Ask("CALL refused"));
    // a contact's user name calls the contact: online, by its user name
    EXPECT_EQ("CALL 9 STATUS ROUTING", Ask("CALL bob"));
    std::lock_guard<std::mutex> guard(m_mutex);
    ASSERT_EQ(4u, m_starts.size());
    EXPECT_EQ(1, m_starts[3].first);
    EXPECT_EQ("bob|0|0", m_starts[3].second);
    EXPECT_EQ(0, m_starts[0].first);
    EXPECT_EQ("0301234567|0|0", m_starts[0].second);
    EXPECT_EQ("0409876|0|1", m_starts[1].second) << "a direct call";
    for (DWORD thread : m_startThreads)
        EXPECT_EQ(GetCurrentThreadId(), thread);
}

TEST_F(MessagesApi, CallRequestsComeBackAsNotifications)
{
    EXPECT_EQ("(none)", Ask("GET CALL 5 STATUS", 300));
    EXPECT_TRUE(Notified("CALL 5 STATUS INPROGRESS"));
    Ask("GET CALL 9 STATUS", 0);
    EXPECT_TRUE(Notified("CALL 9 STATUS RINGING"));
    Ask("GET CALL 77 STATUS", 0);
    EXPECT_TRUE(Notified("CALL 77 STATUS ")) << "a call the list does not hold";
    Ask("GET CALL 11 STATUS", 0);
    EXPECT_TRUE(Notified("CALL 11 STATUS FINISHED")) << "ended, still shown";
    Ask("GET CALL 12 STATUS", 0);
    EXPECT_TRUE(Notified("CALL 12 STATUS FAILED"));
    Ask("GET CALL 5 TYPE", 0);
    EXPECT_TRUE(Notified("CALL 5 TYPE OUTGOING_P2P"));
    Ask("GET CALL 5 PARTNER_HANDLE", 0);
    EXPECT_TRUE(Notified("CALL 5 PARTNER_HANDLE Ann&Smith"));
    Ask("SEARCH ACTIVECALLS", 0);
    EXPECT_TRUE(Notified("CALLS 5, 9, 11, 12"));

    Ask("SET CALL 9 STATUS INPROGRESS", 0);
    Ask("SET CALL 5 STATUS ONHOLD", 0);
    Ask("SET CALL 5 STATUS FINISHED", 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_kernel.Actions().size() >= 3; }));
    EXPECT_EQ((std::vector<std::string>{"answer 9", "hold 5 on", "end 5 End call by voipapi 1 8000"}),
              m_kernel.Actions());
}

TEST_F(MessagesApi, DeviceChangesReachTheCallsOnce)
{
    m_window.Settings().input = "Microphone 1";
    m_window.Settings().output = "Speakers 1";
    EXPECT_EQ("AUDIO_OUT Speakers 1", Ask("GET AUDIO_OUT"));
    EXPECT_EQ("AUDIO_OUT Speakers 2", Ask("SET AUDIO_OUT Speakers 2"));
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return !m_kernel.Actions().empty(); }));
    EXPECT_EQ("AUDIO_OUT Speakers 2", Ask("SET AUDIO_OUT Speakers 2"));
    testing_gui::PumpUntil([] { return false; }, 300);
    EXPECT_EQ((std::vector<std::string>{"devices Microphone 1|Speakers 2"}), m_kernel.Actions())
        << "the same name again changes nothing";
    EXPECT_STREQ("Speakers 2", m_window.Settings().output);
    // the end of the client's call brings back the devices the window reported
    m_window.ApiArea().Server()->NotifyAudioDevice("Microphone 1", "Speakers 1", false);
    Ask("SET CALL 5 STATUS FINISHED", 0);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return m_kernel.Actions().size() >= 3; }));
    EXPECT_STREQ("Speakers 1", m_window.Settings().output);
    EXPECT_EQ("end 5 End call by voipapi 1 8000", m_kernel.Actions().back());
    EXPECT_EQ("AUDIO_IN_SP Headset", Ask("SET AUDIO_IN_SP Headset"));
    EXPECT_EQ("AUDIO_IN_SP Headset", Ask("GET AUDIO_IN_SP"));
    EXPECT_STREQ("Headset", m_window.ApiArea().Device(1)) << "the hands-free pair is kept apart";
}

// The server knows the devices of the user's settings from the start: the
// end of an outside program's call brings them back after the program
// changed them, before the user ever switched a device.
TEST_F(MessagesApi, TheEndOfAProgramsCallBringsBackTheDevicesOfTheStart)
{
    EXPECT_EQ("AUDIO_OUT Speakers 3", Ask("GET AUDIO_OUT"));
    EXPECT_EQ("AUDIO_IN Microphone 9", Ask("SET AUDIO_IN Microphone 9"));
    EXPECT_EQ("AUDIO_OUT Speakers 9", Ask("SET AUDIO_OUT Speakers 9"));
    Ask("SET CALL 5 STATUS FINISHED", 0);
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return m_kernel.Actions().size() >= 3 && m_kernel.Actions().back().rfind("end 5", 0) == 0; }));
    EXPECT_STREQ("Microphone 3", m_window.Settings().input);
    EXPECT_STREQ("Speakers 3", m_window.Settings().output);
}

// A click on the logged-off window logs on as the menu's Online does, and
// the programs hear the user's status from it.
TEST_F(MessagesApi, AClickOnTheLoggedOffWindowTellsTheProgramsOnline)
{
    std::vector<std::string> logons;
    m_window.Logon().SetLogonRequester([&](const char* name, CString&) { logons.emplace_back(name); });
    m_window.Settings().userName = "alice";
    ASSERT_TRUE(m_window.EncipherPasswordForStorage("pw1234"));
    m_window.SendMessage(main_ids::kKernelEventMessage, 3, 0);
    ASSERT_FALSE(m_window.PaneShown());
    const size_t before = Notices("USERSTATUS ONLINE").size();
    // a free spot of the window, where the banner asks for the click
    const POINT spot{150, 200};
    ASSERT_EQ(m_window.m_hWnd, ::ChildWindowFromPointEx(m_window.m_hWnd, spot, CWP_SKIPINVISIBLE));
    testing_gui::Click(m_window.m_hWnd, spot);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return Notices("USERSTATUS ONLINE").size() > before; }));
    EXPECT_EQ(std::vector<std::string>{"alice"}, logons);
}

} // namespace

namespace {

// The programs hear the device pair in use whenever the user switches it: the
// hands-free pair in its own words while the speaker-phone mode is on. When
// the sound devices change, the calls move to the pair in use and the
// programs hear nothing of it: the window mutes the server's output first.
TEST_F(MessagesApi, TheDevicePairInUseIsToldWhenItChanges)
{
    CMainSettings& settings = m_window.Settings();
    settings.input = "Microphone 7";
    settings.output = "Speakers 7";
    settings.inputSpeakerphone = "Headset 7 In";
    settings.outputSpeakerphone = "Headset 7 Out";
    std::vector<std::string> moved;
    m_window.Commands().Hooks().changeAudioDevices = [&](const char* input, const char* output) {
        moved.push_back(std::string(input) + "|" + output);
    };
    m_window.Commands().OnSpeakerButton();
    EXPECT_TRUE(Notified("AUDIO_IN_SP Headset 7 In"));
    EXPECT_TRUE(Notified("AUDIO_OUT_SP Headset 7 Out"));
    m_window.Commands().OnSpeakerButton();
    EXPECT_TRUE(Notified("AUDIO_IN Microphone 7"));
    EXPECT_TRUE(Notified("AUDIO_OUT Speakers 7"));

    // the devices change during a call: the names follow, the programs hear them
    m_window.Commands().Hooks().listDevices = [](CStringArray& inputs, CStringArray& outputs) {
        inputs.Add("USB Microphone 8");
        outputs.Add("USB Speakers 8 Deluxe");
    };
    m_window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::Added), 2);
    settings.input = "Microphone 8";
    settings.output = "USB Speakers 8";
    moved.clear();
    m_window.Commands().OnAudioDevicesChanged();
    EXPECT_EQ(std::vector<std::string>{"USB Microphone 8|USB Speakers 8 Deluxe"}, moved);
    // the change began by muting the server's output: the two device texts
    // are dropped, and what the window tells once the mute is over arrives
    int probe = 0;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            m_window.ApiArea().NotifyDialText(("probe " + std::to_string(++probe)).c_str());
            return testing_gui::PumpUntil([&] { return !Notices("DIALTEXT probe").empty(); }, 250);
        },
        15000));
    EXPECT_GT(probe, 1) << "the first probe came during the mute";
    EXPECT_TRUE(Notices("AUDIO_IN USB").empty());
    EXPECT_TRUE(Notices("AUDIO_OUT USB").empty());
    m_window.SendMessage(main_ids::kCallEventMessage, WPARAM(CallNotice::LeftList), 2);
}

TEST_F(MessagesApi, SmsViewOpenedByAnOutsideProgramCapture)
{
    EXPECT_EQ("OPEN SMS", Ask("OPEN SMS"));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return m_window.CurrentViewTab() == IDC_MAIN_SHOW_SMS; }));
    EXPECT_EQ("DIALTEXT ", Ask("SET DIALTEXT +31612345678"));
    // Call stays grey for two seconds after the window's start and follows the box on the
    // window's 500 ms timer: the picture shows it once that time is over and it has followed
    const DWORD callable = m_window.Commands().LastCallButtonTick() + 2000;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            return int32_t(::GetTickCount() - callable) > 0 &&
                   ::IsWindowEnabled(::GetDlgItem(m_window.m_hWnd, IDC_MAIN_OFFHOOK)) != FALSE;
        },
        10000));
    ASSERT_TRUE(testing_gui::BringToFront(m_window.m_hWnd));
    ::HideCaret(InfoEdit());
    ::HideCaret(::GetFocus()); // a blinking caret in the pane's focused field
    // the send time's pickers show the clock: one fixed moment in the picture
    ::EnumChildWindows(
        m_window.m_hWnd,
        [](HWND child, LPARAM) -> BOOL {
            char cls[32] = {};
            ::GetClassNameA(child, cls, sizeof cls);
            if (std::string(cls) == "SysDateTimePick32") {
                // the pane keeps its pickers from today on: lift that, or
                // the fixed day moves to the day the test runs
                SYSTEMTIME open[2] = {};
                ::SendMessageA(child, DTM_SETRANGE, 0, reinterpret_cast<LPARAM>(open));
                SYSTEMTIME fixed{2026, 12, 1, 14, 9, 30, 0, 0};
                ::SendMessageA(child, DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&fixed));
            }
            return TRUE;
        },
        0);
    testing_gui::ParkPointer();
    m_window.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureWindow(m_window.m_hWnd, "main_sms_view");
    ASSERT_FALSE(capture.empty());
    const auto result =
        testing_gui::CompareWithReference(capture, "mainwnd/tests/references/main_sms_view.png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace

namespace {

TEST_F(MessagesApi, FriendSearchesAndTheOwnAccount)
{
    EXPECT_EQ("USERS bob", Ask("SEARCH FRIENDS"));
    EXPECT_EQ("USERS bob, john&smith, +31205550000", Ask("SEARCH FRIENDS ALL"));
    EXPECT_EQ("USERS john&smith", Ask("SEARCH FRIENDS OFFLINE"));
    EXPECT_EQ("USERS +31205550000", Ask("SEARCH FRIENDS PSTN"));
    EXPECT_EQ("USERS bob", Ask("SEARCH FRIENDS ONLINE"));

    CContactRecord own;
    own.m_userName = "alice b";
    own.m_status = 4;
    m_window.ApiArea().SetOwnRecord(own);
    EXPECT_EQ("USERSTATUS AWAY", Ask("GET USERSTATUS"));
    EXPECT_EQ("CONNSTATUS AWAY", Ask("GET CONNSTATUS"));
    EXPECT_EQ("CURRENTUSERHANDLE alice&b", Ask("GET CURRENTUSERHANDLE"));
    EXPECT_EQ("ERROR 2 Unknown command", Ask("HELLO"));
}

} // namespace

namespace {

TEST_F(MessagesApi, ContactPropertiesFromTheKernelsRecords)
{
    ASSERT_EQ("USERS bob, john&smith, +31205550000", Ask("SEARCH FRIENDS ALL"));
    const std::pair<const char*, const char*> rows[] = {
        // no full name: the name parts and the company
        {"GET USER john&smith FULLNAME", "USER john&smith FULLNAME John Smith (Acme)"},
        // no name parts either: the user name
        {"GET USER bob DISPLAYNAME", "USER bob DISPLAYNAME bob"},
        {"GET USER john&smith COUNTRY", "USER john&smith COUNTRY Netherlands"},
        {"GET USER john&smith LANGUAGE", "USER john&smith LANGUAGE Dutch"},
        {"GET USER bob COUNTRY", "USER bob COUNTRY Unknown"},
        {"GET USER bob LANGUAGE", "USER bob LANGUAGE Unknown"},
        {"GET USER john&smith BIRTHDAY", "USER john&smith BIRTHDAY 19700304"},
        {"GET USER bob BIRTHDAY", "USER bob BIRTHDAY 19000101"},
        {"GET USER john&smith SEX", "USER john&smith SEX MALE"},
        // the first number of its kind, in slot order
        {"GET USER john&smith PHONE_MOBILE", "USER john&smith PHONE_MOBILE +31611111111"},
        {"GET USER john&smith PHONE_OFFICE", "USER john&smith PHONE_OFFICE +31202222222"},
        {"GET USER john&smith PHONE_HOME", "USER john&smith PHONE_HOME "},
        {"GET USER john&smith ONLINESTATUS", "USER john&smith ONLINESTATUS OFFLINE"},
        {"GET USER +31205550000 ONLINESTATUS", "USER +31205550000 ONLINESTATUS VOIPOUT"},
        // asked of the kernel by its first number
        {"GET USER +4420777 ONLINESTATUS", "USER +4420777 ONLINESTATUS VOIPOUT"},
        {"GET USER nobody ONLINESTATUS", "USER nobody ONLINESTATUS UNKNOWN"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.second, Ask(row.first)) << row.first;
}

TEST_F(MessagesApi, CallHistoryListedFromTheStoredCalls)
{
    std::vector<TCallFields> calls(3);
    calls[0].m_strNumber = "+31205550000";
    calls[0].m_strName = "Ann";
    calls[0].m_nCallType = 2;
    calls[0].m_nDurationSeconds = 3725;
    calls[0].m_nEndCause = 1;
    calls[1].m_strNumber = "+31205550000";
    calls[1].m_strName = "ann";
    calls[1].m_nCallType = 3;
    calls[1].m_nEndCause = 3;
    calls[2].m_strNumber = "+31301234567";
    calls[2].m_nCallType = 4;
    SetApiHistoryReader([calls] { return calls; });
    EXPECT_EQ("CALL_HISTORY 2", Ask("GET CALL_HISTORY"));
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY +31205550000", Ask("GET CALL_HISTORY_OTHERPARTY 0"))
        << "a telephone call by its number";
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY ann", Ask("GET CALL_HISTORY_OTHERPARTY 1")) << "a peer by name";
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY +31301234567", Ask("GET CALL_HISTORY_OTHERPARTY 2"));
    EXPECT_EQ("GET CALL_HISTORY_CALLTYPE P2PIn", Ask("GET CALL_HISTORY_CALLTYPE 1"));
    EXPECT_EQ("GET CALL_HISTORY_DURATION 01:02:05", Ask("GET CALL_HISTORY_DURATION 0"));
    EXPECT_EQ("GET CALL_HISTORY_DURATION ", Ask("GET CALL_HISTORY_DURATION 1"));
    const CString reason = GetCallEndReasonText(calls[1], CString());
    ASSERT_FALSE(reason.IsEmpty());
    EXPECT_EQ("GET CALL_HISTORY_ENDCAUSESTRING " + std::string(reason),
              Ask("GET CALL_HISTORY_ENDCAUSESTRING 1"));
    const std::string start = Ask("GET CALL_HISTORY_STARTTIME 0");
    EXPECT_EQ("GET CALL_HISTORY_STARTTIME " + std::string(GetCallTimeText(0, false, std::time(nullptr))),
              start);
    SetApiHistoryReader({});
}

// Without a reader of its own the listing is the kernel's history store: its
// calls in the store's order, nothing else it keeps.
TEST_F(MessagesApi, CallHistoryOfTheProgramsStore)
{
    CHistoryStore& store = CKernel::GetInstance().GetHistoryStore();
    ASSERT_TRUE(store.GetUserName().IsEmpty()) << "the store must not save to a user's file";
    store.Clear(false);
    TCallFields first;
    first.m_strNumber = "+31205550000";
    first.m_nCallType = 1;
    store.AddCall(new CHistoryCall(first));
    auto* message = new CQueuedMessage;
    message->m_sender = "ann";
    store.AddQueuedMessage(message);
    TCallFields second;
    second.m_strName = "bob";
    second.m_nCallType = 3;
    store.AddCall(new CHistoryCall(second));
    EXPECT_EQ("CALL_HISTORY 1", Ask("GET CALL_HISTORY"));
    EXPECT_EQ("GET CALL_HISTORY_OTHERPARTY +31205550000", Ask("GET CALL_HISTORY_OTHERPARTY 0"));
    EXPECT_EQ("GET CALL_HISTORY_CALLTYPE P2PIn", Ask("GET CALL_HISTORY_CALLTYPE 1"));
    store.Clear(false);
    EXPECT_EQ("CALL_HISTORY -1", Ask("GET CALL_HISTORY"));
}

TEST_F(MessagesApi, ChangesTheWindowLearnsOfReachThePrograms)
{
    CContactRecord contact;
    contact.m_userName = "john smith";
    contact.m_contactType = 1;
    contact.m_status = 4;
    m_window.ApiArea().NotifyContact(contact, false);
    EXPECT_TRUE(Notified("USER john&smith ONLINESTATUS AWAY"));
    EXPECT_TRUE(Notified("USER john&smith CONTACTTYPE P2P"));
    m_window.ApiArea().NotifyContact(contact, true);
    EXPECT_TRUE(Notified("USER john&smith BUDDYSTATUS 1"));
    m_window.ApiArea().NotifyContactStatus("bob", 1, 6);
    EXPECT_TRUE(Notified("USER bob ONLINESTATUS BUSY"));
    // the kernel's reports as they reach the window
    auto* presence = new CKernel::TStatusChange;
    presence->userName = "carl";
    presence->contactType = 1;
    presence->oldStatus = 3;
    presence->newStatus = 101;
    m_window.ApiArea().OnKernelEvent(CKernelEventPayload(KernelEvent::StatusChanged, LPARAM(presence)));
    EXPECT_TRUE(Notified("USER carl ONLINESTATUS SHOULD BE APPROVED"));
    auto* changed = new CKernel::TContactChange;
    changed->contact.m_userName = "{phone-9}";
    changed->contact.m_contactType = 2;
    changed->contact.m_status = 0;
    m_window.ApiArea().OnKernelEvent(CKernelEventPayload(KernelEvent::ContactRenamed, LPARAM(changed)));
    EXPECT_TRUE(Notified("USER {phone-9} ONLINESTATUS VOIPOUT"));
    auto* removed = new CContactRecord;
    removed->m_userName = "dora";
    removed->m_contactType = 1;
    removed->m_status = 3;
    m_window.ApiArea().OnKernelEvent(CKernelEventPayload(KernelEvent::ContactRemoved, LPARAM(removed)));
    EXPECT_TRUE(Notified("USER dora ONLINESTATUS OFFLINE"));
    EXPECT_TRUE(Notified("USER dora BUDDYSTATUS 1"));
    EXPECT_TRUE(Notified("USER dora CONTACTTYPE P2P"));
    m_window.ApiArea().OnCallNotice(5, CallNotice::RemoteRinging);
    EXPECT_TRUE(Notified("CALL 5 STATUS RINGING"));
    m_window.ApiArea().OnCallNotice(5, CallNotice::RemoteHold);
    EXPECT_TRUE(Notified("CALL 5 STATUS REMOTEHOLD"));
    m_window.ApiArea().NotifySmsState(4);
    EXPECT_TRUE(Notified("SMS RESPONSE DELIVERED"));
    m_window.ApiArea().NotifyDialText("0612");
    EXPECT_TRUE(Notified("DIALTEXT 0612"));
    m_window.ApiArea().NotifyGroup("3 CLOSED");
    EXPECT_TRUE(Notified("GROUP 3 CLOSED"));

    // once the server stopped the window's changes go nowhere
    m_window.ApiArea().Stop();
    m_window.ApiArea().OnCallNotice(5, CallNotice::Connected);
    m_window.ApiArea().NotifySmsState(3);
    EXPECT_FALSE(Notified("CALL 5 STATUS INPROGRESS"));
}

// A contact the kernel reports as added (its report names it only) is told
// with what the contact list holds once the contacts pane has listed it; a
// report of a contact the pane lists already tells nothing.
TEST_F(MessagesApi, ContactsTheKernelAddsAreToldOnceThePaneListsThem)
{
    ASSERT_NE(nullptr, m_window.ContactsPane());
    ASSERT_NE(nullptr, m_window.ContactsPane()->m_hWnd);
    CContactList& contacts = CKernel::GetInstance().GetContactList();
    contacts.RemoveAll();
    auto add = [&](const char* name, int type, int status) {
        auto* contact = new CContactRecord;
        contact->m_userName = name;
        contact->m_contactType = type;
        contact->m_status = status;
        contacts.AddOrReplace(contact);
    };
    auto report = [&](const char* name) {
        m_window.SendMessage(main_ids::kKernelEventMessage, 5, LPARAM(new CString(name)));
    };
    add("newbie", 1, 3);
    add("twice", 1, 4);
    add("twice", 2, 0); // a phone contact of the same name comes first
    add("quiet", 1, 3); // listed by the same refresh, but no report named it
    report("newbie");
    report("twice");
    ASSERT_TRUE(Notified("USER twice CONTACTTYPE P2P"));
    const std::vector<std::string> expected = {
        "USER newbie ONLINESTATUS ONLINE", "USER newbie CONTACTTYPE P2P",  "USER twice ONLINESTATUS VOIPOUT",
        "USER twice CONTACTTYPE PSTN",     "USER twice ONLINESTATUS AWAY", "USER twice CONTACTTYPE P2P"};
    EXPECT_EQ(expected, Notices("USER "));

    // listed already: the pane reports no change, the programs hear nothing
    report("newbie");
    add("later", 1, 2);
    report("later");
    ASSERT_TRUE(Notified("USER later CONTACTTYPE P2P"));
    const std::vector<std::string> all = Notices("USER ");
    std::string told;
    for (const std::string& text : all)
        told += text + "\n";
    ASSERT_EQ(expected.size() + 2, all.size()) << "only the new contact's two texts follow:\n" << told;
    EXPECT_EQ("USER later ONLINESTATUS OFFLINE", all[expected.size()]);
    contacts.RemoveAll();
}

// The pane's own words for a group the user opened or closed reach the
// programs as they are.
TEST_F(MessagesApi, GroupsTheUserOpensAndClosesAreTold)
{
    auto* group = new CContactGroup;
    group->m_groupNumber = 4;
    group->m_name = "Friends";
    CKernel::GetInstance().GetContactGroupList().AddOrReplace(group);
    m_window.SendMessage(main_ids::kKernelEventMessage, 10, LPARAM(new CContactGroup(*group)));
    CContactListCtrl& list = m_window.ContactsPane()->List();
    CContactListCtrl::TItem* item = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return list.FindGroupItem(4, &item); }, 5000));
    list.CollapseItem(item, true);
    auto lastAfter = [&](std::size_t count) {
        std::string last;
        testing_gui::PumpUntil(
            [&] {
                const std::vector<std::string> texts = Notices("GROUP ");
                if (texts.size() > count)
                    last = texts.back();
                return !last.empty();
            },
            5000);
        return last;
    };
    std::size_t count = Notices("GROUP ").size();
    list.ExpandItem(item, true, false, true);
    EXPECT_EQ("GROUP 4 OPENED", lastAfter(count));
    count = Notices("GROUP ").size();
    list.CollapseItem(item, true);
    EXPECT_EQ("GROUP 4 CLOSED", lastAfter(count));
    CKernel::GetInstance().GetContactGroupList().RemoveAll();
}

} // namespace

namespace {

// What the user types into the info box reaches the programs key by key; the
// window's own writes into it (here an outside program's) do not.
TEST_F(MessagesApi, TypingInTheInfoBoxIsToldKeyByKey)
{
    EXPECT_EQ("DIALTEXT ", Ask("SET DIALTEXT 030"));
    ASSERT_TRUE(testing_gui::BringToFront(m_window.m_hWnd));
    ::SetFocus(InfoEdit());
    ::SendMessageA(InfoEdit(), EM_SETSEL, 0, -1);
    testing_gui::TypeText("0612");
    ASSERT_TRUE(Notified("DIALTEXT 0612"));
    EXPECT_EQ((std::vector<std::string>{"DIALTEXT 0", "DIALTEXT 06", "DIALTEXT 061", "DIALTEXT 0612"}),
              Notices("DIALTEXT "));
    testing_gui::PressKey(VK_BACK);
    EXPECT_TRUE(Notified("DIALTEXT 061"));
}

// The automatic away tells the programs each status it asks of the kernel.
TEST_F(MessagesApi, TheAutomaticAwayIsTold)
{
    uint32_t idle = 0;
    m_window.SetIdleClock([&](uint32_t& idleMs) {
        idleMs = idle;
        return true;
    });
    m_window.SetOwnStatus(3);
    idle = 6 * 60000; // above the five minutes of the away
    ASSERT_TRUE(Notified("USERSTATUS AWAY"));
    m_window.SetOwnStatus(4); // as the kernel reports it back
    idle = 21 * 60000;
    ASSERT_TRUE(Notified("USERSTATUS NA"));
    m_window.SetOwnStatus(5);
    idle = 0;
    ASSERT_TRUE(Notified("USERSTATUS ONLINE"));
    std::lock_guard<std::mutex> guard(m_kernel.mutex);
    ASSERT_GE(m_kernel.statuses.size(), 3u);
    EXPECT_EQ(4, m_kernel.statuses.front());
    EXPECT_EQ(3, m_kernel.statuses.back());
}

// The direct-call numbers a program sets show in the direct-call view; the
// own number is kept for the user as the pane keeps it.
TEST_F(MessagesApi, DirectCallNumbersShowInTheirView)
{
    EXPECT_EQ("SET DIRECTCALL TO 0301234567", Ask("SET DIRECTCALL_TO 0301234567"));
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_window.CurrentViewTab() == IDC_MAIN_SHOW_DIRECTCALL; }));
    CChildDlgDirectCall* pane = m_window.DirectCallPane();
    ASSERT_TRUE(pane && pane->m_hWnd);
    EXPECT_TRUE(testing_gui::PumpUntil([&] {
        return testing_gui::WindowText(::GetDlgItem(pane->m_hWnd, IDC_DIRECT_DESTINATION)) == "0301234567";
    }));

    EXPECT_EQ("SET DIRECTCALL FROM +31612345678", Ask("SET DIRECTCALL_FROM +31612345678"));
    const CString section = "Click2Call\\" + CKernel::GetInstance().GetCurrentUserName();
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return std::string(m_profile.GetText(section, "Cli", "")) == "+31612345678"; }));
    EXPECT_TRUE(testing_gui::PumpUntil([&] {
        return testing_gui::WindowText(::GetDlgItem(pane->m_hWnd, IDC_DIRECT_OWN_NUMBER)) == "+31612345678";
    }));
    EXPECT_EQ("0301234567", testing_gui::WindowText(::GetDlgItem(pane->m_hWnd, IDC_DIRECT_DESTINATION)));
    m_profile.DeleteValue(section, "Cli");
}

// A call the window cannot start for a program is told in the notice near
// the tray: no box waits for a user who may not be there, and the program's
// answer comes at once.
TEST_F(MessagesApi, AFailedCallIsANoticeNotABox)
{
    m_window.ApiArea().SetCallStarter([this](const TCallRequest& request, int32_t* outSlot) {
        return m_window.Calls().StartCall(request, outSlot);
    });
    bool boxShown = false;
    testing_gui::WindowWatch boxes("#32770", [&](HWND box) {
        boxShown = true;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ("CALL 0 STATUS FAILED", Ask("CALL 0301234567"));
    CTaskbarWnd* notice = m_window.Notices().ErrorNotice();
    ASSERT_NE(nullptr, notice);
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return notice->m_hWnd && notice->IsWindowVisible(); }));
    testing_gui::PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(boxShown);
    notice->Hide();
}

} // namespace
