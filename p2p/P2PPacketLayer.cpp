// The connection table: slot allocation, the session starts and the per-slot
// operations. The packets themselves are in P2PPacketLayerPackets.cpp.
#include "p2p/P2PPacketLayer.h"

#include "p2p/RtpHeader.h"
#include "p2p/SipProbe.h"

#include <cstring>

namespace {

// One set per process, as the session table of the kernel it serves.
TP2PConnection s_table[kLinkCount];

} // namespace

// Builds an IPv4 endpoint as it goes on the wire: the address comes in network order already and
// is copied as it is, the port comes in host order and is swapped here.
TP2PAddress MakeP2PAddress(uint32_t addressNet, uint32_t portHost)
{
    TP2PAddress a{};
    a.Family = kAddressFamilyInet;
    // Swaps the two low bytes and drops anything above 16 bits: port 5060 is 0x13C4 and is stored
    // as 0xC413.
    a.Port = static_cast<uint16_t>(((portHost & 0xFF) << 8) | ((portHost >> 8) & 0xFF));
    a.Address = addressNet;
    return a;
}

// Family and transport are not compared: the same address and port count as one endpoint over UDP
// and TCP alike.
bool SameEndpoint(const TP2PAddress& a, const TP2PAddress& b)
{
    return a.Address == b.Address && a.Port == b.Port;
}

uint32_t PortOf(const TP2PAddress& a)
{
    // Undoes the swap of MakeP2PAddress: a stored 0xC413 gives 0x13C4, which is 5060.
    return static_cast<uint32_t>(((a.Port & 0xFF) << 8) | (a.Port >> 8));
}

void ResetConnection(TP2PConnection& c)
{
    // Object and Cipher are only forgotten here, not freed, and a socket still noted in the entry
    // would be lost, so whoever resets an entry in use closes its socket first.
    std::memset(&c, 0, sizeof c);
    // These two fields are unset at -1, not at zero, so they have to be written after the memset.
    c.OtherCallId = -1;
    c.ProbeTimeout = -1;
}

// Checks the range only: the entry may be free, and the server's link is allowed. Slot operations
// go through Taken() instead, which refuses both.
TP2PConnection* CP2PPacketLayer::Entry(int link)
{
    return link >= 0 && link < kLinkCount ? &s_table[link] : nullptr;
}

CP2PPacketLayer::CP2PPacketLayer(IP2PPacketHost& host) : m_host(host)
{
    // The table is static and outlives a layer, so a new layer clears what an earlier one left in
    // the slots. The free ring starts full, with the numbers in order and both ring indexes at 0.
    for (int i = 0; i < kSlotCount; ++i) {
        ResetConnection(s_table[i]);
        m_freeSlots[i] = static_cast<uint8_t>(i);
    }
    std::memset(m_positionMap, kNoSlot, sizeof m_positionMap);
}

CP2PPacketLayer::~CP2PPacketLayer()
{
    m_timers.Detach();
}

// The gate for nearly every per-slot operation: null for a number out of range, for the server's
// link and for a slot nobody has taken, so callers need one null check.
TP2PConnection* CP2PPacketLayer::Taken(int slot) const
{
    if (!IsSlot(slot) || !s_table[slot].ValidEntry)
        return nullptr;
    return &s_table[slot];
}

// Takes the oldest free number from the ring. Numbers come back at the other end, so a released
// one is reused as late as possible: with 0 and 1 taken and 0 released, the next one given is 2,
// and 0 follows only after 63. The argument slot is written on success only.
bool CP2PPacketLayer::TakeSlot(int& slot)
{
    // The count decides, since the read and write indexes are equal both when the ring is full and
    // when it is empty.
    if (m_usedSlots >= kSlotCount)
        return false;
    const int n = m_freeSlots[m_ringRead] & 63;
    m_ringRead = (m_ringRead + 1) % kSlotCount;
    if (s_table[n].ValidEntry)
        return false; // the number is spent all the same
    ++m_usedSlots;
    // The rest of the entry is still as ResetConnection left it, so only what must differ from
    // zero is set from here on.
    s_table[n].ValidEntry = 1;
    s_table[n].ProbeToken = NewProbeToken();
    // No round open until the first probe goes out.
    s_table[n].ProbeRound = s_table[n].ProbeRoundUsed = NewProbeToken() & (kChallengeRoundBit - 1);
    // A new key for every taking of the slot, so none is carried over from its previous user. The
    // key is filled four bytes at a time, so its size must stay a multiple of four.
    for (size_t i = 0; i < sizeof s_table[n].ChallengeKey; i += 4) {
        const uint32_t word = NewProbeToken();
        std::memcpy(s_table[n].ChallengeKey + i, &word, 4);
    }
    slot = n;
    return true;
}

