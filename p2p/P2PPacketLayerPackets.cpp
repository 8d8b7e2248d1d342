// The packets of the connection table: signalling and media sends, the SIP
// INVITE and the demultiplexer of arriving packets. The NAT probes are in
// P2PPacketLayerProbes.cpp.
#include "p2p/P2PPacketLayer.h"

#include "framework/ByteOrder.h"
#include "kernel/MessageTypes.h"
#include "p2p/NatClassifier.h"
#include "p2p/RtpHeader.h"
#include "p2p/SipProbe.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <memory>

namespace {

// Where a media packet's header starts in the 12 bytes of head room, and
// where its enciphered part starts.
struct TMediaLayout
{
    int start;
    int cipherFrom; // packet forms; the RTP form enciphers its payload only
};

enum class MediaForm
{
    Compact,
    Codec,
    Rtp,
};

MediaForm SendForm(const TP2PConnection& c)
{
    if (c.Media.FormCodec)
        return MediaForm::Codec;
    if (c.Media.FormRtp || (!c.PeerToPeer && c.Media.FormRtp2))
        return MediaForm::Rtp;
    return MediaForm::Compact;
}

MediaForm ReceiveForm(const TP2PConnection& c)
{
    if (c.Media.FormCodec)
        return MediaForm::Codec;
    if (c.Media.FormRtp || c.Media.FormRtp2)
        return MediaForm::Rtp;
    return MediaForm::Compact;
}

constexpr int kCounterAt = 10; // N always ends the head room
constexpr int kCodecAt = 9;    // C in front of N

} // namespace

bool CP2PPacketLayer::SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot)
{
    if (buffer == nullptr || length < kHeadRoom + 1)
        return false; // no flags byte
    bool direct = false;
    TP2PConnection* c = nullptr;
    if (slot != -1) {
        c = Taken(slot);
        if (c == nullptr)
            return false;
        switch (channel) {
        case kChannelAuto:
            direct = IsDirect(*c);
            break;
        case kChannelServer:
            break;
        case kChannelDirect:
            if (!IsDirect(*c))
                return false;
            direct = true;
            break;
        default:
            return false;
        }
    }
    if (direct) {
        channel = kChannelDirect;
        const int index = static_cast<int>(c->Media.ChannelByte & 0x3F);
        buffer[kHeadRoom - 1] = static_cast<uint8_t>(index); // kind 00
        if (c->Cipher != nullptr && encipher &&
            !m_host.Encipher(c->Cipher, buffer + kHeadRoom + 1, uint32_t(length - kHeadRoom - 1), true, 0))
            return false;
        return m_host.SendOnLink(slot, c->PeerAddress, buffer + kHeadRoom - 1, length - kHeadRoom + 1, false,
                                 true, index);
    }
    channel = kChannelServer;
    if (m_serverCipher != nullptr && encipher &&
        !m_host.Encipher(m_serverCipher, buffer + kHeadRoom + 1, uint32_t(length - kHeadRoom - 1), true, 0))
        return false;
    return m_host.SendOnLink(kServerLink, m_serverAddress, buffer + kHeadRoom, length - kHeadRoom, false,
                             true, -1);
}

