#pragma once
// CCallMachine: the state machine of one call, without the platform. It holds
// the call's fields and state and runs the PSTN machine (call types 1, 2, 31)
// or the P2P machine (3, 4); everything it does outside itself (messages to
// the service, the slot of the P2P engine, the voice engine, sounds, timers,
// notifications to the owner window, traces) goes through ICallHost, which
// the live call implements and the tests record.
//
// One thread at a time: the caller holds the kernel's calls lock.
// Portable.
#include <cstdint>

#include "calls/CallCharges.h"
#include "calls/CallRecord.h"
#include "calls/CallStates.h"
#include "foundation/VersionNumber.h"
#include "framework/String.h"
#include "p2p/MediaRecord.h"

// What the machines read of a received call message (302 to 311).
struct TCallMessage
{
    int32_t type = 0;
    // It came on the connection server's link (the service's own or a peer's
    // it relayed), not on a peer link of the slot.
    bool viaServiceLink = false;
    bool responseRequired = false; // ResponseRequiredV1
    bool hasEndCause = false;      // EndCauseV1
    int32_t endCause = 0;
    CString endCauseText;
    bool hasResult = false; // ResultV1
    int32_t result = 0;
    CString resultText;
    bool hasMedia = false; // MediaInfoV2
    TMediaRecord media{};
    bool hasDestination = false; // DestinationV1
    CString destination;
    bool hasCryptoKey = false; // CryptoKeyV1
    uint8_t cryptoKey[100] = {};
    uint32_t cryptoKeyLength = 0;
    bool hasSource = false; // SourceV3
    int32_t sourceType = 0;
    bool useP2PProxy = false; // UseP2PProxyV1
    uint16_t proxyValue = 0;  // its value: what the proxy pairs the two legs by
    // StartForwardInfoV1: on to the callee's telephone line; to the callee
    // again and to up to three other users.
    bool forwardToPhone = false;
    bool forwardSameUser = false;
    CString forwardUsers[3];
};

// What the starts read of the session request (301) the service relayed.
struct TSessionRequest
{
    bool viaServiceLink = false; // as TCallMessage's
    bool hasSource = false;      // SourceV3
    int32_t sourceType = 0;
    bool sourceHidden = false;
    bool sourceWithheld = false;
    CString sourceName;
    CString sourceNumber;
    bool hasCallerId = false; // CallerIdV2
    CString callerId;
    bool hasPeerVersion = false; // ProcessVersionV1 of kind 1
    CVersionNumber peerVersion;
    bool sarEnabled = false;  // SAREnabledV1
    bool useP2PProxy = false; // UseP2PProxyV1
    uint16_t proxyValue = 0;
    bool hasMedia = false; // MediaInfoV2
    TMediaRecord media{};
    uint64_t clientIdentifier = 0;
    int32_t callId = -1;       // CallIdV1
    bool hasCryptoKey = false; // CryptoKeyV1
    uint8_t cryptoKey[100] = {};
    uint32_t cryptoKeyLength = 0;
};

// What an outbound start carries into the set-up besides the destination.
struct TOutboundCall
{
    int32_t sourceTag = 0;      // SourceV3's tag: the own profile's country
    bool hideOwnNumber = false; // a telephone call only: the own number withheld
    CString callerId;           // CallerIdV2; empty: none
    int32_t wanNumber = -1;     // a telephone call's best WAN (WanSpecifierV2); -1 none
    bool destinationIsContact = false;
    // A call to a user: 1 a user of the service, 3 a SIP address (0: as the
    // answer names it); through the service's P2P proxy; LanguageV1.
    int32_t otherPartyType = 0;
    bool useP2PProxy = false;
    int32_t language = 0;
};

// WAVE resources of the kernel's sounds.
enum CallSound : int32_t
{
    kSoundRingTone = 180,
    kSoundBusy = 182,
    kSoundCallEnded = 183,
    kSoundRingBack = 718,
    kSoundCreditWarning = 874,
    kSoundResume = 834,
    kSoundHold = 835,
};

