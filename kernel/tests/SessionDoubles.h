/*
 * Gives tests objects to put into the kernel's slots, with answers that are either constants or
 * public fields the test sets beforehand. Orders such as ending, holding or accepting become short
 * strings appended to `actions` in the order they arrive, so a test can compare the whole vector
 * with what it expects. Messages, timers and events handed down are dropped without a trace. The
 * call group works differently: it keeps a real list of call ids, and it reports its destruction
 * through a counter, because the kernel deletes it.
 */
#pragma once
// Doubles of the calls subsystem's objects as the kernel sees them through
// ICallDetails.h: a call with every member its messages carry, a
// click-to-call session, a peer-to-peer session and a call group, each
// recording what the kernel asked of it.
#include "foundation/VersionNumber.h"
#include "kernel/ICallDetails.h"
#include "signalling/IeRecords.h"
#include "signalling/VoipSignalingMessageV2.h"

#include <cstring>
#include <string>
#include <vector>

namespace kernel_test {

// Starts out as a connected call with an engine and no known peer version, so a test changes only
// the fields its case depends on.
class DetailedCall final : public ICallDetails
{
public:
    // The id goes both to callId, which GetTimeText prints, and to the inherited m_callId. The
    // slot tests pass the slot number as the id.
    DetailedCall(int32_t id, int32_t type) : callId(id), callType(type) { m_callId = id; }

    // ICall
    int32_t GetCallType() const override { return callType; }
    int32_t GetState() const override { return state; }
    int32_t GetOtherPartyType() const override { return otherPartyType; }
    // Each call uses up a number: the first gets 500, the next 501.
    uint32_t NextP2PSequence() override { return sequence++; }
    int32_t GetSourceTag() const override { return 77; }
    bool IsNumberHidden() const override { return numberHidden; }
    bool IsPeerReached() const override { return true; }
    void SetPeerReached() override {}
    void OnMessage(const CVoipSignalingMessageV2&, bool) override {}
    void OnMediaFrame(const uint8_t*, uint32_t, uint16_t) override {}
    void OnTransportUp() override {}
    void HandleEvent(int) override {}
    void EndWithReason(const char* text, int code, int location) override
    {
        // A null text is recorded as an empty one, since a std::string must not be built from
        // null. EndWithReason("bye", 24, 2000) leaves "end bye 24 2000".
        actions.push_back("end " + std::string(text != nullptr ? text : "") + " " + std::to_string(code) +
                          " " + std::to_string(location));
    }
    void OnNatMessage(int, const void*) override {}
    void OnTimer(uintptr_t) override {}

    // ICallDetails: the call messages
    bool IsCallReferenceByPosition() const override { return referenceByPosition; }
    int32_t GetCallReference() const override { return reference; }
    CString GetOtherPartyNumber() const override { return number; }
    CString GetOtherPartyUserName() const override { return peerName; }
    IEClientIdentifierV1 GetPeerClientIdentifier() const override { return IEClientIdentifierV1{11, 22}; }
    // Copies the whole key without knowing the buffer's size, so the caller must provide at least
    // peerKey.size() bytes, three by default.
    uint32_t GetPeerPublicKey(uint8_t* key) const override
    {
        std::memcpy(key, peerKey.data(), peerKey.size());
        return uint32_t(peerKey.size());
    }
    CString GetCallerId() const override { return callerId; }
    int32_t GetLanguage() const override { return 0x6465; }
    bool OverrulesForwarding() const override { return overrule; }
    bool IsDestinationContact() const override { return destinationContact; }
    bool UsesP2PProxy() const override { return useProxy; }
    int32_t GetBestWanNumber() const override { return bestWan; }
    CString GetInputDeviceName() const override { return "Mic"; }
    CString GetOutputDeviceName() const override { return "Speaker"; }
    int32_t GetOtherNatType() const override { return 5; }
    bool GetEngineValues(int32_t values[3]) override
    {
        // Without an engine the caller's array stays untouched, and false is the only sign of it.
        if (!hasEngine)
            return false;
        values[0] = 7;
        values[1] = 8;
        values[2] = 9;
        return true;
    }
    TCallTicks GetTicks() const override { return ticks; }
    int32_t GetCodec() const override { return 10; }
    int32_t GetEndLocation() const override { return 2000; }
    int32_t GetEndCause() const override { return endCause; }
    // This time and the connect time below differ only in their last field, 8 against 20, so a
    // mix-up of the two shows in a comparison.
    TDateTime GetStartTime() const override { return TDateTime{TDate(2023, 4, 5), TTime{6, 7, 8}}; }
    TDateTime GetConnectTime() const override { return TDateTime{TDate(2023, 4, 5), TTime{6, 7, 20}}; }
    CString GetDisplayText() override { return display; }
    int32_t GetDirection() const override
    {
        // Types 1 and 3 are inbound and give 1, types 2 and 4 are outbound and give 2; a type
        // outside these gives 0.
        return callType == 1 || callType == 3 ? 1 : callType == 2 || callType == 4 ? 2 : 0;
    }

