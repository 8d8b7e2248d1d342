#pragma once
// The receiving part of the reliable message layer (CSarLayer): answers data
// packets with acknowledgements and Resets with ResetAcks, drops duplicates,
// holds packets that arrive early, joins fragments and delivers each complete
// message once, in order. Acknowledgements that arrive go to the sending part.
//
// No lock of its own: it runs inside the layer's calls, under the owner's lock.
// Portable.
#include <cstdint>

#include "net/SarPagePool.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsInt64.h"
#include "tables/MemDbsKey.h"

class CQuvBase;
class CSarLayer;

// (user value, connection id, carrier argument, message, length, first since
// the last Reset). The message is lent for the call.
using SarDeliverFn = void (*)(void* user, uint64_t connection, uintptr_t carrierArg, const uint8_t* message,
                              uint32_t length, bool first);

class SarReceiver
{
public:
    struct TRxConnection
    {
        bool started;         // a Reset has been accepted
        uint16_t peerResetId; // of the last Reset accepted
        uint16_t lastInSeq;   // MesId of the packet that completed the last delivered message
        bool firstDelivered;  // a message has been delivered since the last Reset
    };

    struct TRxFragment
    {
        uint8_t* buffer;
        uint32_t length;
        uint32_t pages;
        bool complete; // CompleteData
    };

    SarReceiver();
    SarReceiver(const SarReceiver&) = delete;
    SarReceiver& operator=(const SarReceiver&) = delete;
    ~SarReceiver() { Reset(); }

    // Forgets everything first. holdSpan: how far ahead of the next expected
    // MesId a packet may be and still be held.
    void Init(CQuvBase* trace, CSarLayer* owner, void* user, SarDeliverFn deliver, uint32_t headerOffset,
              uint32_t holdSpan);
    void TransportRx(uint64_t connection, uintptr_t carrierArg, const uint8_t* packet, uint32_t length);
    void Close(uint64_t connection);
    void Reset();

    uint32_t GetPagesInUse() { return m_pool.GetPagesInUse(); }
    // Packets held for a connection (early ones and the fragments of the message
    // being joined).
    uint32_t GetHeldCount(uint64_t connection);

private:
    using HeldKey = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt>;

    void DeliverRxMes(uint64_t connection, uintptr_t carrierArg, const uint8_t* message, uint32_t length,
                      bool first);
    // One pass joins and delivers every complete message at the head of the
    // held packets. False when a joined buffer could not be had.
    bool Reassemble(uint64_t connection, uintptr_t carrierArg);
    bool Hold(uint64_t connection, uint16_t mesId, const uint8_t* payload, uint32_t length, bool complete);
    void DropHeld(uint64_t connection);
    bool IsHeld(uint64_t connection, uint16_t mesId);
    void SendControl(uint64_t connection, const uint8_t* bytes, uint32_t n);
    void Answer(uint64_t connection, uint8_t flags, uint16_t value, bool v2);

    template <typename... Args> void Trace(const char* format, const Args&... args);

    CQuvBase* m_trace = nullptr;
    bool m_initialised = false;
    CSarLayer* m_owner = nullptr;
    void* m_user = nullptr;
    SarDeliverFn m_deliver = nullptr;
    uint32_t m_headerOffset = 0;
    uint32_t m_holdSpan = 1;
    CSarPagePool m_pool;
    CSarTableMemory m_heldMemory;
    CMemDbs<CMemDbsUInt64, TRxConnection> m_connections;
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>, TRxFragment> m_held;
};