void CP2PPacketLayer::ReleaseSlot(int slot, bool flag)
{
    // Also stops a second release of the same slot, which would put its number into the ring twice
    // and later give it to two sessions.
    TP2PConnection* c = Taken(slot);
    if (c == nullptr)
        return;
    m_freeSlots[m_ringWrite] = static_cast<uint8_t>(slot);
    m_ringWrite = (m_ringWrite + 1) % kSlotCount;
    // A position never names a slot that was not taken for it.
    for (uint8_t& entry : m_positionMap)
        if (entry == slot)
            entry = kNoSlot;
    // A slot with a socket of its own closes that one; the others are closed as a link of the
    // engine. Both need the entry as it was, so the reset comes after.
    if (c->UdpSocket != 0)
        m_host.CloseSlotSocket(c->UdpSocket, flag);
    else
        m_host.CloseLink(slot, flag);
    ResetConnection(*c);
    --m_usedSlots;
}

// Announces the slot number as the channel, with the valid mark so that slot 0 differs from no
// channel, and offers the compact, codec and RTP forms but not the second RTP form.
void CP2PPacketLayer::FillServiceMedia(int slot, TMediaRecord& localMedia) const
{
    localMedia.ChannelByte = static_cast<uint32_t>(slot) | kChannelValid;
    localMedia.FormCompact = 1;
    localMedia.FormCodec = 1;
    localMedia.FormRtp = 1;
    localMedia.FormRtp2 = 0;
}

bool CP2PPacketLayer::CodecAllowed(const TMediaRecord& media, bool needRtp) const
{
    // Only RTP needs a payload type for the codec; a negative result means there is none. The
    // other forms take any codec.
    return !needRtp || CodecToPayloadType(static_cast<int>(media.Codec)) >= 0;
}

bool CP2PPacketLayer::AllocateCallSlot(CSession* object, int& slot, TMediaRecord& localMedia)
{
    if (!TakeSlot(slot))
        return false;
    TP2PConnection& c = s_table[slot];
    c.Object = object;
    c.PeerToPeer = 0;
    c.PositionRecorded = 0;
    FillServiceMedia(slot, localMedia);
    return true;
}

// Like AllocateCallSlot, but the slot can be found by its position afterwards, and only the
// channel is written: the form flags of localMedia stay the caller's.
bool CP2PPacketLayer::AllocateSlotAt(CSession* object, int position, int& slot, TMediaRecord& localMedia)
{
    // The position indexes the position map: a negative one is refused too.
    if (position < 0 || position >= kSlotCount)
        return false;
    if (!TakeSlot(slot))
        return false;
    TP2PConnection& c = s_table[slot];
    c.Object = object;
    c.PeerToPeer = 0;
    c.PositionRecorded = 1;
    // One position names one slot: a later call for the same position replaces the entry, and the
    // earlier slot stays taken but is no longer found this way.
    m_positionMap[position] = static_cast<uint8_t>(slot);
    localMedia.ChannelByte = static_cast<uint32_t>(slot) | kChannelValid;
    return true;
}

bool CP2PPacketLayer::AllocateSlot(CSession* object, int& slot)
{
    if (!TakeSlot(slot))
        return false;
    TP2PConnection& c = s_table[slot];
    c.Object = object;
    c.PeerToPeer = 0;
    return true;
}

