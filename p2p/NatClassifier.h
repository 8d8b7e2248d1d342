#pragma once
// The decisions of NAT detection, free of sockets and timers: the basic
// test (answers from the server ports P, P+1, P+2), the second basic test,
// the Buckshot test (answers from P to P+15) and the merging of a run's
// results. Each takes the replies the detector collected and returns what
// they mean. Portable; tested from tables.
#include <cstdint>
#include <string>
#include <vector>

// NAT types as the detection tells them apart; the numbers travel in media
// records and result reports.
enum : int32_t
{
    kNatNone = 0,
    kNatOpen = 1,            // no translation
    kNatCone = 2,            // one public port, answers from any server port
    kNatRestricted = 3,      // one public port, only contacted ports answer
    kNatSamePort = 4,        // the second basic test confirms a Buckshot type 6
    kNatBuckshotCone = 6,    // one public port for all Buckshot destinations
    kNatSymmetricSip = 7,    // the port changes per destination (SIP probe or basic test)
    kNatPredictable = 8,     // the port changes by a constant step (the prophecy)
    kNatUnpredictable = 9,   // the port changes without a usable step
    kNatAddressChanges = 10, // two answers of one test show different addresses
    kNatKeepsLocalPort = 11, // the port changes per destination, P sees the local port
};

struct TNatReply
{
    bool Present = false;
    std::string Address;
    uint32_t Port = 0;
};

struct TNatResult
{
    std::string Address;
    uint32_t Port = 0;
    int32_t Type = kNatNone;
    int16_t Prophecy = 0;

    bool HasType() const { return Type != kNatNone; }
    bool operator==(const TNatResult& o) const
    {
        return Address == o.Address && Port == o.Port && Type == o.Type && Prophecy == o.Prophecy;
    }
    bool operator!=(const TNatResult& o) const { return !(*this == o); }
};

struct TNatTestOutcome
{
    TNatResult Result;    // Type 0: no result
    bool Decided = false; // the running detection has its answer
    bool KillReplyTimer = false;
    bool NewSocketWanted = false;
    std::string Text;   // the basic test's text when it found too little
    int ErrorPlace = 0; // Buckshot: the place number of its error text
    std::string Error;  // Buckshot: the error, formatted
};

constexpr int kBuckshotPorts = 16;
constexpr int kBuckshotMinimum = 5;
// A Buckshot step larger than this gives no usable prediction.
constexpr int kMaxProphecy = 10;
// A slot's media record asks the peer to probe this many ports per step of
// the prophecy, so no record this client makes asks for more than
// kMaxPredictionCount; a peer's count is held to that bound.
constexpr uint32_t kPredictedPortsPerStep = 20;
constexpr uint32_t kMaxPredictionCount = kMaxProphecy * kPredictedPortsPerStep;

// replies[0..2]: the answers from P, P+1, P+2. localAddresses: dotted texts
// of the local adapters; mainPort: the port of the client's main socket.
TNatTestOutcome BasicTest(const TNatReply replies[3], const std::vector<std::string>& localAddresses,
                          uint32_t mainPort);
// The P+1 answer against the run's earlier (Buckshot) result.
TNatTestOutcome SecondBasicTest(const TNatReply& fromP1, const TNatResult& previous);
// replies[0..15]: the answers from P to P+15; sipProbe: what the SIP probe
// saw (address and port).
TNatTestOutcome BuckshotTest(const TNatReply replies[kBuckshotPorts], const TNatResult& sipProbe);
// Carries an earlier result of the run into an empty new one, and turns a
// type 3 that follows a type 6 of the same address into a 6.
void MergeResult(TNatResult& newResult, const TNatResult& previous);
