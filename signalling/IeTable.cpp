/*
 * Runs measuring, writing, reading and assigning of any element through function pointers, so
 * callers need no element type. One template instance per code casts the untyped record back to
 * its real type and hands it to that code's Body overload. Measure, write and read share that
 * overload and differ only in the pass object given to it. FindIeOps looks entries up by code, and
 * IeOpsBegin and IeOpsEnd walk them.
 */
#include "signalling/IeTable.h"

#include "signalling/IeBodies.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <array>
#include <iterator>

namespace sig {
namespace {

// The cast is unchecked: record must come from the record function of the same table entry.
template <EIe C> std::uint64_t MeasureBody(void* record)
{
    CMeasurePass pass;
    Body(pass, IeTag<C>{}, *static_cast<IeRecordT<C>*>(record));
    return pass.size;
}

template <EIe C> bool WriteBody(void* record, CWireWriter& out)
{
    CWritePass pass(out);
    Body(pass, IeTag<C>{}, *static_cast<IeRecordT<C>*>(record));
    return pass.Ok();
}

template <EIe C> bool ReadBody(void* record, CWireReader& in)
{
    CReadPass pass(in);
    Body(pass, IeTag<C>{}, *static_cast<IeRecordT<C>*>(record));
    return pass.Ok();
}

// Uses the record's own assignment operator, so an IEBinaryDataV1, for example, copies its bytes
// into its own buffer.
template <EIe C> void AssignRecord(void* to, const void* from)
{
    *static_cast<IeRecordT<C>*>(to) = *static_cast<const IeRecordT<C>*>(from);
}

// Empty elements have a null record, so these four functions must not touch their pointers.
std::uint64_t MeasureEmpty(void*)
{
    return 0;
}
bool WriteEmpty(void*, CWireWriter&)
{
    return true;
}
bool ReadEmpty(void*, CWireReader&)
{
    return true;
}
void AssignEmpty(void*, const void*) {}

// Initialisers follow the field order of TIeOps. The listed name is pasted into both the code and
// the member: ResultV1 gives EIe::ResultV1 and m_ResultV1.
const TIeOps kOps[] = {
#define SIG_IE(Name, Record)                                                                                 \
    {EIe::Name,                                                                                              \
     false,                                                                                                  \
     [](CVoipSignalingMessageV2& m) -> void* { return &m.m_##Name; },                                        \
     [](const CVoipSignalingMessageV2& m) -> const void* { return &m.m_##Name; },                            \
     &MeasureBody<EIe::Name>,                                                                                \
     &WriteBody<EIe::Name>,                                                                                  \
     &ReadBody<EIe::Name>,                                                                                   \
     &AssignRecord<EIe::Name>},
#define SIG_IE_EMPTY(Name)                                                                                   \
    {EIe::Name,                                                                                              \
     true,                                                                                                   \
     [](CVoipSignalingMessageV2&) -> void* { return nullptr; },                                              \
     [](const CVoipSignalingMessageV2&) -> const void* { return nullptr; },                                  \
     &MeasureEmpty,                                                                                          \
     &WriteEmpty,                                                                                            \
     &ReadEmpty,                                                                                             \
     &AssignEmpty},
#include "signalling/IeList.h"
#undef SIG_IE
#undef SIG_IE_EMPTY
};

// 169 codes in all: these 166 and the two headers and the end marker.
static_assert(std::size(kOps) == 166);

std::array<const TIeOps*, kIeCodeLimit> BuildIndex()
{
    // Value-initialised, so codes without an entry stay null. Each listed code must be below
    // kIeCodeLimit.
    std::array<const TIeOps*, kIeCodeLimit> index{};
    for (const TIeOps& ops : kOps)
        index[IeCode(ops.code)] = &ops;
    return index;
}

} // namespace

const TIeOps* FindIeOps(std::uint32_t code)
{
    // Built once, on the first call; the bound check below keeps larger codes from indexing past
    // the array.
    static const std::array<const TIeOps*, kIeCodeLimit> index = BuildIndex();
    return code < kIeCodeLimit ? index[code] : nullptr;
}

const TIeOps* IeOpsBegin()
{
    return std::begin(kOps);
}

const TIeOps* IeOpsEnd()
{
    return std::end(kOps);
}

} // namespace sig