// What comes with an event from the voice engine or the P2P engine: an
// encoded or received frame, or the key of a detected DTMF tone.
struct TCallFrame
{
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    uint16_t sequence = 0;
    int32_t key = 0;
};

class CConference;

class ICallHost
{
public:
    // --- the slot in the P2P engine
    // Take a free slot for the outbound call with the offer; false when none.
    virtual bool AllocateCallSlot(const TMediaRecord& offer) = 0;
    // Take the slot the service named for an inbound PSTN call.
    virtual bool AllocateSlotAt(int32_t position) = 0;
    // Give the slot the peer's record (and the call's cipher when
    // encrypted); false when the engine refused it.
    virtual bool SetPeerMedia(const TMediaRecord& peer, bool encrypted) = 0;
    virtual void UpdatePeerMedia(const TMediaRecord& peer) = 0;
    virtual void ResetCipherStreams() = 0;
    virtual void StopSlotTimer() = 0;
    // Where the slot sends the peer's media (address and port in host
    // order); false while the slot knows no address.
    virtual bool GetPeerAddress(uint32_t& address, uint16_t& port) = 0;

    // --- messages to the service; cause -1 = an accepting 302
    virtual void SendSetup(const TMediaRecord& offer) = 0;
    virtual void Send302(const TMediaRecord* media, int32_t refusalCause) = 0;
    virtual void Send303() = 0;
    virtual void Send304() = 0;
    virtual void Send305(bool responseRequired, int32_t cause, const CString& text) = 0;
    virtual void Send306() = 0;

    // --- the voice path
    virtual TMediaRecord BuildOffer() = 0;
    virtual int32_t ChooseCodec(const TMediaRecord& offer) = 0;
    virtual bool StartVoicePath() = 0;
    virtual void StopVoicePath() = 0;
    virtual void SendMedia(const TCallFrame& frame) = 0;
    virtual void PlayMedia(const TCallFrame& frame) = 0;
    virtual void SetSpeakerMute(bool mute) = 0;
    virtual void SetMicrophoneMute(bool mute) = 0;
    virtual void SetSpeakerRunning(bool running) = 0;
    virtual void SetCodec(int32_t codec) = 0;
    // Into the sent audio: the ring tone for the caller, the hold and resume tones.
    virtual void InsertSound(CallSound sound) = 0;
    virtual void StopInsertedSound() = 0;
    // The engine's statistics into the call (zeroed without an engine), then
    // the kernel's call-statistics report.
    virtual void ReportStatistics() = 0;

    // --- sounds, timers, the owner
    virtual void PlaySound(int32_t slot, CallSound sound) = 0;
    virtual void StopSound(int32_t slot) = 0;
    virtual void StartTimer(CallTimer timer, uint32_t ms, bool repeat) = 0;
    virtual void KillTimer(CallTimer timer) = 0;
    // Timer 7 keeps the time it has left until resumed.
    virtual void PauseTimer(CallTimer timer) = 0;
    virtual void Notify(CallNotice code) = 0;
    // The heap copy of a text that goes with a notification.
    virtual void NotifyText(CallNotice code, const CString& text) = 0;
    // Notification 0 once, unless silent.
    virtual void Announce() = 0;
    // The end to the owner (or a copy when the call has no slot).
    virtual void ReportEnded() = 0;
    virtual void CountUsage(int32_t counter) = 0;
    virtual void Trace(const CString& line) = 0;

