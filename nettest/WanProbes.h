#pragma once
// The WAN quality test's measurement, without sockets or threads: the probe
// schedule (one probe per tick, round robin over the WANs, then waiting ticks
// for late echoes), the reading of the configuration's TXT strings, and the
// statistics and ranking of the echoes. Portable.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace WanProbes {

inline constexpr uint32_t kRounds = 50;       // probes per WAN
inline constexpr uint32_t kWaitingTicks = 50; // ticks left for late echoes
inline constexpr uint32_t kNoMinimum = 1000000;

struct TProbe
{
    uint32_t wan = 0;
    uint32_t address = 0; // IPv4, network order
    uint32_t sequence = 0;
    uint32_t sentMs = 0;
    uint32_t arrivalMs = 0;
    bool sent = false;
    bool echoed = false; // arrivalMs holds the echo's arrival
};

struct TResult
{
    uint32_t wan = 0;
    uint32_t lost = 0; // of kRounds
    uint32_t lostPercent = 0;
    uint32_t minimumMs = 0;
    uint32_t maximumMs = 0;
    uint32_t averageMs = 0;
};

// Probes of one reflector address, one per round.
using TProbeArray = std::array<TProbe, kRounds>;
// Keyed by reflector address: walked in ascending address order.
using TProbeTable = std::map<uint32_t, TProbeArray>;

// One result per probed address, best first: fewest lost, then lowest
// average, lowest maximum, lowest WAN number.
std::vector<TResult> BuildResults(const TProbeTable& table);
// True when at least one echo came back anywhere.
bool AnyEcho(const std::vector<TResult>& results);

// A TXT string of the configuration: two unsigned decimal numbers joined by
// "-" (WAN, reflector); what follows is not checked.
bool ParseWanText(const char* text, uint32_t& wan, uint32_t& reflector);

// Which probe a tick sends.
class CProbeSchedule
{
public:
    enum class EAction
    {
        Send,     // wanIndex and round say which probe
        Wait,     // a waiting tick
        Complete, // the tick after the waiting ticks
    };
    struct TStep
    {
        EAction action;
        uint32_t wanIndex;
        uint32_t round;
    };

    void Reset(uint32_t wanCount);
    TStep Tick();
    // Percent of probes sent and waiting ticks, truncated.
    uint32_t Progress() const;
    uint32_t ProbesSent() const { return m_probesSent; }
    bool Finished() const { return m_rounds == kRounds && m_waiting == kWaitingTicks; }

private:
    uint32_t m_wanCount = 0;
    uint32_t m_wanIndex = 0;
    uint32_t m_rounds = 0;
    uint32_t m_waiting = 0;
    uint32_t m_probesSent = 0;
};

} // namespace WanProbes