bool CP2PPacketLayer::SendMediaFrame(int slot, uint32_t frameCounter, uint8_t* buffer, int length)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr || buffer == nullptr || length < kHeadRoom)
        return false;
    const uint32_t payload = uint32_t(length - kHeadRoom);
    const uint8_t index = static_cast<uint8_t>(c->Media.ChannelByte & 0x3F);
    const uint8_t codec = static_cast<uint8_t>(c->Media.Codec);
    const MediaForm form = SendForm(*c);
    const bool relayedTcp = c->PeerToPeer && c->Relayed && m_host.IsTcpMode();
    uint32_t timestamp = 0;

    int start = 0;
    switch (form) {
    case MediaForm::Rtp: {
        CRtpHeader rtp;
        rtp.PayloadType = CodecToPayloadType(static_cast<int>(c->Media.Codec));
        rtp.SequenceNumber = frameCounter & 0xFFFF;
        // The timestamp counts payload bytes, not samples: the peers agree on
        // it. It is the whole position, past the roll-overs of the 16-bit
        // label, as the key stream runs on through them.
        rtp.Timestamp = timestamp = frameCounter * payload;
        if (c->PeerToPeer && c->Relayed)
            rtp.Ssrc = static_cast<uint32_t>(slot) | kChannelValid;
        rtp.Write(buffer);
        if (c->PeerToPeer)
            buffer[0] = static_cast<uint8_t>(kKindMedia | index);
        start = 0;
        break;
    }
    case MediaForm::Codec:
        buffer[kCodecAt] = codec;
        if (!c->PeerToPeer) {
            start = kCodecAt;
        } else {
            buffer[kCodecAt - 1] = static_cast<uint8_t>(kKindMedia | index);
            start = kCodecAt - 1;
            if (relayedTcp) {
                StoreBe16(buffer + start - 2, RelayIdOf(*c));
                start -= 2;
            }
        }
        break;
    case MediaForm::Compact:
        if (!c->PeerToPeer) {
            StoreBe16(buffer + kCounterAt - 2, static_cast<uint16_t>(c->Media.ChannelByte));
            start = kCounterAt - 2;
        } else {
            buffer[kCounterAt - 1] = static_cast<uint8_t>(kKindMedia | index);
            start = kCounterAt - 1;
            if (relayedTcp) {
                StoreBe16(buffer + start - 2, RelayIdOf(*c));
                start -= 2;
            }
        }
        break;
    }
    if (form != MediaForm::Rtp)
        StoreBe16(buffer + kCounterAt, static_cast<uint16_t>(frameCounter));

    int end = length;
    if (!c->PeerToPeer && !c->ServiceMediaSeen) {
        // Until the service sends media, one header-only packet per so many
        // frames keeps the binding open; the others are not sent at all.
        const uint32_t before = c->KeepAliveCounter++;
        if (before % kKeepAliveFrames != 0)
            return true;
        end = kHeadRoom;
    }
    if (!c->PeerAddressKnown)
        return false;
    if (m_timers.IsTimerSet(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0))
        KillSlotTimers(slot, *c);

    if (c->Cipher != nullptr) {
        bool enciphered = true;
        if (form == MediaForm::Rtp) {
            if (end > kHeadRoom)
                enciphered = m_host.Encipher(c->Cipher, buffer + kHeadRoom, uint32_t(end - kHeadRoom), false,
                                             timestamp);
        } else {
            const int from = form == MediaForm::Codec ? kCodecAt : kCounterAt;
            enciphered = m_host.Encipher(c->Cipher, buffer + from, uint32_t(end - from), true, 0);
        }
        if (!enciphered)
            return false; // never in clear what the peer expects enciphered
    }
    return m_host.SendOnLink(slot, c->PeerAddress, buffer + start, end - start, false, false, index);
}

bool CP2PPacketLayer::SendSipInvite(int slot)
{
    TP2PConnection* c = Taken(slot);
    uint32_t local = 0;
    if (c == nullptr || !m_host.FindLocalAddress(local))
        return false;
    c->SipCallId = m_host.NextRequestId();
    TSipInvite invite;
    invite.LocalAddress = DottedAddress(local);
    invite.Tag = NetToHost32(local);
    invite.MediaPort = c->LocalPort;
    invite.CallId = c->SipCallId;
    invite.CSeq = static_cast<uint32_t>(slot);
    invite.Target = DottedAddress(c->Media.PublicAddress);
    invite.UserAgent = m_host.GetUserAgent();
    std::string text = BuildSipInvite(invite);
    // SIP goes over UDP whatever carries the slot's other traffic.
    return m_host.SendOnLink(slot, MakeP2PAddress(c->Media.PublicAddress, kSipPort),
                             reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()), true,
                             false, static_cast<int>(c->Media.ChannelByte & 0x3F));
}

