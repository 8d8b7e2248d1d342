// The shut-down on its own, over a fake kernel and links that note what they
// are asked: the question and the calls it names, what each step asks of the
// other areas and in which order, and the two waits driven tick by tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/MessageBoxMemory.h"
#include "mainwnd/ExitArea.h"
#include "mainwnd/MainWindowIds.h"
#include "mainwnd/tests/AreaTestSite.h"
#include "testing/gui/GuiHarness.h"

namespace {

using namespace main_ids;

class FakeExitKernel final : public CExitArea::IKernel
{
public:
    int connected = 0;
    int ConnectedCalls() override { return connected; }
};

class ExitArea : public ::testing::Test
{
protected:
    mainwnd_test::CAreaTestSite m_site{"Software\\BrivoraTests\\ExitArea"};
    FakeExitKernel m_kernel;
    std::vector<std::string> m_calls;
    int m_listedCalls = 0;
    bool m_idle = true;
    int m_busyUnloads = 0;
    CExitArea m_area{m_site, m_kernel, Links()};

    void SetUp() override
    {
        ASSERT_TRUE(m_site.MakeWindow());
        auto& hooks = m_area.Hooks();
        hooks.kernelIdle = [this] { return m_idle; };
        hooks.saveUserSettings = [this] { Note("save"); };
        hooks.shutdownKernel = [this](int32_t code, const char* text) {
            Note("shutdown " + std::to_string(code) + " " + text);
        };
        hooks.startWatchdog = [this](DWORD ms) { Note("watchdog " + std::to_string(ms)); };
        hooks.quit = [this] { Note("quit"); };
        hooks.unloadContactsLibrary = [this](bool force) {
            Note(force ? "unload forced" : "unload");
            return force || m_busyUnloads-- <= 0;
        };
        hooks.countUsage = [this](unsigned counter) { Note("count " + std::to_string(counter)); };
    }

    void Note(std::string what) { m_calls.push_back(std::move(what)); }

    CExitArea::TLinks Links()
    {
        CExitArea::TLinks links;
        links.activeCallCount = [this] { return m_listedCalls; };
        links.hideSkinControls = [this] { Note("hide controls"); };
        links.hidePanes = [this] { Note("hide panes"); };
        links.stopWanTest = [this] { Note("stop wan test"); };
        links.logoff = [this](int32_t code, const char* text) {
            Note("logoff " + std::to_string(code) + " " + text);
        };
        links.saveWindowPlace = [this] { Note("keep place"); };
        links.removeTrayIcon = [this] { Note("remove tray icon"); };
        links.destroyPanes = [this] { Note("destroy panes"); };
        return links;
    }
};

TEST_F(ExitArea, TheQuestionNamesTheConnectedCallsAndCancelChangesNothing)
{
    const char* const question = "Are you sure you want to exit the application?";
    const struct
    {
        int connected;
        std::string asked;
    } rows[] = {
        {0, question},
        {1,
         std::string("There are 3 calls in progress, exiting the application will end them.\r\n") + question},
    };
    m_listedCalls = 3; // the listed calls are what the text counts, the kernel only whether any is connected
    for (const auto& row : rows) {
        SCOPED_TRACE(row.connected);
        m_kernel.connected = row.connected;
        std::string asked;
        {
            testing_gui::WindowWatch box("#32770", [&](HWND h) {
                asked = testing_gui::WindowText(::GetDlgItem(h, kIdMessageStatic));
                ::PostMessageA(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            });
            m_area.RequestExit(8, "The user exited the client", true);
            EXPECT_TRUE(box.Fired());
        }
        EXPECT_EQ(row.asked, asked);
        EXPECT_EQ(-1, m_area.ExitStep());
        EXPECT_TRUE(m_calls.empty());
        EXPECT_TRUE(m_site.Window().m_hWnd != nullptr);
    }
}

TEST_F(ExitArea, EachStepAsksTheOtherAreasInOrderAndASecondRequestIsIgnored)
{
    m_area.RequestExit(6, "", false);
    EXPECT_EQ((std::vector<std::string>{"count 3", "watchdog 15000", "hide controls", "hide panes",
                                        "stop wan test", "unload", "logoff 6 ", "save", "shutdown 6 ",
                                        "keep place", "remove tray icon", "quit", "destroy panes"}),
              m_calls);
    EXPECT_EQ(7, m_area.ExitStep());
    EXPECT_EQ(nullptr, m_site.Window().m_hWnd) << "the last step destroys the window";

    m_calls.clear();
    m_area.RequestExit(8, "The user exited the client", true);
    EXPECT_TRUE(m_calls.empty()) << "no question, no step again";
}

// The library is tried once a tick until its tries are used up, then forced;
// the log-off's wait holds while the kernel is busy and ticks of other timers
// change nothing.
TEST_F(ExitArea, TheWaitsGoOnFromTheirTimerTicks)
{
    m_busyUnloads = 1000;
    m_idle = false;
    m_area.RequestExit(17, "LiveUpdate requested", false);
    ASSERT_EQ(3, m_area.ExitStep());
    for (int tick = 0; tick < CExitArea::kExitUnloadTries; ++tick)
        m_area.OnTimer(kTimerExitUnload);
    m_area.OnTimer(kTimerKeepAlive);
    EXPECT_EQ(3, m_area.ExitStep()) << "the library still has its tries";
    m_area.OnTimer(kTimerExitUnload);
    EXPECT_EQ("unload forced", m_calls[m_calls.size() - 2]);
    EXPECT_EQ("logoff 17 LiveUpdate requested", m_calls.back());
    EXPECT_EQ(4, m_area.ExitStep());

    m_area.OnTimer(kTimerExitLogoff);
    EXPECT_EQ(4, m_area.ExitStep()) << "the kernel is still logging off";
    m_idle = true;
    m_area.OnTimer(kTimerExitLogoff);
    EXPECT_EQ(7, m_area.ExitStep());
    EXPECT_EQ("quit", m_calls[m_calls.size() - 2]);
}

} // namespace
