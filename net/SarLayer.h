#pragma once
// CSarLayer: ordered, acknowledged and segmented delivery of messages over a
// packet carrier that may lose, repeat or reorder packets.
//
// One object serves many connections, each named by a 64-bit id of the owner's
// choosing; a connection begins with its first packet and ends with a close
// event. The layer has no socket, thread or timer: the owner hands it every
// received packet (OnTransportRx), calls OnTimer every 1000 ms, and gets
// packets to send, delivered messages and close events through its call-backs,
// which run inside the layer's calls. The layer has no lock: the owner calls it
// under a lock of its own, which must be re-entrant, since call-backs that
// take it again may call back into the layer.
//
// Packets carry the carrier's prefix (the header offset), then the header
// (flags, MesId, AckId, big-endian) and the payload. Portable; the clock is
// injectable.
//
// Memory is bounded whatever the peer sends: a connection holds at most
// GetHoldLimit() messages behind a full window (one more takes it down with
// eMaxOutstandingMessages), and its receiving side holds at most
// GetRxHeldBudget() pool pages of packets: room for the largest message the
// layer sends and a window of packets around it.
#include <cstdint>

#include "framework/String.h"
#include "net/SarPagePool.h"
#include "net/SarReceiver.h"
#include "net/SarWire.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsCombi.h"
#include "tables/MemDbsInt64.h"

class CQuvBase;

// (user value, connection id, packet with the prefix room, length): the
// call-back writes the prefix and sends.
using SarTransmitFn = void (*)(void* user, uint64_t connection, uint8_t* packet, uint32_t length);
// (user value, connection id, close reason): every state of the connection is
// gone already.
using SarEventFn = void (*)(void* user, uint64_t connection, int reason);

// windows.h turns SendMessage into SendMessageA in the files that include it;
// the class keeps the name and answers to the renamed calls as well.
#pragma push_macro("SendMessage")
#undef SendMessage

class CSarLayer
{
public:
    enum ECloseReasons
    {
        eTooManyRetransmissions = 0,
        eMaxOutstandingMessages = 1,
        eNotInitialized = 2,
        eNormalClose = 3,
        eEnforcedClose = 4,
    };

    enum ERole : int32_t
    {
        eServerCompatibility = 0,
        eClientV2 = 1,
        eServerV2 = 2,
    };

    // The header's flags, as CSarLayer::eFragment and so on.
    using EFlags = SarWire::EFlags;
    using enum SarWire::EFlags;
    static constexpr uint32_t kHeaderSize = SarWire::kHeaderSize;
    static constexpr uint32_t kV2MinPacket = SarWire::kV2MinPacket;
    // The longest message the layer takes. The receiver holds a message whole
    // before it delivers it, and must have room for it; signalling messages
    // stay below 64 KB, so this leaves them room to spare.
    static constexpr uint32_t kMaxMessageLength = 512 * 1024;

    using ClockFn = uint32_t (*)(void* context);

    struct TTxConnection
    {
        bool resetPending;
        uint64_t lastSent;
        uint64_t lastGroupAcked; // the window base
        uint16_t piggyAckId;     // last MesId received in sequence, for our data packets
        uint16_t resetId;
        bool closing;
        uint64_t nextHeld;
        uint32_t heldCount; // messages waiting behind the window
    };

    struct TTxPacket
    {
        uint8_t* buffer; // the whole packet, prefix room included
        uint32_t length;
        uint32_t pages;
        uint32_t due;
        uint32_t retransmissions;
    };

    struct TTxMessage
    {
        uint8_t* buffer;
        uint32_t length;
        uint32_t pages;
        bool v2;
    };

    CSarLayer();
    CSarLayer(const CSarLayer&) = delete;
    CSarLayer& operator=(const CSarLayer&) = delete;
    ~CSarLayer();

    // May be called again; the sender's tables stay, the receiver forgets.
    void Init(CQuvBase* trace, void* user, SarTransmitFn transmit, SarEventFn event, SarDeliverFn deliver,
              uint32_t maxPacketSize, uint32_t retransmissionTime, uint32_t maxRetransmissions,
              uint32_t window, uint32_t headerOffset);

    // Accepted (sent, or held behind a full window) or refused: not
    // initialised, closing, empty, longer than kMaxMessageLength, or cut into
    // so many packets that with a window before them the last could not be
    // told from an old one.
    bool SendMessage(uint64_t connection, const void* message, uint32_t length, bool restart);
    bool SendMessageA(uint64_t connection, const void* message, uint32_t length, bool restart)
    {
        return SendMessage(connection, message, length, restart);
    }
    bool SendMessageW(uint64_t connection, const void* message, uint32_t length, bool restart)
    {
        return SendMessage(connection, message, length, restart);
    }
    void OnTransportRx(uint64_t connection, uintptr_t carrierArg, const void* packet, uint32_t length);
    void OnTimer();
    void CloseConnection(uint64_t connection, bool terminate);
    // Forgets every connection without events.
    void Reset();

    static CString GetCloseReasonName(int reason);

    // Test seam: the millisecond clock (timeGetTime by default).
    void SetClock(ClockFn clock, void* context);
    // Test seam: the page pools keep up to this many emptied 64 KB segments per
    // buffer size instead of giving each back to the system at once, so that a
    // layer emptied by Reset and filled again, run after run, maps no memory.
    void SetSpareSegments(uint32_t count)
    {
        m_pool.SetSpareSegments(count);
        m_receiver.SetSpareSegments(count);
    }

