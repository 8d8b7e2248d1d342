// The live call on a real kernel: its timers on the kernel's timer service,
// its notifications to a real owner window, and the wire messages it reads.
// The engine-side members are stubbed: this is about what the kernel serves.
#include "calls/Call.h"
#include "calls/CodecChoice.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/CryptSession.h"
#include "kernel/Kernel.h"
#include "kernel/tests/KernelDoubles.h"
#include "calls/tests/StubbedCall.h"
#include "signalling/VoipSignalingMessageV2.h"

using namespace kernel_test;

namespace {

constexpr UINT kOwnerMessage = WM_APP + 6;
constexpr int32_t kSlot = StubbedCall::kSlot;

struct Note
{
    WPARAM code;
    LPARAM value;
};
std::vector<Note> g_notes;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kOwnerMessage)
        return DefWindowProcA(window, message, wParam, lParam);
    if (wParam != WPARAM(CallNotice::Refresh))
        g_notes.push_back({wParam, lParam});
    if (wParam == WPARAM(CallNotice::HistoryRecord))
        delete reinterpret_cast<TCallFields*>(lParam);
    return 0;
}

class LiveCall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = OwnerProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "BrivoraCallOwnerTest";
        RegisterClassA(&windowClass);
        owner = CreateWindowA("BrivoraCallOwnerTest", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(owner, nullptr);
        g_notes.clear();
        auto engine = std::make_unique<FakeP2P>(log);
        p2p = engine.get();
        CKernel::TLinks links;
        links.p2p = std::move(engine);
        links.shell = &shell;
        kernel.Attach(std::move(links));
        kernel.GetTimerService().SetTickSource([](void* tick) { return *static_cast<uint32_t*>(tick); },
                                               &tick);
    }
    // Moves the kernel's clock on and lets the kernel hand out what fell due.
    void Advance(uint32_t ms)
    {
        tick += ms;
        while (kernel.OnTimer()) {
        }
    }
    void TearDown() override
    {
        // A test that stopped half-way leaves no call behind in the engine's slots.
        for (CSession*& slot : p2p->slots)
            slot = nullptr;
        DestroyWindow(owner);
    }

    bool TimerSet(CallTimer timer)
    {
        return kernel.GetTimerService().IsTimerSet(11, kSlot, uintptr_t(timer), 0);
    }
    std::vector<WPARAM> Codes()
    {
        std::vector<WPARAM> codes;
        for (const Note& note : g_notes)
            codes.push_back(note.code);
        g_notes.clear();
        return codes;
    }
    static CVoipSignalingMessageV2 Message(uint32_t type)
    {
        CVoipSignalingMessageV2 message;
        message.m_Header.messageType = type;
        return message;
    }

    // A message of the service for the call in the slot, as the server link
    // hands it to the kernel: the kernel finds the call by its reference.
    void Deliver(const CVoipSignalingMessageV2& message)
    {
        CVoipSignalingMessageV2 copy(message);
        copy.m_Header = message.m_Header;
        copy.SetPresent(EIe::CallIdV1);
        copy.m_CallIdV1 = IECallId{true, kSlot};
        ASSERT_TRUE(copy.Encode(kSigModeNone, 0, false));
        kernel.OnMessageReceived(kP2PDataSignalling, -1, copy.GetBuffer(), copy.GetBufferLength(), false, 0,
                                 0);
    }

    // What went out on the service link: type, the call reference and the end cause.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> lines;
        for (const SentMessage& sent : p2p->TakeSent()) {
            const CVoipSignalingMessageV2& m = *sent.message;
            std::string line = std::to_string(sent.type());
            if (m.IsPresent(EIe::CallIdV1))
                line += (m.m_CallIdV1.byPosition ? " @" : " #") + std::to_string(m.m_CallIdV1.id);
            if (m.IsPresent(EIe::EndCauseV1))
                line += " cause " + std::to_string(m.m_EndCauseV1.cause);
            if (m.IsPresent(EIe::ResponseRequiredV1))
                line += " rr";
            if (m.IsPresent(EIe::ResultV1))
                line += " result " + std::to_string(m.m_ResultV1.code);
            lines.push_back(line);
        }
        return lines;
    }

    uint32_t tick = 1000;
    FakeShell shell;
    ActionLog log;
    FakeP2P* p2p = nullptr;
    CKernel kernel;
    HWND owner = nullptr;
};

