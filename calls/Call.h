#pragma once
// CCall: a live call. It is what the kernel finds in a slot (ICall) and runs
// its machine on the kernel's own services: the timer service under the key
// (11, call id, timer, 0), the owner window's message, the service link for
// its messages, the kernel's log-on state and traces. What touches the P2P
// engine's slot, the voice engine and the cipher is the media binding's: a
// subclass implements those members of ICallHost, and answers the devices,
// levels and key tones the user interface asks of ICallDetails.
//
// Every entry point runs with the kernel's calls lock held. Windows only.
#include <windows.h>

#include <cstdint>
#include <memory>

#include "calls/CallMachine.h"
#include "calls/CallMessages.h"
#include "kernel/ICallDetails.h"

class CCryptSession;
class CKernel;

class CCall : public ICallDetails, public ICallHost
{
public:
    // The owner is told of the call's progress with ownerMessage (wParam the
    // code, lParam the call id or a heap payload).
    CCall(CKernel& kernel, HWND owner, UINT ownerMessage, int32_t callType);
    ~CCall() override;
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    // The starts of the machine; the slot it took becomes the call's.
    bool StartOutboundPstn(const CString& number, const TOutboundCall& options = {});
    bool StartOutboundP2P(const CString& userName, const TOutboundCall& options = {});
    bool StartInboundPstn(const TSessionRequest& request, int32_t rejectCause);
    bool StartInboundP2P(const TSessionRequest& request, int32_t rejectCause, bool silent,
                         int32_t requestMode);

    CCallMachine& Machine() { return m_machine; }

    // The echo canceller's diagnostic recordings (four WAVE files where the
    // engine writes them), for every engine that starts from now on.
    static void StoreEchoCancellerRecording(bool on);
    static bool EchoCancellerRecording();
    const CCallMachine& Machine() const { return m_machine; }

    // --- ICall
    int32_t GetCallType() const override { return m_machine.m_nCallType; }
    int32_t GetState() const override { return int32_t(m_machine.GetState()); }
    int32_t GetOtherPartyType() const override { return m_machine.m_nOtherPartyType; }
    uint32_t NextP2PSequence() override { return m_p2pSequence++; }
    int32_t GetSourceTag() const override { return m_machine.m_nSourceTag; }
    // The own number withheld from the other party (a caller's hidden name is another matter).
    bool IsNumberHidden() const override { return m_machine.m_bHideOwnNumber; }
    bool IsPeerReached() const override { return m_peerReached; }
    void SetPeerReached() override { m_peerReached = true; }
    void OnMessage(const CVoipSignalingMessageV2& message, bool viaServiceLink) override;
    void OnMediaFrame(const uint8_t* frame, uint32_t length, uint16_t sequence) override;
    void OnTransportUp() override;
    void HandleEvent(int event) override;
    // The third value is the release time-out (ms) the call waits in Final.
    void EndWithReason(const char* text, int code, int releaseTimeoutMs) override;
    void OnNatMessage(int kind, const void* record) override;
    void OnTimer(uintptr_t subKind) override;