    // Effective configuration and state, for diagnostics and tests.
    uint32_t GetMaxPacketSize() const { return m_maxPacketSize; }
    uint32_t GetRetransmissionTime() const { return m_retransmissionTime; }
    uint32_t GetWindow() const { return m_window; }
    uint32_t GetHoldLimit() const;
    uint32_t GetRxHeldBudget() const { return m_receiver.GetHeldBudget(); }
    uint32_t GetTxPagesInUse() { return m_pool.GetPagesInUse(); }
    uint32_t GetRxPagesInUse() { return m_receiver.GetPagesInUse(); }
    uint32_t GetOutstandingCount(uint64_t connection);
    uint32_t GetHeldMessageCount(uint64_t connection);
    uint32_t GetRxHeldCount(uint64_t connection) { return m_receiver.GetHeldCount(connection); }
    uint32_t GetRxHeldPages(uint64_t connection) { return m_receiver.GetHeldPages(connection); }
    bool GetConnectionState(uint64_t connection, TTxConnection& state);
    bool GetRole(uint64_t connection, int& role);

private:
    // What the receiving part may ask of this sending part.
    class CReceiverLink : public ISarSender
    {
    public:
        explicit CReceiverLink(CSarLayer& layer) : m_layer(layer) {}
        void SendControl(uint64_t connection, uint8_t* packet, uint32_t length) override
        {
            m_layer.TransportTx(connection, packet, length);
        }
        void OnDataAck(uint64_t connection, uint16_t ackId) override { m_layer.OnDataAck(connection, ackId); }
        void OnGroupAck(uint64_t connection, uint16_t ackId) override
        {
            m_layer.OnGroupAck(connection, ackId);
        }
        void OnResetAck(uint64_t connection, uint16_t mesId, uint16_t resetId) override
        {
            m_layer.OnResetAck(connection, mesId, resetId);
        }
        void SetRxAckId(uint64_t connection, uint16_t ackId) override
        {
            m_layer.SetRxAckId(connection, ackId);
        }

    private:
        CSarLayer& m_layer;
    };

    // A repetition falls due this much before a whole repetition time: the
    // owner's timer ticks once a second, and a packet due a moment after a
    // tick would otherwise wait for the next one.
    static constexpr uint32_t kRepeatEarlyMs = 100;

    using PacketKey = CMemDbsCombiData<CMemDbsUInt64, CMemDbsInt64>;
    using HeldKey = CMemDbsCombiData<CMemDbsUInt64, CMemDbsUInt64>;

    bool MessageForTransmission(uint64_t connection, const uint8_t* data, uint32_t length, bool v2,
                                bool requeue);
    bool HoldMessage(uint64_t connection, TTxConnection& state, const uint8_t* data, uint32_t length, bool v2,
                     bool windowFull);
    uint32_t PacketCount(uint32_t length) const;
    uint32_t RxHeldBudget() const;
    uint32_t PayloadLength(uint32_t length, uint32_t count, uint32_t i, bool v2) const;
    bool StorePackets(uint64_t connection, TTxConnection& state, const uint8_t* data, uint32_t length,
                      bool v2);
    void DropPackets(uint64_t connection, uint64_t first, uint32_t count);
    void SendStored(uint64_t connection, uint64_t first, uint32_t count);
    void TransportTx(uint64_t connection, uint8_t* packet, uint32_t length);
    void OnDataAck(uint64_t connection, uint16_t ackId);
    void OnGroupAck(uint64_t connection, uint16_t ackId);
    void OnResetAck(uint64_t connection, uint16_t mesId, uint16_t resetId);
    void SetRxAckId(uint64_t connection, uint16_t ackId);
    void Close(uint64_t connection, int mode);
    void GoDown(uint64_t connection, int reason);
    void AfterAcknowledgement(uint64_t connection, uint32_t retry);
    void ConnectionDown(uint64_t connection, int reason);
    void DiscardConnection(uint64_t connection);
    bool HasOutstanding(uint64_t connection);
    bool LowestOutstanding(uint64_t connection, int64_t& number);
    TTxConnection GetConnection(uint64_t connection);
    bool FindConnection(uint64_t connection, TTxConnection& state);
    bool SaveConnection(uint64_t connection, const TTxConnection& state);
    void RetryHeld(uint64_t connection, uint32_t count);
    void SendWaiting(uint64_t connection, uint32_t now);
    void SetRole(uint64_t connection, ERole role);
    uint32_t Now() { return m_clock(m_clockContext); }

    CQuvBase* m_trace = nullptr;
    void* m_user = nullptr;
    SarTransmitFn m_transmit = nullptr;
    SarEventFn m_event = nullptr;
    bool m_initialised = false;
    // Until Init: the settings of the owners' UDP connections.
    uint32_t m_maxPacketSize = 534;
    uint32_t m_retransmissionTime = 4000;
    uint32_t m_maxRetransmissions = 4;
    uint32_t m_window = 100;
    uint32_t m_headerOffset = 0;
    uint16_t m_resetSeed = 0;
    ClockFn m_clock;
    void* m_clockContext = nullptr;

    CSarPagePool m_pool;
    // Each table keeps its segments while it empties and fills again: a
    // connection that comes and goes maps no memory from the system each time.
    CSarTableMemory m_packetMemory;
    CSarTableMemory m_messageMemory;
    CSarTableMemory m_connectionMemory;
    CSarTableMemory m_roleMemory;
    CMemDbs<CMemDbsUInt64, TTxConnection> m_connections;
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsInt64>, TTxPacket> m_packets;
    CMemDbs<CMemDbsCombi<CMemDbsUInt64, CMemDbsUInt64>, TTxMessage> m_messages;
    CMemDbs<CMemDbsUInt64, ERole> m_roles;
    CReceiverLink m_link{*this};
    SarReceiver m_receiver;
};

#pragma pop_macro("SendMessage")
