// The log-on on its own, over a fake kernel: which commands log on with what
// is stored and which ask instead, that the requests reach the kernel when no
// test requester takes them, and what a log-on and a log-off tell the kernel
// and show in the title.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "app/ShellServices.h"
#include "foundation/ProductInfo.h"
#include "kernel/ContactRecord.h"
#include "kernel/KernelEventPayload.h"
#include "mainwnd/LogonArea.h"
#include "mainwnd/LogonPrompt.h"
#include "mainwnd/MainWindowRes.h"
#include "mainwnd/tests/AreaTestSite.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

// Runs the log-on area without a real kernel or dialog by recording its effects as text and
// comparing them with exact lists. The fake kernel writes its requests to one list, the fixture's
// links write what the window would show to another, and the prompt counts its runs. A test sets
// the stored user, password and flags, calls a command or hands in a kernel event, then reads the
// lists, the window title or the profile. Entries pile up in order, so a test that reuses the
// fixture for several cases clears them in between.
class FakeLogonKernel final : public CLogonArea::IKernel
{
public:
    bool started = true;
    CString callerId;
    // One entry per recorded request, in call order. The tests compare the whole list, so an extra
    // or misplaced request fails them as surely as a lacking one. The queries, such as Started()
    // and UserName(), leave no entry.
    std::vector<std::string> calls;

    bool Started() override { return started; }
    // Name and password go into a single entry, "logon alice pw1234", so one comparison checks
    // both.
    void Logon(const char* userName, CString& password) override
    {
        calls.push_back(std::string("logon ") + userName + " " + password.GetString());
    }
    void Logoff(int32_t code, const char* text) override
    {
        calls.push_back("logoff " + std::to_string(code) + " " + text);
    }
    CString UserName() override { return "alice"; }
    void SetConnectionSpeed(int speed) override { calls.push_back("speed " + std::to_string(speed)); }
    CString CallerIdForCalls() override { return callerId; }
    void KeepCallerIdForCalls(const CString& id) override
    {
        calls.push_back(std::string("caller id ") + id.GetString());
    }
    void UpdateProfile(CContactRecord&) override { calls.push_back("profile"); }
    bool OfflineTimeElapsed(const CString&, int&) override { return true; }
    bool DisplayName(const CString&, int&, CString&) override { return false; }
    void MarkWentOffline(const CString&, int&) override {}
    unsigned ConnectAttempts() override { return 0; }
    void EndProcess(bool) override { calls.push_back("end process"); }
};

// The log-on dialog, cancelled: only counted.
class CountingPrompt final : public IMainLogonPrompt
{
public:
    int runs = 0;
    // Returning false with both strings untouched stands for a cancelled dialog, so a case that
    // asks ends with one run counted and no log-on request.
    bool RunLogonDialog(CWnd*, int, CString&, CString&) override
    {
        ++runs;
        return false;
    }
};

class LogonArea : public ::testing::Test
{
protected:
    // The process id keeps test runs going on side by side out of each other's registry keys. The
    // text is the same at each call within a process, so TearDown deletes the very key the site
    // was given.
    static std::string ProfileKey()
    {
        return "Software\\BrivoraMainTests\\LogonArea" + std::to_string(GetCurrentProcessId());
    }
    mainwnd_test::CAreaTestSite m_site{ProfileKey()};
    FakeLogonKernel m_kernel;
    CountingPrompt m_prompt;
    CString m_password;
    bool m_confirmLogoff = true;
    CContactRecord m_own;
    std::vector<std::string> m_shown;
    // Declared last on purpose: members are built in order and destroyed in reverse, so the site,
    // the kernel and everything the links reach through this exist before the area and outlive it.
    CLogonArea m_area{m_site, m_kernel, Links()};

    void SetUp() override { SetMainLogonPrompt(&m_prompt); }
    void TearDown() override
    {
        // The prompt is registered outside the fixture, so the pointer is taken back here, before
        // m_prompt is destroyed with the fixture.
        SetMainLogonPrompt(nullptr);
        RegDeleteTreeA(HKEY_CURRENT_USER, ProfileKey().c_str());
    }

