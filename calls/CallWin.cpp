/*
 * Connects the state machine of one call to Windows and the kernel. Signalling messages, media
 * frames, timers and user actions are turned into a CallEvent and reach the machine through Raise;
 * what goes out leaves through the Send, timer and Notify methods. The slot number belongs to the
 * machine and is copied to m_callId after each start or event and before each send, so the copy is
 * current when the kernel is handed the call. For encryption CreateCipher has to succeed before
 * the key methods can do anything. The owner window learns of changes by messages that carry the
 * slot, or a heap copy where a number is not enough.
 */
#include "calls/Call.h"

#include <cassert>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <memory>

#include "calls/CallMessages.h"
#include "calls/CallTexts.h"
#include "foundation/CryptSession.h"
#include "kernel/Kernel.h"
#include "kernel/NotifyPayload.h"
#include "p2p/MediaInfo.h"
#include "p2p/P2PSession.h"
#include "signalling/VoipSignalingMessageV2.h"

namespace {

// One flag for the whole process, not one per call; atomic so that different threads can set and
// read it.
std::atomic<bool> g_echoCancellerRecording{false};

// A timer is known by this group, the slot of the call, the timer and 0. The same four values must
// be used to set, pause, resume and kill it.
constexpr uintptr_t kCallTimerGroup = 11;
// Calls share the user's exchange pair with the P2P sessions.
constexpr char kCallKeyContainer[] = "P2P Talvane";

// The event each of the call's timers raises; -1 for a timer that raises none.
int TimerEvent(uintptr_t timer)
{
    switch (timer) {
    case kTimerResponse:
        return int(CallEvent::ResponseTimeout);
    case kTimerRelease:
        return int(CallEvent::Cleanup);
    case kTimerDuration:
        return int(CallEvent::Duration);
    case kTimerStartSilence:
        return int(CallEvent::StartSilenceTicker);
    case kTimerRing:
        return int(CallEvent::RingTimeout);
    case kTimerDirectLink:
        return int(CallEvent::P2PConnectionTimeout);
    case kTimerDialing:
        return int(CallEvent::DialingTimeout);
    // The auto-add and credit-warning timers have no event, which is why OnTimer deals with them
    // before it asks here.
    default:
        return -1;
    }
}

} // namespace

CCall::CCall(CKernel& kernel, HWND owner, UINT ownerMessage, int32_t callType)
    : m_kernel(kernel), m_owner(owner), m_ownerMessage(ownerMessage)
{
    m_machine.m_nCallType = callType;
    m_machine.m_nCreateTick = TickCount();
    m_machine.m_startTime = Now();
}

CCall::~CCall()
{
    // A timer left behind would fire for whatever call takes the slot next.
    if (m_machine.m_callId >= 0)
        m_machine.KillAllTimers();
}

// Events reach the machine only through here, so that m_callId follows whatever the event did to
// the slot. Callers pass pointers to their own locals, so message and frame must not be kept once
// the event is handled; they are null for events without data.
void CCall::Raise(CallEvent event, const TCallMessage* message, const TCallFrame* frame)
{
    m_machine.HandleEvent(event, message, frame);
    m_callId = m_machine.m_callId;
}

// The start function of the machine runs as the argument, before this body, so the slot copied
// here is the one it has just taken, or what it left after a failed start.
bool CCall::Started(bool started)
{
    m_callId = m_machine.m_callId;
    return started;
}

bool CCall::StartOutboundPstn(const CString& number, const TOutboundCall& options)
{
    return Started(m_machine.StartOutboundPstn(number, options));
}

bool CCall::StartOutboundP2P(const CString& userName, const TOutboundCall& options)
{
    return Started(m_machine.StartOutboundP2P(userName, options));
}

bool CCall::StartInboundPstn(const TSessionRequest& request, int32_t rejectCause)
{
    return Started(m_machine.StartInboundPstn(request, rejectCause));
}

bool CCall::StartInboundP2P(const TSessionRequest& request, int32_t rejectCause, bool silent,
                            int32_t requestMode)
{
    return Started(m_machine.StartInboundP2P(request, rejectCause, silent, requestMode));
}

