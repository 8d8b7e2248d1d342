/*
 * Lets a test drive a CCall without voice engine, network or devices: the overrides answer at once
 * with fixed results, while the states and texts still come from the base class. The two
 * allocation methods are the ones that change the call, by writing a slot into the machine's
 * m_callId. BuildOffer and ChooseCodec work from the call's own data, so codec negotiation still
 * follows what a test sets up.
 */
#pragma once
// Test support: the live call with its engine side stubbed, so a test sees the
// call the kernel serves, with the machine's real states and texts.
#include "calls/Call.h"
#include "calls/CodecChoice.h"

class StubbedCall final : public CCall
{
public:
    using CCall::CCall;
    // The slot the kernel gives every call it allocates one for.
    static constexpr int32_t kSlot = 5;
    // Read at every IsLoggedOn call, so a test may change it in the middle of a call.
    bool loggedOn = true;

    bool IsLoggedOn() override { return loggedOn; }
    bool AllocateCallSlot(const TMediaRecord&) override
    {
        // The id has to be written here: returning true alone would report a slot that the machine
        // does not hold.
        Machine().m_callId = kSlot;
        return true;
    }
    bool AllocateSlotAt(int32_t position) override
    {
        // The position asked for is taken unchecked, so a request for 3 gives slot 3 and not
        // kSlot.
        Machine().m_callId = position;
        return true;
    }
    bool SetPeerMedia(const TMediaRecord&, bool) override { return true; }
    void UpdatePeerMedia(const TMediaRecord&) override {}
    void ResetCipherStreams() override {}
    void StopSlotTimer() override {}
    // False leaves both outputs as the caller passed them.
    bool GetPeerAddress(uint32_t&, uint16_t&) override { return false; }
    TMediaRecord BuildOffer() override
    {
        // Uses the machine's present call type and party type, so the offer follows a test that
        // changes them.
        return BuildCodecOffer(Machine().m_nCallType, Machine().m_nOtherPartyType, 0, 2000);
    }
    // Agrees to whatever codec was offered, so this step does not refuse an offer.
    int32_t ChooseCodec(const TMediaRecord& offer) override { return int32_t(offer.Codec); }
    bool StartVoicePath() override { return true; }
    void StopVoicePath() override {}
    void SendMedia(const TCallFrame&) override {}
    void PlayMedia(const TCallFrame&) override {}
    void SetSpeakerMute(bool) override {}
    void SetMicrophoneMute(bool) override {}
    void SetSpeakerRunning(bool) override {}
    void SetCodec(int32_t) override {}
    void InsertSound(CallSound) override {}
    void StopInsertedSound() override {}
    void ReportStatistics() override {}
    void PlaySound(int32_t, CallSound) override {}
    // No engine, so no devices, levels or key tones.
    CString GetInputDeviceName() const override { return CString(); }
    CString GetOutputDeviceName() const override { return CString(); }
    bool GetAudioLevels(float&, float&, float&, float&) override { return false; }
    bool PlayDtmfTone(char) override { return false; }
    void StopSound(int32_t) override {}
    void CountUsage(int32_t) override {}
    uint32_t StartOutboundP2PSession(const TMediaRecord&) override { return 9; }
    // Gives the same id as the outbound start and leaves the second record unfilled.
    uint32_t StartInboundP2PSession(const TMediaRecord&, TMediaRecord&) override { return 9; }
    void EndSlot() override {}
    bool SetSlotCipher(bool) override { return true; }
    bool SetSlotCodec(int32_t) override { return true; }
    void ConnectP2PSession(const TMediaRecord&, bool, int32_t) override {}
    bool SwitchToServiceLink() override { return false; }
    void StartSlotKeepAlive() override {}
    int32_t RekeyForServiceLink() override { return 0; }
    void CreateCallGroup() override {}
    void JoinCallGroup() override {}
    void StartForwardLegs(const TCallMessage&) override {}
    void FinishCallGroup() override {}
    bool InitVoiceEngine() override { return true; }
    bool ImportServerLinkKey() override { return true; }
    void ReportProblem(const CString&, const CString&) override {}
    // This and the group and conference queries below say no, so a test sees a single call with no
    // other legs.
    bool IsKernelConnectedCall() override { return false; }
    bool InCallGroup() override { return false; }
    bool OtherLegRinging() override { return false; }
    void EndOtherLegs() override {}
    bool InConference() override { return false; }
    void JoinConference() override {}
    void LeaveConference() override {}
    void LeaveConferenceNoHold() override {}
};
