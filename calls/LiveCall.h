#pragma once
// CLiveCall: the live call bound to the P2P engine and to a voice engine of
// its own. Its slot, the slot's peer record, cipher, codec and keep-alive are
// P2PItf's; its speech goes from the microphone through its CVoiceEngine to
// the slot (SendMediaFrame) and from the slot through the engine to the
// speaker; its sounds (ring-back, busy, call ended, hold and resume) play on
// the speaker device, and the ring, hold and resume tones go into the sent
// audio. The engine's threads take the kernel's calls lock for each frame and
// event, as every other entry of the call does.
//
// The main window makes one per call; the kernel deletes it when the slot is
// ended (CKernel::EndSessionInSlot). Windows only.
#include "calls/Call.h"

#include <functional>
#include <memory>
#include <vector>

#include "voice/EngineLock.h"

class CLiveCallGroup;
class CLiveConference;
class CSoundPlayer;
class CSyncObject;
class CVoiceEngine;
class CWaveSound;
class IVoiceDeviceFactory;
class P2PItf;

// The kernel's calls lock as the voice engine's threads take it: a thread that
// is being stopped by the lock's holder gives up its wait.
class CCallsEngineLock final : public IEngineLock
{
public:
    explicit CCallsEngineLock(CSyncObject& lock) : m_lock(lock) {}
    bool LockUnlessStopped(const std::atomic<bool>& stop) override;
    void Unlock() override;
    void WakeWaiters() override {} // the waiters look at their stop request every millisecond

private:
    CSyncObject& m_lock;
};

class CLiveCall final : public CCall
{
public:
    struct TSetup
    {
        // Device names as the user chose them; empty or unknown: the first
        // device. Replaced by the names the device list gives.
        CString inputDevice;
        CString outputDevice;
        bool registerEngine = true;
        int64_t balance = -1;
        // Null: the factory installed at start-up.
        IVoiceDeviceFactory* devices = nullptr;
        // The connection-speed option (1 = slow line) and the processor's
        // speed in MHz (0: asked of the system).
        int32_t connectionSpeed = 0;
        uint32_t cpuMhz = 0;
        // The user data folder with VoiceEngine.xml; empty: none is read or written.
        CString dataFolder;
        // The usage counters (8 PSTN and 9 P2P calls connected); may be empty.
        std::function<void(int32_t counter)> countUsage;
        // A problem for the service's problem reports; may be empty (traced only).
        std::function<void(const CString& title, const CString& detail)> reportProblem;
        // The call's trace lines besides the debugger's; may be empty.
        std::function<void(const CString& line)> trace;
        // The kernel's conference, which the call joins when it connects
        // (an outbound call placed to join the conference); null: none.
        CLiveConference* joinConference = nullptr;
        // Tests: told of every sound started (slot 0-9, or -1 for a sound
        // put into the sent audio) and stopped (sound 0).
        std::function<void(int32_t slot, int32_t sound)> soundObserver;
    };

    CLiveCall(CKernel& kernel, P2PItf& p2p, HWND owner, UINT ownerMessage, int32_t callType,
              const TSetup& setup);
    ~CLiveCall() override;

    // The engine's device ids and names after InitVoiceEngine.
    int32_t InputDeviceId() const { return m_inputId; }
    int32_t OutputDeviceId() const { return m_outputId; }
    CString GetInputDeviceName() const override { return m_setup.inputDevice; }
    CString GetOutputDeviceName() const override { return m_setup.outputDevice; }
    CVoiceEngine* VoiceEngine() { return m_engine.get(); }
    // The frames handed to the slot and the frames that reached the engine.
    uint32_t FramesSent() const { return m_framesSent; }
    uint32_t FramesPlayed() const { return m_framesPlayed; }
    // What the conference's engine takes of the call: its devices, their
    // ids, its device configuration and its registration switch.
    IVoiceDeviceFactory* Devices() const { return m_setup.devices; }
    CString DeviceConfiguration() { return SupplyConfiguration(); }
    bool RegistersEngine() const { return m_setup.registerEngine; }
    // The conference that mixes the call (set while it is a member).
    CLiveConference* Mixer() const { return m_mixer; }
    void SetMixer(CLiveConference* mixer) { m_mixer = mixer; }
    // The call leaves the conference inside its own hold: the conference
    // must not hold it a second time (a second 307 and hold tone).
    bool IsHoldingItself() const { return m_holdingItself; }
    // The conference the call joins once it is answered (its forwarded legs too).
    void JoinWhenConnected(CLiveConference* conference) { m_setup.joinConference = conference; }
    CLiveConference* ConferenceToJoin() const { return m_setup.joinConference; }
    // The call's own engine stops while the conference mixes it.
    void StopOwnEngine();
    // A frame the conference encoded for the call's party, with the call's
    // frame counter.
    void SendConferenceFrame(uint32_t counter, const uint8_t* data, uint32_t length);

