// More of the product as its users meet it, with the same two programs
// against the demo service: an outside program driving Alice's program
// through the API, and the flows after it.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "api/tests/ClientProcess.h"
#include "mainwnd/MainWindowRes.h"
#include "panes/HistoryPanesRes.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"

#include <shlobj.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace testing_support;

namespace {

using e2e::ExpectPicture;
using e2e::kAway;
using e2e::kCallMasks;
using e2e::kMenuOffline;
using e2e::kOffline;
using e2e::kSeenMs;

class DrivenFlows : public e2e::TwoClients
{
};

// A top-level window of the process with this class (and caption, when
// given); with `other`, a visible one other than that.
HWND ProcessWindow(DWORD process, const char* className, const char* caption = nullptr, HWND other = nullptr)
{
    struct TFind
    {
        DWORD process;
        const char* className;
        const char* caption;
        HWND other;
        HWND found = nullptr;
    } find{process, className, caption, other};
    ::EnumWindows(
        [](HWND window, LPARAM context) {
            auto* find = reinterpret_cast<TFind*>(context);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            char name[64] = {};
            ::GetClassNameA(window, name, sizeof(name));
            if (owner != find->process || std::string(name) != find->className ||
                (find->other && (window == find->other || !::IsWindowVisible(window))) ||
                (find->caption && testing_gui::WindowText(window) != find->caption))
                return TRUE;
            find->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

using testing_gui::FieldText;

std::string Number(HWND window)
{
    return std::to_string(reinterpret_cast<INT_PTR>(window));
}

// An outside program at the program's API window, its commands answered.
class COutsideProgram
{
public:
    api_test::CClientProcess process;
    HWND api = nullptr;

    // Sends a command; the program's answer to it, or "(none)".
    std::string Ask(const std::string& text)
    {
        const unsigned number = ++m_number;
        process.Command("send " + Number(api) + " " + std::to_string(number) + " " + text);
        std::string reply = "(none)";
        testing_gui::PumpUntil(
            [&] {
                for (const auto& received : process.Texts(api))
                    if (received.number == number) {
                        reply = received.Text();
                        return true;
                    }
                return false;
            },
            kSeenMs);
        return reply;
    }

private:
    unsigned m_number = 100;
};

// An outside program finds Alice's program, Alice allows it when asked; it
// sets her presence (the service and Bob see it), calls Bob (his window
// rings) and ends the call, and sends an SMS the service takes.
TEST_F(DrivenFlows, AnOutsideProgramSetsTheStatusCallsAndSendsAnSms)
{
    ASSERT_TRUE(m_bob.ShowContacts());
    ASSERT_TRUE(m_bob.OpenGroup(0));

    COutsideProgram outside;
    ASSERT_TRUE(outside.process.Start(WindowsPath(API_TEST_CLIENT)));
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (outside.api = ProcessWindow(m_alice.Pid(), "TalvaneWindowClass")); }, kSeenMs))
        << "Alice's program has no API window";
    outside.process.Command("discover " + Number(outside.api));
    HWND question = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (question = ProcessWindow(m_alice.Pid(), "#32770", "Brivora")) != nullptr; }, kSeenMs))
        << "Alice was not asked whether the program may drive hers";
    ASSERT_TRUE(testing_gui::BringToFront(question));
    testing_gui::CaptureWindow(question, "e2e_alice_api_question");
    // a click that only brought the question to the front is given again
    for (int attempt = 0; attempt < 3 && ::IsWindow(question); ++attempt) {
        testing_gui::BringToFront(question);
        testing_gui::ClickCentre(::GetDlgItem(question, IDYES));
        testing_gui::PumpUntil([&] { return !::IsWindow(question); }, 3000);
    }
    ASSERT_FALSE(::IsWindow(question)) << "the Yes button did not answer";
    ASSERT_TRUE(outside.process.WaitFor([](const std::string& line) { return line.rfind("ATTACH", 0) == 0; },
                                        kSeenMs))
        << "allowed, the program was not attached";

    EXPECT_EQ("USERSTATUS AWAY", outside.Ask("SET USERSTATUS AWAY"));
    EXPECT_TRUE(ServiceSees("alice", kAway)) << "the service never heard of Alice's new presence";
    // the first group's arrow is drawn in the focus colour while the list has the focus
    ExpectPicture(m_bob, "bob_sees_alice_away", {e2e::kFirstGroupArrow});

    const std::string started = outside.Ask("CALL bob");
    ASSERT_EQ(0u, started.rfind("CALL ", 0)) << started;
    ASSERT_NE(std::string::npos, started.find(" STATUS ROUTING")) << started;
    const std::string call = started.substr(5, started.find(' ', 5) - 5);
    ASSERT_TRUE(ServiceSaw("RELAY type=301 from=alice to=bob")) << m_events;
    ExpectPicture(m_bob, "bob_rung", kCallMasks);
    // the end goes to Bob's program on the call's own link: the call he never took is missed
    outside.Ask("SET CALL " + call + " STATUS FINISHED");
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] { return e2e::ReadProgramInt("CallHistory\\bob", "Missed Calls", 0) == 1; }, kSeenMs))
        << "Bob's missed calls: " << e2e::ReadProgramInt("CallHistory\\bob", "Missed Calls", 0);

    EXPECT_EQ("SMS_MESSAGE Lunch at one?", outside.Ask("SET SMS_MESSAGE Lunch at one?"));
    EXPECT_EQ("SEND SMS_MESSAGE +31612345678", outside.Ask("SEND SMS_MESSAGE +31612345678"));
    EXPECT_TRUE(ServiceSaw("to=+31612345678 text=Lunch at one?")) << m_events;
    EXPECT_TRUE(m_alice.Running() && m_bob.Running());
}