    // --- ICallDetails: what the call messages carry and the user interface asks
    bool IsCallReferenceByPosition() const override { return m_machine.m_bLocalCallId; }
    int32_t GetCallReference() const override;
    CString GetOtherPartyNumber() const override { return m_machine.m_strNumber; }
    CString GetOtherPartyUserName() const override { return m_machine.m_strName; }
    IEClientIdentifierV1 GetPeerClientIdentifier() const override;
    uint32_t GetPeerPublicKey(uint8_t* key) const override;
    CString GetCallerId() const override { return m_machine.m_strCallerId; }
    int32_t GetLanguage() const override { return m_machine.m_nLanguage; }
    bool OverrulesForwarding() const override { return m_machine.m_bOverruleForwarding; }
    bool IsDestinationContact() const override { return m_machine.m_bDestinationIsContact; }
    bool UsesP2PProxy() const override { return m_machine.m_bUseP2PProxy; }
    int32_t GetBestWanNumber() const override { return m_machine.m_nWanNumber; }
    int32_t GetOtherNatType() const override { return int32_t(m_machine.m_peerMedia.NatType); }
    bool GetEngineValues(int32_t values[3]) override;
    TCallTicks GetTicks() const override;
    int32_t GetCodec() const override { return m_machine.m_nCodec; }
    int32_t GetEndLocation() const override { return m_machine.m_nEndLocation; }
    int32_t GetEndCause() const override { return m_machine.m_nEndCause; }
    TDateTime GetStartTime() const override;
    TDateTime GetConnectTime() const override;
    CString GetDisplayText() override;
    int32_t GetDirection() const override { return CallDirection(m_machine.m_nCallType); }
    CString GetStatusText() override;
    bool GetDurationText(CString& text) override;
    bool GetChargeText(CString& text) const override;
    bool GetAlternativeChargeText(CString& text) const override;
    bool GetTimeText(CString& text, bool timeOnly) override;
    bool GetPartyText(CString& text) override;
    void GetOtherParty(CString& number, CString& name) override;
    CString GetStoredName() override { return m_machine.m_strName; }
    void SetOtherPartyName(const char* name) override { m_machine.m_strName = name != nullptr ? name : ""; }
    // Linked: mixed by the kernel's conference.
    bool HasLinkedCall() override { return m_machine.m_pConference != nullptr; }
    bool IsMediaEnciphered() const override { return m_machine.m_bEncryptedMedia; }
    // A call without a voice engine of its own has nothing to tell.
    bool GetStatistics(TEngineStatistics&) override { return false; }   // no engine to ask
    bool QueryVad(float*, int32_t, int32_t&) override { return false; } // no engine to ask
    void Answer() override { Raise(CallEvent::LocalConnect); }
    void Hold(bool hold, bool) override { Raise(hold ? CallEvent::LocalHold : CallEvent::LocalResume); }
    void ChangeAudioDevices(const char*, const char*) override {} // no voice engine: nothing to move
    bool GetPeerVersion(CVersionNumber& version) const override
    {
        version = m_machine.m_peerVersion;
        return m_machine.m_bPeerVersionKnown;
    }

    // --- ICallHost: what the kernel serves
    void SendSetup(const TMediaRecord& offer) override;
    void Send302(const TMediaRecord* media, int32_t refusalCause) override;
    void Send303() override;
    void Send304() override;
    void Send305(bool responseRequired, int32_t cause, const CString& text) override;
    void Send306() override;
    void Send307() override;
    void Send308() override;
    void Send309(const TMediaRecord& offer) override;
    void StartTimer(CallTimer timer, uint32_t ms, bool repeat) override;
    void KillTimer(CallTimer timer) override;
    void PauseTimer(CallTimer timer) override;
    void Notify(CallNotice code) override;
    void NotifyText(CallNotice code, const CString& text) override;
    void Announce() override;
    void ReportEnded() override;
    void Trace(const CString& line) override;
    bool IsLoggedOn() override;
    // The cipher of a call between users: this side's public key for the
    // set-up, the session key made for a caller's key or taken from the answer.
    bool CreateCipher() override;
    bool ExportPublicKey() override;
    bool CreateSessionKeyFor(const TSessionRequest& request) override;
    bool ImportPeerSessionKey(const TCallMessage& answer) override;
    CCryptSession* Cipher() const { return m_cipher.get(); }
    uint32_t TickCount() override;
    int64_t Now() override;

protected:
    // Runs one event and carries the slot the machine took into the head.
    void Raise(CallEvent event, const TCallMessage* message = nullptr, const TCallFrame* frame = nullptr);
    bool Started(bool started);
    // Another leg of the call's group is still under way (neither Null nor
    // Final); the live call's group binding answers it.
    virtual bool OtherLegActive() { return false; }
    HWND Owner() const { return m_owner; }
    UINT OwnerMessage() const { return m_ownerMessage; }

    CKernel& m_kernel;

private:
    CCallMachine m_machine{*this};
    HWND m_owner;
    UINT m_ownerMessage;
    uint32_t m_p2pSequence = 0;
    bool m_peerReached = false;
    bool m_announced = false;
    bool m_endReported = false;
    std::unique_ptr<CCryptSession> m_cipher;
    // What goes to the peer: the public key (caller) or the wrapped session key (callee).
    uint8_t m_keyBlob[100] = {};
    uint32_t m_keyBlobLength = 0;
};
