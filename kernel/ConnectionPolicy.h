#pragma once
// The decisions of the kernel's connection that depend on nothing but their
// inputs: the names of the states and events, the reconnect back-off, the
// transport of the next attempt and the heartbeat interval's units. Portable.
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

} // namespace ConnectionPolicy

// "UDP" for 0, "TCP" for 1, "UNKNOWN" otherwise.
const char* GetCommunicationMethodName(int32_t method);