// A call to a number from start to release, driven by the messages the
// service sends and the timers the kernel's service holds.
TEST_F(LiveCall, PstnCallRunsOnTheKernelsTimersAndTellsItsOwner)
{
    StubbedCall call(kernel, owner, kOwnerMessage, kCallTypePstnOut);
    ASSERT_TRUE(call.StartOutboundPstn("+3581234567"));
    EXPECT_EQ(call.GetCallId(), kSlot);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"301 @5"}));
    EXPECT_TRUE(TimerSet(kTimerResponse));
    EXPECT_TRUE(TimerSet(kTimerStartSilence));
    Codes();

    CVoipSignalingMessageV2 accept = Message(302);
    accept.SetPresent(EIe::ResultV1);
    accept.m_ResultV1.code = 1;
    accept.SetPresent(EIe::MediaInfoV2);
    accept.m_MediaInfoV2.codecCount = 1;
    accept.m_MediaInfoV2.codecs[0] = 2;
    accept.SetPresent(EIe::ChargeInfoV2);
    accept.m_ChargeInfoV2.connectionFee = 7;
    accept.m_ChargeInfoV2.ratePerMinute = 20;
    accept.m_ChargeInfoV2.value = 60;
    call.OnMessage(accept, true);
    EXPECT_TRUE(call.Machine().m_bChargeInfoValid);
    EXPECT_EQ(call.Machine().m_chargeInfo.rate, 20);
    EXPECT_EQ(call.Machine().m_nCodec, 2); // the gateway's kind, read off its media element

    p2p->slots[kSlot] = &call;
    p2p->positions[kSlot] = kSlot;
    Deliver(Message(303));
    EXPECT_EQ(call.GetState(), int32_t(CallState::RemoteRinging));
    EXPECT_TRUE(TimerSet(kTimerRing));

    Deliver(Message(304));
    ASSERT_EQ(call.GetState(), int32_t(CallState::Connected));
    EXPECT_TRUE(TimerSet(kTimerDuration));
    EXPECT_FALSE(TimerSet(kTimerRing));
    std::vector<WPARAM> codes = Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), WPARAM(CallNotice::Connected)), codes.end());

    // Timers come back through the kernel, which finds the call in its slot.
    Advance(kDurationTickMs);
    EXPECT_EQ(call.GetState(), int32_t(CallState::Connected));
    EXPECT_TRUE(TimerSet(kTimerDuration));

    CVoipSignalingMessageV2 hangUp = Message(305);
    hangUp.SetPresent(EIe::EndCauseV1);
    hangUp.m_EndCauseV1.cause = 16;
    hangUp.SetPresent(EIe::ResponseRequiredV1);
    Sent();
    Deliver(hangUp);
    // The service asked for a confirmation: it goes out naming the call by its slot.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"306 @5"}));
    ASSERT_EQ(call.GetState(), int32_t(CallState::Final));
    EXPECT_EQ(call.Machine().m_nEndCause, 16);
    EXPECT_EQ(call.Machine().m_nEndLocation, kEndRemote);
    EXPECT_TRUE(TimerSet(kTimerRelease));
    EXPECT_FALSE(TimerSet(kTimerDuration));
    const std::vector<Note> ended = g_notes;
    codes = Codes();
    auto end = std::find(codes.begin(), codes.end(), WPARAM(CallNotice::ToHistory));
    ASSERT_NE(end, codes.end());
    EXPECT_EQ(ended[size_t(end - codes.begin())].value, kSlot);

    Advance(kDefaultReleaseTimeoutMs - 1);
    EXPECT_EQ(call.GetState(), int32_t(CallState::Final));
    Advance(1);
    EXPECT_EQ(call.GetState(), int32_t(CallState::Null));
    p2p->slots[kSlot] = nullptr;
    codes = Codes();
    EXPECT_NE(std::find(codes.begin(), codes.end(), WPARAM(CallNotice::Released)), codes.end());
    for (CallTimer timer : {kTimerResponse, kTimerRelease, kTimerDuration, kTimerStartSilence, kTimerRing})
        EXPECT_FALSE(TimerSet(timer)) << timer;
}

