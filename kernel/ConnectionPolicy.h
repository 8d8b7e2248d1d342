#pragma once
// The decisions of the kernel's connection that depend on nothing but their
// inputs: the names of the states and events, the reconnect back-off, the
// transport of the next attempt, the heartbeat interval's units and the
// pacing of the own presence's requests. Portable.
#include <cstdint>

namespace ConnectionPolicy {

// "NULL", "CONNECTING", ...; "Unknown" for any other value (state 4 included).
const char* StateName(int32_t state);
// "CONNECT", "LOGON", ...; "Unknown" for any other value.
const char* EventName(int32_t event);

// Highest value of a back-off draw: the draws are those of the C runtime's
// rand(), 0 to 32767, so the delays keep the ranges the service was sized for.
constexpr uint32_t kBackoffDrawLimit = 32767;

struct TBackoff
{
    uint32_t delayMs;
    bool notify; // the main window is told of the wait (from the fifth failure on)
};
// Delay before attempt number `count` (1 for the first failure); `draw` is a
// value from 0 to kBackoffDrawLimit.
TBackoff Backoff(uint32_t count, uint32_t draw);

enum : int32_t
{
    kTransportUdp = 0,
    kTransportTcp = 1,
};
// The option "https" or a held Control key force TCP, else the option "udp"
// forces UDP, else the consecutive failures alternate in pairs: UDP, UDP, TCP,
// TCP, UDP, ...
int32_t ChooseTransport(bool httpsOption, bool controlKey, bool udpOption, uint32_t backoffCount);

// Interval units of HeartbeatIntervalV1: 2 ms, 3 s, 4 min, 5 h. False for any
// other unit (ms left alone). A product beyond 32 bits is capped.
bool IntervalToMs(int32_t unit, int32_t value, int32_t& ms);
// The interval sent in a heartbeat, in whole seconds: a non-zero interval
// below one second is sent as 1, never as 0 (which the service reads as none).
int32_t HeartbeatSeconds(int32_t intervalMs);

// The own presence asked for again while the server has not confirmed the
// last request (the automatic away asks every second): another status goes
// at once; the same one again only after a wait that doubles from the first
// to the longest, so that a server that never confirms is not flooded.
constexpr uint32_t kPresenceRetryFirstMs = 2000;
constexpr uint32_t kPresenceRetryLongestMs = 60000;
struct TPresenceAsk
{
    int32_t pending = -1; // the status asked for and not confirmed; -1 none
    uint32_t askedAt = 0; // tick of that request
    uint32_t waitMs = 0;  // before the same status is asked for again
    uint32_t now = 0;
    int32_t status = 0; // asked for now
};
struct TPresenceDecision
{
    bool send = false;
    uint32_t waitMs = 0; // the next wait, when sent
};
TPresenceDecision AskPresence(const TPresenceAsk& ask);

} // namespace ConnectionPolicy

// "UDP" for 0, "TCP" for 1, "UNKNOWN" otherwise.
const char* GetCommunicationMethodName(int32_t method);
