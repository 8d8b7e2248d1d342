// The active calls and direct call panes as the main window shows them: views
// of a skinned main window under the built-in skin.
#include "panes/ChildDlgActiveCalls.h"
#include "panes/ChildDlgDirectCall.h"
#include "panes/tests/CallSessionsDouble.h"
#include "skin/SkinManager.h"
#include "skin/SkinResources.h"
#include "testing/gui/GuiHarness.h"

#include <gtest/gtest.h>

#include <string>

using namespace callpanes_test;

namespace {

constexpr UINT kMainTemplate = 31900;

void ExpectLikeReference(HWND window, const char* name)
{
    testing_gui::PumpPending();
    const std::string path = testing_gui::CaptureWindow(window, name);
    ASSERT_FALSE(path.empty());
    const auto result =
        testing_gui::CompareWithReference(path, std::string("panes/tests/references/") + name + ".png", 3.0);
    // Checked apart from the pixel count, so that a comparison that never ran cannot pass as one
    // without differences. A failed ASSERT leaves only this helper, and the test goes on to its
    // next picture.
    ASSERT_TRUE(result.ran) << result.message;
    EXPECT_EQ(0, result.differentPixels) << name << ": " << result.message;
}

TEST(CallPanesSkinnedTest, UnderTheBuiltInSkin)
{
    CScriptedSessions sessions;
    CRecordingHost host;
    CSkinDialog main(kMainTemplate, true);
    ASSERT_TRUE(main.Create(kMainTemplate, nullptr));
    main.SetViewId("MainView");
    CChildDlgActiveCalls active(host, sessions);
    CChildDlgDirectCall direct(host, sessions);
    ASSERT_TRUE(active.Create(&main));
    ASSERT_TRUE(direct.Create(&main));
    // Both panes are added under their element names before the skin is loaded, so they are
    // already in place when it is read.
    ASSERT_NE(nullptr, main.AddSkinElement("ActiveCalls", &active));
    ASSERT_NE(nullptr, main.AddSkinElement("DirectCall", &direct));
    ASSERT_TRUE(main.LoadSkinFromResource(kBuiltinSkinResource)) << main.LastSkinError().GetString();
    main.CreateSkinControls();
    active.GetList()->ApplySkin(CSkinManager::GetInstance());
    // SWP_NOSIZE makes the two zeros no size at all. Window and mouse pointer get fixed places,
    // the same in each run.
    main.SetWindowPos(nullptr, 20, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ::SetCursorPos(1000, 740);
    main.ShowWindow(SW_SHOW);

    TScriptedSession call;
    call.callType = 2;
    call.number = "+442079460000";
    call.status = "Connected";
    call.duration = "00:06:31";
    call.time = "17:55:40";
    call.detail = "0.021 EUR / Minute";
    call.connected = true;
    // AddCall gets only a slot number, so the session has to be in its slot first. Times and
    // durations are fixed texts, which keeps the clock out of the picture.
    sessions.slots[5] = call;
    TScriptedSession incoming;
    incoming.callType = 1;
    incoming.number = "+31205550123";
    incoming.name = "Anna Berg";
    incoming.status = "Incoming call...";
    incoming.time = "18:02:11";
    sessions.slots[3] = incoming;
    active.AddCall(5);
    active.AddCall(3);
    active.ShowWindow(SW_SHOW);
    // RDW_UPDATENOW paints before the call returns, so the capture does not depend on a later
    // paint message.
    main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ExpectLikeReference(main.m_hWnd, "skinned_active_calls");

    // The capture takes in the whole main window, so the first pane has to be hidden before the
    // second is pictured.
    active.ShowWindow(SW_HIDE);
    // Filled in before the connection state is sent, so the number is there for whatever the pane
    // reads on that message.
    host.numbers[0] = "+31205550123";
    host.flagged[0] = true;
    direct.SendMessage(CChildDlgDirectCall::kConnectionState, 3);
    direct.SetDestination("+4930555123");
    direct.ShowWindow(SW_SHOW);
    EXPECT_TRUE(direct.GetDlgItem(1047)->IsWindowEnabled());
    main.RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    ExpectLikeReference(main.m_hWnd, "skinned_direct_call");

    // The panes go before the main window they were created on; host and sessions, declared first,
    // outlive all three.
    direct.DestroyWindow();
    active.DestroyWindow();
    main.DestroyWindow();
}

} // namespace