// Hanging up a connected call sends the end with the user's cause through
// the kernel's own sender.
// What the user sees of the other party: a name the caller hid never shows.
TEST_F(LiveCall, DisplayTextKeepsAHiddenNameHidden)
{
    const struct
    {
        int32_t type;
        const char* name;
        bool hidden;
        const char* number;
        const char* shown;
    } cases[] = {
        {kCallTypeP2PIn, "dora", false, "+3585550100", "dora"},
        {kCallTypeP2PIn, "dora", true, "+3585550100", "+3585550100"},
        {kCallTypeP2PIn, "dora", true, "", "Callid -1"},
        {kCallTypePstnOut, "Office", false, "+31201234567", "Office"}, // the contact's name
        {kCallTypePstnOut, "", false, "+31201234567", "+31201234567"},
        {kCallTypePstnIn, "", false, "", "Callid -1"},
    };
    for (const auto& c : cases) {
        StubbedCall call(kernel, owner, kOwnerMessage, c.type);
        call.Machine().m_strName = c.name;
        call.Machine().m_bNameHidden = c.hidden;
        call.Machine().m_strNumber = c.number;
        EXPECT_STREQ(call.GetDisplayText(), c.shown) << c.name << " " << c.hidden << " " << c.number;
    }
}

// Every start carries what the set-up needs besides the destination; the
// call's traces reach the program's log.
TEST_F(LiveCall, OutboundStartsCarryTheSetUpsValues)
{
    TOutboundCall options;
    options.sourceTag = 246;
    options.hideOwnNumber = true;
    options.callerId = "+3587770000";
    options.wanNumber = 5;
    options.destinationIsContact = true;
    options.language = 0x656E;
    StubbedCall pstn(kernel, owner, kOwnerMessage, kCallTypePstnOut);
    ASSERT_TRUE(pstn.StartOutboundPstn("+3581234567", options));
    EXPECT_EQ(pstn.GetSourceTag(), 246);
    EXPECT_TRUE(pstn.IsNumberHidden());
    EXPECT_STREQ(pstn.GetCallerId(), "+3587770000");
    EXPECT_EQ(pstn.GetBestWanNumber(), 5);
    EXPECT_TRUE(pstn.IsDestinationContact());
    EXPECT_EQ(pstn.GetLanguage(), 0) << "a telephone call names no language";
    EXPECT_EQ(pstn.GetOtherPartyType(), kPartyPhone);
    EXPECT_TRUE(shell.Traced("statechange")) << "the state change in the program's log";

    // a user's call never withholds a number; a SIP party goes through the proxy
    options.otherPartyType = kPartySip;
    options.useP2PProxy = true;
    StubbedCall p2pCall(kernel, owner, kOwnerMessage, kCallTypeP2POut);
    p2pCall.StartOutboundP2P("sip.user", options); // no slot here: the values are kept all the same
    EXPECT_EQ(p2pCall.GetSourceTag(), 246);
    EXPECT_FALSE(p2pCall.IsNumberHidden());
    EXPECT_EQ(p2pCall.GetLanguage(), 0x656E);
    EXPECT_EQ(p2pCall.GetOtherPartyType(), kPartySip);
    EXPECT_TRUE(p2pCall.UsesP2PProxy());
    EXPECT_TRUE(p2pCall.IsDestinationContact());
}

TEST_F(LiveCall, LocalHangUpGoesOutOnTheServiceLink)
{
    StubbedCall call(kernel, owner, kOwnerMessage, kCallTypePstnOut);
    ASSERT_TRUE(call.StartOutboundPstn("+3581234567"));
    CVoipSignalingMessageV2 accept = Message(302);
    accept.SetPresent(EIe::ResultV1);
    accept.m_ResultV1.code = 1;
    accept.SetPresent(EIe::MediaInfoV2);
    accept.m_MediaInfoV2.codecCount = 1;
    accept.m_MediaInfoV2.codecs[0] = 2;
    call.OnMessage(accept, true);
    call.OnMessage(Message(304), true);
    ASSERT_EQ(call.GetState(), int32_t(CallState::Connected));
    Sent();
    call.EndWithReason("", 16, 2000);
    EXPECT_EQ(call.GetState(), int32_t(CallState::LocalEnding));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"305 @5 cause 16 rr"}));
    EXPECT_TRUE(TimerSet(kTimerResponse));
    EXPECT_EQ(call.Machine().m_nEndLocation, kEndLocal);
    // The service confirms; the call waits out the release time it was given.
    call.OnMessage(Message(306), true);
    EXPECT_EQ(call.GetState(), int32_t(CallState::Final));
    EXPECT_EQ(call.Machine().m_nReleaseTimeout, 2000u);
    EXPECT_TRUE(TimerSet(kTimerRelease));
    CString party;
    EXPECT_TRUE(call.GetPartyText(party));
    EXPECT_STREQ(party, "+3581234567");
}

