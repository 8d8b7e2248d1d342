// The active calls pane on a real kernel with a live call in its slot: the
// card follows the call's own states and texts from dialling to the end, and
// the pane's hold command reaches the call through the kernel.
#include "calls/Call.h"
#include "calls/CodecChoice.h"
#include "calls/AccountBalance.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "calls/tests/StubbedCall.h"
#include "kernel/Kernel.h"
#include "kernel/tests/KernelDoubles.h"
#include "panes/CallPanesRes.h"
#include "panes/ChildDlgActiveCalls.h"
#include "panes/KernelCallSessions.h"
#include "panes/tests/CallSessionsDouble.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace kernel_test;
using namespace callpanes_test;

namespace {

// The fake engine stores the call under this number, the messages carry it as their call id and
// the card is looked up by it, so all three have to agree.
constexpr int32_t kSlot = StubbedCall::kSlot;

TEST(ActiveCallsOnKernelTest, ACardFollowsALiveCall)
{
    ActionLog log;
    auto engine = std::make_unique<FakeP2P>(log);
    // The raw pointer is taken before the engine moves into the links, because the test still has
    // to fill the engine's slots afterwards.
    FakeP2P* p2p = engine.get();
    CKernel kernel;
    CKernel::TLinks links;
    links.p2p = std::move(engine);
    kernel.Attach(std::move(links));
    CKernelCallSessions sessions(kernel);
    CRecordingHost host;
    CWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, AfxRegisterWndClass(0), "Active calls", WS_POPUP, 0, 0, 320, 400, nullptr,
                                nullptr));
    CChildDlgActiveCalls pane(host, sessions);
    ASSERT_TRUE(pane.Create(&parent));

    // Built only after pane.Create, since it is given the pane's window handle, which does not
    // exist before that.
    StubbedCall call(kernel, pane.m_hWnd, WM_APP + 40, kCallTypePstnOut);
    ASSERT_TRUE(call.StartOutboundPstn("+4930555123"));
    p2p->slots[kSlot] = &call;
    p2p->positions[kSlot] = kSlot;
    pane.AddCall(kSlot);
    // The checks below read this same record after later refreshes, so RefreshCall has to update
    // the card in place. The pointer is not used after RemoveCall.
    CActiveCallListCtrl::TCall* card = pane.GetList()->FindCall(kSlot);
    ASSERT_NE(nullptr, card);
    EXPECT_STREQ("+4930555123", card->title);
    EXPECT_STREQ("Connecting...", card->status1);
    EXPECT_STREQ("", card->detail1) << "nothing is known of the price yet";
    EXPECT_STREQ("", card->duration) << "not connected yet";
    EXPECT_EQ(8u, CString(card->time).GetLength()) << "the time of day alone: " << card->time.GetString();

    // Encodes a message that holds just a type and the call id, passes the bytes to the kernel as
    // signalling data, then refreshes the card. A failed ASSERT leaves only the lambda, so the
    // test would go on and compare the card's old text.
    const auto deliver = [&](uint32_t type) {
        CVoipSignalingMessageV2 message;
        message.m_Header.messageType = type;
        message.SetPresent(EIe::CallIdV1);
        message.m_CallIdV1 = IECallId{true, kSlot};
        ASSERT_TRUE(message.Encode(kSigModeNone, 0, false));
        kernel.OnMessageReceived(kP2PDataSignalling, -1, message.GetBuffer(), message.GetBufferLength(),
                                 false, 0, 0);
        pane.RefreshCall(kSlot);
    };
    CVoipSignalingMessageV2 accept;
    accept.m_Header.messageType = 302;
    accept.SetPresent(EIe::ResultV1);
    accept.m_ResultV1.code = 1;
    accept.SetPresent(EIe::MediaInfoV2);
    accept.m_MediaInfoV2.codecCount = 1;
    accept.m_MediaInfoV2.codecs[0] = 2;
    // what the call costs and what another provider would have asked
    accept.SetPresent(EIe::ChargeInfoV2);
    accept.m_ChargeInfoV2.connectionFee = 0;
    accept.m_ChargeInfoV2.ratePerMinute = 21000;
    accept.m_ChargeInfoV2.value = 60;
    accept.SetPresent(EIe::AlternativeChargeInfoV2);
    accept.m_AlternativeChargeInfoV2.text = "<b>Telco</b>";
    accept.m_AlternativeChargeInfoV2.amount2 = 190000;
    // Handed straight to the call, while 303 and 304 go through the kernel as encoded bytes. The
    // card therefore needs its own refresh here.
    call.OnMessage(accept, true);
    pane.RefreshCall(kSlot);
    EXPECT_STREQ("Dialing...", card->status1);
    EXPECT_STREQ(FormatChargeAmount(21000) + " / Minute", card->detail1) << "priced once the service accepts";
    deliver(303);
    EXPECT_STREQ("Ringing...", card->status1);
    deliver(304);
    EXPECT_STREQ("Connected", card->status1);
    EXPECT_STREQ("00:00:00", card->duration);
    const CString compared(card->linkLine);
    // The line has to begin with the provider's name, its angle brackets escaped. The Disclaimer
    // link further on is real markup and may stand anywhere in the line.
    EXPECT_EQ(0, compared.Find("&lt;b&gt;Telco&lt;/b&gt; would have charged "))
        << "shown, never markup: " << compared.GetString();
    EXPECT_NE(-1, compared.Find(">Disclaimer</a>)")) << compared.GetString();
    EXPECT_EQ(1, pane.CountActiveCalls());

    // the pane's hold command reaches the call through the kernel
    card->selected = true;
    HMENU menu = pane.BuildCallMenu();
    ASSERT_NE(nullptr, menu);
    EXPECT_EQ(UINT(-1), ::GetMenuState(menu, ID_CALL_ANSWER, MF_BYCOMMAND)) << "an outgoing call";
    // A missing item would fail here too: GetMenuState then returns -1, which has the MF_CHECKED
    // bit set. Zero means that the hold entry exists and is unchecked.
    EXPECT_EQ(0u, ::GetMenuState(menu, ID_CALL_HOLD, MF_BYCOMMAND) & MF_CHECKED);
    ::DestroyMenu(menu);
    pane.SendMessage(WM_COMMAND, ID_CALL_HOLD);
    pane.RefreshCall(kSlot);
    EXPECT_STREQ("On hold", card->status1);
    EXPECT_TRUE(card->held);
    EXPECT_TRUE(kernel.IsSessionHeld(kSlot));

    pane.SendMessage(WM_COMMAND, ID_CALL_END);
    pane.RefreshCall(kSlot);
    EXPECT_NE(CString(card->status1), CString("On hold"));
    EXPECT_TRUE(CString(card->status1).Find("Disconnecting") == 0 ||
                CString(card->status1).Find("Call ended") == 0)
        << card->status1.GetString();
    // The engine holds a plain pointer to a local object, and the kernel, declared earlier,
    // outlives that object. Clearing the slot keeps the pointer from dangling when the test ends.
    p2p->slots[kSlot] = nullptr;
    pane.RemoveCall(kSlot);
    EXPECT_EQ(0, pane.GetCallCount());
    pane.DestroyWindow();
    parent.DestroyWindow();
}

} // namespace
