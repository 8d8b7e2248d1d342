// The receive path of the P2P packet layer under peers that send anything:
// the input sets up a few slots (service links, direct and relayed P2P links,
// forms, ciphers, TCP mode), then delivers packets from a peer, from strangers
// and from the server, through a real reliable layer for the signalling kind.
// After every packet the connection table must be sound: the slot count
// matches the taken entries, the free ring stays inside its 64 places, the
// server's record is never written, no packet changes more than the one
// slot it reached, and a stranger neither reaches a slot that knows its peer
// nor moves a keyed slot's peer, nor gives a keyed peer link its first
// address or reaches its reliable layer before then.
#include "net/SarLayer.h"
#include "p2p/P2PPacketLayer.h"
#include "kernel/Session.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    bool More() const { return pos < size; }
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>((Byte() << 8) | Byte()); }
};

TP2PAddress PeerAddress()
{
    return MakeP2PAddress(0x0200000A, 5000); // 10.0.0.2:5000
}

class CFuzzHost : public IP2PPacketHost
{
public:
    CFuzzHost() { m_sar.Init(nullptr, this, &Transmit, &Event, &Deliver, 534, 4000, 4, 100, 1); }

    bool SendOnLink(int link, const TP2PAddress&, uint8_t*, int length, bool, bool, int) override
    {
        Check(link >= 0 && link <= kServerLink && length >= 0);
        return true;
    }
    void SarReceive(uintptr_t connection, uint32_t value, const TP2PAddress& from, const uint8_t* bytes,
                    int length, int link, int) override
    {
        Check(CP2PPacketLayer::IsSlot(link) && length >= 1);
        sarLinks.push_back(link);
        m_from = from;
        m_connection = connection;
        m_value = value;
        m_sar.OnTransportRx(uint64_t(link), 0, bytes, uint32_t(length));
    }
    void CloseLink(int link, bool) override { Check(link >= 0 && link <= kServerLink); }
    void RetargetLink(int link, const TP2PAddress&) override { Check(CP2PPacketLayer::IsSlot(link)); }
    void CloseSlotSocket(uintptr_t socket, bool) override { Check(socket != 0); }
    bool OpenSlotSocket(uintptr_t& socket, uint32_t& port) override
    {
        socket = 0x900;
        port = 40000;
        return true;
    }
    void OpenSlotTcp(int slot) override { Check(CP2PPacketLayer::IsSlot(slot)); }
    bool IsTcpMode() override { return tcpMode; }
    void StartSlotSipProbe(int slot) override { Check(CP2PPacketLayer::IsSlot(slot)); }
    void StartSlotPortRequest(int slot, int) override { Check(CP2PPacketLayer::IsSlot(slot)); }
    uint32_t NextRequestId() override { return ++m_requests; }
    bool FindLocalAddress(uint32_t& addressNet) override
    {
        addressNet = 0x0A01A8C0;
        return true;
    }
    std::string GetUserAgent() override { return "Brivora fuzz"; }
    bool Encipher(CCryptSession*, uint8_t* data, uint32_t length, bool packetMode, uint32_t position) override
    {
        for (uint32_t i = 0; i < length; ++i)
            data[i] ^= static_cast<uint8_t>(packetMode ? 0xA5 + i : position + i);
        return true;
    }
    bool Decipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                  uint32_t position) override
    {
        // The stream cipher refuses a position too far ahead.
        if (!packetMode && position > 4800000)
            return false;
        return Encipher(cipher, data, length, packetMode, position);
    }
    uint32_t ReceivePosition(CCryptSession*) override { return 0; } // the fuzzer's stream never moves
    void ResetCipher(CCryptSession*) override {}
    void DataReceived(int kind, int slot, const uint8_t* data, int length, int direct, int codec,
                      int sequence) override
    {
        Check(kind == 0 || kind == 0x40 || kind == 0x80);
        Check(slot == -1 || CP2PPacketLayer::IsSlot(slot));
        Check(length >= 0 && (length == 0 || data != nullptr));
        Check(direct == 0 || direct == 1);
        Check(codec >= 0 && sequence >= 0 && sequence <= 0xFFFF);
        if (slot >= 0) {
            Check(CP2PPacketLayer::Entry(slot)->ValidEntry);
            delivered.push_back(slot);
        }
        // Every byte handed up is read, so that a length past the buffer shows.
        uint32_t sum = 0;
        for (int i = 0; i < length; ++i)
            sum += data[i];
        m_sum += sum;
    }
    void SlotNatMessage(int code, int slot, const TMediaRecord&) override
    {
        Check(code == 10 && CP2PPacketLayer::IsSlot(slot));
    }

    CP2PPacketLayer* layer = nullptr;
    bool tcpMode = false;
    std::vector<int> delivered; // slots that handed something up
    std::vector<int> sarLinks;  // slots whose reliable layer got a packet