    // --- the P2P link of the slot (calls between users)
    // 0 ready, 2 wait for the NAT detector, 9 no free slot, other failures;
    // 0 and 2 set the call id.
    virtual uint32_t StartOutboundP2PSession(const TMediaRecord& offer) = 0;
    virtual uint32_t StartInboundP2PSession(const TMediaRecord& request, TMediaRecord& local) = 0;
    // Gives the slot back to the engine.
    virtual void EndSlot() = 0;
    // The slot's cipher: false when the slot refuses it, or when one is asked
    // for and the call has none (a slot never runs on a missing cipher).
    virtual bool SetSlotCipher(bool withCipher) = 0;
    virtual bool SetSlotCodec(int32_t codec) = 0;
    virtual void ConnectP2PSession(const TMediaRecord& peer, bool withCipher, int32_t addressMode) = 0;
    virtual bool SwitchToServiceLink() = 0;
    virtual void StartSlotKeepAlive() = 0;
    virtual void Send307() = 0;
    virtual void Send308() = 0;
    virtual void Send309(const TMediaRecord& offer) = 0;
    // The cipher: the session key the callee sent (false when it cannot be
    // imported); a new cipher on the service link's key for a call forwarded
    // to a telephone line (false when it cannot be made or keyed).
    virtual bool ImportPeerSessionKey(const TCallMessage& answer) = 0;
    // 0 keyed, 1 no cipher could be made, 2 the key could not be set.
    virtual int32_t RekeyForServiceLink() = 0;
    // Forwarding: the group named after the call, the call in it, the new
    // legs to other users the answer names, and the group into the kernel's
    // table (or deleted when empty).
    virtual void CreateCallGroup() = 0;
    virtual void JoinCallGroup() = 0;
    virtual void StartForwardLegs(const TCallMessage& answer) = 0;
    virtual void FinishCallGroup() = 0;

    // --- setting the call up
    virtual bool InitVoiceEngine() = 0;
    // A cipher for the call, initialised for the application's key pair.
    virtual bool CreateCipher() = 0;
    // The session key of the kernel's link to the connection server.
    virtual bool ImportServerLinkKey() = 0;
    // The call's public key for the callee.
    virtual bool ExportPublicKey() = 0;
    // A new session key, wrapped for the caller's public key of the request.
    virtual bool CreateSessionKeyFor(const TSessionRequest& request) = 0;
    virtual void ReportProblem(const CString& title, const CString& detail) = 0;

    // --- what the call asks of the rest
    virtual bool IsLoggedOn() = 0;
    virtual bool IsKernelConnectedCall() = 0;
    virtual bool InCallGroup() = 0;
    virtual bool OtherLegRinging() = 0;
    virtual void EndOtherLegs() = 0;
    virtual bool InConference() = 0;
    virtual void JoinConference() = 0;
    virtual void LeaveConference() = 0;       // for a hold
    virtual void LeaveConferenceNoHold() = 0; // at the end
    virtual uint32_t TickCount() = 0;
    virtual int64_t Now() = 0;

protected:
    ~ICallHost() = default;
};

class CCallMachine : public TCallFields
{
public:
    explicit CCallMachine(ICallHost& host) : m_host(host) {}

    // Routes by call type; a call of another type (a history entry) drops it.
    void HandleEvent(CallEvent event, const TCallMessage* message = nullptr,
                     const TCallFrame* frame = nullptr);
    void SetState(CallState state);
    void SetEndCause(int32_t cause, int32_t location, const CString& text);
    void KillAllTimers();
    // Sets the result elements of a received 302 into the call and gives the
    // event it raises (Accept, RemoteEnd or Forwarded); the message's end
    // cause may be rewritten.
    static CallEvent AnswerEvent(TCallMessage& message);

    CallState GetState() const { return m_nState; }
    // What the history keeps of the call: a name the caller hid is neither
    // shown in its row nor written to the history file.
    TCallFields HistoryFields() const;
    // The call's time so far, less what the machine slept through.
    uint32_t ConnectedMs(uint32_t nowTick) const;

    // The starts: true when the call got a slot. On false the creator deletes
    // the call; its end cause is recorded.
    bool StartOutboundPstn(const CString& number, const TOutboundCall& options = {});
    bool StartOutboundP2P(const CString& userName, const TOutboundCall& options = {});
    // Request mode 1: this client takes only requests that came through the
    // service's reliable layer (SAREnabledV1).
    bool StartInboundP2P(const TSessionRequest& request, int32_t rejectCause, bool silent,
                         int32_t requestMode);
    bool StartInboundPstn(const TSessionRequest& request, int32_t rejectCause);
    // The peer's program version, from its set-up or its answer.
    void TakePeerVersion(bool present, const CVersionNumber& version);
    // A peer answered this client's set-up outside the service's reliable
    // layer: the service hears of it.
    void ReportUnreliableAnswer();

