/*
 * Turns the replies to one round of NAT probes into a verdict: a type, the public endpoint as far
 * as one can be named, and flags for what the caller does next. The tests keep nothing between
 * calls, so the caller passes in a run's earlier results and handles the retries. The first reply
 * present is the reference for the others, and a differing address ends the basic or Buckshot test
 * at once. MergeResult then joins the verdict with the earlier one, so that a round without a type
 * does not lose it.
 */
#include "p2p/NatClassifier.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr int kPlaceBuckshotFirst = 1940;
constexpr int kPlaceBuckshotTooFew = 1960;

// Callers pass port 0 where they name no single public port, and a prophecy only with
// kNatPredictable.
TNatResult Typed(const std::string& address, uint32_t port, int32_t type, int16_t prophecy = 0)
{
    TNatResult r;
    r.Address = address;
    r.Port = port;
    r.Type = type;
    r.Prophecy = prophecy;
    return r;
}

} // namespace

TNatTestOutcome BasicTest(const TNatReply replies[3], const std::vector<std::string>& localAddresses,
                          uint32_t mainPort)
{
    TNatTestOutcome out;
    const TNatReply* reference = nullptr;
    bool onePort = true;
    for (int i = 0; i < 3; ++i) {
        if (!replies[i].Present)
            continue;
        if (reference == nullptr) {
            reference = &replies[i];
            continue;
        }
        if (replies[i].Address != reference->Address) {
            out.Result = Typed(reference->Address, 0, kNatAddressChanges);
            out.KillReplyTimer = true;
            return out;
        }
        if (replies[i].Port != reference->Port)
            onePort = false;
    }
    const TNatReply& p = replies[0];
    const TNatReply& p1 = replies[1];
    const TNatReply& p2 = replies[2];
    // A verdict needs P and P+2; P+1 then separates the cases. With main port 5000, public ports
    // 6200, 6200, 6200 give kNatCone (or kNatOpen if the address is local and the port the main
    // one); 6200, none, 6200 give kNatRestricted; 5000, 5001, 5002 give kNatKeepsLocalPort; 6200,
    // 6201, 6202 give kNatSymmetricSip.
    if (p.Present && p2.Present) {
        out.KillReplyTimer = true;
        if (onePort && p1.Present) {
            const bool local =
                std::find(localAddresses.begin(), localAddresses.end(), p1.Address) != localAddresses.end();
            out.Result = Typed(p1.Address, p1.Port, local && p1.Port == mainPort ? kNatOpen : kNatCone);
            out.Decided = true;
        } else if (!p1.Present && p.Port == p2.Port) {
            out.Result = Typed(p.Address, p.Port, kNatRestricted);
            // The P+1 answer may only be late, so the reply timer runs on and Decided stays false.
            out.KillReplyTimer = false;
        } else if (p.Port == mainPort) {
            out.Result = Typed(p.Address, p.Port, kNatKeepsLocalPort);
            out.Decided = true;
        } else {
            out.Result = Typed(std::string(), 0, kNatSymmetricSip);
        }
        return out;
    }
    // Reached when P or P+2 is missing. The text counts ports from 1: answers from P and P+1 read
    // as [1;2].
    std::string ports;
    for (int i = 0; i < 3; ++i)
        if (replies[i].Present)
            ports += std::to_string(i + 1) + ";";
    if (ports.empty()) {
        out.Text = "Basic: No message received";
    } else {
        ports.pop_back();
        out.Text = "Basic: Message received on port [" + ports + "] only";
    }
    return out;
}

TNatTestOutcome SecondBasicTest(const TNatReply& fromP1, const TNatResult& previous)
{
    TNatTestOutcome out;
    // A missing or different answer leaves the result without a type, so the caller keeps what it
    // had.
    if (fromP1.Present && fromP1.Address == previous.Address && fromP1.Port == previous.Port) {
        out.Result = Typed(fromP1.Address, fromP1.Port, kNatSamePort);
        out.Decided = true;
    }
    return out;
}