// The public address part of a local media record from the own NAT result;
// the port is the slot's own socket's when it has one.
void CP2PPacketLayer::FillNatMedia(int slot, TMediaRecord& localMedia) const
{
    // No check here: callers pass a slot they have just taken.
    const TP2PConnection& c = s_table[slot];
    const uint32_t port = c.LocalPort != 0 ? c.LocalPort : m_natInfo.PublicPort;
    uint32_t address = 0;
    ParseDottedAddress(m_natInfo.PublicAddress, address);
    localMedia.PublicAddress = address;
    localMedia.PublicPort = port;
    // The method depends on the port alone: with no socket port and a public port of 40000 the
    // record gets 40000 and method 1; with neither port it gets 0 and method 2.
    localMedia.PunchMethod = port != 0 ? 1 : 2;
    localMedia.PredictionCount = 1;
    localMedia.PredictionStep = m_natInfo.Prophecy;
    localMedia.NatType = static_cast<uint32_t>(m_natInfo.NatType);
}

// Takes a slot for a call to a peer and describes this end in localMedia. kStartWait means that
// the host has begun NAT work for the slot which has yet to finish; kStartReady means that nothing
// is pending.
int CP2PPacketLayer::StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia,
                                             int portRequestWait, int probeTimeout)
{
    if (!TakeSlot(slot))
        return kStartNoSlot;
    TP2PConnection& c = s_table[slot];
    FillServiceMedia(slot, localMedia);
    c.Object = object;
    c.PeerToPeer = 1;
    c.PositionRecorded = 0;
    c.ProbeTimeout = probeTimeout;
    // Without a NAT result there is no address to offer: the record says so with type 0 and method
    // 2, and its address and port fields are left untouched.
    if (!m_natKnown) {
        localMedia.NatType = 0;
        localMedia.PunchMethod = 2;
        localMedia.PredictionCount = 0;
        localMedia.PredictionStep = 0;
        return kStartReady;
    }
    int result = kStartReady;
    switch (m_natInfo.NatType) {
    case 7:
        m_host.StartSlotSipProbe(slot);
        // Only remembered here: the INVITE goes out once the peer is known, from ConnectP2PSession
        // or SetSlotCipher.
        c.SendSipInvite = 1;
        result = kStartWait;
        break;
    case 8:
        m_host.StartSlotPortRequest(slot, portRequestWait);
        result = kStartWait;
        break;
    case 11:
        // Must come before FillNatMedia, which then announces this socket's port in place of the
        // general public port.
        m_host.OpenSlotSocket(c.UdpSocket, c.LocalPort);
        break;
    default:
        break;
    }
    FillNatMedia(slot, localMedia);
    return result;
}