void CCall::OnMessage(const CVoipSignalingMessageV2& message, bool viaServiceLink)
{
    TCallMessage read;
    CallEvent event;
    // Done before the message is read as an event, so the id of the peer is kept even from a
    // message that raises none.
    if (message.IsPresent(EIe::CallIdV1) && !message.m_CallIdV1.byPosition)
        m_peerCallId = message.m_CallIdV1.id;
    if (ReadCallEvent(message, m_machine, read, event)) {
        read.viaServiceLink = viaServiceLink;
        Raise(event, &read);
    }
}

// The frame is not copied: data holds the pointer of the caller, which has to stay valid until
// Raise returns.
void CCall::OnMediaFrame(const uint8_t* frame, uint32_t length, uint16_t sequence)
{
    TCallFrame data;
    data.data = frame;
    data.length = length;
    data.sequence = sequence;
    Raise(CallEvent::RemoteData, nullptr, &data);
}

void CCall::OnTransportUp()
{
    Raise(CallEvent::TestMessage);
}

void CCall::HandleEvent(int event)
{
    if (event >= 0 && event < kCallEventCount)
        Raise(CallEvent(event));
}

void CCall::EndWithReason(const char* text, int code, int releaseTimeoutMs)
{
    if (text != nullptr && *text != '\0')
        Trace(text);
    // Cause and timeout are stored first, so that they are in place when the machine handles
    // LocalEnd. A timeout of zero or less keeps the one already set.
    m_machine.m_nLocalEndCause = code;
    if (releaseTimeoutMs > 0)
        m_machine.m_nReleaseTimeout = uint32_t(releaseTimeoutMs);
    Raise(CallEvent::LocalEnd);
}

void CCall::OnNatMessage(int kind, const void*)
{
    // The record itself comes through the engine binding, which knows its form.
    switch (kind) {
    case 3:
        Raise(CallEvent::PublicAddressFail);
        break;
    case 10:
        Raise(CallEvent::PublicAddressTimeout);
        break;
    default:
        break;
    }
}

void CCall::OnTimer(uintptr_t subKind)
{
    if (subKind == kTimerAutoAdd) {
        Notify(CallNotice::AutoAdd);
        return;
    }
    if (subKind == kTimerCreditWarning) {
        PlaySound(0, kSoundCreditWarning);
        Notify(CallNotice::CreditLow);
        return;
    }
    const int event = TimerEvent(subKind);
    if (event >= 0)
        Raise(CallEvent(event));
}

void CCall::SendSetup(const TMediaRecord& offer)
{
    // Copied before the kernel gets the call, because Raise and Started bring m_callId up to date
    // only after the machine has returned. The other Send methods do the same.
    m_callId = m_machine.m_callId;
    m_kernel.SendCallSetup(*this, ToMediaInfo(offer));
}

// A null media or a negative cause means that part is absent, and the kernel gets a null pointer
// for it; cause 0 is still passed on. Both pointers lead to locals and hold only during the call.
void CCall::Send302(const TMediaRecord* media, int32_t refusalCause)
{
    m_callId = m_machine.m_callId;
    const IEMediaInfo info = media != nullptr ? ToMediaInfo(*media) : IEMediaInfo{};
    m_kernel.SendCallMessage302(*this, media != nullptr ? &info : nullptr,
                                refusalCause >= 0 ? &refusalCause : nullptr);
}

void CCall::Send307()
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage307(*this);
}

void CCall::Send308()
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage308(*this);
}

void CCall::Send309(const TMediaRecord& offer)
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage309(*this, ToMediaInfo(offer));
}

void CCall::Send303()
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage303(*this);
}

void CCall::Send304()
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage304(*this);
}

void CCall::Send305(bool responseRequired, int32_t cause, const CString& text)
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage305(*this, responseRequired, uint16_t(cause), text);
}

void CCall::Send306()
{
    m_callId = m_machine.m_callId;
    m_kernel.SendCallMessage306(*this);
}

int32_t CCall::GetCallReference() const
{
    return m_machine.m_bLocalCallId ? m_machine.m_callId : m_machine.m_nSignalledCallId;
}

// Splits the 64 bits with the low half first: 0x0000000200000001 gives 1 and then 2.
IEClientIdentifierV1 CCall::GetPeerClientIdentifier() const
{
    const uint64_t id = m_machine.m_nClientIdentifier;
    return IEClientIdentifierV1{int32_t(uint32_t(id)), int32_t(uint32_t(id >> 32))};
}