private:
    static void Transmit(void*, uint64_t, uint8_t*, uint32_t) {}
    static void Event(void*, uint64_t, int) {}
    static void Deliver(void* user, uint64_t connection, uintptr_t, const uint8_t* message, uint32_t length,
                        bool)
    {
        auto* self = static_cast<CFuzzHost*>(user);
        Check(connection < uint64_t(kSlotCount));
        std::vector<uint8_t> copy(message, message + length);
        self->layer->OnPeerPacket(self->m_connection, self->m_value, self->m_from, copy.data(),
                                  int(copy.size()), true, kTransportUdp, int(connection));
    }

    CSarLayer m_sar;
    TP2PAddress m_from{};
    uintptr_t m_connection = 0;
    uint32_t m_value = 0;
    uint32_t m_requests = 0;
    uint32_t m_sum = 0;
};

struct CFuzzSession : CSession
{
    CFuzzSession() : CSession(SessionKind::Call) {}
};

void CheckTable(const CP2PPacketLayer& layer)
{
    int taken = 0;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TP2PConnection* c = CP2PPacketLayer::Entry(slot);
        Check(c->ValidEntry == 0 || c->ValidEntry == 1);
        taken += c->ValidEntry;
        Check(c->ProbeState <= 3);
        Check(c->PeerAddressKnown == 0 || c->PeerAddressKnown == 1);
    }
    Check(taken == layer.GetUsedSlotCount());
    Check(layer.GetRingRead() >= 0 && layer.GetRingRead() < kSlotCount);
    Check(layer.GetRingWrite() >= 0 && layer.GetRingWrite() < kSlotCount);
    for (int i = 0; i < kSlotCount; ++i)
        Check(layer.GetRingEntry(i) < kSlotCount);
    static const TP2PConnection zero{};
    Check(std::memcmp(CP2PPacketLayer::Entry(kServerLink), &zero, sizeof zero) == 0);
    Check(CP2PPacketLayer::Entry(kLinkCount) == nullptr && CP2PPacketLayer::Entry(-1) == nullptr);
}

// Which slots' records differ between two snapshots.
int ChangedSlots(const std::vector<TP2PConnection>& before)
{
    int changed = 0;
    for (int slot = 0; slot < kSlotCount; ++slot)
        if (std::memcmp(&before[size_t(slot)], CP2PPacketLayer::Entry(slot), sizeof(TP2PConnection)) != 0)
            ++changed;
    return changed;
}

