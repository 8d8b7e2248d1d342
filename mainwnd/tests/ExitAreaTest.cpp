// The shut-down on its own, over a fake kernel and links that note what they
// are asked: the question and the calls it names, what each step asks of the
// other areas and in which order, and the two waits driven tick by tick.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "controls/MessageBoxMemory.h"
#include "framework/DurableFile.h"
#include "framework/PendingSaves.h"
#include "kernel/HistoryStore.h"
#include "kernel/QueuedMessage.h"
#include "kernel/UserFiles.h"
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

// Answers the message boxes of this thread in turn as they come: the next
// answer once the box before has gone; the text each one showed.
class BoxAnswers
{
public:
    // The first box is captured under the name, when one is given.
    explicit BoxAnswers(std::vector<int> answers, std::string capture = "")
        : m_answers(std::move(answers)), m_capture(std::move(capture))
    {
        Current() = this;
        m_timer = ::SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) { Current()->Check(); });
    }
    ~BoxAnswers()
    {
        ::KillTimer(nullptr, m_timer);
        Current() = nullptr;
    }
    std::vector<std::string> texts;
    std::string captured; // the path of the first box's picture

private:
    static BoxAnswers*& Current()
    {
        static BoxAnswers* current = nullptr;
        return current;
    }
    void Check()
    {
        // taking the picture pumps messages, and with them this timer: one
        // box is answered once
        if (m_checking || (m_open && ::IsWindow(m_open) && ::IsWindowVisible(m_open)))
            return;
        m_checking = true;
        Answer();
        m_checking = false;
    }
    void Answer()
    {
        m_open = nullptr;
        HWND box = nullptr;
        ::EnumThreadWindows(
            ::GetCurrentThreadId(),
            [](HWND h, LPARAM found) -> BOOL {
                char name[16] = {};
                ::GetClassNameA(h, name, sizeof name);
                if (!::IsWindowVisible(h) || std::string(name) != "#32770")
                    return TRUE;
                *reinterpret_cast<HWND*>(found) = h;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&box));
        if (!box || texts.size() >= m_answers.size())
            return;
        std::string text;
        ::EnumChildWindows(
            box,
            [](HWND child, LPARAM all) -> BOOL {
                char name[16] = {};
                ::GetClassNameA(child, name, sizeof name);
                if (std::string(name) == "Static")
                    *reinterpret_cast<std::string*>(all) += testing_gui::WindowText(child);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        if (!m_capture.empty() && captured.empty()) {
            ::RedrawWindow(box, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            captured = testing_gui::CaptureWindow(box, m_capture);
        }
        m_open = box;
        ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(m_answers[texts.size()], BN_CLICKED), 0);
        texts.push_back(text);
    }

    std::vector<int> m_answers;
    std::string m_capture;
    UINT_PTR m_timer = 0;
    HWND m_open = nullptr;
    bool m_checking = false;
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
        links.shutdownSocketEngine = [this] { Note("shutdown TCP engine"); };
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
    EXPECT_EQ(
        (std::vector<std::string>{"count 3", "watchdog 15000", "hide controls", "hide panes", "stop wan test",
                                  "unload", "logoff 6 ", "save", "shutdown 6 ", "shutdown TCP engine",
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

// The user ends the program while the history of the last call waits for a
// disk that refuses it: once the kernel is down the exit names the file,
// with the watchdog held while it asks; Retry tries again (still refused:
// asked again; room made: written, and the exit goes on); Cancel ends the
// program without it.
TEST_F(ExitArea, WhatADiskRefusesIsToldAndTriedAgainBeforeTheProgramEnds)
{
    // a folder of a fixed name: the box shows it
    static const std::filesystem::path folder = std::filesystem::temp_directory_path() / "brivora-exit-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    SetUserDataDirectoryProvider([](CString& path) {
        path = folder.string().c_str();
        return true;
    });
    CKernelLock lock;
    CHistoryStore history(lock);
    history.SetUserName("alice");
    history.LoadAll();
    static std::atomic<bool> refused;
    refused = true;
    SetDurableFileFault([](const char*) { return refused.load(); });
    auto* text = new CQueuedMessage;
    text->m_sender = "bob";
    text->m_message = "the echo test's call";
    history.AddQueuedMessage(text);
    ASSERT_TRUE(history.HasUnsaved());
    auto& hooks = m_area.Hooks();
    hooks.unsavedFiles = &CExitArea::RetryUnsavedFiles;
    hooks.shutdownKernel = [this](int32_t, const char*) { Note("shutdown"); };
    {
        BoxAnswers boxes({IDRETRY, IDRETRY}, "exit_unsaved");
        // the second answer finds room on the disk
        hooks.holdWatchdog = [&](bool hold) {
            Note(hold ? "hold watchdog" : "watchdog again");
            if (!hold && boxes.texts.size() == 2)
                refused = false;
        };
        m_area.RequestExit(8, "The user exited the client", false);
        ASSERT_EQ(boxes.texts.size(), 2u);
        EXPECT_NE(boxes.texts[0].find("History_alice.dat"), std::string::npos) << boxes.texts[0];
        EXPECT_NE(boxes.texts[0].find("could not be saved"), std::string::npos) << boxes.texts[0];
        ASSERT_FALSE(boxes.captured.empty());
        const testing_gui::CompareResult same =
            testing_gui::CompareWithReference(boxes.captured, "mainwnd/tests/references/exit_unsaved.png");
        ASSERT_TRUE(same.ran) << same.message;
        EXPECT_EQ(0, same.differentPixels) << same.message;
    }
    ASSERT_GE(m_calls.size(), 10u);
    const std::vector<std::string> tail(m_calls.end() - 10, m_calls.end());
    EXPECT_EQ((std::vector<std::string>{"shutdown", "shutdown TCP engine", "hold watchdog", "watchdog again",
                                        "hold watchdog", "watchdog again", "keep place", "remove tray icon",
                                        "quit", "destroy panes"}),
              tail);
    EXPECT_FALSE(history.HasUnsaved());
    std::string written;
    ASSERT_EQ(ReadWholeFile((folder / "History_alice.dat").string().c_str(), written), EFileRead::Read);
    EXPECT_NE(written.find("MESSAGE=the echo test's call"), std::string::npos) << written;

    // Cancel: the program ends without what still waits
    CExitArea other(m_site, m_kernel, Links());
    other.Hooks() = hooks;
    other.Hooks().holdWatchdog = nullptr;
    ASSERT_TRUE(m_site.MakeWindow());
    refused = true;
    auto* later = new CQueuedMessage;
    later->m_message = "refused";
    history.AddQueuedMessage(later);
    m_calls.clear();
    {
        BoxAnswers boxes({IDCANCEL, IDCANCEL});
        other.RequestExit(8, "The user exited the client", false);
        EXPECT_EQ(boxes.texts.size(), 1u);
    }
    EXPECT_EQ(m_calls.back(), "destroy panes");
    EXPECT_EQ(other.ExitStep(), 7);
    EXPECT_TRUE(history.HasUnsaved());
    SetDurableFileFault(nullptr);
    history.Clear(false);
    SetUserDataDirectoryProvider(nullptr);
    std::filesystem::remove_all(folder);
}

} // namespace