// A call from a telephone line: the request read off the wire takes the slot
// the service named; ringing and answering go out naming the call as the
// service does.
TEST_F(LiveCall, InboundPstnCallFromTheRequestToAnswer)
{
    CVoipSignalingMessageV2 request = Message(301);
    request.SetPresent(EIe::SourceV3);
    request.m_SourceV3.partyType = kPartyPhone;
    request.m_SourceV3.number = "3589876";
    request.SetPresent(EIe::CallIdV1);
    request.m_CallIdV1.id = 7;
    request.SetPresent(EIe::MediaInfoV2);
    request.m_MediaInfoV2.codecCount = 1;
    request.m_MediaInfoV2.codecs[0] = 3;
    // the caller's program says which version it is: a rejection can be told as one
    request.SetPresent(EIe::ProcessVersionV1);
    request.m_ProcessVersionV1 = IEProcessVersionV1{1, 2, 7, 238};
    const TSessionRequest read = ReadSessionRequest(request);
    EXPECT_TRUE(read.hasMedia);
    EXPECT_EQ(read.media.Codec, 3u);
    EXPECT_EQ(read.callId, 7);

    StubbedCall call(kernel, owner, kOwnerMessage, kCallTypePstnIn);
    Sent();
    CVersionNumber peer;
    EXPECT_FALSE(call.GetPeerVersion(peer));
    ASSERT_TRUE(call.StartInboundPstn(read, 0));
    EXPECT_EQ(call.GetCallId(), 7);
    ASSERT_TRUE(call.GetPeerVersion(peer));
    EXPECT_TRUE(peer == CVersionNumber(2, 7, 238, 0)) << peer.Format().GetString();
    EXPECT_EQ(Sent(), (std::vector<std::string>{"302 #7 result 1"}));
    CString number;
    CString name;
    call.GetOtherParty(number, name);
    EXPECT_STREQ(number, "+3589876");
    EXPECT_EQ(call.GetState(), int32_t(CallState::LocalAccepted));
    // The gateway's first media frame makes this side ring.
    Codes();
    const uint8_t frame[33] = {};
    call.OnMediaFrame(frame, sizeof frame, 1);
    EXPECT_EQ(call.GetState(), int32_t(CallState::LocalRinging));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"303 #7"}));
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{WPARAM(CallNotice::Added), WPARAM(CallNotice::LocalRinging)}));
    call.Answer();
    EXPECT_EQ(call.GetState(), int32_t(CallState::Connected));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"304 #7"}));
    call.EndWithReason("", 16, 2000);
    EXPECT_EQ(Sent(), (std::vector<std::string>{"305 #7 cause 16 rr"}));

    // A request without a media record takes no slot; the call records why.
    request.SetPresent(EIe::MediaInfoV2, false);
    request.m_CallIdV1.id = 8;
    request.m_ProcessVersionV1.kind = 2; // a version, but not of the caller's program
    StubbedCall refused(kernel, owner, kOwnerMessage, kCallTypePstnIn);
    EXPECT_FALSE(refused.StartInboundPstn(ReadSessionRequest(request), 0));
    EXPECT_FALSE(refused.GetPeerVersion(peer));
    EXPECT_EQ(refused.GetCallId(), -1);
    EXPECT_EQ(refused.Machine().m_nEndCause, 25);
}