void CP2PPacketLayer::SetPeerAddress(TP2PConnection& c, const TP2PAddress& from, uint32_t transport,
                                     bool proven)
{
    if (c.PeerAddressKnown && c.AddressTransport == transport && SameEndpoint(c.PeerAddress, from)) {
        c.PathProven |= proven ? 1 : 0;
        return;
    }
    // A path the peer proved is heard a little longer when the path moves, for
    // what was on its way from there; then it is forgotten: the peer left it,
    // and whoever has that port next is a stranger.
    if (c.PeerAddressKnown && c.PathProven && c.AddressTransport == kTransportUdp &&
        transport == kTransportUdp) {
        c.OtherAddress = c.PeerAddress;
        c.OtherAddressKnown = 1;
        c.OtherAddressUntil = Now() + kLeftPathGraceMs;
    }
    c.PeerAddress = from;
    c.PeerAddressKnown = 1;
    c.AddressTransport = transport;
    c.PathProven = proven ? 1 : 0;
}

bool CP2PPacketLayer::IsFromPeer(const TP2PConnection& c, uintptr_t connection, const TP2PAddress& from,
                                 uint32_t transport) const
{
    if (c.AddressTransport == kTransportTcp)
        return transport == kTransportTcp && c.Handle != 0 && connection == c.Handle;
    return transport == kTransportUdp &&
           (SameEndpoint(c.PeerAddress, from) ||
            (c.OtherAddressKnown && Now() < c.OtherAddressUntil && SameEndpoint(c.OtherAddress, from)));
}

uint64_t CP2PPacketLayer::Now() const
{
    CTimerService* const service = m_timers.GetService();
    return service != nullptr ? service->GetTime() : 0;
}

void CP2PPacketLayer::OnServerMessage(uint8_t* bytes, int length)
{
    if (bytes == nullptr || length < 1)
        return; // not even the flags byte
    if (m_serverCipher != nullptr && !(bytes[0] & 1) && !SentBeforeKeys(bytes, length))
        return; // the service enciphers everything once the link is keyed
    if ((bytes[0] & 1) && m_serverCipher != nullptr &&
        !m_host.Decipher(m_serverCipher, bytes + 1, uint32_t(length - 1), true, 0))
        return;
    m_host.DataReceived(kDataSignalling, -1, bytes, length, 0, 0, 0);
}

void CP2PPacketLayer::OnPeerPacket(uintptr_t connection, uint32_t value, const TP2PAddress& from,
                                   uint8_t* bytes, int length, bool passedSar, uint32_t transport, int link)
{
    if (bytes == nullptr || length < 0)
        return;
    if (passedSar) {
        // A reassembled message belongs to the link that carried it; its own
        // index byte may not point it at another slot.
        TP2PConnection* c = Taken(link);
        if (c == nullptr || length < 1 || (bytes[0] & 0xC0) != kKindSignalling || (bytes[0] & 0x3F) != link)
            return;
        OnSignallingPacket(link, *c, connection, value, from, bytes, length, true, transport, link);
        return;
    }
    for (int slot = 0; slot < kSlotCount; ++slot) {
        TP2PConnection& c = *Entry(slot);
        if (!c.ValidEntry || c.PeerToPeer)
            continue;
        const bool hit = transport == kTransportTcp ? c.Handle != 0 && c.Handle == connection
                                                    : c.PeerAddressKnown && SameEndpoint(c.PeerAddress, from);
        if (hit) {
            OnMediaPacket(slot, c, from, bytes, length, transport);
            return;
        }
    }
    if (length == 0)
        return;
    const int slot = bytes[0] & 0x3F;
    TP2PConnection* c = Taken(slot);
    if (c == nullptr)
        return;
    // Any address can name a slot: once the slot knows its peer, what comes
    // from elsewhere neither reaches the slot's objects nor moves its link,
    // reply address or receive stream. A peer that sends from another address
    // (a new port, a second address of its host, loopback beside the one the
    // probes settled on) is asked to prove itself there with its keyed probe,
    // and the path moves there.
    if (c->PeerAddressKnown && !IsFromPeer(*c, connection, from, transport)) {
        if ((bytes[0] & 0xC0) == kKindProbe)
            OnProbeFromElsewhere(slot, *c, from, bytes, length, transport);
        else if ((bytes[0] & 0xC0) != kKindUnused)
            Challenge(slot, *c, from, transport, length);
        return;
    }
    // Until a keyed slot knows its peer (from its keyed probe) its reliable
    // layer hears no one: that layer takes the sender for its reply address
    // and may start over before the message can show it is no one's. The
    // peer's messages come again once its probe has taught the address. The
    // relay's connection of the slot is the peer's path from the start.
    if (!c->PeerAddressKnown && c->Cipher != nullptr && (bytes[0] & 0xC0) == kKindSignalling &&
        !OnRelayConnection(*c, connection, transport))
        return;
    switch (bytes[0] & 0xC0) {
    case kKindSignalling:
        OnSignallingPacket(slot, *c, connection, value, from, bytes, length, false, transport, -1);
        break;
    case kKindMedia:
        OnMediaPacket(slot, *c, from, bytes, length, transport);
        break;
    case kKindProbe:
        OnProbePacket(slot, *c, connection, from, bytes, length, transport);
        break;
    default:
        break; // kind 11 is not used
    }
}

