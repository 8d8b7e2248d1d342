// A new user's first start and a new contact, as users meet them: a profile
// without an account opens the getting-started wizard, which registers a new
// account at the demo service and logs on with it; the wizard's network step
// and Help's bandwidth test run against the demo's network-test servers; a
// user adds another through the add-contact dialog, the other approves
// through the approval dialog, and from then on each sees the other's
// presence. Real keys and clicks throughout; every step pictured and compared
// with its reference.
#include <gtest/gtest.h>

#include <winsock2.h>

#include "dialogs/account/AccountIds.h"
#include "dialogs/contacts/ContactDlgIds.h"
#include "mainwnd/MainWindowRes.h"
#include "nettest/NetTestRes.h"
#include "panes/HistoryPanesRes.h"
#undef IDS_PER_CALL
#include "panes/ContactsPaneRes.h"
#include "testing/ServiceDouble.h"
#include "testing/e2e/ClientWindow.h"
#include "testing/e2e/TwoClients.h"
#include "testing/gui/GuiHarness.h"
#include "testing/gui/ScreenCapture.h"

#include <commctrl.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr unsigned kStepMs = 60000;
using e2e::kAway;
using e2e::kMenuAway;
using e2e::kMenuOnline;
using e2e::kOnline;

struct TFindId
{
    int id;
    HWND found = nullptr;
};