// Takes a slot for a call from a peer, settles on one media form and starts the NAT work that the
// pair of NAT types calls for. localMedia is the answer and is written only when the result is
// kStartReady.
int CP2PPacketLayer::StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia,
                                            const uint32_t peerIdentity[2], int otherCallId, int& slot,
                                            TMediaRecord& localMedia, int peerAddressMode,
                                            const uint32_t* relayValue, int portRequestWait, int probeTimeout)
{
    if (!TakeSlot(slot))
        return kStartNoSlot;
    TP2PConnection& c = s_table[slot];
    if (relayValue != nullptr)
        TakeRelay(c, peerMedia, peerAddressMode, *relayValue);
    c.Object = object;
    c.Media = peerMedia;
    // The peer's offers are cleared so that exactly one form is set below. An offer of RTP and
    // compact gives RTP if the codec has a payload type, else compact; an offer of only the second
    // RTP form ends in kStartNoForm.
    c.Media.FormCompact = c.Media.FormCodec = c.Media.FormRtp = c.Media.FormRtp2 = 0;
    // The RTP form first when the codec allows it: it enciphers each packet
    // at its own place in the key stream, the other forms every packet from
    // the key's start, so two of their packets give away what both held.
    if (peerMedia.FormRtp && CodecAllowed(peerMedia, true))
        c.Media.FormRtp = 1;
    else if (peerMedia.FormCompact)
        c.Media.FormCompact = 1;
    else if (peerMedia.FormCodec)
        c.Media.FormCodec = 1;
    else if (peerMedia.FormRtp)
        c.Media.FormRtp = 1;
    else
        return kStartNoForm;
    c.ProbeTimeout = probeTimeout;
    c.PeerIdentity[0] = peerIdentity[0];
    c.PeerIdentity[1] = peerIdentity[1];
    // The identity and the call id together are what FindSlotByPeer looks for, so the slot can be
    // found from here on.
    c.PeerIdentitySet = 1;
    c.OtherCallId = otherCallId;
    c.PeerToPeer = 1;
    c.PositionRecorded = 1;

    int result = kStartReady;
    // A relayed session needs no NAT work of its own, and without the own NAT type there is
    // nothing to decide by.
    if (m_natKnown && relayValue == nullptr) {
        const int own = m_natInfo.NatType;
        const uint32_t peer = peerMedia.NatType;
        const bool peerTranslates = peer == 3 || peer == 6 || peer == 7;
        // Work starts only for the pairs listed. Own type 7 with peer type 2, or own type 8 with
        // peer type 11, matches no branch and is ready at once.
        if (own == 7 && (peerTranslates || peer == 8 || peer == 11)) {
            m_host.StartSlotSipProbe(slot);
            c.SendSipInvite = 1;
            result = kStartWait;
        } else if (own == 8 && peerTranslates) {
            c.SinglePortProbe = 0;
            m_host.StartSlotPortRequest(slot, portRequestWait);
            result = kStartWait;
        } else if (own == 8 && peer == 8) {
            // Set when both ends are of type 8; ConnectP2PSession makes the same choice for the
            // calling side.
            c.SinglePortProbe = 1;
            m_host.StartSlotPortRequest(slot, portRequestWait);
            result = kStartWait;
        } else if (own == 11 && (peerTranslates || peer == 8 || peer == 11)) {
            m_host.OpenSlotSocket(c.UdpSocket, c.LocalPort);
        }
    }
    if (result == kStartReady) {
        localMedia.ChannelByte = static_cast<uint32_t>(slot) | kChannelValid;
        localMedia.PredictionCount = 1;
        // Answers with the one form chosen above, not with everything this end could do.
        localMedia.FormCompact = c.Media.FormCompact;
        localMedia.FormCodec = c.Media.FormCodec;
        localMedia.FormRtp = c.Media.FormRtp;
        localMedia.FormRtp2 = c.Media.FormRtp2;
        if (!m_natKnown) {
            localMedia.NatType = 0;
            localMedia.PublicAddress = 0;
            localMedia.PublicPort = 0;
            localMedia.PunchMethod = 2;
            localMedia.PredictionStep = 0;
        } else {
            FillNatMedia(slot, localMedia);
        }
    }
    return result;
}

// Notes the relay in place of the peer's own address. Unless the mode is 3 the address is stored
// but not marked known by this call, and IsDirect and GetPeerAddress go by that mark.
void CP2PPacketLayer::TakeRelay(TP2PConnection& c, const TMediaRecord& peerMedia, int peerAddressMode,
                                uint32_t relayValue) const
{
    c.RelayValue = relayValue;
    c.Relayed = 1;
    c.PeerAddress = MakeP2PAddress(peerMedia.PublicAddress, peerMedia.PublicPort);
    if (peerAddressMode == 3) {
        c.PeerAddressKnown = 1;
        // In TCP mode the relay is reached on the slot's own TCP connection:
        // the address given is one of that transport.
        c.AddressTransport = m_host.IsTcpMode() ? kTransportTcp : kTransportUdp;
    }
}

// Completes a started session once the peer's media record and the cipher are there, then begins
// probing.
bool CP2PPacketLayer::ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher,
                                        int peerAddressMode, const uint32_t* relayValue)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr)
        return false;
    if (relayValue != nullptr) {
        TakeRelay(*c, peerMedia, peerAddressMode, *relayValue);
        if (m_host.IsTcpMode())
            m_host.OpenSlotTcp(slot);
    }
    // The codec counts only when the record has both the RTP form and MediaFlag set; otherwise it
    // is not checked here.
    if (peerMedia.FormRtp && peerMedia.MediaFlag && !CodecAllowed(peerMedia, true))
        return false;
    c->Media = peerMedia;
    c->Cipher = cipher;
    if (relayValue == nullptr) {
        if (m_natKnown && m_natInfo.NatType == 8 && peerMedia.NatType == 8)
            c->SinglePortProbe = 1;
        if (c->SendSipInvite)
            SendSipInvite(slot);
    }
    // Last, because a probe on a keyed link carries a tag of the session key: media and cipher
    // must be in the slot before it goes out.
    SendNatProbes(slot);
    return true;
}

