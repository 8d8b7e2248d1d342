// The tray icon search against a taskbar stand-in in another process (a
// 64-bit one, like the shell it stands for): the button whose record names
// our window is found and its rectangle read across processes; a hidden
// button, or none of ours, gives the tray's rectangle instead.
#include "controls/TrayIconPosition.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class CHelper
{
public:
    bool Start(HWND owner, const char* mode)
    {
        char exe[MAX_PATH];
        ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string path = exe;
        // With no separator in the path, find_last_of gives npos, npos + 1 wraps to 0 and the bare
        // file name is left.
        path = path.substr(0, path.find_last_of("\\/") + 1) + "controls_tray_helper.exe";
        char command[512];
        // The quotes keep a path with spaces in one piece, since CreateProcess gets no separate
        // application name. The handle goes as hex, which the helper parses in base 16.
        std::snprintf(command, sizeof(command), "\"%s\" %llx %s", path.c_str(),
                      static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(owner)), mode);
        STARTUPINFOA si{};
        si.cb = sizeof(si);
        if (!::CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_pi))
            return false;
        // ready once the tray names the button's rectangle
        return testing_gui::PumpUntil(
            [this] {
                m_tray = FindOurTray();
                return m_tray != nullptr && !testing_gui::WindowText(m_tray).empty();
            },
            20000);
    }
    ~CHelper()
    {
        if (m_pi.hProcess == nullptr)
            return;
        if (m_tray != nullptr)
            ::PostMessageA(m_tray, WM_CLOSE, 0, 0);
        // A helper still running after ten seconds is killed, so that its Shell_TrayWnd cannot
        // linger into a later test.
        if (::WaitForSingleObject(m_pi.hProcess, 10000) != WAIT_OBJECT_0)
            ::TerminateProcess(m_pi.hProcess, 1);
        ::CloseHandle(m_pi.hProcess);
        ::CloseHandle(m_pi.hThread);
    }
    RECT ButtonRect() const
    {
        RECT r{};
        std::sscanf(testing_gui::WindowText(m_tray).c_str(), "%ld,%ld,%ld,%ld", &r.left, &r.top, &r.right,
                    &r.bottom);
        return r;
    }
    RECT ToolbarRect() const
    {
        const HWND notify = ::FindWindowExA(m_tray, nullptr, "TrayNotifyWnd", nullptr);
        RECT r{};
        ::GetWindowRect(::FindWindowExA(notify, nullptr, "ToolbarWindow32", nullptr), &r);
        return r;
    }

private:
    HWND FindOurTray() const
    {
        for (HWND w = ::FindWindowExA(nullptr, nullptr, "Shell_TrayWnd", nullptr); w != nullptr;
             w = ::FindWindowExA(nullptr, w, "Shell_TrayWnd", nullptr)) {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(w, &pid);
            // The shell's own taskbar has the same class name, so the process id is what tells the
            // helper's window from it.
            if (pid == m_pi.dwProcessId)
                return w;
        }
        return nullptr;
    }
    PROCESS_INFORMATION m_pi{};
    HWND m_tray = nullptr;
};

class TrayIconPositionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        owner = ::CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(nullptr, owner);
    }
    void TearDown() override { ::DestroyWindow(owner); }
    HWND owner = nullptr;
};

TEST_F(TrayIconPositionTest, NothingToSearchForBeforeTheIconIsNamed)
{
    CTrayIconPosition tray;
    POINT pt{-7, -7};
    EXPECT_EQ(-1, tray.GetIconPosition(pt));
    EXPECT_EQ(-7, pt.x);
    tray.SetIconId(owner, -1);
    EXPECT_EQ(-1, tray.GetIconPosition(pt));
}

TEST_F(TrayIconPositionTest, OurButtonIsFoundInTheOtherProcess)
{
    CHelper helper;
    ASSERT_TRUE(helper.Start(owner, "shown"));
    CTrayIconPosition tray;
    tray.SetIconId(owner, 100);
    POINT pt{};
    ASSERT_EQ(1, tray.GetIconPosition(pt));
    EXPECT_TRUE(tray.FoundButton());
    const RECT button = helper.ButtonRect();
    EXPECT_EQ(button.left, tray.GetFoundRect().left);
    EXPECT_EQ(button.bottom, tray.GetFoundRect().bottom);
    // The point lies 4 right of and 6 below the rectangle's top left: a button at 1700,1045 gives
    // 1704,1051.
    EXPECT_EQ(button.left + 4, pt.x);
    EXPECT_EQ(button.top + 6, pt.y);
    EXPECT_GT(button.right, button.left);

    // another window's icon is not there: the tray's own rectangle
    const HWND other =
        ::CreateWindowExA(0, "STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // The helper does hold a record with id 1, but for a different owner, so a search matching the
    // id alone would fail here.
    tray.SetIconId(other, 1);
    ASSERT_EQ(1, tray.GetIconPosition(pt));
    EXPECT_FALSE(tray.FoundButton());
    EXPECT_EQ(helper.ToolbarRect().left + 4, pt.x);
    ::DestroyWindow(other);
}

TEST_F(TrayIconPositionTest, AHiddenButtonEndsTheSearchAtTheTray)
{
    CHelper helper;
    ASSERT_TRUE(helper.Start(owner, "hidden"));
    CTrayIconPosition tray;
    tray.SetIconId(owner, 100);
    POINT pt{};
    ASSERT_EQ(1, tray.GetIconPosition(pt));
    // The record still matches owner and id 100; the button's hidden state alone makes this differ
    // from the test above.
    EXPECT_FALSE(tray.FoundButton());
    const RECT toolbar = helper.ToolbarRect();
    EXPECT_EQ(toolbar.left + 4, pt.x);
    EXPECT_EQ(toolbar.top + 6, pt.y);
}

} // namespace