// A visible control of a window or of its child dialogs (the wizard's pages).
HWND VisibleDescendant(HWND root, int id)
{
    TFindId find{id};
    ::EnumChildWindows(
        root,
        [](HWND window, LPARAM context) {
            auto* find = reinterpret_cast<TFindId*>(context);
            if (::GetDlgCtrlID(window) != find->id || !::IsWindowVisible(window))
                return TRUE;
            find->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// The wizard's page that shows.
HWND VisiblePage(HWND wizard)
{
    HWND frame = ::GetDlgItem(wizard, IDC_WIZARD_FRAME);
    for (HWND page = ::GetWindow(frame, GW_CHILD); page; page = ::GetWindow(page, GW_HWNDNEXT))
        if (::IsWindowVisible(page))
            return page;
    return nullptr;
}

HWND WaitForDescendant(HWND root, int id, unsigned timeoutMs = kStepMs)
{
    HWND found = nullptr;
    testing_gui::PumpUntil([&] { return (found = VisibleDescendant(root, id)) != nullptr; }, timeoutMs);
    return found;
}

// A visible dialog box of the process other than the ones named: a message box.
HWND OtherDialog(DWORD process, HWND a, HWND b)
{
    struct TFind
    {
        DWORD process;
        HWND a, b, found = nullptr;
    } find{process, a, b};
    ::EnumWindows(
        [](HWND window, LPARAM context) {
            auto* find = reinterpret_cast<TFind*>(context);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(window, &owner);
            char name[16] = {};
            ::GetClassNameA(window, name, sizeof(name));
            if (owner != find->process || window == find->a || window == find->b ||
                !::IsWindowVisible(window) || std::string(name) != "#32770")
                return TRUE;
            find->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

using testing_gui::FieldText;
using testing_gui::TypeIntoField;

// Clicks the control until the click shows its effect: a click may only
// bring its window to the front.
bool ClickUntil(HWND control, const std::function<bool()>& done)
{
    for (int attempt = 0; attempt < 3 && !done(); ++attempt) {
        testing_gui::ClickCentre(control);
        testing_gui::PumpUntil(done, 5000);
    }
    return done();
}

// The window as the screen shows it, the rectangles (window coordinates)
// painted grey, compared with testing/e2e/references/e2e_<name>.png until it
// matches or the time is up; the last comparison's message when it did not.
bool WindowMatches(HWND window, const std::string& name, const std::vector<RECT>& masked, unsigned timeoutMs,
                   std::string& why)
{
    const DWORD end = ::GetTickCount() + timeoutMs;
    for (;;) {
        testing_gui::BringToFront(window);
        testing_gui::ParkPointer();
        RECT frame{};
        ::GetWindowRect(window, &frame);
        std::vector<RECT> grey = masked;
        // the caption bar too: whether it shows active follows Wine's focus, not the step
        grey.push_back(RECT{0, 0, frame.right - frame.left, ::GetSystemMetrics(SM_CYCAPTION) + 2});
        const std::string path = testing_gui::CaptureScreenOf(window, "e2e_" + name, grey);
        const bool saved = !path.empty();
        testing_gui::CompareResult result;
        if (saved)
            result =
                testing_gui::CompareWithReference(path, "testing/e2e/references/e2e_" + name + ".png", 3.0);
        if (result.ran && result.differentPixels == 0)
            return true;
        why = saved ? result.message : "no capture";
        if (!result.ran || int(::GetTickCount() - end) >= 0)
            return false;
        testing_gui::PumpUntil([] { return false; }, 400);
    }
}

// A control's place in its top-level window's coordinates.
RECT PlaceIn(HWND top, HWND control)
{
    RECT r{}, frame{};
    ::GetWindowRect(control, &r);
    ::GetWindowRect(top, &frame);
    ::OffsetRect(&r, -frame.left, -frame.top);
    return r;
}

// The C library's random sequence (the published LCG of msvcrt), and the
// text the captcha draws from it after its seed: six letters of 'A'..'y'
// without the six that look alike. Every further picture of the same
// sequence follows the letters' font choices (six values each) and the 40
// noise lines of the one before.
std::string CaptchaText(uint32_t seed, int picture)
{
    uint32_t state = seed;
    auto next = [&] {
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF);
    };
    for (int n = 0;; ++n) {
        std::string text;
        while (text.size() < 6) {
            const char c = char(65 + next() % 57);
            if ((c > 'Z' && c < 'a') || std::strchr("oOlLiI", c) != nullptr)
                continue;
            text += c;
        }
        if (n == picture)
            return text;
        for (int i = 0; i < 6 * 6 + 40; ++i)
            next();
    }
}

class FirstStart : public ::testing::Test
{
protected:
    testing_support::ServiceDoubles m_service;

    void SetUp() override
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        ForgetAccounts();
        e2e::WriteProgramInt("Advanced", "OtherAssociate", 0);
        e2e::WriteProgramInt("Advanced", "StartupOnWindows", 0);
        e2e::HideMostUsedGroups();
        e2e::ForgetOpenGroups();
        std::string why;
        ASSERT_TRUE(m_service.Start({}, why)) << why;
    }
    void TearDown() override
    {
        if (HasFailure()) {
            printf("service log:\n%s\n%s", m_service.server.Log().c_str(), m_events.c_str());
            for (const std::string& event :
                 testing_support::JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                printf("%s\n", event.c_str());
            const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
            printf("the screen: %s\n",
                   testing_gui::CaptureWindow(::GetDesktopWindow(), "e2e_failed_" + test).c_str());
        }
        m_service.Stop();
        ForgetAccounts();
        e2e::ForgetOpenGroups();
        WSACleanup();
    }
    static void ForgetAccounts()
    {
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\Accounts").c_str());
        ::RegDeleteTreeA(HKEY_CURRENT_USER, (e2e::ProgramKey() + "\\ApiPrograms").c_str());
    }
    std::string Accounts() { return m_service.server.Command(R"({"cmd": "accounts"})"); }
    // Each call reads the events since the last; all of them stay for the
    // failure's report.
    bool ServiceSaw(const std::string& what)
    {
        const size_t from = m_events.size();
        return testing_gui::PumpUntil(
            [&] {
                for (const std::string& event :
                     testing_support::JsonList(m_service.server.Command(R"({"cmd": "events"})"), "events"))
                    m_events += event + "\n";
                return m_events.find(what, from) != std::string::npos;
            },
            kStepMs);
    }
    std::string m_events;
    bool ServiceSees(const std::string& user, int presence)
    {
        return e2e::ServiceSees(m_service, user, presence);
    }
    void ExpectWindow(HWND window, const std::string& name, const std::vector<RECT>& masked = {})
    {
        std::string why;
        EXPECT_TRUE(WindowMatches(window, name, masked, kStepMs, why)) << name << ": " << why;
    }
    void Register(const e2e::CClient& client, HWND wizard, uint32_t from, uint32_t to, bool pictured,
                  bool& accepted, std::string& tried);
    void TypeExistingUser(e2e::CClient& client, const std::string& user, const std::string& password,
                          HWND& wizard, HWND& userName);
    void ExpectMain(e2e::CClient& client, const std::string& name, const std::vector<RECT>& masked = {})
    {
        std::string why;
        const bool shown = client.WaitForPicture(name, masked, kStepMs, why);
        // a new picture is taken once the window had time to show the step
        if (!shown && why.rfind("no reference", 0) == 0) {
            testing_gui::PumpUntil([] { return false; }, 3000);
            client.Capture(name, masked);
        }
        EXPECT_TRUE(shown) << name << ": " << why;
    }
};

// The wizard at the first start registers a user the service has never seen
// and logs on with it; the service keeps the account.
// On the wizard's introduction: a new user, the form filled, the captcha's
// letters tried for each second the wizard may have been made in (from, to).
// Each wrong try shows the wrong-letters box and a new picture of the same
// sequence. Accepted: the form went on to the registration.
void FirstStart::Register(const e2e::CClient& client, HWND wizard, uint32_t from, uint32_t to, bool pictured,
                          bool& accepted, std::string& tried)
{
    accepted = false;
    ASSERT_TRUE(testing_gui::BringToFront(wizard));
    HWND newUser = WaitForDescendant(wizard, IDC_INTRO_NEW);
    ASSERT_NE(nullptr, newUser);
    if (pictured)
        ExpectWindow(wizard, "first_start_introduction");
    testing_gui::ClickCentre(newUser);
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ::SendMessageA(newUser, BM_GETCHECK, 0, 0) == BST_CHECKED; }, kStepMs));
    // a click that only brought the wizard to the front is given again
    HWND userName = nullptr;
    for (int attempt = 0; attempt < 3 && !userName; ++attempt) {
        testing_gui::ClickCentre(::GetDlgItem(wizard, IDC_WIZARD_NEXT));
        userName = WaitForDescendant(wizard, IDC_NEW_USERNAME, 5000);
    }
    ASSERT_NE(nullptr, userName) << "no registration page: "
                                 << testing_gui::CaptureWindow(wizard, "e2e_no_form");
    ASSERT_TRUE(TypeIntoField(userName, "dave"));
    ASSERT_TRUE(TypeIntoField(VisibleDescendant(wizard, IDC_NEW_EMAIL), "dave@example.com"));
    ASSERT_TRUE(TypeIntoField(VisibleDescendant(wizard, IDC_NEW_PASSWORD), "wolf-tone7"));
    ASSERT_TRUE(TypeIntoField(VisibleDescendant(wizard, IDC_NEW_RETYPED), "wolf-tone7"));
    HWND captcha = VisibleDescendant(wizard, IDC_CAPTCHA),
         entry = VisibleDescendant(wizard, IDC_CAPTCHA_ENTRY);
    ASSERT_NE(nullptr, captcha);
    ASSERT_NE(nullptr, entry);

    HWND next = ::GetDlgItem(wizard, IDC_WIZARD_NEXT);
    int picture = 0;
    // the wizard was made by the time it showed: the later seconds first
    std::vector<uint32_t> seeds;
    for (uint32_t seed = to; seed + 2 >= from; --seed)
        seeds.push_back(seed);
    seeds.push_back(to + 1);
    for (size_t i = 0; i < seeds.size() && !accepted; ++i, ++picture) {
        const uint32_t seed = seeds[i];
        const std::string letters = CaptchaText(seed, picture);
        tried += std::to_string(seed) + ":" + letters + " ";
        ASSERT_TRUE(TypeIntoField(entry, letters));
        if (picture == 0) {
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(next) != FALSE; }, kStepMs))
                << "a complete form shows no Register button: "
                << testing_gui::CaptureWindow(wizard, "e2e_first_start_incomplete");
            if (pictured)
                ExpectWindow(wizard, "first_start_registration",
                             {PlaceIn(wizard, captcha), PlaceIn(wizard, entry)});
        }
        testing_gui::ClickCentre(next);
        HWND box = nullptr;
        testing_gui::PumpUntil(
            [&] {
                accepted = !::IsWindowVisible(userName);
                box = OtherDialog(client.Pid(), wizard, client.Main());
                return accepted || box != nullptr;
            },
            kStepMs);
        if (box != nullptr) {
            ::PostMessageA(box, WM_COMMAND, IDOK, 0);
            testing_gui::PumpUntil([&] { return !::IsWindow(box); }, kStepMs);
        }
    }
}