void CP2PPacketLayer::OnSignallingPacket(int slot, TP2PConnection& c, uintptr_t connection, uint32_t value,
                                         const TP2PAddress& from, uint8_t* bytes, int length, bool passedSar,
                                         uint32_t transport, int /*link*/)
{
    if (!passedSar) {
        // The reliable layer answers the path, not whichever address of the
        // peer's a packet came from.
        m_host.SarReceive(connection, value, c.PeerAddressKnown ? c.PeerAddress : from, bytes, length, slot,
                          ConnectionIndexOf(c.Media));
        return;
    }
    if (c.Cipher != nullptr) {
        // A keyed link carries nothing in clear: a message that says it is
        // not enciphered (whatever brought it, a Reset of the reliable layer
        // included) is someone else's, and so is one that does not decipher
        // to a message. Either is dropped before it can teach an address.
        if (length < 2 || !(bytes[1] & 1) ||
            !m_host.Decipher(c.Cipher, bytes + 2, uint32_t(length - 2), true, 0) ||
            !IsValidMessage(bytes + 1, length - 1))
            return;
    }
    if (!c.PeerAddressKnown)
        SetPeerAddress(c, from, transport, c.Cipher != nullptr);
    if (length < 2)
        return;
    m_host.DataReceived(kDataSignalling, slot, bytes + 1, length - 1, IsDirect(c) ? 1 : 0, 0, 0);
}

// What the kernel will take: the message decodes whole, as the receive path
// decodes it. On a keyed link, enciphered bytes from anyone without the key
// decipher to noise that does not.
bool CP2PPacketLayer::IsValidMessage(const uint8_t* bytes, int length) const
{
    auto message = std::make_unique<CVoipSignalingMessageV2>();
    return message->Decode(kSigModeReceived, bytes, uint32_t(length), true);
}

// A message the service sends while the link has no key yet: the answer to
// the connect message, which brings the key. It may come again in clear while
// a key is set; the kernel takes it only while it connects.
bool CP2PPacketLayer::SentBeforeKeys(const uint8_t* bytes, int length) const
{
    static constexpr int32_t kKindsBeforeKeys[] = {kMsgConnect};
    auto reader = std::make_unique<CVoipSignalingMessageV2>();
    THeader header;
    if (!reader->DecodeHeader(bytes, uint32_t(length), header))
        return false;
    for (const int32_t kind : kKindsBeforeKeys)
        if (header.messageType == kind)
            return true;
    return false;
}

