#pragma once
// What the kernel reads of and asks of the session objects beyond ISession.h:
// the members a call's messages carry (the call set-up and its answers, the
// end messages, the statistics report) and the questions and orders the user
// interface passes through the kernel to a slot's call, click-to-call session
// or peer-to-peer session, and the call groups. The calls and the P2P engine
// live above the kernel and implement these; an object in a slot that does not
// is treated as having none of these answers.
//
// Every call comes with the kernel lock held (the objects take the same lock
// for their own members); what is handed over is valid only during the call.
#include <cstdint>
#include <vector>

#include "framework/String.h"
#include "kernel/ISession.h"
#include "signalling/DateTimeValues.h"

class CVersionNumber;
struct IEClientIdentifierV1;
// The voice engine's statistics record; defined by the voice engine.
struct TEngineStatistics;

// The system tick counts (ms) of a call's progress.
struct TCallTicks
{
    uint32_t created = 0;        // T0
    uint32_t ringingEntered = 0; // T1
    uint32_t ringingLeft = 0;    // T2
    uint32_t firstConnected = 0; // T3, 0 when never connected
    uint32_t ended = 0;          // T4
};

class ICallDetails : public ICall
{
public:
    // --- what the call messages carry
    virtual bool IsCallReferenceByPosition() const = 0;
    virtual int32_t GetCallReference() const = 0;
    virtual CString GetOtherPartyNumber() const = 0;
    virtual CString GetOtherPartyUserName() const = 0;
    virtual IEClientIdentifierV1 GetPeerClientIdentifier() const = 0;
    // The peer's public key into key (room for 100 bytes); its length, 0 when none.
    virtual uint32_t GetPeerPublicKey(uint8_t* key) const = 0;
    virtual CString GetCallerId() const = 0;
    virtual int32_t GetLanguage() const = 0;
    virtual bool OverrulesForwarding() const = 0;
    virtual bool IsDestinationContact() const = 0;
    virtual bool UsesP2PProxy() const = 0;
    virtual int32_t GetBestWanNumber() const = 0; // -1 none
    virtual CString GetInputDeviceName() const = 0;
    virtual CString GetOutputDeviceName() const = 0;
    // As the other side reported it in its media description.
    virtual int32_t GetOtherNatType() const = 0;
    // The three end-of-call values; false when the call has no voice engine.
    virtual bool GetEngineValues(int32_t values[3]) = 0;
    virtual TCallTicks GetTicks() const = 0;
    virtual int32_t GetCodec() const = 0;
    virtual int32_t GetEndLocation() const = 0;
    virtual int32_t GetEndCause() const = 0;
    virtual TDateTime GetStartTime() const = 0;
    virtual TDateTime GetConnectTime() const = 0;
    // "Callid %d", the other party's name or number, as the call decides.
    virtual CString GetDisplayText() = 0;
    // 1 inbound (types 1, 3), 2 outbound (types 2, 4), 0 otherwise.
    virtual int32_t GetDirection() const = 0;

    // --- the user interface's questions and orders
    virtual CString GetStatusText() = 0;
    virtual bool GetDurationText(CString& text) = 0;
    virtual bool GetTimeText(CString& text, bool flag) = 0;
    virtual bool GetPartyText(CString& text) = 0;
    // What the call costs and what another provider would have charged;
    // false where there is nothing to show.
    virtual bool GetChargeText(CString& text) const = 0;
    virtual bool GetAlternativeChargeText(CString& text) const = 0;
    // The number and, unless hidden, the name.
    virtual void GetOtherParty(CString& number, CString& name) = 0;
    virtual CString GetStoredName() = 0;
    virtual void SetOtherPartyName(const char* name) = 0;
    // In the kernel's conference.
    virtual bool HasLinkedCall() = 0;
    // False for a call whose media go in clear (one to a SIP party).
    virtual bool IsMediaEnciphered() const = 0;
    // The linked call's engine when there is one, else the call's own.
    virtual bool GetStatistics(TEngineStatistics& statistics) = 0;
    // At most capacity values of the voice-activity graph into buffer; their count.
    virtual bool QueryVad(float* buffer, int32_t capacity, int32_t& count) = 0;
    virtual bool GetAudioLevels(float& first, float& second, float& third, float& fourth) = 0;
    virtual void Answer() = 0;
    virtual void Hold(bool hold, bool second) = 0;
    virtual bool PlayDtmfTone(char digit) = 0;
    virtual void ChangeAudioDevices(const char* input, const char* output) = 0;
    // False when the peer's version is not known.
    virtual bool GetPeerVersion(CVersionNumber& version) const = 0;
};

class IClick2CallDetails : public IClick2Call
{
public:
    virtual CString GetStatusText() = 0;
    virtual bool GetDurationText(CString& text) = 0;
    virtual bool GetTimeText(CString& text, bool flag) = 0;
    virtual CString GetDisplayText() = 0;
    virtual bool IsActive() = 0;
    virtual void GetParties(CString& aSide, CString& bSide) = 0;
    virtual int32_t GetEndCause() const = 0;
};

class IP2PSessionDetails : public IP2PSession
{
public:
    virtual void Accept(int32_t deleteDelayMs) = 0;
    virtual void Reject(int32_t reason, int32_t deleteDelayMs) = 0;
    // In states 3, 4 and 5 (accepted, connected).
    virtual bool IsConnected() = 0;
    virtual bool Send(CVoipSignalingMessageV2& message) = 0;
    virtual CString GetPeerUserName() = 0;
    virtual CString GetPeerDisplayName() = 0;
    // The end reason and where it ended (4 this side, 5 the peer).
    virtual void GetEndInfo(int32_t& reason, int32_t& location) = 0;
    // When the link last showed the peer alive (GetTickCount64); 0 before it
    // did. A session that ends for the peer's silence ends this long after.
    virtual uint64_t GetLastHeard() = 0;
};

// Calls that belong together (forwarded calls): the kernel keeps them in its
// call-group table under their id and owns them from then on.
class ICallGroup
{
public:
    virtual ~ICallGroup() = default;
    virtual uint32_t GetGroupId() const = 0;
    virtual CString GetName() const = 0;
    virtual std::vector<int32_t> GetCallIds() const = 0;
    // True when the group is empty afterwards.
    virtual bool RemoveCall(int32_t callId) = 0;
};