// Alice leaves a call in her history and moves her window; she logs off,
// ends the program and starts it again: her window comes up where she left
// it, and once she is logged on her contacts and her history are all there.
TEST_F(DrivenFlows, LogOffExitAndRestartKeepSettingsContactsAndHistory)
{
    Dial(m_alice, "bob");
    ASSERT_TRUE(ServiceSaw("RELAY type=302 from=bob to=alice")) << m_events;
    // a click that only brought the window to the front is given again
    for (int attempt = 0; attempt < 3 && m_alice.CallList(); ++attempt) {
        // a button greyed meanwhile is a call that has just ended: its card goes
        const bool clicked = m_alice.ClickControl(IDC_MAIN_ONHOOK);
        const bool gone = testing_gui::PumpUntil([&] { return m_alice.CallList() == nullptr; }, 5000);
        ASSERT_TRUE(clicked || gone);
    }
    std::string history;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            history = FileText(HistoryPath("alice"));
            return history.find("NAME=bob") != std::string::npos;
        },
        kSeenMs))
        << history;

    // a free spot of the window drags it
    RECT before{};
    ::GetWindowRect(m_alice.Main(), &before);
    ASSERT_TRUE(m_alice.Front());
    HWND desktop = ::GetDesktopWindow();
    // a press that only brought the window to the front moves nothing: the drag is given again
    for (int attempt = 0; attempt < 3; ++attempt) {
        ASSERT_TRUE(m_alice.Front());
        const POINT from{before.left + 200, before.top + 120}, to{from.x + 40, from.y + 30};
        testing_gui::MoveMouse(desktop, from);
        testing_gui::LeftButton(desktop, from, true);
        for (int step = 1; step <= 4; ++step)
            testing_gui::MoveMouse(desktop, POINT{from.x + 10 * step, from.y + 30 * step / 4});
        testing_gui::LeftButton(desktop, to, false);
        RECT now{};
        if (testing_gui::PumpUntil(
                [&] {
                    ::GetWindowRect(m_alice.Main(), &now);
                    return now.left != before.left;
                },
                2000))
            break;
    }
    // Wine's move loop takes up the pointer after its first steps: the
    // window goes somewhere down and to the right, and stays there once the
    // loop has ended (a second's worth of polls without a change)
    RECT moved = before, last{};
    int still = 0;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            last = moved;
            ::GetWindowRect(m_alice.Main(), &moved);
            still = ::EqualRect(&moved, &last) ? still + 1 : 0;
            return moved.left > before.left && moved.top > before.top && still >= 100;
        },
        8000))
        << "the window is at " << moved.left << "," << moved.top;

    // log off from the presence menu (File's Log Off gives the same command);
    // a click the window took while it still moved is given again
    bool loggedOff = false;
    for (int attempt = 0; attempt < 3 && !loggedOff; ++attempt)
        loggedOff = m_alice.ChoosePresence(kMenuOffline);
    ASSERT_TRUE(loggedOff) << "no presence menu";
    EXPECT_TRUE(ServiceSees("alice", kOffline));
    EXPECT_TRUE(ServiceSaw("RECV type=4 ")) << "no log-off reached the service\n" << m_events;
    // the Exit of the tray's menu (Wine's tray strip is no window of the program's)
    ::GetWindowRect(m_alice.Main(), &moved);
    ::PostMessageA(m_alice.Main(), WM_COMMAND, ID_MAIN_EXIT, 0);
    HWND sure = m_alice.WaitForWindow("Brivora - Exit application", kSeenMs);
    ASSERT_NE(nullptr, sure) << "Alice was not asked whether to end the program";
    // a click that only brought the question to the front is given again
    for (int attempt = 0; attempt < 3 && m_alice.Running(); ++attempt) {
        testing_gui::BringToFront(sure);
        testing_gui::ClickCentre(::GetDlgItem(sure, IDOK));
        testing_gui::PumpUntil([&] { return !m_alice.Running(); }, 5000);
    }
    ASSERT_EQ(0, m_alice.WaitForExit(30000)) << "the program did not end cleanly";
    const std::string kept = FileText(HistoryPath("alice"));
    EXPECT_NE(std::string::npos, kept.find("NAME=bob")) << kept;

    // the log-on section holds Bob's account, the last to log on
    ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
    std::string why;
    ASSERT_TRUE(m_alice.StartAgain(m_service.address, m_service.udpPort, why)) << why;
    RECT again{};
    ::GetWindowRect(m_alice.Main(), &again);
    EXPECT_EQ(moved.left, again.left);
    EXPECT_EQ(moved.top, again.top);
    ASSERT_TRUE(m_alice.LogOn("alice", "secret", why)) << why;
    ASSERT_TRUE(m_alice.ShowContacts());
    ASSERT_TRUE(m_alice.OpenGroup(0));
    // the pointer leaves the group's arrow over the list, so that its tool tip goes
    testing_gui::MoveMouse(m_alice.ContactList(), POINT{150, 180});
    testing_gui::PumpPending();
    ExpectPicture(m_alice, "alice_contacts", {e2e::kFirstGroupArrow});
    EXPECT_EQ(kept, FileText(HistoryPath("alice"))) << "the history read back and written as it was";
    // the history's view shows the call; its time greyed
    ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_SHOW_CALLLIST));
    ExpectPicture(m_alice, "alice_history_after_restart", {RECT{40, 198, 330, 215}});
}

