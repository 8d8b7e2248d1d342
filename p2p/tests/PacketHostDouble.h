#pragma once
// Test double of the packet layer's owner: records every send, SAR hand-over,
// socket and timer request and kernel call-back, and enciphers with a
// reversible toy cipher whose two modes can be told apart in the bytes.
#include "p2p/P2PPacketLayer.h"

#include <string>
#include <vector>

struct TSent
{
    int link;
    TP2PAddress to;
    std::vector<uint8_t> bytes;
    bool forceUdp;
    bool viaSar;
    int channel;
};

struct TReceived
{
    int kind;
    int slot;
    std::vector<uint8_t> data;
    int direct;
    int codec;
    int sequence;
};

class CPacketHostDouble : public IP2PPacketHost
{
public:
    // Packet mode: byte i ^ (0xA5 + i); stream mode: byte i ^ (position + i),
    // so a stream position that is off shows in the bytes.
    static uint8_t PacketKey(uint32_t i) { return static_cast<uint8_t>(0xA5 + i); }
    static uint8_t StreamKey(uint32_t position) { return static_cast<uint8_t>(position * 7 + 3); }

    bool SendOnLink(int link, const TP2PAddress& to, uint8_t* bytes, int length, bool forceUdp, bool viaSar,
                    int channel) override
    {
        sent.push_back({link, to, std::vector<uint8_t>(bytes, bytes + length), forceUdp, viaSar, channel});
        return sendResult;
    }
    // to: where the slot's reliable layer is to answer.
    void SarReceive(uintptr_t, uint32_t, const TP2PAddress& replyTo, const uint8_t* bytes, int length,
                    int link, int channel) override
    {
        sar.push_back({link, replyTo, std::vector<uint8_t>(bytes, bytes + length), false, true, channel});
    }
    void CloseLink(int link, bool) override { closedLinks.push_back(link); }
    void RetargetLink(int link, const TP2PAddress& to) override { retargeted.push_back({link, to}); }
    void CloseSlotSocket(uintptr_t socket, bool) override { closedSockets.push_back(socket); }
    bool OpenSlotSocket(uintptr_t& socket, uint32_t& port) override
    {
        socket = nextSocket++;
        port = nextPort++;
        return true;
    }
    void OpenSlotTcp(int slot) override { tcpOpened.push_back(slot); }
    bool IsTcpMode() override { return tcpMode; }
    void StartSlotSipProbe(int slot) override { sipProbes.push_back(slot); }
    void StartSlotPortRequest(int slot, int waitMs) override { portRequests.push_back({slot, waitMs}); }
    uint32_t NextRequestId() override { return ++requestId; }
    bool FindLocalAddress(uint32_t& addressNet) override
    {
        addressNet = localAddress;
        return localAddress != 0;
    }
    std::string GetUserAgent() override { return "Brivora 1.0.0.1"; }
    bool Encipher(CCryptSession*, uint8_t* data, uint32_t length, bool packetMode, uint32_t position) override
    {
        for (uint32_t i = 0; i < length; ++i)
            data[i] ^= packetMode ? PacketKey(i) : StreamKey(position + i);
        ++enciphered;
        return cipherWorks;
    }
    // The receive stream as a session keeps it: a position behind the
    // receive position, or 4,800,000 bytes or more ahead, is refused and
    // moves nothing; another runs the position past the packet.
    bool Decipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                  uint32_t position) override
    {
        if (!packetMode) {
            if (position > refuseStreamAbove || position - receivePosition >= 4800000u)
                return false;
            receivePosition = position + length;
        }
        return Encipher(cipher, data, length, packetMode, position);
    }
    uint32_t ReceivePosition(CCryptSession*) override { return receivePosition; }
    void ResetCipher(CCryptSession*) override { ++cipherResets; }
    void DataReceived(int kind, int slot, const uint8_t* data, int length, int direct, int codec,
                      int sequence) override
    {
        received.push_back({kind, slot, std::vector<uint8_t>(data, data + length), direct, codec, sequence});
    }
    void SlotNatMessage(int code, int slot, const TMediaRecord& media) override
    {
        natMessages.push_back({code, slot});
        lastNatMedia = media;
    }

    std::vector<TSent> sent;
    std::vector<TSent> sar;
    std::vector<TReceived> received;
    std::vector<int> closedLinks;
    std::vector<std::pair<int, TP2PAddress>> retargeted;
    std::vector<uintptr_t> closedSockets;
    std::vector<int> tcpOpened;
    std::vector<int> sipProbes;
    std::vector<std::pair<int, int>> portRequests;
    std::vector<std::pair<int, int>> natMessages;
    TMediaRecord lastNatMedia{};
    bool sendResult = true;
    bool tcpMode = false;
    bool cipherWorks = true;
    uint32_t refuseStreamAbove = 0xFFFFFFFFu;
    uint32_t receivePosition = 0;
    uint32_t localAddress = 0;
    uint32_t requestId = 100;
    uintptr_t nextSocket = 0x5000;
    uint32_t nextPort = 40000;
    int enciphered = 0;
    int cipherResets = 0;
};

// A cipher pointer the double never dereferences.
inline CCryptSession* FakeCipher(uintptr_t n = 1)
{
    return reinterpret_cast<CCryptSession*>(n * 16);
}