// The program started without an account: on its wizard's introduction an
// existing user, on the log-on page the name and the password typed, not yet
// sent.
void FirstStart::TypeExistingUser(e2e::CClient& client, const std::string& user, const std::string& password,
                                  HWND& wizard, HWND& userName)
{
    std::string why;
    ASSERT_TRUE(client.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (wizard = testing_gui::FindProcessWindow(client.Pid(), "Getting ")) != nullptr; },
        60000))
        << "no wizard at the first start";
    ASSERT_TRUE(testing_gui::BringToFront(wizard));
    HWND existing = WaitForDescendant(wizard, IDC_INTRO_EXISTING);
    ASSERT_NE(nullptr, existing);
    ASSERT_TRUE(
        ClickUntil(existing, [&] { return ::SendMessageA(existing, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    HWND next = ::GetDlgItem(wizard, IDC_WIZARD_NEXT);
    ASSERT_TRUE(
        ClickUntil(next, [&] { return (userName = VisibleDescendant(wizard, IDC_EXISTING_USERNAME)); }))
        << "no log-on page: " << testing_gui::CaptureWindow(wizard, "e2e_no_logon_page");
    ASSERT_TRUE(TypeIntoField(userName, user));
    ASSERT_TRUE(TypeIntoField(VisibleDescendant(wizard, IDC_EXISTING_PASSWORD), password));
}

TEST_F(FirstStart, TheWizardRegistersANewAccountAndLogsOn)
{
    e2e::CClient client;
    std::string why;
    uint32_t from = uint32_t(std::time(nullptr));
    ASSERT_TRUE(client.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
    HWND wizard = nullptr;
    auto wizardShown = [&] {
        return (wizard = testing_gui::FindProcessWindow(client.Pid(), "Getting ")) != nullptr;
    };
    ASSERT_TRUE(testing_gui::PumpUntil(wizardShown, 60000)) << "no wizard at the first start";
    EXPECT_EQ("Getting started with Brivora", testing_gui::WindowText(wizard));
    // the captcha's sequence was seeded with the time as the wizard was made
    uint32_t to = uint32_t(std::time(nullptr));
    bool accepted = false;
    std::string tried;
    bool pictured = true;
    for (int round = 0; round < 8 && !accepted; ++round) {
        // a wrong try can throw the sequence off (the wrong-letters box runs
        // while other parts of the program draw from it): each wizard is
        // asked while few seconds are in doubt, so the first tries count
        if (round > 0 || to - from > 1) {
            // another part of the program drew from the same sequence before
            // the picture: a wizard made anew seeds it again
            ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
            ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindow(wizard); }, kStepMs));
            from = uint32_t(std::time(nullptr));
            ::PostMessageA(client.Main(), WM_COMMAND, IDM_HELP_GETTING_STARTED, 0);
            ASSERT_TRUE(testing_gui::PumpUntil(wizardShown, kStepMs)) << "no wizard from the Help menu";
            to = uint32_t(std::time(nullptr));
            tried += "/ ";
        }
        Register(client, wizard, from, to, pictured, accepted, tried);
        pictured = false;
        if (HasFatalFailure())
            return;
    }
    ASSERT_TRUE(accepted) << "no seed drew the letters: " << tried;
    printf("captcha tries: %s\n", tried.c_str());
    HWND next = ::GetDlgItem(wizard, IDC_WIZARD_NEXT);

    // registered, the wizard goes on with the network test
    HWND skip = ::GetDlgItem(wizard, IDC_WIZARD_SKIP);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(skip) != FALSE; }, 60000))
        << testing_gui::CaptureWindow(wizard, "e2e_first_start_not_registered");
    // the service's welcome is confirmed
    HWND box = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (box = OtherDialog(client.Pid(), wizard, client.Main())) != nullptr; }, kStepMs));
    EXPECT_EQ(0u, testing_gui::WindowText(::GetDlgItem(box, 0xFFFF))
                      .rfind("Username dave was successfully registered", 0));
    ExpectWindow(box, "first_start_registered");
    for (int attempt = 0; attempt < 3 && ::IsWindow(box); ++attempt) {
        testing_gui::ClickCentre(::GetDlgItem(box, IDOK));
        testing_gui::PumpUntil([&] { return !::IsWindow(box); }, 5000);
    }
    ASSERT_FALSE(::IsWindow(box));
    // Skip past the network test, the sound set-up and the test call
    for (const char* page : {"first_start_network_test", "first_start_audio", "first_start_test_call"}) {
        ExpectWindow(wizard, page);
        HWND shown = VisiblePage(wizard);
        // a click that only brought the wizard to the front is given again
        for (int attempt = 0; attempt < 3 && VisiblePage(wizard) == shown; ++attempt) {
            testing_gui::ClickCentre(skip);
            testing_gui::PumpUntil([&] { return VisiblePage(wizard) != shown; }, 5000);
        }
        ASSERT_NE(shown, VisiblePage(wizard))
            << page << ": " << testing_gui::CaptureWindow(wizard, std::string("e2e_stuck_") + page);
    }
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowVisible(skip); }, kStepMs))
        << "the last page has no Skip";
    ExpectWindow(wizard, "first_start_finished");
    auto ended = [&] { return !::IsWindow(wizard) || !::IsWindowVisible(wizard); };
    for (int attempt = 0; attempt < 3 && !ended(); ++attempt) {
        testing_gui::ClickCentre(next);
        testing_gui::PumpUntil(ended, 5000);
    }
    ASSERT_TRUE(ended()) << "Finish did not end the wizard";

    // and the program is logged on as the new user
    EXPECT_TRUE(client.WaitForCaption("Brivora - dave", kStepMs)) << testing_gui::WindowText(client.Main());
    const std::string accounts = Accounts();
    EXPECT_NE(std::string::npos, accounts.find("\"dave\": {\"password\": \"wolf-tone7\""))
        << "the service's table: " << accounts;
    EXPECT_EQ(kOnline, e2e::ServicePresence(m_service, "dave"));
    // the info box shows what was dialled last in an earlier run; the status
    // bar's presence icon was seen once left on the offline phase of the
    // connecting blink after a registration (the service had the user online)
    ExpectMain(client, "first_start_logged_on", {RECT{15, 458, 335, 480}, RECT{48, 580, 74, 602}});
    client.Kill();
}