// Hands out what m_keyBlob holds now, be it from ExportPublicKey or from CreateSessionKeyFor, and
// returns its length. The size of the buffer is not passed, so it must have room for the whole of
// m_keyBlob.
uint32_t CCall::GetPeerPublicKey(uint8_t* key) const
{
    std::memcpy(key, m_keyBlob, m_keyBlobLength);
    return m_keyBlobLength;
}

bool CCall::CreateCipher()
{
    m_cipher = std::make_unique<CCryptSession>();
    if (m_cipher->Init(kCallKeyContainer, PROV_RSA_FULL))
        return true;
    // Dropping the failed session leaves m_cipher null, which the key methods test before they use
    // it.
    m_cipher.reset();
    return false;
}

bool CCall::ExportPublicKey()
{
    return m_cipher && m_cipher->ExportPublicKey(m_keyBlob, sizeof m_keyBlob, m_keyBlobLength);
}

bool CCall::CreateSessionKeyFor(const TSessionRequest& request)
{
    // Cleared first, so that no earlier blob is left when there is no cipher or the request has no
    // key.
    m_keyBlobLength = 0;
    return m_cipher && request.hasCryptoKey &&
           m_cipher->CreateSessionKey(request.cryptoKey, request.cryptoKeyLength, m_keyBlob, sizeof m_keyBlob,
                                      m_keyBlobLength);
}

bool CCall::ImportPeerSessionKey(const TCallMessage& answer)
{
    return m_cipher && answer.hasCryptoKey &&
           m_cipher->ImportSessionKey(answer.cryptoKey, answer.cryptoKeyLength);
}

bool CCall::GetEngineValues(int32_t values[3])
{
    values[0] = values[1] = values[2] = 0;
    return false;
}

TCallTicks CCall::GetTicks() const
{
    const TCallFields& f = m_machine;
    return TCallTicks{f.m_nCreateTick, f.m_nAlertTick, f.m_nRingTick, f.m_nConnectTick, f.m_nEndTick};
}

TDateTime CCall::GetStartTime() const
{
    TDateTime time;
    time.SetFromTime(m_machine.m_startTime);
    return time;
}

TDateTime CCall::GetConnectTime() const
{
    TDateTime time;
    if (m_machine.m_bEverConnected)
        time.SetFromTime(m_machine.m_connectTime);
    return time;
}

// Tries the name, the number and then the slot, such as "Callid 3", so the result is never empty
// and GetPartyText returns true in every case.
CString CCall::GetDisplayText()
{
    // a name the caller hid never shows: the number it presented stands in
    if (!m_machine.m_strName.IsEmpty() && !m_machine.m_bNameHidden)
        return m_machine.m_strName;
    if (!m_machine.m_strNumber.IsEmpty())
        return m_machine.m_strNumber;
    CString text;
    text.Format("Callid %d", m_machine.m_callId);
    return text;
}

CString CCall::GetStatusText()
{
    return GetCallStateText(m_machine, GetState(), CString());
}

// Moves the current tick back by the time spent suspended. For a running call connected at 10000,
// with the tick now at 75000 and 15000 ms asleep, 60000 is passed on and the text is 00:00:50.
bool CCall::GetDurationText(CString& text)
{
    // the time the machine slept through is no call time
    return GetCallDurationText(m_machine, GetState(), TickCount() - m_machine.m_nSuspendedMs, text);
}

bool CCall::GetChargeText(CString& text) const
{
    TCallChargeView view;
    view.state = int32_t(m_machine.GetState());
    view.callType = m_machine.m_nCallType;
    view.chargeInfoValid = m_machine.m_bChargeInfoValid;
    view.charge = m_machine.m_chargeInfo;
    view.overruleForwarding = m_machine.m_bOverruleForwarding;
    view.fairUseExceeded = m_machine.m_bFairUseExceeded;
    return GetCallChargeText(view, text);
}

bool CCall::GetAlternativeChargeText(CString& text) const
{
    // The :: picks the free function; without it the name would find this method, which takes
    // other arguments.
    return m_machine.m_bAltChargeValid && ::GetAlternativeChargeText(m_machine.m_altCharge, text);
}

bool CCall::GetTimeText(CString& text, bool timeOnly)
{
    text = GetCallTimeText(m_machine.m_startTime, timeOnly, Now());
    return !text.IsEmpty();
}