TNatTestOutcome BuckshotTest(const TNatReply replies[kBuckshotPorts], const TNatResult& sipProbe)
{
    TNatTestOutcome out;
    char text[160];
    const TNatReply& reference = replies[0];
    if (!reference.Present) {
        out.ErrorPlace = kPlaceBuckshotFirst;
        std::snprintf(text, sizeof text, "P2PDet(%d) ERR(Buckshot: Message from first port is empty)",
                      kPlaceBuckshotFirst);
        out.Error = text;
        return out;
    }
    int count = 0;
    for (int i = 0; i < kBuckshotPorts; ++i)
        count += replies[i].Present ? 1 : 0;
    if (count < kBuckshotMinimum) {
        out.ErrorPlace = kPlaceBuckshotTooFew;
        std::snprintf(text, sizeof text,
                      "P2PDet(%d) ERR(Buckshot: Received only %d messages which is less than required %d)",
                      kPlaceBuckshotTooFew, count, kBuckshotMinimum);
        out.Error = text;
        return out;
    }
    bool allEqual = true;
    // The set starts with the reference port, so once any port differs it holds at least two and a
    // real gap exists below.
    std::set<int64_t> ports{reference.Port};
    int increases = 0;
    int decreases = 0;
    uint32_t last = reference.Port;
    for (int i = 1; i < kBuckshotPorts; ++i) {
        const TNatReply& r = replies[i];
        if (!r.Present)
            continue;
        if (r.Address != reference.Address) {
            out.Result = Typed(reference.Address, 0, kNatAddressChanges);
            return out;
        }
        if (r.Port != last) {
            allEqual = false;
            ports.insert(r.Port);
            if (r.Port > last)
                ++increases;
            else
                ++decreases;
            last = r.Port;
        }
    }
    if (allEqual) {
        const TNatReply& p1 = replies[1];
        // An answer from P+1 on the same port already shows what the second basic test would look
        // for, so the run is decided; without it type 6 stays open.
        if (p1.Present && p1.Address == reference.Address && p1.Port == last) {
            out.Result = Typed(reference.Address, last, kNatSamePort);
            out.Decided = true;
        } else {
            out.Result = Typed(reference.Address, reference.Port, kNatBuckshotCone);
        }
        return out;
    }
    if (reference.Address == sipProbe.Address && reference.Port == sipProbe.Port) {
        out.Result = Typed(reference.Address, 0, kNatSymmetricSip);
        out.Decided = true;
        return out;
    }
    // The step is the smallest gap between the sorted distinct ports, so a lost reply does not
    // hide it: 5000, 5002, 5006, 5008, 5010 give 2. The same ports seen in falling order give -2;
    // a tie counts as rising.
    int64_t step = INT64_MAX;
    for (auto it = ports.begin(), next = std::next(it); next != ports.end(); ++it, ++next) {
        step = std::min(step, *next - *it);
        if (step <= 1) {
            step = 1;
            break;
        }
    }
    if (decreases > increases)
        step = -step;
    // A step of 10 still counts, 11 does not. The bound also makes the cast to int16_t lossless.
    if (step != 0 && step >= -kMaxProphecy && step <= kMaxProphecy) {
        out.Result = Typed(reference.Address, 0, kNatPredictable, static_cast<int16_t>(step));
        out.Decided = true;
    } else {
        out.Result = Typed(reference.Address, 0, kNatUnpredictable);
        out.NewSocketWanted = true;
    }
    return out;
}

void MergeResult(TNatResult& newResult, const TNatResult& previous)
{
    if (!newResult.HasType() && previous.HasType())
        newResult = previous;
    // Only the type changes; the newer port stays.
    if (previous.Type == kNatBuckshotCone && newResult.Type == kNatRestricted &&
        newResult.Address == previous.Address)
        newResult.Type = kNatBuckshotCone;
}
