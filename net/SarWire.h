#pragma once
// The packet header of the reliable message layer, shared by its sending and
// receiving parts. Behind the carrier's prefix come the flags, the MesId and
// the AckId (big-endian); acknowledgements end after the MesId. Portable.
#include <cstdint>

#include "framework/String.h"

namespace SarWire {

enum EFlags : uint8_t
{
    eFragment = 0x01,
    eCompleteData = 0x02,
    eDataAck = 0x04,
    eGroupAck = 0x08,
    eReset = 0x10,
    eResetAck = 0x20,
    eV2 = 0x40,
};

inline constexpr uint32_t kHeaderSize = 5;
// Where the AckId stands in the header.
inline constexpr uint32_t kAckIdOffset = 3;
// Flags and one 16-bit value: a DataAck or GroupAck.
inline constexpr uint32_t kAckSize = 3;
// V2 packets shorter than this (prefix included) are padded with zeros.
inline constexpr uint32_t kV2MinPacket = 18;

// The flag words of the trace lines, in bit order; the receiver writes the
// last without its trailing blank.
CString FlagsText(uint8_t flags, bool trailingBlank);

} // namespace SarWire