// A user who has an account chooses so on the wizard's introduction, types
// the name and the password and logs on: what was typed reaches the service,
// and the wizard goes on with the network test while the window shows the
// user logged on.
TEST_F(FirstStart, TheWizardLogsAnExistingUserOnWithWhatWasTyped)
{
    e2e::CClient client;
    HWND wizard = nullptr, userName = nullptr;
    TypeExistingUser(client, "alice", "secret", wizard, userName);
    if (HasFatalFailure())
        return;
    HWND next = ::GetDlgItem(wizard, IDC_WIZARD_NEXT);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(next) != FALSE; }, kStepMs))
        << "a filled page shows no Logon button";
    EXPECT_EQ("Logon >", testing_gui::WindowText(next));
    ExpectWindow(wizard, "first_start_existing_user",
                 {PlaceIn(wizard, VisibleDescendant(wizard, IDC_EXISTING_PASSWORD))});
    HWND skip = ::GetDlgItem(wizard, IDC_WIZARD_SKIP);
    // logged on, the wizard moves on to the network test, which offers Skip
    ASSERT_TRUE(ClickUntil(next, [&] { return !::IsWindowVisible(userName); }));
    EXPECT_TRUE(ServiceSaw("password=secret")) << m_service.server.Log();
    EXPECT_TRUE(client.WaitForCaption("Brivora - alice", kStepMs)) << testing_gui::WindowText(client.Main());
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(skip) != FALSE; }, kStepMs))
        << testing_gui::CaptureWindow(wizard, "e2e_existing_user_not_logged_on");
    EXPECT_EQ(kOnline, e2e::ServicePresence(m_service, "alice"));
    ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
    client.Kill();
}