// The request's own flags, and a number withheld by the caller.
TEST(CallMessageRead, SessionRequestFlags)
{
    CVoipSignalingMessageV2 request;
    request.m_Header.messageType = 301;
    TSessionRequest bare = ReadSessionRequest(request);
    EXPECT_FALSE(bare.hasSource);
    EXPECT_FALSE(bare.hasMedia);
    EXPECT_FALSE(bare.sarEnabled);
    EXPECT_EQ(bare.callId, -1);

    request.SetPresent(EIe::SourceV3);
    request.m_SourceV3.partyType = kPartyUser;
    request.m_SourceV3.number = "ann";
    request.m_SourceV3.numberHidden = true;
    request.SetPresent(EIe::SAREnabledV1);
    request.SetPresent(EIe::CryptoKeyV1);
    request.m_CryptoKeyV1.length = 84;
    request.SetPresent(EIe::ProcessVersionV1);
    request.m_ProcessVersionV1.kind = 1;
    request.SetPresent(EIe::ClientIdentifierV1);
    request.m_ClientIdentifierV1 = IEClientIdentifierV1{1, 2};
    const TSessionRequest read = ReadSessionRequest(request);
    EXPECT_EQ(read.sourceType, kPartyUser);
    EXPECT_STREQ(read.sourceName, "ann");
    EXPECT_TRUE(read.sourceHidden);
    EXPECT_TRUE(read.sarEnabled);
    EXPECT_TRUE(read.hasCryptoKey);
    EXPECT_TRUE(read.hasPeerVersion);
    EXPECT_EQ(read.clientIdentifier, (uint64_t(2) << 32) | 1u);

    // An empty key element is no key.
    request.m_CryptoKeyV1.length = 0;
    EXPECT_FALSE(ReadSessionRequest(request).hasCryptoKey);
}

// The key exchange of a call between users as the calls make it: the caller's
// public key travels in the set-up, the callee's wrapped session key in the
// answer, each read off the wire; then media goes both ways on the streams.
TEST_F(LiveCall, CallsBetweenUsersAgreeOnAKey)
{
    StubbedCall caller(kernel, owner, kOwnerMessage, kCallTypeP2POut);
    StubbedCall callee(kernel, owner, kOwnerMessage, kCallTypeP2PIn);
    ASSERT_TRUE(caller.CreateCipher());
    ASSERT_TRUE(caller.ExportPublicKey());

    CVoipSignalingMessageV2 setup = Message(301);
    setup.SetPresent(EIe::CryptoKeyV1);
    setup.m_CryptoKeyV1.length = caller.GetPeerPublicKey(setup.m_CryptoKeyV1.data);
    EXPECT_EQ(setup.m_CryptoKeyV1.length, 84u);
    ASSERT_TRUE(callee.CreateCipher());
    ASSERT_TRUE(callee.CreateSessionKeyFor(ReadSessionRequest(setup)));

    CVoipSignalingMessageV2 answer = Message(302);
    answer.SetPresent(EIe::CryptoKeyV1);
    answer.m_CryptoKeyV1.length = callee.GetPeerPublicKey(answer.m_CryptoKeyV1.data);
    ASSERT_TRUE(caller.ImportPeerSessionKey(ReadCallMessage(answer)));

    caller.Cipher()->ResetStreams();
    callee.Cipher()->ResetStreams();
    for (auto [from, to] : {std::pair{&caller, &callee}, std::pair{&callee, &caller}}) {
        uint8_t frame[33], plain[33];
        for (uint8_t i = 0; i < sizeof frame; ++i)
            frame[i] = plain[i] = i;
        ASSERT_TRUE(from->Cipher()->Encrypt(frame, sizeof frame, false, 0));
        // any one byte of RC4's key stream may be zero (the second one is, one
        // time in 128): the frame as a whole must change
        EXPECT_NE(0, std::memcmp(frame, plain, sizeof frame));
        ASSERT_TRUE(to->Cipher()->Decrypt(frame, sizeof frame, false, 0));
        EXPECT_EQ(0, std::memcmp(frame, plain, sizeof frame));
    }

    // An answer without a key, or a set-up without one, gives no cipher.
    EXPECT_FALSE(caller.ImportPeerSessionKey(ReadCallMessage(Message(302))));
    EXPECT_FALSE(callee.CreateSessionKeyFor(ReadSessionRequest(Message(301))));
}

// A real kernel that never logged on refuses the call with its cause, and the
// owner learns of an end without a slot through a copy of the record.
TEST_F(LiveCall, CallWithoutALoggedOnKernelEndsWithoutASlot)
{
    StubbedCall call(kernel, owner, kOwnerMessage, kCallTypePstnOut);
    call.loggedOn = false;
    EXPECT_FALSE(call.CCall::IsLoggedOn());
    EXPECT_FALSE(call.StartOutboundPstn("+3581234567"));
    EXPECT_EQ(call.Machine().m_nEndCause, 22);
    EXPECT_EQ(call.GetCallId(), -1);
    call.ReportEnded();
    ASSERT_FALSE(g_notes.empty());
    EXPECT_EQ(g_notes.back().code, WPARAM(CallNotice::HistoryRecord));
}

