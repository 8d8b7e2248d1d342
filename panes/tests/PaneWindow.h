#pragma once
// The main window of the panes' window tests: a skinned frame under the
// built-in skin with one pane in its view, a pump that gives windows their
// pre-translation as the program's loop does, and captures compared with
// the committed references.
#include "framework/WinThread.h"
#include "skin/SkinDialog.h"
#include "skin/SkinManager.h"
#include "skin/SkinResources.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace history_panes_testing {

constexpr UINT kTestMainTemplate = 32900;

// Dispatches what is queued, each message offered to the windows'
// PreTranslateMessage first.
inline void PumpTranslated(unsigned ms = 200)
{
    const DWORD end = ::GetTickCount() + ms;
    do {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (!AfxPreTranslateMessage(&msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageA(&msg);
            }
        }
        ::Sleep(5);
    } while (::GetTickCount() < end);
}

// The main window keeps itself open on Enter and Esc, as the program's does.
class CFrameDialog : public CSkinDialog
{
public:
    CFrameDialog() : CSkinDialog(kTestMainTemplate, true) {}

protected:
    void OnOK() override {}
    void OnCancel() override {}
};

// PumpTranslated until done() or the time-out; answers done().
inline bool PumpTranslatedUntil(const std::function<bool()>& done, unsigned timeoutMs = 3000)
{
    const DWORD end = ::GetTickCount() + timeoutMs;
    while (!done()) {
        if (::GetTickCount() > end)
            return false;
        PumpTranslated(20);
    }
    return true;
}

struct SkinnedFrame
{
    CFrameDialog main;

    SkinnedFrame() { EXPECT_TRUE(main.Create(kTestMainTemplate, nullptr)); }
    ~SkinnedFrame()
    {
        if (main.m_hWnd)
            main.DestroyWindow();
    }
    // The pane as the view's element; the skin loaded and shown.
    void Show(CSkinDialog& pane, const char* element)
    {
        main.SetViewId("MainView");
        EXPECT_NE(nullptr, main.AddSkinElement(element, &pane));
        ASSERT_TRUE(main.LoadSkinFromResource(kBuiltinSkinResource)) << main.LastSkinError().GetString();
        main.CreateSkinControls();
        main.SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ::SetCursorPos(1000, 740);
        main.ShowWindow(SW_SHOW);
        pane.ShowWindow(SW_SHOW);
        main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        testing_gui::PumpPending();
    }
};

inline void ExpectMatchesReference(HWND window, const char* name)
{
    // no control under the pointer shows its hover state
    ::SetCursorPos(1000, 740);
    testing_gui::PumpPending();
    ::RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_gui::PumpPending();
    const std::string capture = testing_gui::CaptureClient(window, name);
    ASSERT_FALSE(capture.empty());
    const testing_gui::CompareResult result = testing_gui::CompareWithReference(
        capture, std::string("panes/tests/references/") + name + ".png", 3.0);
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << result.message;
}

} // namespace history_panes_testing