// Gives the slot its far end without any probing: the address in the record counts as known at
// once.
bool CP2PPacketLayer::SetPeerMedia(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr || !CodecAllowed(peerMedia, peerMedia.FormRtp != 0))
        return false;
    c->Media = peerMedia;
    c->PeerAddress = MakeP2PAddress(peerMedia.PublicAddress, peerMedia.PublicPort);
    c->PeerAddressKnown = 1;
    c->Cipher = cipher;
    // A cipher handed in here starts its streams anew; a null one leaves the slot without
    // encryption.
    if (cipher != nullptr)
        m_host.ResetCipher(cipher);
    if (m_host.IsTcpMode())
        m_host.OpenSlotTcp(slot);
    return true;
}

// Applies a changed record to a running slot. The cipher changes only when encryption is switched:
// off to on takes the new one, on to off drops the old one, and on to on keeps the old one and
// ignores the argument.
bool CP2PPacketLayer::UpdatePeerMedia(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr || !c->PeerAddressKnown || !CodecAllowed(peerMedia, peerMedia.FormRtp != 0))
        return false;
    const bool encryptionOn = peerMedia.Encrypted && !c->Media.Encrypted;
    if (encryptionOn && cipher == nullptr)
        return false; // refused before anything changes
    // Compared with the last record and not with PeerAddress, which may have moved since to where
    // the peer proved to be. A change of codec alone thus keeps the present path and its counters.
    if (peerMedia.PublicAddress != c->Media.PublicAddress || peerMedia.PublicPort != c->Media.PublicPort) {
        c->PeerAddress = MakeP2PAddress(peerMedia.PublicAddress, peerMedia.PublicPort);
        c->OtherAddressKnown = 0;
        c->ServiceMediaSeen = 0;
        c->KeepAliveCounter = 0;
    }
    if (encryptionOn)
        c->Cipher = cipher;
    else if (!peerMedia.Encrypted && c->Media.Encrypted)
        c->Cipher = nullptr;
    // Must stay last: the tests above compare the new record with the old one.
    c->Media = peerMedia;
    return true;
}

bool CP2PPacketLayer::GetPeerAddress(int slot, TP2PAddress& address) const
{
    const TP2PConnection* c = Taken(slot);
    if (c == nullptr || !c->PeerAddressKnown)
        return false;
    address = c->PeerAddress;
    return true;
}

bool CP2PPacketLayer::SetSlotCipher(int slot, CCryptSession* cipher)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr)
        return false;
    if (c->Relayed && m_host.IsTcpMode())
        m_host.OpenSlotTcp(slot);
    // Stored before the probes below, which are tagged with the session key when there is one.
    c->Cipher = cipher;
    if (!c->Relayed && c->SendSipInvite)
        SendSipInvite(slot);
    SendNatProbes(slot);
    return true;
}

bool CP2PPacketLayer::SetSlotCodec(int slot, int codec)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr)
        return false;
    // The codec form overrides both RTP forms, and the second RTP form counts only on a service
    // link: a peer-to-peer slot with just that flag accepts any codec.
    const bool rtp = !c->Media.FormCodec && (c->Media.FormRtp || (!c->PeerToPeer && c->Media.FormRtp2));
    if (rtp && CodecToPayloadType(codec) < 0)
        return false;
    c->Media.Codec = static_cast<uint32_t>(codec);
    return true;
}

bool CP2PPacketLayer::SwitchToServiceLink(int slot, TMediaRecord& localMedia)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr || !c->PeerToPeer)
        return false;
    // Only the kind of link changes; the peer's address, the cipher and the timers stay. A second
    // call returns false.
    c->PeerToPeer = 0;
    FillServiceMedia(slot, localMedia);
    return true;
}

