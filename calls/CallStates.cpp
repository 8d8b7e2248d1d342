/*
 * Gives the traces a name for a state or event number by using the number as an index into a fixed
 * table, so the order of each table must follow its enum.
 */
#include "calls/CallStates.h"

#include <iterator>

namespace {

constexpr const char* kStateNames[] = {
    "Null",      "Final",         "LocalStarting",      "RemoteStarting", "LocalEnding",
    "LocalHeld", "LocalAccepted", "RemoteAccepted",     "LocalRinging",   "RemoteRinging",
    "Connected", "RemoteHeld",    "LocalAndRemoteHeld",
};
// Stops the build when a state is added without a name, but cannot notice two names in the wrong
// order.
static_assert(std::size(kStateNames) == kCallStateCount);

// Null entries print as "unknown": the ring time-out (25) and 34, 35 never
// had a trace name.
constexpr const char* kEventNames[] = {
    "evtLocalStart",
    "evtRemoteStart",
    "evtRinging",
    "evtLocalEnd",
    "evtRemoteEnd",
    "evtCleanup",
    "evtAccept",
    "evtEndOk",
    "evtLocalData",
    "evtRemoteData",
    "evtDataTimeout",
    "evtServerTimeout",
    "evtLocalConnect",
    "evtRemoteConnect",
    "evtDuration",
    "evtResponseTimeout",
    "evtStartSilenceTicker",
    "evtPublicAddressOk",
    "evtPublicAddressFail",
    "evtPublicAddressTimeout",
    "evtTestMessage",
    "evtLocalHold",
    "evtRemoteHold",
    "evtLocalResume",
    "evtRemoteResume",
    nullptr,
    "evtForwarded",
    "evtAdditionalSessionInfo",
    "evtP2PConnectionTimeout",
    "evtDialingTimeout",
    "evtActivateVoiceMail",
    "evtPlayComplete",
    "evtPlayCanceled",
    "evtDtmf",
    nullptr,
    nullptr,
    "evtVoiceEngineStopped",
};
static_assert(std::size(kEventNames) == kCallEventCount);

} // namespace

const char* GetCallStateName(int32_t state)
{
    // The state comes as a plain number, so values outside the enum are possible; 13 is the first
    // one too high.
    if (state < 0 || state >= kCallStateCount)
        return "unknown";
    return kStateNames[state];
}

const char* GetCallEventName(int32_t event)
{
    // The range is tested first, so the table is not read outside its bounds: 33 gives "evtDtmf",
    // 34 has a null entry and 37 is out of range.
    if (event < 0 || event >= kCallEventCount || kEventNames[event] == nullptr)
        return "unknown";
    return kEventNames[event];
}
