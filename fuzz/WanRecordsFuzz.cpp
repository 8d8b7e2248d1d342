// The WAN quality test's configuration TXT strings and the echoes of its
// probes, as a name server and anyone on the reflectors' addresses may give
// them. The input is lines: TXT strings ("<wan>-<reflector>..."), then after
// an empty line records of the run: one byte picks sending a probe, a tick
// of the clock or an echo packet of the bytes that follow. The schedule sends
// each WAN its fifty probes and ends; every result belongs to a probed
// address and keeps lost, percentage and times in range, best first.
#include "nettest/WanProbes.h"
#include "p2p/RtpHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace WanProbes;

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct TWan
{
    uint32_t wan;
    std::vector<uint32_t> addresses;
};

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
};

// The TXT strings of the configuration: each names a WAN and a reflector; the
// reflector's address stands in for the A record the test looks up next.
std::vector<TWan> ReadConfig(Input& in)
{
    std::map<uint32_t, std::map<uint32_t, uint32_t>> found;
    while (in.More()) {
        std::string text;
        while (in.More() && in.data[in.pos] != '\n')
            text += char(in.Byte());
        in.Byte();
        if (text.empty())
            break;
        uint32_t wan = 0, reflector = 0;
        if (!ParseWanText(text.c_str(), wan, reflector))
            continue;
        // The form the string names is read back the same.
        uint32_t wanAgain = 0, reflectorAgain = 0;
        Check(ParseWanText((std::to_string(wan) + "-" + std::to_string(reflector)).c_str(), wanAgain,
                           reflectorAgain) &&
              wanAgain == wan && reflectorAgain == reflector);
        found[wan][reflector] = 0x0A000000u | (reflector & 0xFF); // a few reflector addresses, shared
    }
    std::vector<TWan> wans;
    for (const auto& [wan, reflectors] : found) {
        TWan w{wan, {}};
        for (const auto& [number, address] : reflectors)
            w.addresses.push_back(address);
        wans.push_back(w);
    }
    return wans;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const std::vector<TWan> wans = ReadConfig(in);
    // The test probes the first reflector of each WAN.
    TProbeTable probes;
    CProbeSchedule schedule;
    schedule.Reset(uint32_t(wans.size()));
    uint32_t now = 0xFFFFFF00u; // the clock wraps during the run
    uint32_t progress = 0;
    bool complete = false;
    while (!complete) {
        const uint8_t op = in.More() ? in.Byte() : 0;
        if (op % 4 == 3) { // an echo: a packet of the bytes that follow
            const size_t length = in.Byte() % 64;
            std::vector<uint8_t> packet;
            for (size_t i = 0; i < length && in.More(); ++i)
                packet.push_back(in.Byte());
            CRtpHeader header;
            if (!header.Parse(packet.data(), int(packet.size())) || header.Version != 2 ||
                header.SequenceNumber < 0 || header.SequenceNumber >= int32_t(kRounds))
                continue;
            // Written again, the header reads the same.
            uint8_t again[CRtpHeader::kHeaderBytes];
            header.Write(again);
            CRtpHeader reread;
            Check(reread.Parse(again, sizeof again) && reread.SequenceNumber == header.SequenceNumber &&
                  reread.Timestamp == header.Timestamp && reread.Ssrc == header.Ssrc &&
                  reread.PayloadType == header.PayloadType && reread.Marker == header.Marker);
            auto it = probes.find(0x0A000000u | header.Ssrc % 8);
            if (it == probes.end())
                continue;
            TProbe& probe = it->second[size_t(header.SequenceNumber)];
            if (probe.sent && !probe.echoed) {
                probe.arrivalMs = now;
                probe.echoed = true;
            }
            continue;
        }
        now += op % 4 == 2 ? in.Byte() * 7u : 20u;
        const CProbeSchedule::TStep step = schedule.Tick();
        const uint32_t next = schedule.Progress();
        Check(next >= progress && next <= 100);
        progress = next;
        switch (step.action) {
        case CProbeSchedule::EAction::Send: {
            Check(step.wanIndex < wans.size() && step.round < kRounds);
            const TWan& wan = wans[step.wanIndex];
            const uint32_t address = wan.addresses[0];
            probes[address][step.round] = TProbe{wan.wan, address, step.round, now, 0, true, false};
            break;
        }
        case CProbeSchedule::EAction::Wait:
            break;
        case CProbeSchedule::EAction::Complete:
            complete = true;
            break;
        }
    }
    Check(schedule.Finished() && schedule.ProbesSent() == wans.size() * kRounds && progress == 100);

    const std::vector<TResult> results = BuildResults(probes);
    Check(results.size() == probes.size());
    bool echoed = false;
    for (size_t i = 0; i < results.size(); ++i) {
        const TResult& r = results[i];
        Check(r.lost <= kRounds && r.lostPercent == r.lost * 100 / kRounds);
        if (r.lost < kRounds) {
            Check(r.minimumMs <= r.averageMs && r.averageMs <= r.maximumMs);
            echoed = true;
        }
        if (i > 0)
            Check(std::tie(results[i - 1].lost, results[i - 1].averageMs, results[i - 1].maximumMs,
                           results[i - 1].wan) <= std::tie(r.lost, r.averageMs, r.maximumMs, r.wan));
    }
    Check(AnyEcho(results) == echoed);
    return 0;
}