    // ICallDetails: the user interface
    CString GetStatusText() override { return CString(("status " + std::to_string(state)).c_str()); }
    bool GetDurationText(CString& text) override
    {
        text = "00:01:02";
        // Only a call in state 10 or above reports a duration, but the text is written either way.
        return state >= 10;
    }
    bool GetTimeText(CString& text, bool) override
    {
        text.Format("time %d", callId);
        return true;
    }
    bool GetPartyText(CString& text) override
    {
        text = display;
        return true;
    }
    // The result follows from the text itself: there is a charge once a test has filled
    // chargeText. The alternative charge works the same way with its own field.
    bool GetChargeText(CString& text) const override
    {
        text = chargeText;
        return !text.IsEmpty();
    }
    bool GetAlternativeChargeText(CString& text) const override
    {
        text = altChargeText;
        return !text.IsEmpty();
    }
    void GetOtherParty(CString& otherNumber, CString& name) override
    {
        otherNumber = number;
        name = otherName;
    }
    CString GetStoredName() override { return "stored " + otherName; }
    // Changes otherName only. GetOtherParty and GetStoredName follow it, while GetDisplayText
    // keeps returning display; nothing is added to actions.
    void SetOtherPartyName(const char* name) override { otherName = name; }
    bool HasLinkedCall() override { return linked; }
    bool IsMediaEnciphered() const override { return true; }
    bool GetStatistics(TEngineStatistics&) override { return hasEngine; }
    // Ignores the samples, so a test may pass null for them, and doubles the value: 21 gives 42.
    // The result is written even when the missing engine makes the answer false.
    bool QueryVad(float*, int32_t value, int32_t& result) override
    {
        result = value * 2;
        return hasEngine;
    }
    bool GetAudioLevels(float& a, float& b, float& c, float& d) override
    {
        a = b = c = d = 0.5f;
        return hasEngine;
    }
    void Answer() override { actions.push_back("answer"); }
    void Hold(bool hold, bool second) override
    {
        // Both flags are written as digits without a space between them: hold and second give
        // "hold 11", hold alone "hold 10".
        actions.push_back(std::string("hold ") + (hold ? "1" : "0") + (second ? "1" : "0"));
    }
    bool PlayDtmfTone(char digit) override
    {
        actions.push_back(std::string("dtmf ") + digit);
        return true;
    }
    // Neither name may be null, since both are appended to a std::string as they come.
    void ChangeAudioDevices(const char* input, const char* output) override
    {
        actions.push_back(std::string("devices ") + input + " " + output);
    }
    // While peerVersionKnown is false the caller's version is left as it was.
    bool GetPeerVersion(CVersionNumber& version) const override
    {
        if (!peerVersionKnown)
            return false;
        version = peerVersion;
        return true;
    }

