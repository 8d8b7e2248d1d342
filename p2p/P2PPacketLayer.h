#pragma once
// The connection table of the peer-to-peer interface and every packet it puts
// on the network or takes from it: slot allocation and the per-slot NAT
// traversal state, signalling buffers to the connection server and to peers,
// media frames in their forms (compact, codec, RTP) on service, direct and
// relayed links, the NAT probes and keep-alives, the SIP INVITE that opens a
// binding, and the demultiplexer that matches an arriving packet to a slot.
//
// No sockets, threads or locks of its own: the owner (the P2P interface)
// serialises every call with its lock, hands received packets in, and does
// the sending, the NAT detector's work, the ciphers and the kernel's
// call-backs through IP2PPacketHost. Everything a peer sends is bounded here
// before it indexes the table. Portable; the host build fuzzes the receive
// path.
#include <cstdint>
#include <string>

#include "foundation/TimerService.h"
#include "kernel/P2PRecords.h"
#include "p2p/P2PConnection.h"

class CSession;
class CCryptSession;

// What the packet layer asks of its owner. Called with the owner's lock held.
class IP2PPacketHost
{
public:
    // Sends through the engine on a link (0-63 a slot, 64 the server): raw or
    // through the link's SAR layer; channel is the far end's connection index
    // (-1 unknown). False when nothing could be sent.
    virtual bool SendOnLink(int link, const TP2PAddress& to, uint8_t* bytes, int length, bool forceUdp,
                            bool viaSar, int channel) = 0;
    // A signalling packet not yet through SAR, for the slot's SAR layer.
    // replyTo: where that layer answers, the slot's path once it has one
    // (never merely where the packet came from).
    virtual void SarReceive(uintptr_t connection, uint32_t value, const TP2PAddress& replyTo,
                            const uint8_t* bytes, int length, int link, int channel) = 0;
    virtual void CloseLink(int link, bool flag) = 0;
    // The path of a slot moved to an address that proved to be the peer's:
    // its reliable layer answers there from now on.
    virtual void RetargetLink(int link, const TP2PAddress& to) = 0;
    virtual void CloseSlotSocket(uintptr_t socket, bool flag) = 0;
    virtual bool OpenSlotSocket(uintptr_t& socket, uint32_t& port) = 0;
    virtual void OpenSlotTcp(int slot) = 0;
    virtual bool IsTcpMode() = 0;

    // The NAT detector's per-slot work.
    virtual void StartSlotSipProbe(int slot) = 0;
    virtual void StartSlotPortRequest(int slot, int waitMs) = 0;
    virtual uint32_t NextRequestId() = 0;

    // The local IPv4 address (network order) for the SIP INVITE.
    virtual bool FindLocalAddress(uint32_t& addressNet) = 0;
    // Product name and version, for the SIP User-Agent.
    virtual std::string GetUserAgent() = 0;

    // The slot and server ciphers: whole packets (from the key's start) or
    // one of the two streams at a position.
    virtual bool Encipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                          uint32_t position) = 0;
    virtual bool Decipher(CCryptSession* cipher, uint8_t* data, uint32_t length, bool packetMode,
                          uint32_t position) = 0;
    // The stream position of the next byte the cipher's receive stream will
    // decipher.
    virtual uint32_t ReceivePosition(CCryptSession* cipher) = 0;
    virtual void ResetCipher(CCryptSession* cipher) = 0;

    // The kernel's call-backs.
    virtual void DataReceived(int kind, int slot, const uint8_t* data, int length, int direct, int codec,
                              int sequence) = 0;
    virtual void SlotNatMessage(int code, int slot, const TMediaRecord& media) = 0;

protected:
    ~IP2PPacketHost() = default;
};

class CP2PPacketLayer
{
public:
    // Kinds of the first byte of a packet between clients.
    enum : uint8_t
    {
        kKindSignalling = 0x00,
        kKindMedia = 0x40,
        kKindProbe = 0x80,
        kKindUnused = 0xC0,
    };
    // Kinds of OnDataReceived.
    enum : int
    {
        kDataSignalling = 0x00,
        kDataMedia = 0x40,
        kDataProbe = 0x80,
    };
    // Per-slot timers, keyed (kind, slot, 0, 0).
    enum : uintptr_t
    {
        kTimerProbe = 0, // probe or keep-alive
        kTimerProbeTimeout = 1,
    };
    // Result codes of the session starts.
    enum : int
    {
        kStartReady = 0,
        kStartWait = 2,
        kStartNoForm = 3,
        kStartNoSlot = 9,
    };
    // Channels of SendSignalingBuffer.
    enum : int
    {
        kChannelAuto = 1,
        kChannelServer = 2,
        kChannelDirect = 3,
    };
    // OnSlotNatMessage codes.
    enum : int
    {
        kNatPortFound = 0,
        kNatUseRelay = 3,
        kNatFailed = 10,
    };