std::vector<TP2PConnection> Snapshot()
{
    std::vector<TP2PConnection> table(kSlotCount);
    for (int slot = 0; slot < kSlotCount; ++slot)
        table[size_t(slot)] = *CP2PPacketLayer::Entry(slot);
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    CFuzzHost host;
    CP2PPacketLayer layer(host);
    host.layer = &layer;
    CFuzzSession session;
    CCryptSession* const cipher = reinterpret_cast<CCryptSession*>(uintptr_t(0x1000));

    // Set-up: up to eight slots of the kinds the input names.
    const uint8_t header = in.Byte();
    host.tcpMode = (header & 0x80) != 0;
    if (header & 0x40) {
        TP2PNatInfo nat;
        nat.PublicAddress = "84.1.2.3";
        nat.PublicPort = 4000;
        nat.NatType = int32_t(in.Byte() % 12);
        layer.SetNatInfo(nat);
    }
    layer.SetServerCipher(header & 0x20 ? cipher : nullptr);
    const int slots = header & 7;
    for (int i = 0; i < slots; ++i) {
        const uint8_t config = in.Byte();
        TMediaRecord peer{};
        peer.ChannelByte = 0x40u | (in.Byte() & 0x3F);
        peer.PublicAddress = PeerAddress().Address;
        peer.PublicPort = 5000;
        peer.PrivateAddress = 0x0900A8C0;
        peer.PrivatePort = 6000;
        peer.PunchMethod = 1u + (config >> 6);
        peer.PredictionCount = in.Byte();
        peer.PredictionStep = int8_t(in.Byte());
        peer.Codec = in.Byte() % 17;
        peer.MediaFlag = 1;
        peer.FormCompact = (config >> 2) & 1;
        peer.FormCodec = (config >> 3) & 1;
        peer.FormRtp = (config >> 4) & 1;
        peer.FormRtp2 = (config >> 5) & 1;
        CCryptSession* const slotCipher = (config & 0x80) ? cipher : nullptr;
        int slot = -1;
        TMediaRecord local{};
        const uint32_t relay = 0xABCD0000u | in.Byte();
        switch (config & 3) {
        case 0: // a service link
            if (layer.AllocateCallSlot(&session, slot, local))
                layer.SetPeerMedia(slot, peer, slotCipher);
            break;
        case 1: // a direct P2P link, address still to learn
            if (layer.StartOutboundP2PSession(&session, slot, local, 1000, -1) == 0)
                layer.ConnectP2PSession(slot, peer, slotCipher, 0, nullptr);
            break;
        case 2: { // an inbound P2P link
            const uint32_t identity[2] = {1, 2};
            layer.StartInboundP2PSession(&session, peer, identity, in.Byte() & 0x3F, slot, local, 0, nullptr,
                                         0, 500);
            layer.SetSlotCipher(slot, slotCipher);
            break;
        }
        default: // a relayed P2P link with its address given
            if (layer.StartOutboundP2PSession(&session, slot, local, 0, -1) == 0)
                layer.ConnectP2PSession(slot, peer, slotCipher, 3, &relay);
            break;
        }
        CheckTable(layer);
    }

    // Traffic: packets, with now and then a step of the sessions between them.
    while (in.More()) {
        const uint8_t op = in.Byte();
        const size_t length = std::min<size_t>(in.Word() & 0x7FF, in.size - in.pos);
        std::vector<uint8_t> packet(in.data + in.pos, in.data + in.pos + length);
        in.pos += length;
        const int target = op & 0x3F;
        switch (op >> 6) {
        case 0:
        case 1: { // a packet from the peer's address or a stranger's, UDP or TCP
            TP2PAddress from = (op & 0x40) ? MakeP2PAddress(0x0300000A, 7000 + target) : PeerAddress();
            const uint32_t transport = (op & 0x20) && host.tcpMode ? kTransportTcp : kTransportUdp;
            const std::vector<TP2PConnection> before = Snapshot();
            const int used = layer.GetUsedSlotCount();
            host.delivered.clear();
            host.sarLinks.clear();
            layer.OnPeerPacket(uintptr_t(op & 3), 0, from, packet.data(), int(packet.size()), false,
                               transport, -1);
            Check(ChangedSlots(before) <= 1 && layer.GetUsedSlotCount() == used);
            // A stranger reaches no slot that settled on another peer over
            // UDP, and moves no keyed slot's peer (only a probe with the key
            // could).
            if ((op & 0x40) && transport == kTransportUdp) {
                for (const int slot : host.delivered) {
                    const TP2PConnection& was = before[size_t(slot)];
                    Check(!was.PeerAddressKnown || was.AddressTransport == kTransportTcp ||
                          SameEndpoint(was.PeerAddress, from) ||
                          (was.OtherAddressKnown && SameEndpoint(was.OtherAddress, from)));
                }
                for (int slot = 0; slot < kSlotCount; ++slot) {
                    const TP2PConnection& was = before[size_t(slot)];
                    if (was.ValidEntry && was.PeerAddressKnown && was.Cipher != nullptr &&
                        was.AddressTransport == kTransportUdp)
                        Check(SameEndpoint(was.PeerAddress, CP2PPacketLayer::Entry(slot)->PeerAddress));
                    if (was.ValidEntry && was.PeerToPeer && !was.PeerAddressKnown && was.Cipher != nullptr) {
                        Check(!CP2PPacketLayer::Entry(slot)->PeerAddressKnown);
                        for (const int link : host.sarLinks)
                            Check(link != slot);
                    }
                }
            }
            break;
        }
        case 2: // a message from the connection server
            layer.OnServerMessage(packet.data(), int(packet.size()));
            break;
        default: // the sessions move: a frame, probes, a timer, a close, a new slot
            switch (target & 7) {
            case 0: {
                std::vector<uint8_t> frame(12 + (packet.size() & 0xFF), 0x55);
                layer.SendMediaFrame(target >> 3, uint16_t(packet.size()), frame.data(), int(frame.size()));
                break;
            }
            case 1:
                layer.SendNatProbes(target >> 3);
                break;
            case 2:
                layer.OnSlotTimer(packet.empty() ? 0 : packet[0] & 1, target >> 3);
                break;
            case 3:
                layer.CloseConnection(target >> 3, true, packet.empty() || (packet[0] & 1));
                break;
            case 4:
                layer.StartSlotTimer(target >> 3);
                break;
            case 5: {
                int slot = -1;
                layer.AllocateSlot(&session, slot);
                break;
            }
            case 6: {
                std::vector<uint8_t> buffer(13 + packet.size(), 0);
                buffer[12] = 1;
                int channel = 1 + (target >> 4);
                layer.SendSignalingBuffer(buffer.data(), int(buffer.size()), true, channel,
                                          (target >> 3) - 1);
                break;
            }
            default:
                layer.UpdatePeerMedia(target >> 3, TMediaRecord{}, cipher);
                break;
            }
            break;
        }
        CheckTable(layer);
    }
    return 0;
}