bool CCall::GetPartyText(CString& text)
{
    text = GetDisplayText();
    return !text.IsEmpty();
}

void CCall::GetOtherParty(CString& number, CString& name)
{
    number = m_machine.m_strNumber;
    name = m_machine.m_bNameHidden ? CString() : m_machine.m_strName;
}

void CCall::StartTimer(CallTimer timer, uint32_t ms, bool repeat)
{
    CTimerService& timers = m_kernel.GetTimerService();
    // A paused timer goes on with the time it had left.
    if (timer == kTimerAutoAdd &&
        timers.IsTimerSet(kCallTimerGroup, uintptr_t(m_machine.m_callId), timer, 0)) {
        timers.ResumeTimer(kCallTimerGroup, uintptr_t(m_machine.m_callId), timer, 0);
        return;
    }
    timers.SetTimer(kCallTimerGroup, uintptr_t(m_machine.m_callId), uintptr_t(timer), 0, ms, repeat);
}

void CCall::KillTimer(CallTimer timer)
{
    m_kernel.GetTimerService().KillTimer(kCallTimerGroup, uintptr_t(m_machine.m_callId), uintptr_t(timer), 0);
}

void CCall::PauseTimer(CallTimer timer)
{
    m_kernel.GetTimerService().SuspendTimer(kCallTimerGroup, uintptr_t(m_machine.m_callId), uintptr_t(timer),
                                            0);
}

// SendNotifyMessage calls the window procedure directly when the window belongs to this thread, so
// the owner can act on the call before Notify returns. For a window of another thread it returns
// without waiting.
void CCall::Notify(CallNotice code)
{
    assert(PayloadOf(code) == CallNoticePayload::Slot);
    if (m_owner != nullptr)
        SendNotifyMessageA(m_owner, m_ownerMessage, WPARAM(code), LPARAM(m_machine.m_callId));
}

// The text is copied to the heap because the message may be read after the string of the caller is
// gone; ownership goes to SendNotifyPayload.
void CCall::NotifyText(CallNotice code, const CString& text)
{
    assert(PayloadOf(code) == CallNoticePayload::Text);
    SendNotifyPayload(m_owner, m_ownerMessage, WPARAM(code), std::make_unique<CString>(text));
}

void CCall::Announce()
{
    if (m_announced || m_machine.m_bSilent)
        return;
    // Set before the notice, since the owner may call back into this object while it handles the
    // message.
    m_announced = true;
    Notify(CallNotice::Added);
}

void CCall::ReportEnded()
{
    // A call refused without the user's knowledge, or one that goes on in
    // another (the caller set it up again through the proxy), ends unseen;
    // a leg of a call group that never connected leaves the report to the
    // group's last leg; and an end is reported once.
    if (m_machine.m_bSilent || m_machine.m_bContinued || m_endReported)
        return;
    // Returns with m_endReported still false, so this leg can report on a later call once no other
    // leg is active.
    if (InCallGroup() && !m_machine.m_bEverConnected && OtherLegActive())
        return;
    m_endReported = true;
    // Without a slot the kernel cannot find the call for the history: the
    // owner gets a copy of its record instead.
    if (m_machine.m_callId < 0)
        SendNotifyPayload(m_owner, m_ownerMessage, WPARAM(CallNotice::HistoryRecord),
                          std::make_unique<TCallFields>(m_machine.HistoryFields()));
    else
        Notify(CallNotice::ToHistory);
}

void CCall::Trace(const CString& line)
{
    OutputDebugStringA(line + "\n");
    // the program's log keeps them for the log viewer and the problem reports
    m_kernel.LogLine(line);
}

bool CCall::IsLoggedOn()
{
    return m_kernel.IsLoggedOn();
}

// Wraps to zero after about 49.7 days, so readings are only good for 32-bit unsigned differences,
// not for comparing which is larger.
uint32_t CCall::TickCount()
{
    return GetTickCount();
}

int64_t CCall::Now()
{
    return int64_t(std::time(nullptr));
}

void CCall::StoreEchoCancellerRecording(bool on)
{
    g_echoCancellerRecording = on;
}

bool CCall::EchoCancellerRecording()
{
    return g_echoCancellerRecording;
}
