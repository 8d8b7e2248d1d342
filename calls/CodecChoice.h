#pragma once
// The codec kinds a call offers and the one it takes from the other side's
// offer or answer. The other side's record comes from the network: at most
// the five kinds a record can hold are read. Portable.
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
// What an inbound call takes of the caller's offer: its first kind that the
// engine plays (1 to 6, 9, 10, and 7 on a processor faster than 700 MHz), of
// a SIP party only G.711 A-law or G.726 at 32 kbit/s (1, 2); 0 when none fits
// (the call cannot carry speech and is refused).
int32_t ChooseOfferedCodec(const TMediaRecord& peer, int32_t otherPartyType, uint32_t cpuMhz);
// The kinds a call with a SIP party runs on.
bool IsSipPartyKind(int32_t kind);