    static constexpr int kHeadRoom = 12;
    static constexpr uint32_t kProbeIntervalMs = 250;
    static constexpr uint32_t kKeepAliveIntervalMs = 1000;
    // A service link that has sent no media yet gets one header-only packet
    // per this many frames, to keep its NAT binding open.
    static constexpr uint32_t kKeepAliveFrames = 50;
    // How far ahead of the receive stream an RTP packet may take it, in
    // frames: 30 s of 20 ms frames, past the 20 s of silence after which a
    // call ends, so every gap a call survives is caught up; a packet beyond
    // it (forged, or a repeat from before a roll-over of the 16-bit label)
    // would leave the peer's real packets behind the stream for good.
    static constexpr uint32_t kMaxReceiveJumpFrames = 1500;
    // How far one RTP packet may move the receive stream by itself, in
    // frames: the RC4 stream proves nothing about who enciphered a packet,
    // so a single one can cost at most this gap (200 ms of 20 ms frames);
    // a longer jump is taken when the next packet carries on from it, which
    // costs a real gap of that length one frame more.
    static constexpr uint32_t kMaxRtpStepFrames = 10;
    // A probe on a keyed link: kind and index, state, the sender's token,
    // its round and the round of the receiver's it answers (4 bytes each),
    // and a tag (8 bytes) of the session key over all of them. Only another
    // copy of this program reads this form (the protocol's probe is the
    // short one), so it is free to carry what an answer must prove: that it
    // answers the receiver's own recent probe, which a copy sent again does
    // not, and comes from where that probe went, which a copy sent on from
    // elsewhere does not.
    static constexpr int kProbeBytes = 2;
    static constexpr int kProbeTagBytes = 8;
    static constexpr int kKeyedProbeBytes = kProbeBytes + 3 * 4 + kProbeTagBytes;
    static constexpr uint32_t kProbeRounds = kProbeAsks;
    // A challenge to one address at most once per probe interval, and only
    // for as many bytes as came from there within this time.
    static constexpr uint32_t kChallengeHoldOffMs = kProbeIntervalMs;
    static constexpr uint32_t kChallengeCreditMs = 1000;
    // A challenge's round is made for the second it went out in and is
    // taken back for that many seconds: an answer may wait behind a flood of
    // packets in the receive queue.
    static constexpr uint32_t kChallengeEpochMs = 1000;
    static constexpr uint32_t kChallengeEpochs = 8;
    // How long the path a slot left is still heard: what was on its way from
    // there when the path moved.
    static constexpr uint32_t kLeftPathGraceMs = 1000;
    static constexpr uint32_t kSipPort = 5060;

    explicit CP2PPacketLayer(IP2PPacketHost& host);
    CP2PPacketLayer(const CP2PPacketLayer&) = delete;
    CP2PPacketLayer& operator=(const CP2PPacketLayer&) = delete;
    ~CP2PPacketLayer();

    // The process's table; link 0-64, anything else gives null.
    static TP2PConnection* Entry(int link);
    static bool IsSlot(int slot) { return slot >= 0 && slot < kSlotCount; }