// Rounds count by the timer's ticks: once it stops, the open ones close, so
// that an answer nobody took stays no proof for longer than the window.
void CP2PPacketLayer::KillSlotTimers(int slot, TP2PConnection& c)
{
    m_timers.KillTimer(kTimerProbeTimeout, static_cast<uintptr_t>(slot), 0, 0);
    m_timers.KillTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0);
    c.ProbeTimersRunning = 0;
    c.KeepAliveTimerRunning = 0;
    c.ProbeRoundUsed = c.ProbeRound;
}

// Moves a slot from probing to keep-alives. Both use the timer key kTimerProbe, so the probe
// timers are stopped before the slower one is set. A call while keep-alives run changes nothing.
void CP2PPacketLayer::StartSlotTimer(int slot)
{
    TP2PConnection* c = Taken(slot);
    if (c == nullptr)
        return;
    if (c->ProbeTimersRunning) {
        c->ProbeTimersRunning = 0;
        m_timers.KillTimer(kTimerProbeTimeout, static_cast<uintptr_t>(slot), 0, 0);
        m_timers.KillTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0);
    }
    if (!c->KeepAliveTimerRunning) {
        c->ProbeState = 3;
        c->KeepAliveTimerRunning = 1;
        m_timers.SetTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0, kKeepAliveIntervalMs, true);
    }
}

void CP2PPacketLayer::StopSlotTimer(int slot)
{
    TP2PConnection* c = Taken(slot);
    // Probe timers running without keep-alives are left alone.
    if (c == nullptr || !c->KeepAliveTimerRunning)
        return;
    KillSlotTimers(slot, *c);
}

// Closes a link's transport and, unless keepSlot is set, gives the slot back. Entry() is used
// because the server's link is closed here too, though it is never taken as a slot.
void CP2PPacketLayer::CloseConnection(int slot, bool flag, bool keepSlot)
{
    TP2PConnection* c = Entry(slot);
    if (c == nullptr)
        return;
    // Timers go first, whatever kind of close follows: ReleaseSlot stops none itself.
    m_timers.KillTimer(kTimerProbeTimeout, static_cast<uintptr_t>(slot), 0, 0);
    m_timers.KillTimer(kTimerProbe, static_cast<uintptr_t>(slot), 0, 0);
    if (slot == kServerLink) {
        m_host.CloseLink(kServerLink, flag);
        return;
    }
    c->ProbeTimersRunning = 0;
    c->KeepAliveTimerRunning = 0;
    if (keepSlot) {
        if (c->UdpSocket == 0) {
            m_host.CloseLink(slot, flag);
        } else {
            m_host.CloseSlotSocket(c->UdpSocket, flag);
            // Forgotten at once, so that a later release does not close the same socket again.
            // Object, media and cipher stay with the kept slot.
            c->UdpSocket = 0;
            c->LocalPort = 0;
        }
        return;
    }
    ReleaseSlot(slot, flag);
}

CSession* CP2PPacketLayer::GetSlotObject(int slot) const
{
    const TP2PConnection* c = Taken(slot);
    return c != nullptr ? c->Object : nullptr;
}

int CP2PPacketLayer::GetSlotAtPosition(int position) const
{
    if (position < 0 || position >= kSlotCount)
        return -1;
    const int slot = m_positionMap[position];
    // Besides an empty position, a slot in peer-to-peer use gives -1: positions are answered for
    // service links only.
    const TP2PConnection* c = slot == kNoSlot ? nullptr : Taken(slot);
    if (c == nullptr || !c->PositionRecorded || c->PeerToPeer)
        return -1;
    return slot;
}

int CP2PPacketLayer::FindSlotByPeer(const uint32_t peerIdentity[2], int otherCallId) const
{
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const TP2PConnection& c = s_table[slot];
        // PeerIdentitySet keeps an identity of zeros from matching slots that never got one. If
        // several slots match, the lowest number wins.
        if (c.ValidEntry && c.PeerIdentitySet && c.PeerIdentity[0] == peerIdentity[0] &&
            c.PeerIdentity[1] == peerIdentity[1] && c.OtherCallId == otherCallId)
            return slot;
    }
    return -1;
}
