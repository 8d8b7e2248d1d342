/*
 * Gives the connection its names and its numeric choices without keeping any state: the failure
 * count, the random draw, the clock and the last presence request all come in as arguments. The
 * same arguments therefore give the same answer, and the caller must store what it needs next
 * time, such as the wait AskPresence returns. Name lookups accept any integer and fall back to a
 * fixed text.
 */
#include "kernel/ConnectionPolicy.h"

#include <iterator>
#include <limits>

namespace ConnectionPolicy {

namespace {

// By state value; state 4 (log-off in progress) has no name of its own.
constexpr const char* kStateNames[] = {"NULL",      "CONNECTING", "LOGGING_ON",
                                       "LOGGED_ON", "Unknown",    "REGISTERING"};

// The position is the event number, so LOGOFF is 2. The assertion below checks the count only; a
// swapped pair would still build.
constexpr const char* kEventNames[] = {"CONNECT",
                                       "LOGON",
                                       "LOGOFF",
                                       "REGISTER",
                                       "ADDRESS_OK",
                                       "ADDRESS_FAIL",
                                       "NAT_OK",
                                       "NAT_FAIL",
                                       "NAT_SWITCH",
                                       "CONNECT_OK",
                                       "CONNECT_FAIL",
                                       "LOGON_OK",
                                       "LOGON_FAIL",
                                       "REGISTER_OK",
                                       "REGISTER_FAIL",
                                       "LOGOFF_OK",
                                       "SERVER_TIMEOUT",
                                       "HEARTBEAT_TIMEOUT",
                                       "LOGGED_ON_AT_ANOTHER_PLACE",
                                       "SERVER_ERROR",
                                       "HTTPS_OK",
                                       "HTTPS_FAIL",
                                       "HTTPS_CLOSED",
                                       "UDP_STOPPED",
                                       "CONFIG_LOADED",
                                       "SESSION_ENDED",
                                       "MESSAGE_ERROR"};
static_assert(std::size(kEventNames) == 27, "one name per event 0 to 26");

} // namespace

const char* StateName(int32_t state)
{
    return state >= 0 && state < int32_t(std::size(kStateNames)) ? kStateNames[state] : "Unknown";
}

const char* EventName(int32_t event)
{
    return event >= 0 && event < int32_t(std::size(kEventNames)) ? kEventNames[event] : "Unknown";
}

TBackoff Backoff(uint32_t count, uint32_t draw)
{
    // Gives 2500 to 9999 ms; a count of 0 lands here too. Draw 32767 leaves 2767, so 5267 ms.
    if (count <= 4)
        return {draw % 7500 + 2500, false};
    if (count <= 8)
        return {draw % 30000 + 30000, true};
    // Drawn in whole seconds, 120 to 299: draw 32767 leaves 7, so 127000 ms.
    if (count <= 12)
        return {(draw % 180 + 120) * 1000, true};
    return {(draw % 1200 + 600) * 1000, true};
}

int32_t ChooseTransport(bool httpsOption, bool controlKey, bool udpOption, uint32_t backoffCount)
{
    if (httpsOption || controlKey)
        return kTransportTcp;
    if (udpOption)
        return kTransportUdp;
    // Counts 0 and 1 give UDP, 2 and 3 TCP, and 4 starts again with UDP.
    return backoffCount % 4 < 2 ? kTransportUdp : kTransportTcp;
}

bool IntervalToMs(int32_t unit, int32_t value, int32_t& ms)
{
    int64_t factor;
    switch (unit) {
    case 2:
        factor = 1;
        break;
    case 3:
        factor = 1000;
        break;
    case 4:
        factor = 60000;
        break;
    case 5:
        factor = 3600000;
        break;
    default:
        return false;
    }
    // The product needs 64 bits: 600 hours are 2160000000 ms, above the 32-bit limit of
    // 2147483647, and are capped there.
    const int64_t product = int64_t(value) * factor;
    if (product > std::numeric_limits<int32_t>::max())
        ms = std::numeric_limits<int32_t>::max();
    else if (product < std::numeric_limits<int32_t>::min())
        ms = std::numeric_limits<int32_t>::min();
    else
        ms = int32_t(product);
    return true;
}

int32_t HeartbeatSeconds(int32_t intervalMs)
{
    // Zero and negative values skip this and are divided, truncating toward zero: 0 stays 0, 1999
    // gives 1.
    if (intervalMs > 0 && intervalMs < 1000)
        return 1;
    return intervalMs / 1000;
}

TPresenceDecision AskPresence(const TPresenceAsk& ask)
{
    if (ask.pending != ask.status)
        return TPresenceDecision{true, kPresenceRetryFirstMs};
    // Unsigned subtraction survives the tick's wrap: asked at 0xFFFFFF00, now 0x100, gives 512 ms.
    // The refusal carries a wait of 0, so the caller must keep its old wait.
    if (ask.now - ask.askedAt < ask.waitMs)
        return TPresenceDecision{};
    // Testing against half the limit keeps the doubling from passing it: 2000, 4000, 8000, 16000,
    // 32000, then 60000.
    const uint32_t next =
        ask.waitMs >= kPresenceRetryLongestMs / 2 ? kPresenceRetryLongestMs : ask.waitMs * 2;
    return TPresenceDecision{true, next};
}

} // namespace ConnectionPolicy

const char* GetCommunicationMethodName(int32_t method)
{
    switch (method) {
    case 0:
        return "UDP";
    case 1:
        return "TCP";
    default:
        return "UNKNOWN";
    }
}
