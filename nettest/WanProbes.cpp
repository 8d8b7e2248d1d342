/*
 * Turns a table of probes into ranked statistics per reflector address, reads the number pairs of
 * the configuration and decides what each tick of a run does. The schedule only says which probe
 * is due; its caller sends it, records it in the table and later passes the table to BuildResults.
 */
#include "nettest/WanProbes.h"

#include <algorithm>
#include <cctype>
#include <tuple>

namespace WanProbes {

std::vector<TResult> BuildResults(const TProbeTable& table)
{
    std::vector<TResult> results;
    results.reserve(table.size());
    for (const auto& [address, probes] : table) {
        TResult r;
        // Slot 0 names the WAN for the whole array, so it must be filled even if that probe was
        // never sent.
        r.wan = probes[0].wan;
        uint64_t sum = 0;
        uint32_t minimum = kNoMinimum;
        uint32_t maximum = 0;
        for (const TProbe& p : probes) {
            if (!p.echoed) {
                ++r.lost;
                continue;
            }
            // Sent at 0xFFFFFFF0 and back at 0x10 still gives 32 ms.
            const uint32_t rtt = p.arrivalMs - p.sentMs; // modular: the clock may wrap
            sum += rtt;
            minimum = std::min(minimum, rtt);
            maximum = std::max(maximum, rtt);
        }
        r.lostPercent = r.lost * 100 / kRounds;
        // Avoids dividing by zero. An address without echoes keeps 0 ms figures, yet sorts last
        // because loss is compared first.
        if (r.lost < kRounds) {
            r.minimumMs = minimum;
            r.maximumMs = maximum;
            r.averageMs = static_cast<uint32_t>(sum / (kRounds - r.lost));
        }
        results.push_back(r);
    }
    std::sort(results.begin(), results.end(), [](const TResult& a, const TResult& b) {
        return std::tie(a.lost, a.averageMs, a.maximumMs, a.wan) <
               std::tie(b.lost, b.averageMs, b.maximumMs, b.wan);
    });
    return results;
}

bool AnyEcho(const std::vector<TResult>& results)
{
    return std::any_of(results.begin(), results.end(), [](const TResult& r) { return r.lost < kRounds; });
}

namespace {

bool ReadNumber(const char*& p, uint32_t& value)
{
    if (!std::isdigit(static_cast<unsigned char>(*p)))
        return false;
    uint64_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        v = v * 10 + static_cast<uint32_t>(*p - '0');
        // Tested after each digit, so the 64-bit value cannot wrap: 4294967295 passes, 4294967296
        // fails.
        if (v > 0xFFFFFFFFu)
            return false;
        ++p;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

} // namespace

bool ParseWanText(const char* text, uint32_t& wan, uint32_t& reflector)
{
    if (text == nullptr)
        return false;
    const char* p = text;
    uint32_t w = 0;
    uint32_t n = 0;
    if (!ReadNumber(p, w) || *p++ != '-' || !ReadNumber(p, n))
        return false;
    // The outputs are written only once both numbers have parsed.
    wan = w;
    reflector = n;
    return true;
}

void CProbeSchedule::Reset(uint32_t wanCount)
{
    *this = CProbeSchedule{};
    m_wanCount = wanCount;
}

CProbeSchedule::TStep CProbeSchedule::Tick()
{
    if (m_wanCount > 0 && m_rounds < kRounds) {
        const TStep step{EAction::Send, m_wanIndex, m_rounds};
        ++m_probesSent;
        // With 2 WANs the ticks send (0,0), (1,0), (0,1) and so on, 100 probes in all.
        if (++m_wanIndex == m_wanCount) {
            m_wanIndex = 0;
            ++m_rounds;
        }
        return step;
    }
    m_rounds = kRounds;
    if (m_waiting < kWaitingTicks) {
        ++m_waiting;
        return {EAction::Wait, 0, 0};
    }
    return {EAction::Complete, 0, 0};
}

uint32_t CProbeSchedule::Progress() const
{
    // Integers: the double quotient 29 / 100 * 100 truncates to 28.
    const uint64_t total = uint64_t{m_wanCount} * kRounds + kWaitingTicks;
    // The waiting ticks keep the total above zero even without WANs. With 2 WANs it is 150, so 29
    // probes give 19.
    return static_cast<uint32_t>((uint64_t{m_probesSent} + m_waiting) * 100 / total);
}

} // namespace WanProbes