    // Slots (caller holds the lock).
    bool AllocateCallSlot(CSession* object, int& slot, TMediaRecord& localMedia);
    bool AllocateSlotAt(CSession* object, int position, int& slot, TMediaRecord& localMedia);
    bool AllocateSlot(CSession* object, int& slot);
    int StartOutboundP2PSession(CSession* object, int& slot, TMediaRecord& localMedia, int portRequestWait,
                                int probeTimeout);
    int StartInboundP2PSession(CSession* object, const TMediaRecord& peerMedia,
                               const uint32_t peerIdentity[2], int otherCallId, int& slot,
                               TMediaRecord& localMedia, int peerAddressMode, const uint32_t* relayValue,
                               int portRequestWait, int probeTimeout);
    bool ConnectP2PSession(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher,
                           int peerAddressMode, const uint32_t* relayValue);
    bool SetPeerMedia(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher);
    bool UpdatePeerMedia(int slot, const TMediaRecord& peerMedia, CCryptSession* cipher);
    bool GetPeerAddress(int slot, TP2PAddress& address) const;
    bool SetSlotCipher(int slot, CCryptSession* cipher);
    bool SetSlotCodec(int slot, int codec);
    bool SwitchToServiceLink(int slot, TMediaRecord& localMedia);
    void StartSlotTimer(int slot);
    void StopSlotTimer(int slot);
    void CloseConnection(int slot, bool flag, bool keepSlot);
    void CloseTransport(int slot, bool flag) { CloseConnection(slot, flag, true); }

    // Look-ups (the interface wraps them with its lock).
    CSession* GetSlotObject(int slot) const;
    int GetSlotAtPosition(int position) const;
    int FindSlotByPeer(const uint32_t peerIdentity[2], int otherCallId) const;
    int GetUsedSlotCount() const { return m_usedSlots; }

    // Sending.
    bool SendSignalingBuffer(uint8_t* buffer, int length, bool encipher, int& channel, int slot);
    // frameCounter counts every frame of the call: its low 16 bits are the
    // label on the wire, the whole of it places an RTP frame in the stream.
    bool SendMediaFrame(int slot, uint32_t frameCounter, uint8_t* buffer, int length);
    void SendNatProbes(int slot);
    bool SendSipInvite(int slot);

    // Receiving: a packet that is neither from the connection server nor from
    // the NAT-probing server. bytes are the caller's (deciphered in place).
    // link: the SAR link that delivered it (passedSar), else -1.
    void OnPeerPacket(uintptr_t connection, uint32_t value, const TP2PAddress& from, uint8_t* bytes,
                      int length, bool passedSar, uint32_t transport, int link);
    // A message from the connection server, after its SAR layer (UDP) or as
    // one frame (TCP): deciphered when its flags byte says so, then handed up.
    // Once the service's cipher is set, a message in clear is dropped unless
    // it is of a kind the service sends before keys (the connect answer).
    void OnServerMessage(uint8_t* bytes, int length);

    // A per-slot timer that came due.
    void OnSlotTimer(uintptr_t kind, int slot);

    // The connection server: where signalling of link 64 goes.
    void SetServerAddress(const TP2PAddress& address) { m_serverAddress = address; }
    const TP2PAddress& GetServerAddress() const { return m_serverAddress; }
    void SetServerCipher(CCryptSession* cipher) { m_serverCipher = cipher; }
    CCryptSession* GetServerCipher() const { return m_serverCipher; }
    void SetNatInfo(const TP2PNatInfo& info)
    {
        m_natInfo = info;
        m_natKnown = true;
    }
    void ClearNatInfo()
    {
        m_natInfo = TP2PNatInfo();
        m_natKnown = false;
    }
    bool IsNatKnown() const { return m_natKnown; }
    const TP2PNatInfo& GetNatInfo() const { return m_natInfo; }

    // Attached by the owner to the engine's timer service; unattached (as in
    // tests of the table alone) it keeps no timers.
    CTimerClient& Timers() { return m_timers; }

    // Test setting: probes from peers are dropped, so no slot's direct link
    // comes up and every session message goes through the connection server.
    void SetDirectLinksBlocked(bool blocked) { m_directLinksBlocked = blocked; }

