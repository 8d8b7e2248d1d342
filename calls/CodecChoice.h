#pragma once
// The codec kinds a call offers and the one it takes from the other side's
// offer. The other side's record comes from the network: at most the five
// kinds a record can hold are read, and only a kind this client offered
// itself (and so can decode) is ever taken. Portable.
#include <cstdint>
#include <vector>

#include "p2p/MediaRecord.h"

// Processors at or below this speed are not given kind 7 (it costs too much
// to decode in real time on them).
constexpr uint32_t kSlowProcessorMhz = 700;

// The kinds of a record in its order, at most five.
std::vector<int32_t> OfferedKinds(const TMediaRecord& record);
// The call's own offer: by call type, other-party type, the connection-speed
// option (1 = slow line) and the processor's speed.
TMediaRecord BuildCodecOffer(int32_t callType, int32_t otherPartyType, int32_t connectionSpeed,
                             uint32_t cpuMhz);
// The first kind of the peer's offer that the own offer lists too; 0 when
// there is none (the call cannot carry speech and must end).
int32_t ChooseCodec(const TMediaRecord& peer, const TMediaRecord& own);