// The about box as the program opens it from its menu: a click anywhere on
// its picture closes it, and nothing of it stays on the screen.
TEST_F(FirstStart, TheAboutBoxClosesWithAClick)
{
    e2e::CClient client;
    std::string why;
    ASSERT_TRUE(client.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
    client.CloseFirstStartWizard(60000);
    ASSERT_TRUE(client.Front());
    ::PostMessageA(client.Main(), WM_COMMAND, ID_MAIN_ABOUT, 0);
    HWND about = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (about = OtherDialog(client.Pid(), client.Main(), nullptr)) != nullptr; }, kStepMs))
        << "no about box";
    RECT place{};
    ::GetWindowRect(about, &place);
    POINT centre{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    // it comes up in front of the window that opened it
    EXPECT_TRUE(testing_gui::PumpUntil([&] { return ::WindowFromPoint(centre) == about; }, kStepMs));
    testing_gui::ClickCentre(about);
    EXPECT_TRUE(
        testing_gui::PumpUntil([&] { return !::IsWindow(about) || !::IsWindowVisible(about); }, kStepMs))
        << "the about box stayed";
    // the fading copy of the box goes too: what lies at its place is the window's or the desktop's
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            HWND there = ::WindowFromPoint(centre);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(there, &owner);
            return owner != client.Pid() || ::GetAncestor(there, GA_ROOT) == client.Main();
        },
        kStepMs))
        << testing_gui::CaptureWindow(::GetDesktopWindow(), "e2e_about_box_stays");
    client.Kill();
}

// The demo's network-test servers beside the service, and its web
// configuration naming their name server and HTTP DNS page; the program is
// started with that configuration.
class NetworkTest : public FirstStart
{
protected:
    testing_support::HostPeer m_nettest, m_web;
    std::string m_nettestAddress;
    e2e::CClient m_client;

    void SetUp() override
    {
        FirstStart::SetUp();
        if (HasFatalFailure())
            return;
        testing_support::HostPeer::Options options;
        options.portFromStdout = true;
        options.timeoutMs = 60000; // dnsmasq takes a while on a busy machine
        m_nettestAddress = testing_support::FreshLoopbackAddress();
        ASSERT_TRUE(m_nettest.Start({"/usr/bin/python3",
                                     testing_support::SourcePath("testing/service/nettest_side.py"),
                                     "--address", m_nettestAddress},
                                    options))
            << m_nettest.Log();
        const std::string lines = "200,lines=DNSSERVER=" + m_nettestAddress +
                                  "|HTTPDNSPAGE=127.0.0.1:" + std::to_string(m_nettest.Port()) +
                                  "/dnsserver.aspx";
        options.timeoutMs = 15000;
        ASSERT_TRUE(m_web.Start(
            {"/usr/bin/python3", testing_support::SourcePath("testing/service/web_config.py"), lines},
            options))
            << m_web.Log();
        m_client.SetExtraArguments(" -webconfig:http://127.0.0.1:" + std::to_string(m_web.Port()));
    }
    void TearDown() override
    {
        if (HasFailure())
            printf("network-test servers:\n%s\n", m_nettest.Log().c_str());
        m_client.Kill();
        m_web.Stop();
        m_nettest.Stop();
        FirstStart::TearDown();
    }

    // The figures of a finished run on the page: both rates measured, the
    // best WAN's delay and loss known, no failure box.
    void ExpectFigures(HWND page, HWND owner, const std::string& where)
    {
        SCOPED_TRACE(where);
        auto field = [&](int id) { return testing_gui::WindowText(::GetDlgItem(page, id)); };
        for (int id : {IDC_BWT_UPLOAD, IDC_BWT_DOWNLOAD}) {
            EXPECT_NE(std::string::npos, field(id).find(" kbps")) << field(id);
            EXPECT_NE("0 kbps", field(id));
        }
        EXPECT_NE("--", field(IDC_BWT_DELAY));
        EXPECT_EQ("0", field(IDC_BWT_LOST));
        EXPECT_EQ(nullptr, OtherDialog(m_client.Pid(), owner, m_client.Main())) << "a failure box";
    }
    // Where the figures that differ from run to run stand, in the top-level
    // window's coordinates (the voice test's last progress may be 99 or 100).
    static std::vector<RECT> FigureMasks(HWND top, HWND page)
    {
        std::vector<RECT> masks;
        for (int id : {IDC_BWT_UPLOAD, IDC_BWT_DOWNLOAD, IDC_BWT_DELAY, IDC_BWT_VOICE, IDC_BWT_VOICE_BAR})
            masks.push_back(PlaceIn(top, ::GetDlgItem(page, id)));
        return masks;
    }
};