void CP2PPacketLayer::OnMediaPacket(int slot, TP2PConnection& c, const TP2PAddress& from, uint8_t* bytes,
                                    int length, uint32_t transport)
{
    if (!c.PeerAddressKnown) {
        // Media prove nothing of their sender: a keyed peer link learns its
        // peer from the probes or a message that deciphers.
        if (c.PeerToPeer && c.Cipher != nullptr)
            return;
        SetPeerAddress(c, from, transport, false);
    }
    if (!c.PeerToPeer)
        c.ServiceMediaSeen = 1;
    const uint8_t* payload = nullptr;
    int payloadLength = 0;
    int codec = 0;
    int sequence = 0;
    switch (ReceiveForm(c)) {
    case MediaForm::Compact:
        if (length < 4)
            return;
        if (c.Cipher != nullptr && !m_host.Decipher(c.Cipher, bytes + 1, uint32_t(length - 1), true, 0))
            return;
        sequence = LoadBe16(bytes + 1);
        payload = bytes + 3;
        payloadLength = length - 3;
        break;
    case MediaForm::Codec:
        if (length < 5)
            return;
        if (c.Cipher != nullptr && !m_host.Decipher(c.Cipher, bytes + 1, uint32_t(length - 1), true, 0))
            return;
        sequence = LoadBe16(bytes + 2);
        payload = bytes + 4;
        payloadLength = length - 4;
        break;
    case MediaForm::Rtp: {
        if (length < CRtpHeader::kHeaderBytes + 1)
            return;
        // Only packets from the path move the receive stream: one from the
        // path just left is not taken, and asks the peer to move the path
        // there if it sends from there now.
        if (c.Cipher != nullptr && c.PeerToPeer && transport == kTransportUdp &&
            !SameEndpoint(c.PeerAddress, from)) {
            Challenge(slot, c, from, transport, length);
            return;
        }
        CRtpHeader rtp;
        // On a P2P link the first byte is the kind and index: the version
        // bits are not looked at.
        rtp.Parse(bytes, length);
        const uint32_t payloadBytes = uint32_t(length - CRtpHeader::kHeaderBytes);
        uint32_t position = 0;
        if (c.Cipher != nullptr &&
            (!RtpPosition(c, rtp.Timestamp, payloadBytes, position) ||
             !m_host.Decipher(c.Cipher, bytes + CRtpHeader::kHeaderBytes, payloadBytes, false, position)))
            return;
        codec = PayloadTypeToCodec(rtp.PayloadType);
        sequence = rtp.SequenceNumber;
        payload = bytes + CRtpHeader::kHeaderBytes;
        payloadLength = length - CRtpHeader::kHeaderBytes;
        break;
    }
    }
    m_host.DataReceived(kDataMedia, slot, payload, payloadLength, IsDirect(c) ? 1 : 0, codec, sequence);
}

// The stream position of an RTP packet from its timestamp. A peer that
// writes only the 16-bit label's share of the position (frame label x payload
// bytes) starts again at 0 every 65,536 frames while its key stream runs on:
// a timestamp behind the receive position is taken as that many roll-overs
// later. False for a position further ahead than the jump limit, and for one
// further than one packet may move the stream unless it carries on from the
// packet held back before it.
bool CP2PPacketLayer::RtpPosition(TP2PConnection& c, uint32_t timestamp, uint32_t payloadLength,
                                  uint32_t& position)
{
    const uint32_t receive = m_host.ReceivePosition(c.Cipher);
    uint64_t ahead = uint32_t(timestamp - receive);
    if (timestamp < receive) {
        const uint64_t turn = uint64_t(payloadLength) << 16; // one turn of the label
        const uint64_t behind = receive - timestamp;
        ahead = (turn - behind % turn) % turn;
    }
    if (ahead > uint64_t(kMaxReceiveJumpFrames) * payloadLength)
        return false;
    position = receive + uint32_t(ahead);
    const uint32_t step = kMaxRtpStepFrames * payloadLength;
    if (ahead <= step || (c.RtpJumpHeld && position - c.RtpJumpNext <= step)) {
        c.RtpJumpHeld = 0;
        return true;
    }
    c.RtpJumpHeld = 1;
    c.RtpJumpNext = position + payloadLength;
    return false;
}