    // For checks of the table's invariants (tests, fuzzing): the free ring.
    int GetRingRead() const { return m_ringRead; }
    int GetRingWrite() const { return m_ringWrite; }
    uint8_t GetRingEntry(int i) const { return m_freeSlots[i & 63]; }

private:
    static uint32_t NewProbeToken();
    bool TakeSlot(int& slot);
    void ReleaseSlot(int slot, bool flag);
    TP2PConnection* Taken(int slot) const;
    void FillServiceMedia(int slot, TMediaRecord& localMedia) const;
    void TakeRelay(TP2PConnection& c, const TMediaRecord& peerMedia, int peerAddressMode,
                   uint32_t relayValue) const;
    void FillNatMedia(int slot, TMediaRecord& localMedia) const;
    bool CodecAllowed(const TMediaRecord& media, bool needRtp) const;
    void KillSlotTimers(int slot, TP2PConnection& c);
    // The clock of the timer service the layer is attached to (ms); 0 while
    // unattached.
    uint64_t Now() const;
    void SetPeerAddress(TP2PConnection& c, const TP2PAddress& from, uint32_t transport, bool proven);
    bool IsFromPeer(const TP2PConnection& c, uintptr_t connection, const TP2PAddress& from,
                    uint32_t transport) const;
    bool RtpPosition(TP2PConnection& c, uint32_t timestamp, uint32_t payloadLength, uint32_t& position);
    bool IsDirect(const TP2PConnection& c) const { return c.PeerToPeer && c.PeerAddressKnown; }
    bool IsValidMessage(const uint8_t* bytes, int length) const;
    bool SentBeforeKeys(const uint8_t* bytes, int length) const;

    // Probes (P2PPacketLayerProbes.cpp).
    struct TProbe
    {
        bool hasState = false; // 2 bytes, or the keyed form
        uint8_t state = 0;
        bool keyed = false;  // in the keyed form
        uint32_t round = 0;  // the sender's, in the keyed form
        bool proven = false; // with this session's key, and not one of ours
        // proven, an answer (state 1-3), the first to an open round of ours,
        // and from where that round went
        bool fresh = false;
    };
    bool KeyedProbes(const TP2PConnection& c) const;
    static bool OnRelayConnection(const TP2PConnection& c, uintptr_t connection, uint32_t transport);
    static void NewProbeRound(TP2PConnection& c);
    static void AskRound(TP2PConnection& c, bool named, const TP2PAddress& to);
    static bool AskedAt(const TP2PConnection& c, uint32_t round, const TP2PAddress& from);
    static uint32_t ChallengeRound(const TP2PConnection& c, const TP2PAddress& to, uint64_t epoch);
    bool Challenged(const TP2PConnection& c, uint32_t round, const TP2PAddress& from) const;
    static TChallengeSeat& SeatOf(TP2PConnection& c, const TP2PAddress& from, uint64_t now);
    TProbe ReadProbe(TP2PConnection& c, const TP2PAddress& from, const uint8_t* bytes, int length);
    bool ProbeTag(const TP2PConnection& c, const uint8_t* text, uint8_t* tag);
    bool SendProbe(int slot, TP2PConnection& c, const TP2PAddress& to, bool forceUdp, uint8_t state,
                   uint32_t round, uint32_t echo);
    void SendProbes(int slot, TP2PConnection& c, uint32_t echo);
    void StartProbeTimers(int slot, TP2PConnection& c);
    // length: the bytes that came from there and ask for it.
    void Challenge(int slot, TP2PConnection& c, const TP2PAddress& from, uint32_t transport, int length);
    void OnProbeFromElsewhere(int slot, TP2PConnection& c, const TP2PAddress& from, const uint8_t* bytes,
                              int length, uint32_t transport);
    void TakeProbe(int slot, TP2PConnection& c, const TP2PAddress& from, const TProbe& probe,
                   const uint8_t* bytes, int length, uint32_t transport);
    void OnSignallingPacket(int slot, TP2PConnection& c, uintptr_t connection, uint32_t value,
                            const TP2PAddress& from, uint8_t* bytes, int length, bool passedSar,
                            uint32_t transport, int link);
    void OnMediaPacket(int slot, TP2PConnection& c, const TP2PAddress& from, uint8_t* bytes, int length,
                       uint32_t transport);
    void OnProbePacket(int slot, TP2PConnection& c, uintptr_t connection, const TP2PAddress& from,
                       const uint8_t* bytes, int length, uint32_t transport);

    static constexpr uint8_t kNoSlot = 0xFF; // a position that names no slot

    IP2PPacketHost& m_host;
    CTimerClient m_timers;
    TP2PAddress m_serverAddress{};
    CCryptSession* m_serverCipher = nullptr;
    uint8_t m_positionMap[kSlotCount];
    uint8_t m_freeSlots[kSlotCount];
    int m_ringRead = 0;
    int m_ringWrite = 0;
    int m_usedSlots = 0;
    bool m_natKnown = false;
    bool m_directLinksBlocked = false;
    TP2PNatInfo m_natInfo;
};