// An existing user logs on through the wizard of the first start and runs its
// network step; then the same test from Help, Conduct a bandwidth test....
// Each run resolves the test server's name through the names the web
// configuration gave, measures both ways, runs the WAN quality test against
// the demo's reflector and ends with its figures and five stars; the service
// receives the record of each.
TEST_F(NetworkTest, TheBandwidthTestEndsWithFiguresFromTheWizardAndFromHelp)
{
    HWND wizard = nullptr, userName = nullptr;
    TypeExistingUser(m_client, "alice", "secret", wizard, userName);
    if (HasFatalFailure())
        return;
    HWND next = ::GetDlgItem(wizard, IDC_WIZARD_NEXT);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(next) != FALSE; }, kStepMs));
    ASSERT_TRUE(ClickUntil(next, [&] { return !::IsWindowVisible(userName); }));
    // logged on: the network step offers "Start >"
    HWND upload = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            upload = VisibleDescendant(wizard, IDC_BWT_UPLOAD);
            return upload != nullptr && ::IsWindowVisible(next) && testing_gui::WindowText(next) == "Start >";
        },
        kStepMs))
        << testing_gui::CaptureWindow(wizard, "e2e_network_step_not_shown");
    HWND page = ::GetParent(upload);
    HWND previous = ::GetDlgItem(wizard, IDC_WIZARD_PREVIOUS);
    HWND abort = ::GetDlgItem(wizard, IDC_WIZARD_ABORT);
    // "Testing your bandwidth" shows only Abort; "Tested your bandwidth" Previous and Next again
    ASSERT_TRUE(ClickUntil(next, [&] { return ::IsWindowVisible(abort) != FALSE; }));
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowVisible(previous) != FALSE; }, 120000))
        << testing_gui::CaptureWindow(wizard, "e2e_network_step_running");
    ExpectFigures(page, wizard, "the wizard");
    ExpectWindow(wizard, "network_test_wizard", FigureMasks(wizard, page));
    EXPECT_TRUE(ServiceSaw("REPORT kind=bandwidth user=alice"));
    ::PostMessageA(wizard, WM_COMMAND, IDCANCEL, 0);
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return !::IsWindow(wizard) || !::IsWindowVisible(wizard); }, kStepMs));

    ASSERT_TRUE(m_client.Front());
    ::PostMessageA(m_client.Main(), WM_COMMAND, IDM_HELP_BANDWIDTH, 0);
    HWND frame = m_client.WaitForWindow("Bandwidth Test", kStepMs);
    ASSERT_NE(nullptr, frame) << "no bandwidth test from Help";
    ::SetWindowPos(frame, nullptr, 16, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(frame));
    HWND start = ::GetDlgItem(frame, IDC_BWT_START);
    ASSERT_TRUE(ClickUntil(start, [&] { return !::IsWindowEnabled(start); }));
    // Start comes back once the run has ended
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return ::IsWindowEnabled(start) != FALSE; }, 120000))
        << testing_gui::CaptureWindow(frame, "e2e_network_test_running");
    upload = VisibleDescendant(frame, IDC_BWT_UPLOAD);
    ASSERT_NE(nullptr, upload);
    page = ::GetParent(upload);
    ExpectFigures(page, frame, "Help");
    ExpectWindow(frame, "network_test_help", FigureMasks(frame, page));
    EXPECT_TRUE(ServiceSaw("REPORT kind=bandwidth user=alice"));
    ASSERT_TRUE(ClickUntil(::GetDlgItem(frame, IDOK), [&] { return !::IsWindow(frame); }));
}

// Bob and Carol, each logged on in a program of their own; Bob does not
// have Carol yet.
class NewContact : public FirstStart
{
protected:
    e2e::CClient m_bob, m_carol;