    int32_t m_callId = -1;
    CallState m_nState = CallState::Null;
    int32_t m_nRejectCause = 0;
    int32_t m_nLocalEndCause = 0;
    int32_t m_nSignalledCallId = -1;
    bool m_bLocalCallId = false;
    int32_t m_nCodec = 0;
    bool m_bEncryptedMedia = true;
    uint32_t m_nMediaSequence = 0;
    CString m_strDestinationInfo;
    uint32_t m_nMuteTick = 0;
    // When a connected computer-to-computer call last heard its peer.
    uint32_t m_nPeerHeardTick = 0;
    // The duration ticks run (while connected or held), the last one's tick,
    // and the time between ticks that was a suspension, not call time.
    bool m_bDurationTicking = false;
    uint32_t m_nLastDurationTick = 0;
    uint32_t m_nSuspendedMs = 0;
    bool m_bMicMuted = false;
    uint32_t m_nReleaseTimeout = kDefaultReleaseTimeoutMs;
    bool m_bChargeInfoValid = false;
    TChargeInfo m_chargeInfo;
    bool m_bFairUseExceeded = false;
    bool m_bAltChargeValid = false;
    TAltCharge m_altCharge;
    int64_t m_nBalance = -1;
    bool m_bCreditTimerArmed = false;
    bool m_bUseP2PProxy = false;
    // The value of the UseP2PProxyV1 the slot's link goes through the proxy with.
    uint16_t m_nProxyValue = 0;
    bool m_bContinued = false;
    bool m_bOverruleForwarding = false;
    bool m_bSilent = false;
    bool m_bPeerVersionKnown = false;
    CVersionNumber m_peerVersion;
    bool m_bNameHidden = false;
    // What an outbound start was given for its set-up.
    bool m_bHideOwnNumber = false;
    bool m_bDestinationIsContact = false;
    CString m_strCallerId;
    int32_t m_nSourceTag = 0;
    int32_t m_nLanguage = 0;
    // This program chose a SIP party (from the contact's presence) at the
    // start: its set-up carries no key. Otherwise only the service's word
    // that the other party is a SIP party, on its own link, makes a call
    // clear.
    bool m_bSipByChoice = false;
    uint64_t m_nClientIdentifier = 0;
    uint32_t m_nPeerMediaTag = 0;
    TMediaRecord m_peerMedia{};
    // The conference that mixes the call's audio; none = its own engine.
    CConference* m_pConference = nullptr;

private:
    bool Pstn(CallEvent event, const TCallMessage* message, const TCallFrame* frame);
    void PstnRemoteStart(const TCallMessage* message);
    void PstnAccept(const TCallMessage* message);
    bool PstnTakeMedia(const TMediaRecord& media);
    bool P2P(CallEvent event, const TCallMessage* message, const TCallFrame* frame);
    void P2PLocalStart();
    void P2PRemoteStart(const TCallMessage* message);
    void P2PAccept(const TCallMessage* message);
    // A kind the answer may name: any (the slot and the engine have the last
    // word), except that a call in clear, with a SIP party, runs on G.711
    // A-law or G.726-32 only.
    bool TakesAnsweredKind(int32_t kind);
    void P2PForwarded(const TCallMessage* message);
    bool P2PHeld(CallEvent event, const TCallMessage* message);
    void P2PSendSetup();
    // Starts the voice path; when it can't, ends the call as an audio failure.
    bool P2PStartVoice();
    // The voice path of an accepted inbound call; the call ends without it.
    void PstnStartVoice();
    void RefuseRequest(int32_t cause, const CString& text);
    void ConfirmWhenAsked(const TCallMessage* message);
    void RemoteEndCause(const TCallMessage* message, int32_t fallback, int32_t location = kEndRemote);
    void LocalEndAsStarted();
    void EnterEnded();
    void EnterFinal();
    void EnterConnected();
    // The time since the last duration tick, when it is a suspension.
    void CountSuspension(uint32_t now);

    ICallHost& m_host;
};
