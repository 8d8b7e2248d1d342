#pragma once
// The element table behind the encoder and decoder: for every element code
// with a record (or an empty body), where its record lies in a message and how
// to measure, write, read and assign it. Internal to the signalling library.

#include "signalling/IeCodes.h"
#include "signalling/WireCodec.h"

#include <cstdint>

class CVoipSignalingMessageV2;

namespace sig {

struct TIeOps
{
    EIe code;
    bool empty; // no body: the presence flag is the whole content
    void* (*record)(CVoipSignalingMessageV2&);
    const void* (*constRecord)(const CVoipSignalingMessageV2&);
    std::uint64_t (*measure)(void* record); // body length after the cuts
    bool (*write)(void* record, CWireWriter&);
    bool (*read)(void* record, CWireReader&);
    void (*assign)(void* to, const void* from);
};

// The entry of a code the decoder reads into a record; null for the header
// elements, the end marker and every code it keeps raw.
const TIeOps* FindIeOps(std::uint32_t code);

// Every entry, in code order.
const TIeOps* IeOpsBegin();
const TIeOps* IeOpsEnd();

} // namespace sig