    // --- ICall: what the engine brings besides the base's
    void OnNatMessage(int kind, const void* record) override;
    bool GetEngineValues(int32_t values[3]) override;
    bool GetAudioLevels(float& first, float& second, float& third, float& fourth) override;
    bool GetStatistics(TEngineStatistics& statistics) override;
    bool QueryVad(float* buffer, int32_t capacity, int32_t& count) override;
    bool PlayDtmfTone(char digit) override;
    // A talking call moves to the named pair (unknown names: the first device
    // listed) without a break in the call; with no input or no output device
    // left it ends with cause 21. A call not yet talking takes the pair for
    // its engine's start.
    void ChangeAudioDevices(const char* input, const char* output) override;

    // --- ICallHost: the slot
    bool AllocateCallSlot(const TMediaRecord& offer) override;
    bool AllocateSlotAt(int32_t position) override;
    bool SetPeerMedia(const TMediaRecord& peer, bool encrypted) override;
    void UpdatePeerMedia(const TMediaRecord& peer) override;
    void ResetCipherStreams() override;
    void StopSlotTimer() override;
    bool GetPeerAddress(uint32_t& address, uint16_t& port) override;
    void SendSetup(const TMediaRecord& offer) override;
    uint32_t StartOutboundP2PSession(const TMediaRecord& offer) override;
    uint32_t StartInboundP2PSession(const TMediaRecord& request, TMediaRecord& local) override;
    void EndSlot() override;
    bool SetSlotCipher(bool withCipher) override;
    bool SetSlotCodec(int32_t codec) override;
    void ConnectP2PSession(const TMediaRecord& peer, bool withCipher, int32_t addressMode) override;
    bool SwitchToServiceLink() override;
    void StartSlotKeepAlive() override;
    int32_t RekeyForServiceLink() override;
    bool ImportServerLinkKey() override;

    // --- ICallHost: the voice path
    TMediaRecord BuildOffer() override;
    int32_t ChooseCodec(const TMediaRecord& offer) override;
    bool InitVoiceEngine() override;
    bool StartVoicePath() override;
    void StopVoicePath() override;
    void SendMedia(const TCallFrame& frame) override;
    void PlayMedia(const TCallFrame& frame) override;
    void SetSpeakerMute(bool mute) override;
    void SetMicrophoneMute(bool mute) override;
    void SetSpeakerRunning(bool running) override;
    void SetCodec(int32_t codec) override;
    void InsertSound(CallSound sound) override;
    void StopInsertedSound() override;
    void ReportStatistics() override;

    // --- ICallHost: sounds and the rest
    void PlaySound(int32_t slot, CallSound sound) override;
    void StopSound(int32_t slot) override;
    void CountUsage(int32_t counter) override;
    void Trace(const CString& line) override;
    void ReportProblem(const CString& title, const CString& detail) override;
    bool IsKernelConnectedCall() override;
    // Forwarding to users: the new legs, each a live call like this one,
    // bound into a group that the kernel keeps.
    void CreateCallGroup() override;
    void JoinCallGroup() override;
    void StartForwardLegs(const TCallMessage& answer) override;
    void FinishCallGroup() override;
    bool InCallGroup() override { return m_group != nullptr; }
    bool OtherLegRinging() override;
    void EndOtherLegs() override;
    CLiveCallGroup* Group() const { return m_group; }
    bool InConference() override { return m_mixer != nullptr; }
    void JoinConference() override;
    void LeaveConference() override;
    void LeaveConferenceNoHold() override;

protected:
    bool OtherLegActive() override;

private:
    static void OnEncodedFrame(void* user, const uint8_t* buffer, int length);
    static int OnEngineEvent(void* owner, int type, int value);

    void SwitchEngineRecordings(bool on);
    CString SupplyConfiguration();
    void SaveConfiguration();
    // The sound of a WAVE resource, loaded once.
    const CWaveSound* Sound(CallSound sound);
    // The engine that carries the call's voice: the conference's mixer while
    // the call is a member, else its own.
    CVoiceEngine* VoiceEngineInUse() const;

    P2PItf& m_p2p;
    TSetup m_setup;
    CCallsEngineLock m_engineLock;
    std::unique_ptr<CVoiceEngine> m_engine;
    int32_t m_inputId = 0;
    int32_t m_outputId = 0;
    // The slot's own record as the engine last filled it: its channel byte,
    // addresses and NAT values go out with every set-up of the call.
    TMediaRecord m_localMedia{};
    std::vector<uint8_t> m_sendBuffer;
    uint32_t m_framesSent = 0;
    uint32_t m_framesPlayed = 0;
    CLiveConference* m_mixer = nullptr;
    // The group being made while a forward is handled, and the group the
    // call belongs to (the kernel's once handed over).
    std::unique_ptr<CLiveCallGroup> m_newGroup;
    CLiveCallGroup* m_group = nullptr;
    bool m_holdingItself = false;
    std::unique_ptr<CSoundPlayer> m_players[10];
    std::vector<std::pair<int32_t, std::unique_ptr<CWaveSound>>> m_sounds;
    std::vector<int16_t> m_inserted;
};