    // The lambdas capture the fixture, not values, so a test can change m_password or
    // m_confirmLogoff after the area is built and the next command sees the change.
    CLogonArea::TLinks Links()
    {
        CLogonArea::TLinks links;
        // An empty password counts as none stored: the link then returns false.
        links.storedPassword = [this](CString& password) {
            password = m_password;
            return !password.IsEmpty();
        };
        links.keepPassword = [this](const CString& password) { m_password = password; };
        links.clearPassword = [this] { m_password.Empty(); };
        links.confirmLogoff = [this] { return m_confirmLogoff; };
        links.setLogon = [this](ELogon logon, UINT offText) {
            m_shown.push_back("logon " + std::to_string(int(logon)) + " " + std::to_string(offText));
        };
        links.selectViewTab = [this](int tab) { m_shown.push_back("tab " + std::to_string(tab)); };
        links.ownProfile = [this]() -> const CContactRecord& { return m_own; };
        links.resetOwnProfile = [this] { m_shown.push_back("own record reset"); };
        return links;
    }
};

TEST_F(LogonArea, TheCommandsLogOnWithWhatIsStoredOrAsk)
{
    enum class EEntry
    {
        Command,
        NoticeBody,
        NoticeCloseBox,
        Again,
    };
    const struct
    {
        EEntry entry;
        const char* user;
        const char* password;
        const char* kernelCall; // "" none
        int prompts;
    } cases[] = {
        {EEntry::Command, "alice", "pw1234", "logon alice pw1234", 0},
        {EEntry::Command, "", "pw1234", "", 1},
        {EEntry::Command, "alice", "", "", 1},
        {EEntry::NoticeBody, "alice", "pw1234", "logon alice pw1234", 0},
        {EEntry::NoticeBody, "alice", "", "", 1},
        {EEntry::NoticeCloseBox, "alice", "pw1234", "", 0},
        // the system's wake-up logs on again only with both at hand, never asks
        {EEntry::Again, "alice", "pw1234", "logon alice pw1234", 0},
        {EEntry::Again, "alice", "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.entry)) + " '" + c.user + "' '" + c.password + "'");
        // All rows share one fixture, so the record and the count start afresh for each.
        m_kernel.calls.clear();
        m_prompt.runs = 0;
        m_site.Settings().userName = c.user;
        m_password = c.password;
        switch (c.entry) {
        case EEntry::Command:
            m_area.OnLogon();
            break;
        case EEntry::NoticeBody:
            m_area.OnLogonNoticeClicked(0);
            break;
        case EEntry::NoticeCloseBox:
            m_area.OnLogonNoticeClicked(1);
            break;
        case EEntry::Again:
            m_area.LogonAgain();
            break;
        }
        // An empty kernelCall means an empty list, not a list with one empty text: the row with no
        // user expects no request at all and one prompt.
        EXPECT_EQ(*c.kernelCall ? std::vector<std::string>{c.kernelCall} : std::vector<std::string>{},
                  m_kernel.calls);
        EXPECT_EQ(c.prompts, m_prompt.runs);
    }
}

TEST_F(LogonArea, TheLogoffCommandAsksFirstAndReachesTheKernel)
{
    m_site.Settings().userName = "alice";
    m_password = "pw1234";
    m_confirmLogoff = false;
    m_area.OnLogoff();
    // A declined question must leave both sides alone: no request to the kernel and the stored
    // password still there.
    EXPECT_TRUE(m_kernel.calls.empty()) << "declined with calls in progress";
    EXPECT_EQ(CString("pw1234"), m_password);

    m_confirmLogoff = true;
    m_area.OnLogoff();
    EXPECT_EQ(std::vector<std::string>{"logoff 1 Manual logoff from the popupmenu"}, m_kernel.calls);
    EXPECT_TRUE(m_password.IsEmpty()) << "without automatic log-on the password goes";

    // a test's requester takes the place of the kernel's
    std::vector<int32_t> taken;
    m_area.SetLogoffRequester([&](int32_t code, const char*) { taken.push_back(code); });
    m_area.RequestLogoff(5, "exit");
    EXPECT_EQ(std::vector<int32_t>{5}, taken);
    // The one entry is the earlier manual log-off; the request with code 5 went to the requester
    // only.
    EXPECT_EQ(1u, m_kernel.calls.size());
}

TEST_F(LogonArea, ALogOnTellsTheKernelItsSpeedAndTheTitleNamesTheCallerId)
{
    ASSERT_TRUE(m_site.MakeWindow());
    m_site.Settings().userName = "alice";
    m_site.Settings().speed = 3;
    m_own.m_voipInNumber = "31201112222";
    m_kernel.callerId = "31201112222";
    // Only the speed depends on the kernel having started; the shown state, the tab and the title
    // are expected either way.
    for (bool started : {false, true}) {
        SCOPED_TRACE(started);
        m_kernel.started = started;
        m_kernel.calls.clear();
        m_shown.clear();
        m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOn, 0));
        EXPECT_EQ(started ? std::vector<std::string>{"speed 3"} : std::vector<std::string>{}, m_kernel.calls);
        EXPECT_EQ((std::vector<std::string>{"logon " + std::to_string(int(ELogon::LoggedOn)) + " 0",
                                            "tab " + std::to_string(IDC_MAIN_SHOW_START)}),
                  m_shown);
        CString title;
        m_site.Window().GetWindowText(title);
        // The kernel's caller id has no plus sign; the title puts one before it.
        EXPECT_EQ(GetProductName() + " - alice (+31201112222)", title);
    }

    // Only the shown list is emptied, as the kernel's is not looked at again. The order counts
    // here too: the own record is reset before the logged-off state and tab 0 are shown.
    m_shown.clear();
    m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOff, 0));
    EXPECT_EQ((std::vector<std::string>{"own record reset",
                                        "logon " + std::to_string(int(ELogon::LoggedOff)) + " " +
                                            std::to_string(IDS_NOT_LOGGED_ON),
                                        "tab 0"}),
              m_shown);
    CString title;
    m_site.Window().GetWindowText(title);
    EXPECT_EQ(GetProductName() + " - " + LoadTranslatedText(IDS_NOT_LOGGED_ON), title);
}

