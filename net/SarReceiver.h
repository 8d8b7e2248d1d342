#pragma once
// The receiving part of the reliable message layer (CSarLayer): answers data
// packets with acknowledgements and Resets with ResetAcks, drops duplicates,
// holds packets that arrive early, joins fragments and delivers each complete
// message once, in order. Acknowledgements that arrive go to the sending part
// through ISarSender, which is all the receiver knows of it.
//
// A message is delivered only whole, so every packet of it stays held until
// its last one is in; what a connection holds is bounded by a budget of pool
// pages (early packets and the unfinished message together), not by how far
// ahead a packet is. A packet that would go beyond the budget is neither held
// nor answered: the sender repeats it.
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

// The sending part as the receiving part sees it.
class ISarSender
{
public:
    // Sends a control packet (a ResetAck or an acknowledgement), prefix room included.
    virtual void SendControl(uint64_t connection, uint8_t* packet, uint32_t length) = 0;
    virtual void OnDataAck(uint64_t connection, uint16_t ackId) = 0;
    virtual void OnGroupAck(uint64_t connection, uint16_t ackId) = 0;
    virtual void OnResetAck(uint64_t connection, uint16_t mesId, uint16_t resetId) = 0;
    // The AckId our data packets carry from now on: the last MesId received in sequence.
    virtual void SetRxAckId(uint64_t connection, uint16_t ackId) = 0;

protected:
    ~ISarSender() = default;
};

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
        uint32_t heldPages;   // pool pages of the packets held for the connection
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

    // Forgets everything first. heldBudget: the pool pages a connection may
    // hold at most (at least 1).
    void Init(CQuvBase* trace, ISarSender* sender, void* user, SarDeliverFn deliver, uint32_t headerOffset,
              uint32_t heldBudget);
    void TransportRx(uint64_t connection, uintptr_t carrierArg, const uint8_t* packet, uint32_t length);
    void Close(uint64_t connection);
    void Reset();

    uint32_t GetPagesInUse() { return m_pool.GetPagesInUse(); }
    void SetSpareSegments(uint32_t count) { m_pool.SetSpareSegments(count); }
    // Packets held for a connection (early ones and the fragments of the message
    // being joined).
    uint32_t GetHeldCount(uint64_t connection);
    // The pool pages those packets take.
    uint32_t GetHeldPages(uint64_t connection);
    uint32_t GetHeldBudget() const { return m_heldBudget; }

private:
    using HeldKey = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt>;

    void DeliverRxMes(uint64_t connection, uintptr_t carrierArg, const uint8_t* message, uint32_t length,
                      bool first);
    // One pass joins and delivers every complete message at the head of the
    // held packets. False when a joined buffer could not be had.
    bool Reassemble(uint64_t connection, uintptr_t carrierArg);
    // The pages the held copy took; 0 when it could not be held.
    uint32_t Hold(uint64_t connection, uint16_t mesId, const uint8_t* payload, uint32_t length,
                  bool complete);
    // Frees one held packet; the pages it gave back (0: none was held).
    uint32_t Release(uint64_t connection, uint16_t mesId);
    void DropHeld(uint64_t connection);
    bool IsHeld(uint64_t connection, uint16_t mesId);
    void SendControl(uint64_t connection, const uint8_t* bytes, uint32_t n);
    void Answer(uint64_t connection, uint8_t flags, uint16_t value, bool v2);
    void OnReset(uint64_t connection, uintptr_t carrierArg, const uint8_t* header, const uint8_t* payload,
                 uint32_t payloadLength, TRxConnection state);
    void OnData(uint64_t connection, uintptr_t carrierArg, const uint8_t* header, const uint8_t* payload,
                uint32_t payloadLength, TRxConnection state);
    void HoldAndJoin(uint64_t connection, uintptr_t carrierArg, uint16_t mesId, const uint8_t* payload,
                     uint32_t payloadLength, bool complete, bool v2);

    CQuvBase* m_trace = nullptr;
    bool m_initialised = false;
    ISarSender* m_sender = nullptr;
    void* m_user = nullptr;
    SarDeliverFn m_deliver = nullptr;
    uint32_t m_headerOffset = 0;
    uint32_t m_heldBudget = 1;
    CSarPagePool m_pool;
    CSarTableMemory m_heldMemory;
    CSarTableMemory m_connectionMemory;
    CMemDbs<CMemDbsUInt64, TRxConnection> m_connections;
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt>, TRxFragment> m_held;
};
