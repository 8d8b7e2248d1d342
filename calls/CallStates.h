#pragma once
// The numbers every call machine shares: the thirteen states and the 37 events
// with the names the traces print, the end causes, the call's timers and the
// codes of the notifications it sends to its owner window. The numbers travel
// in traces, window messages and the outside-application API, so they are
// fixed here. Portable.
#include <cstdint>

enum class CallState : int32_t
{
    Null = 0,
    Final = 1,
    LocalStarting = 2,
    RemoteStarting = 3,
    LocalEnding = 4,
    LocalHeld = 5,
    LocalAccepted = 6,
    RemoteAccepted = 7,
    LocalRinging = 8,
    RemoteRinging = 9,
    Connected = 10,
    RemoteHeld = 11,
    LocalAndRemoteHeld = 12,
};
constexpr int kCallStateCount = 13;

enum class CallEvent : int32_t
{
    LocalStart = 0,
    RemoteStart = 1,
    Ringing = 2,
    LocalEnd = 3,
    RemoteEnd = 4,
    Cleanup = 5,
    Accept = 6,
    EndOk = 7,
    LocalData = 8,
    RemoteData = 9,
    DataTimeout = 10,
    ServerTimeout = 11,
    LocalConnect = 12,
    RemoteConnect = 13,
    Duration = 14,
    ResponseTimeout = 15,
    StartSilenceTicker = 16,
    PublicAddressOk = 17,
    PublicAddressFail = 18,
    PublicAddressTimeout = 19,
    TestMessage = 20,
    LocalHold = 21,
    RemoteHold = 22,
    LocalResume = 23,
    RemoteResume = 24,
    RingTimeout = 25,
    Forwarded = 26,
    AdditionalSessionInfo = 27,
    P2PConnectionTimeout = 28,
    DialingTimeout = 29,
    ActivateVoiceMail = 30,
    PlayComplete = 31,
    PlayCanceled = 32,
    Dtmf = 33,
    VoiceEngineStopped = 36,
};
constexpr int kCallEventCount = 37;

// "unknown" for a value without a name.
const char* GetCallStateName(int32_t state);
const char* GetCallEventName(int32_t event);

// Call types (CALLTYPEV2 of the history record).
enum : int32_t
{
    kCallTypePstnIn = 1,
    kCallTypePstnOut = 2,
    kCallTypeP2PIn = 3,
    kCallTypeP2POut = 4,
    kCallTypePstnPlugin = 31,
};
constexpr bool IsPstnCallType(int32_t type)
{
    return type == kCallTypePstnIn || type == kCallTypePstnOut || type == kCallTypePstnPlugin;
}
constexpr bool IsP2PCallType(int32_t type)
{
    return type == kCallTypeP2PIn || type == kCallTypeP2POut;
}
// 1 inbound, 2 outbound, 0 for a type that is neither.
constexpr int32_t CallDirection(int32_t type)
{
    if (type == kCallTypePstnIn || type == kCallTypeP2PIn)
        return 1;
    if (type == kCallTypePstnOut || type == kCallTypeP2POut || type == kCallTypePstnPlugin)
        return 2;
    return 0;
}

// Other-party types.
enum : int32_t
{
    kPartyUser = 1,
    kPartyPhone = 2,
    kPartySip = 3,
};

// End locations.
enum : int32_t
{
    kEndRemote = 2,
    kEndLocal = 4,
    kEndForwarded = 5,
    kEndASide = 6,
    kEndBSide = 7,
};