// Alice writes an SMS in its view and sends it; the service takes it and
// reports it delivered; her history keeps it as delivered and shows it.
TEST_F(DrivenFlows, AnSmsWithItsDeliveryReportAndItsHistoryRow)
{
    // the centre's answer carries no result: only the delivery report can
    // tell the program that the SMS arrived
    const std::string scripted =
        m_service.server.Command(R"({"cmd": "calls", "sms_result": null, "sms_report": 8})");
    ASSERT_NE(std::string::npos, scripted.find("\"ok\"")) << scripted;
    // a click that only brought the window to the front is given again
    for (int attempt = 0; attempt < 3 && !m_alice.PaneControl(IDC_HP_SMS_TEXT); ++attempt) {
        ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_SHOW_SMS));
        testing_gui::PumpUntil([&] { return m_alice.PaneControl(IDC_HP_SMS_TEXT) != nullptr; }, 3000);
    }
    HWND to = m_alice.PaneControl(IDC_HP_SMS_RECIPIENTS), text = m_alice.PaneControl(IDC_HP_SMS_TEXT);
    ASSERT_TRUE(to && text) << "no SMS view";
    for (const auto& [field, typed] : {std::pair{to, "+31612345678"}, std::pair{text, "See you at one"}}) {
        ASSERT_TRUE(m_alice.Front());
        EXPECT_TRUE(testing_gui::TypeIntoField(field, typed)) << FieldText(field) << "\n"
                                                              << m_alice.Capture("sms_typed");
    }
    // Alice has no mobile number of her own: the program tells her that her
    // user name goes out as the sender, and she agrees. A click that only
    // brought a window to the front is given again.
    HWND told = nullptr;
    for (int attempt = 0; attempt < 3 && !told; ++attempt) {
        ASSERT_TRUE(m_alice.Front());
        testing_gui::ClickCentre(m_alice.PaneControl(IDC_HP_SMS_SEND));
        testing_gui::PumpUntil(
            [&] {
                return (told = ProcessWindow(m_alice.Pid(), "#32770", nullptr, m_alice.Main())) != nullptr;
            },
            5000);
    }
    ASSERT_NE(nullptr, told) << "no word about the sender";
    ASSERT_TRUE(testing_gui::BringToFront(told));
    testing_gui::CaptureWindow(told, "e2e_alice_sms_sender");
    for (int attempt = 0; attempt < 3 && ::IsWindow(told); ++attempt) {
        testing_gui::BringToFront(told);
        testing_gui::ClickCentre(::GetDlgItem(told, IDOK));
        testing_gui::PumpUntil([&] { return !::IsWindow(told); }, 3000);
    }
    ASSERT_TRUE(ServiceSaw("to=+31612345678 text=See you at one"))
        << m_events << m_alice.Capture("sms_not_sent");
    EXPECT_TRUE(ServiceSaw("SMS report guid=")) << m_events;

    // the row of the SMS, delivered by the report (state 4, cause 1)
    std::string history;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            history = FileText(HistoryPath("alice"));
            return history.find("OTHERPARTYNUMBER=+31612345678") != std::string::npos &&
                   history.find("STATE=4\r\n") != std::string::npos &&
                   history.find("ENDCAUSE=1\r\n") != std::string::npos;
        },
        kSeenMs))
        << history;
    for (int attempt = 0; attempt < 3 && m_alice.PaneControl(IDC_HP_SMS_TEXT); ++attempt) {
        ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_SHOW_CALLLIST));
        testing_gui::PumpUntil([&] { return m_alice.PaneControl(IDC_HP_SMS_TEXT) == nullptr; }, 3000);
    }
    ExpectPicture(m_alice, "alice_sms_delivered", {RECT{40, 198, 330, 215}});
}