    void SetUp() override
    {
        FirstStart::SetUp();
        if (HasFatalFailure())
            return;
        std::string why;
        ASSERT_TRUE(m_bob.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
        ASSERT_TRUE(m_bob.LogOn("bob", "secret", why)) << why;
        // else Carol's program would log on with the account Bob's just kept
        ForgetAccounts();
        ASSERT_TRUE(m_carol.Start(m_service.address, m_service.udpPort, 420, 20, why)) << why;
        ASSERT_TRUE(m_carol.LogOn("carol", "secret", why)) << why;
    }
    void TearDown() override
    {
        m_bob.Kill();
        m_carol.Kill();
        FirstStart::TearDown();
    }
};

// Bob finds Carol with the add-contact dialog and asks her with a greeting of
// his own; her program asks her with his text; she approves; from then on
// each list holds the other with the other's presence, both ways.
TEST_F(NewContact, AddedWithApprovalEachSeesTheOthersPresence)
{
    HWND add = nullptr;
    for (int attempt = 0; attempt < 3 && !add; ++attempt) {
        ASSERT_TRUE(m_bob.ClickControl(IDC_MAIN_ADDCONTACT));
        add = m_bob.WaitForWindow("Add a contact", 5000);
    }
    ASSERT_NE(nullptr, add) << "no add-contact dialog";
    ::SetWindowPos(add, nullptr, 16, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(testing_gui::BringToFront(add));
    HWND user = WaitForDescendant(add, IDC_ADD_P2P_RADIO);
    ASSERT_NE(nullptr, user);
    ASSERT_TRUE(ClickUntil(user, [&] { return VisibleDescendant(add, IDC_P2P_SEARCH_TEXT) != nullptr; }))
        << "no user search";
    HWND search = VisibleDescendant(add, IDC_P2P_SEARCH_TEXT);
    ASSERT_TRUE(TypeIntoField(search, "carol"));
    testing_gui::ClickCentre(VisibleDescendant(add, IDC_P2P_SEARCH));
    HWND results = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] {
            // the search ended: its button is back, the results show
            results = e2e::VisibleOfClass(add, "SysListView32");
            return results && ::SendMessageA(results, LVM_GETITEMCOUNT, 0, 0) == 1 &&
                   VisibleDescendant(add, IDC_P2P_SEARCH) && VisibleDescendant(add, IDC_RESULTS_ADD);
        },
        kStepMs))
        << "the search found no Carol";
    // the first row, below the list's header
    RECT header{};
    ::GetWindowRect(::GetWindow(results, GW_CHILD), &header);
    POINT row{header.left + 30, header.bottom + 8};
    ::ScreenToClient(results, &row);
    for (int attempt = 0; attempt < 3 && ::SendMessageA(results, LVM_GETSELECTEDCOUNT, 0, 0) != 1;
         ++attempt) {
        testing_gui::Click(results, row);
        testing_gui::PumpUntil([&] { return ::SendMessageA(results, LVM_GETSELECTEDCOUNT, 0, 0) == 1; },
                               5000);
    }
    // the size grip in the corner is drawn or not as the dialog's paints fall
    RECT frame{};
    ::GetWindowRect(add, &frame);
    const LONG width = frame.right - frame.left, height = frame.bottom - frame.top;
    ExpectWindow(add, "new_contact_found", {RECT{width - 20, height - 20, width, height}});
    HWND hello = nullptr;
    ASSERT_TRUE(ClickUntil(VisibleDescendant(add, IDC_RESULTS_ADD), [&] {
        return (hello = testing_gui::FindProcessWindow(m_bob.Pid(), "Say hello to your new contact")) !=
               nullptr;
    })) << "no greeting asked for";
    ASSERT_TRUE(TypeIntoField(::GetDlgItem(hello, IDC_HELLO_MESSAGE), "Hi Carol, Bob from the choir here"));
    ExpectWindow(hello, "new_contact_greeting");
    ASSERT_TRUE(ClickUntil(::GetDlgItem(hello, IDOK),
                           [&] { return !::IsWindow(hello) || !::IsWindowVisible(hello); }));
    ASSERT_TRUE(ServiceSaw("APPROVAL asked by=bob of=carol"));
    // the service took the request: Bob is told so
    HWND added = nullptr;
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return (added = OtherDialog(m_bob.Pid(), add, hello)) != nullptr; }, kStepMs));
    EXPECT_EQ("User carol was successfully added to your contactlist.",
              testing_gui::WindowText(::GetDlgItem(added, 0xFFFF)));
    // a click the box takes before it is ready is given again
    for (int attempt = 0; attempt < 3 && ::IsWindow(added); ++attempt) {
        testing_gui::ClickCentre(::GetDlgItem(added, IDOK));
        testing_gui::PumpUntil([&] { return !::IsWindow(added); }, 5000);
    }
    ASSERT_FALSE(::IsWindow(added));

    HWND approval = m_carol.WaitForWindow("Approval request", kStepMs);
    ASSERT_NE(nullptr, approval) << "Carol was not asked";
    ExpectWindow(approval, "new_contact_approval");
    ASSERT_TRUE(ClickUntil(::GetDlgItem(approval, IDOK), [&] { return !::IsWindow(approval); }));
    ASSERT_TRUE(ServiceSaw("APPROVAL given by=carol to=bob"));
    if (::IsWindow(add) && ::IsWindowVisible(add)) {
        ::PostMessageA(add, WM_CLOSE, 0, 0);
        ASSERT_TRUE(
            testing_gui::PumpUntil([&] { return !::IsWindow(add) || !::IsWindowVisible(add); }, kStepMs));
    }
    ASSERT_TRUE(m_bob.ShowContacts()) << m_bob.Capture("new_contact_no_list");
    ASSERT_TRUE(m_carol.ShowContacts());
    ExpectMain(m_bob, "new_contact_bob_sees_carol");
    ExpectMain(m_carol, "new_contact_carol_sees_bob");

    ASSERT_TRUE(m_carol.ChoosePresence(kMenuAway));
    ASSERT_TRUE(ServiceSees("carol", kAway));
    ExpectMain(m_bob, "new_contact_bob_sees_carol_away");
    ASSERT_TRUE(m_bob.ChoosePresence(kMenuAway));
    ASSERT_TRUE(ServiceSees("bob", kAway));
    ExpectMain(m_carol, "new_contact_carol_sees_bob_away");
    ASSERT_TRUE(m_carol.ChoosePresence(kMenuOnline));
    ASSERT_TRUE(ServiceSees("carol", kOnline));
}

// Alice logged on in a program of her own, her contact list shown with the
// group Work open: the demo's phone contact Office in it.
class PhoneContact : public FirstStart
{
protected:
    e2e::CClient m_alice;

    void SetUp() override
    {
        FirstStart::SetUp();
        if (HasFatalFailure())
            return;
        // the history of earlier runs would show beside this one's SMS
        char folder[MAX_PATH] = {};
        ::SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
        ::DeleteFileA((std::string(folder) + "\\Brivora\\History_alice.dat").c_str());
        ::DeleteFileA((std::string(folder) + "\\Brivora\\alice\\MostUsedContacts.dat").c_str());
        std::string why;
        ASSERT_TRUE(m_alice.Start(m_service.address, m_service.udpPort, 16, 20, why)) << why;
        ASSERT_TRUE(m_alice.LogOn("alice", "secret", why)) << why;
        ASSERT_TRUE(m_alice.ShowContacts());
        ASSERT_TRUE(m_alice.OpenGroup(kWorkRow)) << m_alice.Capture("phone_contact_no_group");
    }
    void TearDown() override
    {
        m_alice.Kill();
        FirstStart::TearDown();
    }
    // Rows of Alice's list: her groups Friends and Work, Work's first contact.
    static constexpr int kWorkRow = 1, kFirstInWork = 2;

    // Every UserInfoV2 name of Alice's contacts as the service keeps them.
    std::string ServiceContacts()
    {
        const std::string accounts = Accounts();
        const size_t alice = accounts.find("\"alice\": {");
        const size_t contacts = accounts.find("\"contacts\"", alice);
        return contacts == std::string::npos ? std::string() : accounts.substr(contacts, 2000);
    }
    // The contact on that row selected with a click, then a command of the
    // contacts pane's menu for it, given until the window of that caption shows.
    HWND ContactCommand(int row, int command, const char* caption)
    {
        HWND shown = nullptr;
        for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
            if (!m_alice.SelectContactRow(row, 60))
                break;
            ::PostMessageA(::GetParent(m_alice.ContactList()), WM_COMMAND, MAKEWPARAM(command, 0), 0);
            shown = m_alice.WaitForWindow(caption, 8000);
        }
        return shown;
    }
};