// End causes: ENDCAUSE of the history records, the cause of the service's
// EndCauseV1 and of the end messages this client sends. History files, the
// service and peers hold these numbers, so none of them may change. A
// received cause may be any number; these are the ones the client sets or
// acts on. Calls, click-to-call sessions and SMS share them.
enum CallEndCause : int32_t
{
    kCauseNone = 0,   // no cause given: the service's result text says why
    kCauseNormal = 1, // ended as usual; SMS: delivered
    kCauseBusy = 2,   // another call in progress
    kCauseNotAnswered = 3,
    kCauseNetwork = 4, // no answer from the service or the peer in time
    kCauseNoCredit = 5,
    kCauseDestinationNotFree = 6,
    kCauseFreeTimeLimit = 19,
    kCauseTestCallTimeLimit = 20,
    kCauseAudioDevice = 21, // the voice engine could not start, or lost its devices
    kCauseLoggedOff = 22,
    kCauseRejected = 24,
    kCauseSetupFailed = 25,
    kCauseEncryption = 26,
    kCauseNoMedia = 27,
    kCausePeerOffline = 28, // the called user is not logged on
    kCauseUnknownUser = 29,
    kCauseFreeCallsUsedUp = 30,
    kCauseAnsweredElsewhere = 31, // another leg of a forwarded call was answered
    kCauseNoDirectLink = 32,      // no direct link between the peers: on through the relay
    kCauseNoRoute = 41,           // SMS: no route to the destination
};
// The causes that send the owner to the account page once the call has ended.
constexpr bool IsCreditCause(int32_t cause)
{
    return cause == kCauseNoCredit || cause == kCauseDestinationNotFree || cause == kCauseFreeTimeLimit ||
           cause == kCauseTestCallTimeLimit;
}

// The call's timers (numbers of the timer key (11, call id, timer, 0)).
enum CallTimer : int32_t
{
    kTimerResponse = 1,
    kTimerRelease = 2,
    kTimerDuration = 4,
    kTimerStartSilence = 5,
    kTimerRing = 6,
    kTimerAutoAdd = 7,
    kTimerDirectLink = 9,
    kTimerDialing = 10,
    kTimerCreditWarning = 13,
};
constexpr uint32_t kResponseTimeoutMs = 30000;
constexpr uint32_t kDefaultReleaseTimeoutMs = 8000;
constexpr uint32_t kDurationTickMs = 500;
// Two duration ticks this far apart: no late timer of a running program but
// a machine asleep (or the program stopped); that time is no call time.
constexpr uint32_t kSuspendedGapMs = 10000;
constexpr uint32_t kStartSilenceMs = 5000;
constexpr uint32_t kRingTimeoutMs = 120000;
constexpr uint32_t kDirectLinkGuardMs = 2000;
constexpr uint32_t kDialingTimeoutMs = 40000;
// A connected peer sends media many times a second: this long without
// anything from it, its program or its link is gone.
constexpr uint32_t kPeerSilenceMs = 20000;

// What a call tells its owner window (the code in wParam of the window's call
// message) and the kind of what lParam carries.
enum class CallNotice : int32_t
{
    Added = 0,         // the call took its slot
    LeftList = 1,      // the call left the active-calls list (forwarded)
    ToHistory = 2,     // the call is to be kept in the history
    HistoryRecord = 3, // a finished call's record, the slot already gone
    PstnSetUp = 4,
    Failed = 5,
    Released = 6, // the machine reached its end
    Connected = 7,
    Refresh = 8, // after every change of state
    Final = 9,
    LocalRinging = 10, // an incoming call rings
    LocalRingingOver = 11,
    RemoteRinging = 12, // the other side rings
    RemoteRingingOver = 13,
    ErrorText = 14,
    LocalHold = 15,
    AutoAdd = 16,                // a telephone call's auto-add wait is over
    NoCreditForDestination = 17, // refused with end cause 6
    BalanceTooLow = 18,          // refused with end cause 5
    FreeTimeLimit = 19,          // end cause 19: the seconds of the limit
    TestCallLimit = 20,          // end cause 20: the seconds of the limit
    UserNotFound = 21,           // end cause 29: the user name called
    FreeTrialCallsUsed = 22,     // end cause 30
    RemoteHold = 23,
    DestinationKnown = 24,
    VoicemailRecorded = 25,
    CreditEndNeverConnected = 26, // after a credit-related end
    CreditEndWasConnected = 27,
    CreditLow = 28, // the credit runs out within a minute
};
constexpr int32_t kCallNoticeCount = 29;

enum class CallNoticePayload
{
    Slot,   // the call's slot, no heap object
    Text,   // a heap CString
    Record, // a heap TCallFields
};

constexpr CallNoticePayload PayloadOf(CallNotice notice)
{
    switch (notice) {
    case CallNotice::ErrorText:
    case CallNotice::FreeTimeLimit:
    case CallNotice::TestCallLimit:
    case CallNotice::UserNotFound:
        return CallNoticePayload::Text;
    case CallNotice::HistoryRecord:
        return CallNoticePayload::Record;
    default:
        return CallNoticePayload::Slot;
    }
}