// The automatic-add timer counts connected time only: paused, it is taken up
// again with what it had left; the credit warning plays and tells the owner.
TEST_F(LiveCall, TimersThatTellTheOwnerOnly)
{
    StubbedCall call(kernel, owner, kOwnerMessage, kCallTypePstnOut);
    ASSERT_TRUE(call.StartOutboundPstn("+3581234567"));
    Codes();
    call.StartTimer(kTimerAutoAdd, 60000, false);
    call.PauseTimer(kTimerAutoAdd);
    EXPECT_TRUE(TimerSet(kTimerAutoAdd));
    call.StartTimer(kTimerAutoAdd, 60000, false);
    EXPECT_TRUE(TimerSet(kTimerAutoAdd));
    call.OnTimer(kTimerAutoAdd);
    call.OnTimer(kTimerCreditWarning);
    call.OnTimer(8); // no such timer
    EXPECT_EQ(Codes(), (std::vector<WPARAM>{WPARAM(CallNotice::AutoAdd), WPARAM(CallNotice::CreditLow)}));
}

// What the machines read off the wire, including the results a 302 maps.
TEST(CallMessageRead, ElementsAndAnswerResults)
{
    CVoipSignalingMessageV2 message;
    message.m_Header.messageType = 302;
    message.SetPresent(EIe::ResponseRequiredV1);
    message.SetPresent(EIe::EndCauseV1);
    message.m_EndCauseV1.cause = 17;
    message.m_EndCauseV1.text = "busy";
    message.SetPresent(EIe::DestinationV1);
    message.m_DestinationV1.number = "+44 20";
    message.SetPresent(EIe::UseP2PProxyV1);
    message.m_UseP2PProxyV1.useProxy = true;
    TCallMessage read = ReadCallMessage(message);
    EXPECT_EQ(read.type, 302);
    EXPECT_TRUE(read.responseRequired);
    EXPECT_TRUE(read.hasEndCause);
    EXPECT_EQ(read.endCause, 17);
    EXPECT_STREQ(read.endCauseText, "busy");
    EXPECT_STREQ(read.destination, "+44 20");
    EXPECT_TRUE(read.useP2PProxy);
    EXPECT_FALSE(read.hasResult);
    EXPECT_FALSE(read.hasCryptoKey);

    struct Row
    {
        int32_t result;
        CallEvent event;
        int32_t cause;
    };
    for (const Row& row : {Row{1, CallEvent::Accept, 17}, Row{3, CallEvent::RemoteEnd, 29},
                           Row{7, CallEvent::RemoteEnd, 28}, Row{31, CallEvent::Forwarded, 17}}) {
        CVoipSignalingMessageV2 answer = message;
        answer.SetPresent(EIe::ResultV1);
        answer.m_ResultV1.code = row.result;
        TCallMessage rowRead = ReadCallMessage(answer);
        EXPECT_EQ(CCallMachine::AnswerEvent(rowRead), row.event) << row.result;
        EXPECT_EQ(rowRead.endCause, row.cause) << row.result;
    }
}

// The owner learns of a call's end once: never for a call refused without
// the user's knowledge, nor for a leg the caller set up again through the
// proxy (the call goes on in the new leg).
TEST_F(LiveCall, AnEndIsReportedOnceAndNotForSilentOrContinuedCalls)
{
    struct Row
    {
        const char* name;
        bool silent;
        bool continued;
        int reports;
        size_t expected;
    };
    const Row rows[] = {
        {"plain", false, false, 1, 1},
        {"reported twice", false, false, 2, 1},
        {"silent", true, false, 1, 0},
        {"continued", false, true, 2, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StubbedCall call(kernel, owner, kOwnerMessage, kCallTypePstnOut);
        ASSERT_TRUE(call.StartOutboundPstn("+3581234567"));
        call.Machine().m_bSilent = row.silent;
        call.Machine().m_bContinued = row.continued;
        Codes();
        for (int i = 0; i < row.reports; ++i)
            call.ReportEnded();
        const std::vector<WPARAM> codes = Codes();
        EXPECT_EQ(size_t(std::count(codes.begin(), codes.end(), WPARAM(CallNotice::ToHistory))),
                  row.expected);
        call.Machine().KillAllTimers();
    }
}

} // namespace