    int32_t callId;
    int32_t callType;
    // As the slot tests use it: 1 final, 4 ending, 5 held locally, 8 and 9 ringing, 10 connected,
    // 12 held by both sides.
    int32_t state = 10;
    int32_t otherPartyType = 1;
    uint32_t sequence = 500;
    bool numberHidden = false;
    bool referenceByPosition = false;
    int32_t reference = 4711;
    CString number = "+4930123456";
    CString peerName = "peer";
    CString otherName = "Other Party";
    CString display = "Other Party";
    CString chargeText, altChargeText;
    std::vector<uint8_t> peerKey{0xaa, 0xbb, 0xcc};
    CString callerId;
    bool overrule = false;
    bool destinationContact = false;
    bool useProxy = false;
    int32_t bestWan = -1;
    // Decides the answer of GetEngineValues, GetStatistics, QueryVad and GetAudioLevels together.
    bool hasEngine = true;
    TCallTicks ticks;
    int32_t endCause = 0;
    bool linked = false;
    bool peerVersionKnown = false;
    CVersionNumber peerVersion;
    // Grows over the object's whole life and is not emptied here, so a later check either lists
    // the earlier orders too or looks at back().
    std::vector<std::string> actions;
};

// Its texts are constants, so a test can tell by the wording which getter the kernel used; only
// active can be changed.
class DetailedClick2Call final : public IClick2CallDetails
{
public:
    explicit DetailedClick2Call(int32_t slot) : m_slot(slot) { m_callId = slot; }
    void OnMessage(const CVoipSignalingMessageV2&) override {}
    void HandleEvent(int, const void*) override {}
    void EndWithReason(const char*, int reason) override
    {
        // The text is dropped: ending with reason 5 leaves "end 5", without the location that a
        // call records.
        actions.push_back("end " + std::to_string(reason));
    }
    void OnTimer(uintptr_t) override {}
    CString GetStatusText() override { return "c2c status"; }
    bool GetDurationText(CString& text) override
    {
        text = "00:00:09";
        return true;
    }
    bool GetTimeText(CString& text, bool) override
    {
        text = "c2c time";
        return true;
    }
    CString GetDisplayText() override { return "A-side: 1 B-side: 2"; }
    bool IsActive() override { return active; }
    void GetParties(CString& aSide, CString& bSide) override
    {
        aSide = "+1";
        bSide = "+2";
    }
    int32_t GetEndCause() const override { return 33; }

    bool active = true;
    std::vector<std::string> actions;

private:
    int32_t m_slot;
};

// Not connected at first; a test sets connected before it expects the kernel to send through the
// session.
class DetailedP2PSession final : public IP2PSessionDetails
{
public:
    void OnMessage(const CVoipSignalingMessageV2&) override {}
    void OnConnected() override {}
    void OnTransportClosed(int) override {}
    void OnNatMessage(int, const void*) override {}
    void OnTimer(uintptr_t) override {}
    void End(int reason) override { actions.push_back("end " + std::to_string(reason)); }
    void SetMinimumPeerVersion(const CVersionNumber&) override {}
    bool StartInbound(const CVoipSignalingMessageV2&, uint32_t) override { return true; }
    void Accept(int32_t value) override { actions.push_back("accept " + std::to_string(value)); }
    void Reject(int32_t reason, int32_t second) override
    {
        actions.push_back("reject " + std::to_string(reason) + " " + std::to_string(second));
    }
    bool IsConnected() override { return connected; }
    bool Send(CVoipSignalingMessageV2& message) override
    {
        // Records the type the message has on arrival, so a change the kernel makes before sending
        // is visible here.
        actions.push_back("send " + std::to_string(message.m_Header.messageType));
        return true;
    }
    CString GetPeerUserName() override { return "sessionuser"; }
    CString GetPeerDisplayName() override { return displayName; }
    void GetEndInfo(int32_t& reason, int32_t& group) override
    {
        reason = 12;
        group = 3;
    }
    uint64_t GetLastHeard() override { return lastHeard; }

    bool connected = false;
    uint64_t lastHeard = 0;
    // Empty until a test sets it, which is the case where the kernel falls back on the user name.
    CString displayName;
    std::vector<std::string> actions;
};

// The kernel takes ownership of a group passed to AddCallGroup, so tests create it with new and
// learn of its end through the counter.
class FakeCallGroup final : public ICallGroup
{
public:
    // The counter may be null; otherwise it must outlive the group, because the destructor writes
    // to it.
    FakeCallGroup(uint32_t id, std::vector<int32_t> calls, int* deleted = nullptr)
        : m_id(id), m_calls(std::move(calls)), m_deleted(deleted)
    {
    }
    ~FakeCallGroup() override
    {
        if (m_deleted != nullptr)
            ++*m_deleted;
    }
    uint32_t GetGroupId() const override { return m_id; }
    CString GetName() const override { return "Forwarded"; }
    std::vector<int32_t> GetCallIds() const override { return m_calls; }
    // Returns true once no call is left. With {3, 4}, removing 3 gives false and removing 4 then
    // gives true. An id that is not in the group removes nothing.
    bool RemoveCall(int32_t callId) override
    {
        std::erase(m_calls, callId);
        return m_calls.empty();
    }

private:
    uint32_t m_id;
    std::vector<int32_t> m_calls;
    int* m_deleted;
};

} // namespace kernel_test