// The demo's phone contact shows by its name with its number; its properties
// show its name and number and keep a change; a phone contact added through
// the add-contact dialog comes back from the service the same way; an SMS to
// a contact's number is told under the contact's name and offers no adding.
TEST_F(PhoneContact, AddedShownModifiedAndTextedByItsName)
{
    ExpectMain(m_alice, "phone_contact_listed");

    HWND modify = ContactCommand(kFirstInWork, ID_CONTACT_MODIFY, "Modify contact properties");
    ASSERT_NE(nullptr, modify) << "no properties: " << m_alice.Capture("phone_contact_no_properties");
    ::SetWindowPos(modify, nullptr, 16, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // filled as it shows: the name as the first name, the number in the numbers
    EXPECT_TRUE(testing_gui::PumpUntil(
        [&] {
            return FieldText(::GetDlgItem(modify, IDC_MOD_FIRST_NAME)) == "Office" &&
                   FieldText(::GetDlgItem(modify, IDC_MOD_NUMBER1)) == "+31201234567";
        },
        kStepMs))
        << FieldText(::GetDlgItem(modify, IDC_MOD_FIRST_NAME));
    ExpectWindow(modify, "phone_contact_properties");
    ASSERT_TRUE(TypeIntoField(::GetDlgItem(modify, IDC_MOD_LAST_NAME), "Desk"));
    ASSERT_TRUE(ClickUntil(::GetDlgItem(modify, IDOK), [&] { return !::IsWindowVisible(modify); }));
    ASSERT_TRUE(ServiceSaw("MODIFIED old=Office new=Office Desk"));
    EXPECT_NE(std::string::npos, ServiceContacts().find("\"Office Desk\"")) << ServiceContacts();

    HWND add = nullptr;
    for (int attempt = 0; attempt < 3 && !add; ++attempt) {
        ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_ADDCONTACT));
        add = m_alice.WaitForWindow("Add a contact", 5000);
    }
    ASSERT_NE(nullptr, add) << "no add-contact dialog";
    ::SetWindowPos(add, nullptr, 16, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(TypeIntoField(WaitForDescendant(add, IDC_PSTN_FIRST_NAME), "Jan"));
    ASSERT_TRUE(TypeIntoField(VisibleDescendant(add, IDC_PSTN_LAST_NAME), "Jansen"));
    ASSERT_TRUE(TypeIntoField(VisibleDescendant(add, IDC_PSTN_NUMBER1), "+31611111111"));
    HWND added = nullptr;
    ASSERT_TRUE(ClickUntil(VisibleDescendant(add, IDC_PSTN_ADD), [&] {
        return (added = OtherDialog(m_alice.Pid(), add, m_alice.Main())) != nullptr;
    })) << "the service's word on the new contact did not come";
    ::PostMessageA(added, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindow(added); }, kStepMs));
    ::PostMessageA(add, WM_CLOSE, 0, 0);
    ASSERT_TRUE(testing_gui::PumpUntil([&] { return !::IsWindowVisible(add); }, kStepMs));
    ASSERT_TRUE(testing_gui::PumpUntil(
        [&] { return ServiceContacts().find("\"Jan Jansen\"") != std::string::npos; }, kStepMs))
        << ServiceContacts();
    ASSERT_TRUE(m_alice.ShowContacts());
    ExpectMain(m_alice, "phone_contact_added_and_renamed");

    // an SMS to the number of a contact: the history names the contact, nothing is offered
    HWND recipients = nullptr;
    for (int attempt = 0; attempt < 3 && !recipients; ++attempt) {
        ASSERT_TRUE(m_alice.ClickControl(IDC_MAIN_SHOW_SMS));
        testing_gui::PumpUntil([&] { return (recipients = m_alice.PaneControl(IDC_HP_SMS_RECIPIENTS)); },
                               3000);
    }
    ASSERT_NE(nullptr, recipients);
    ASSERT_TRUE(TypeIntoField(recipients, "+31201234567"));
    ASSERT_TRUE(TypeIntoField(m_alice.PaneControl(IDC_HP_SMS_TEXT), "Back at nine"));
    // Alice has no mobile number of her own: she agrees to her user name as the sender
    HWND told = nullptr;
    ASSERT_TRUE(ClickUntil(m_alice.PaneControl(IDC_HP_SMS_SEND), [&] {
        return (told = OtherDialog(m_alice.Pid(), m_alice.Main(), nullptr)) != nullptr;
    }));
    ::PostMessageA(told, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(ServiceSaw("to=+31201234567 text=Back at nine")) << m_events;
    ASSERT_TRUE(
        testing_gui::PumpUntil([&] { return m_alice.PaneControl(IDC_HP_SMS_TEXT) == nullptr; }, kStepMs))
        << "the history did not come up after sending";
    EXPECT_EQ(nullptr, m_alice.WaitForWindow("Add a contact", 0)) << "a contact's number offered for adding";
    ExpectMain(m_alice, "phone_contact_texted", {RECT{40, 198, 330, 215}});
}

} // namespace