// A new account's answer names its numbers: the first, or the last mobile one
// after it, is the user's side of phone-to-phone calls from then on.
TEST_F(LogonArea, ARegistrationKeepsTheNewAccountsOwnNumber)
{
    ASSERT_TRUE(m_site.MakeWindow());
    const struct
    {
        int type;
        const char* numbers[5];
        int kinds[5];
        // In the first row slot 2 wins: slots 1 and 4 are of kind 3 but empty, and slot 3 is of
        // kind 1. In the second, slots 1 and 4 both qualify and the later is kept. With no filled
        // kind 3 the first number stays, and in the fourth row, where that is empty, nothing is
        // written.
        const char* kept;
    } rows[] = {
        {103, {"+31201110000", "", "+31612220000", "+31203330000", ""}, {1, 3, 3, 1, 3}, "+31612220000"},
        {103, {"+31201110000", "+31611110000", "", "", "+31614440000"}, {2, 3, 0, 0, 3}, "+31614440000"},
        {103, {"+31201110000", "+31203330000", "", "", ""}, {2, 1, 0, 0, 0}, "+31201110000"},
        {103, {"", "+31203330000", "", "", ""}, {0, 2, 0, 0, 0}, "before"},
        // an ordinary log-on's answer leaves the number the user has
        {101, {"+31201110000", "", "", "", ""}, {3, 0, 0, 0, 0}, "before"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kept);
        // Written anew for each row, so a number kept by the row before can't pass for this one's
        // result, and "before" afterwards shows that the event left the entry alone.
        m_site.Profile().WriteText("Click2Call\\dora", "Cli", "before");
        auto* answer = new CVoipSignalingMessageV2;
        answer->m_Header.messageType = row.type;
        answer->m_UserInfoV2.userName = "dora";
        for (int i = 0; i < 5; ++i) {
            answer->m_UserInfoV2.numbers[i] = row.numbers[i];
            answer->m_UserInfoV2.numberKinds[i] = row.kinds[i];
        }
        // Filling the fields is not enough: the message also carries a mark for which elements it
        // holds.
        answer->SetPresent(EIe::UserInfoV2);
        m_area.OnKernelEvent(CKernelEventPayload(KernelEvent::LoggedOn, LPARAM(answer)));
        EXPECT_STREQ(row.kept, m_site.Profile().GetText("Click2Call\\dora", "Cli", ""));
    }
}

} // namespace