// The text of the window's child that starts so, or empty.
std::string ChildText(HWND parent, const std::string& start)
{
    struct TFind
    {
        const std::string& start;
        std::string text;
    } find{start, {}};
    ::EnumChildWindows(
        parent,
        [](HWND child, LPARAM context) {
            auto* find = reinterpret_cast<TFind*>(context);
            const std::string text = testing_gui::WindowText(child);
            if (text.rfind(find->start, 0) != 0)
                return TRUE;
            find->text = text;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.text;
}

// Alice calls a telephone number through the service's gateway, talks and
// hangs up: the service charges the call and her window shows the balance
// that is left.
TEST_F(DrivenFlows, ACallToATelephoneNumberIsChargedAndTheBalanceShown)
{
    // a fee of 0.005 and 0.012 a minute, by the minute: a call of less than a
    // minute takes 0.017 of the credit
    const std::string scripted = m_service.server.Command(
        R"({"cmd": "calls", "pstn_charge": {"+31307654321": [5000, 12000, 60, 0]}})");
    ASSERT_NE(std::string::npos, scripted.find("\"ok\"")) << scripted;
    EXPECT_EQ("Credits: \x80"
              "12.50",
              ChildText(m_alice.Main(), "Credits:"));
    Dial(m_alice, "+31307654321");
    // a click of Call that only brought the window to the front is given again
    const std::string placed = "PSTN number=+31307654321";
    for (int attempt = 0;
         attempt < 2 &&
         !testing_gui::PumpUntil([&] { return Events().find(placed) != std::string::npos; }, 5000);
         ++attempt) {
        if (!m_alice.CallList()) {
            // greyed, the first press took and the call is being set up: the look below tells
            m_alice.ClickControl(IDC_MAIN_OFFHOOK);
        }
    }
    ASSERT_TRUE(ServiceSaw(placed)) << m_events << m_alice.Capture("pstn_not_placed");
    // the gateway's tone moves the speaker's meter too
    ExpectPicture(m_alice, "alice_pstn_call",
                  {{215, 165, 300, 350}, {85, 355, 340, 420}, {15, 458, 335, 480}});
    for (int attempt = 0; attempt < 3 && m_alice.CallList(); ++attempt) {
        // a button greyed meanwhile is a call that has just ended: its card goes
        const bool clicked = m_alice.ClickControl(IDC_MAIN_ONHOOK);
        const bool gone = testing_gui::PumpUntil([&] { return m_alice.CallList() == nullptr; }, 5000);
        ASSERT_TRUE(clicked || gone);
    }
    ASSERT_TRUE(ServiceSaw("CHARGE user=alice cost=1700 balance=-1248300")) << m_events;
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return ChildText(m_alice.Main(), "Credits:") == "Credits: \x80"
                                                            "12.48";
        },
        kSeenMs))
        << ChildText(m_alice.Main(), "Credits:");
    // what was dialled stays in the box below
    ExpectPicture(m_alice, "alice_charged", {RECT{15, 458, 335, 480}});
}

} // namespace
