#pragma once
// The voice engine of one call, one local conference or the audio test. Two
// paths of 20 ms frames:
//   send:    capture thread -> per-frame processing -> EncodeAndSend -> codec
//            -> the owner's frame call-back;
//   receive: owner -> WriteFrame -> size check -> decode -> DTMF detection ->
//            jitter buffer -> concealment and stretching -> speaker.
// The devices, the per-frame processing and the DTMF detector come from the
// audio layer's factory (VoiceDevices.h).
//
// Threads and locks. Control operations and WriteFrame come from the owner,
// which holds its lock; the capture thread holds the owner's lock for every
// frame; the jitter buffer's thread holds it while it plays; the event thread
// while it calls the owner back. m_codec (owned here) serialises the codec
// holder between the capture thread's encoding, the receive path's decoding
// and every re-initialisation (SetCodec, the conference operations, Start and
// Stop); it is taken after the owner's lock and after the conferencer's table
// lock is let go, and nothing that waits is called while it is held, the
// owner's call-backs included. m_playLock guards the play-out frame buffer
// shared by the jitter buffer's thread and the capture thread. Stop may be
// called by the holder of the owner's lock: every engine thread's wait for
// that lock watches its stop request, and each ends within one frame.
//
// Nothing is allocated per frame: the buffers are claimed at construction or
// at Start.
#include "voice/AudioTransport.h"
#include "voice/CallbackEvents.h"
#include "voice/Conferencer.h"
#include "voice/JitterBuffer.h"
#include "voice/SpeakerMicCorrection.h"
#include "voice/Vocoder.h"
#include "voice/VoiceDevices.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CQuvBase;

// The 96-byte statistics record of a call.
struct TVoiceStatistics
{
    uint32_t packetsReceived;
    uint32_t zero1;
    uint64_t bytesReceived;
    uint32_t packetsLost;
    uint32_t zero2;
    double lossPercentage;
    uint32_t receiveRate;
    int32_t filteredDelay;
    int32_t delay;
    uint32_t latePackets;
    uint8_t zero3[8];
    double compressionShare;
    double expansionShare;
    uint32_t silencePlayouts;
    uint32_t speakerBufferMs;
    double processingValue;
    int32_t qualityLevel;
    uint32_t zero4;
};
static_assert(sizeof(TVoiceStatistics) == 96);
// The same record as the kernel hands it on to a call.
struct TEngineStatistics : TVoiceStatistics
{
};
static_assert(sizeof(TEngineStatistics) == 96);

class CVoipTransport final : public IAudioTransport, public IVoiceCaptureSink
{
public:
    using FrameCallback = void (*)(void* user, const uint8_t* buffer, int length);
    using ConferenceFrameCallback = void (*)(void* partyOwner, int partyId, const uint8_t* buffer,
                                             int length);
    using EventCallback = CCallbackEvents::Callback;

    static constexpr int kMaxFrameBytes = 1920; // the largest PCM frame a jitter packet holds
    static constexpr int kConferenceRate = 16000;
    static constexpr int kSpeakerValue = 3000;
    static constexpr int kCallMinBufferBase = 65;
    // The engine's version, written into the device configuration.
    static constexpr int kVersionHigh = 6;
    static constexpr int kVersionLow = 10;

    // Null: the factory installed at start-up.
    explicit CVoipTransport(IVoiceDeviceFactory* factory = nullptr);
    ~CVoipTransport() override;

    bool Init(CQuvBase* log, IEngineLock* ownerLock, const uint8_t* sessionGuid, int headRoom, int overhead,
              int microphoneId, int speakerId, void* owner, EventCallback eventCallback,
              FrameCallback frameCallback, ConferenceFrameCallback conferenceCallback, bool option = false);
    bool InitConference(CQuvBase* log, IEngineLock* ownerLock, int headRoom, int overhead, int microphoneId,
                        int speakerId, void* owner, EventCallback eventCallback,
                        ConferenceFrameCallback conferenceCallback, bool option = false);
    // Init's last argument: the microphones enforce their settings and the
    // gain control steers them.
    bool Option() const { return m_option; }
    bool Start(int kind, void* user);
    // Started -> initialised -> not initialised; false when already neither.
    bool Stop();
    bool IsInitialized() const { return m_initialized; }
    bool IsStarted() const { return m_started; }

    void WriteFrame(const uint8_t* frame, int length, uint16_t sequence);
    void EncodeAndSend(const int16_t* frame, int bytes);
    bool SetCodec(int kind);
    bool ChangeDevice(int microphoneId, int speakerId);
    void MuteOn();
    void MuteOff();
    bool IsMuted() const { return m_muted; }
    void SetSpeakerMute(bool on);
    void SetRunning(bool on);
    bool GetRunning();
    int InsertSound(const int16_t* samples, int count, int rate, int a, int b);
    bool InsertDtmfTone(char digit, int value);
    // The per-frame processing's switches and recordings (no effect, and
    // false or zero answers, while there is none).
    IVoiceFrameProcessing* Processing() { return m_processing.get(); }
    // Recording 0 is the jitter buffer's play-out, 1..6 the processing's.
    void SetRecordingOption(int which, bool on, const char* fileName);
    int StopSound();
    void GetStatistics(TVoiceStatistics& out);
    void ResetStatistics();
    // The device configuration's document: read into the device table (an
    // empty text empties it) and written back from it, with the engine's
    // version. Without a reader from the factory the text is kept as given.
    std::string GetConfiguration();
    void SetConfiguration(const char* text);
    // "speaker-microphone[rate]", the device table's key of this engine.
    const std::string& DeviceKey() const { return m_deviceKey; }

    bool ConferenceAdd(void* owner, int kind, int& partyId);
    void ConferenceActivate(int partyId);
    void ConferenceRemove(int partyId, void*& owner);
    void ConferenceWriteFrame(int partyId, const uint8_t* frame, int length, uint16_t sequence);
    bool ConferenceSetCodec(int partyId, int kind);
    void ConferenceGetStatistics(int partyId, TConferenceStreamStatistics& out);

    // Observation.
    int ActiveKind() const { return m_kind; }
    int CodecHolderKind();
    uint32_t RefusedFrames() const { return m_refusedFrames; }
    int LocalPartyId() const { return m_localPartyId; }
    bool NarrowbandInConference() const { return m_narrowInConference; }
    int EngineRate() const { return m_rate; }
    int JitterMinimumMs() const { return m_jitter.MinimumBufferMs(); }

    // IVoiceCaptureSink
    void ProcessCapturedFrame(int16_t* frame, int bytes, uint64_t captureTime = 0,
                              bool inserted = false) override;
    void ProcessSoundEvent(int type, int value) override;

    // IAudioTransport
    CQuvBase* LogObject() override { return m_log; }
    // The capture thread asks these while it holds the owner's lock, under
    // which alone the devices are replaced.
    uint32_t GetPlayoutPosition(uint64_t captureTime) override;
    const int16_t* GetLastSpeakerFrame(uint32_t position, bool& beyond, bool& underrunEnded) override;
    const int16_t* GetLastSpeakerFrameMix(uint32_t position, bool& beyond, bool& underrunEnded) override;
    bool GetCaptureRatio(double& ratio) override;
    bool GetRenderRatio(double& ratio) override;
    void SetMicLevel(int level) override;
    void SetMicBoost(bool on) override;
    bool HasMicBoost() override;
    void EncodeFrame(const int16_t* frame, int bytes) override { EncodeAndSend(frame, bytes); }
    void WriteJitterFrame(const int16_t* frame, int bytes, uint16_t sequence) override;
    CDeviceTable* DeviceTable() override { return &m_deviceTable; }
    IConferenceMixer* Conference() override { return m_conference ? &m_conferencer : nullptr; }

private:
    // The jitter buffer's play-out: gathers whole frames, mixes the conference
    // in, and hands them to the speaker.
    class CPlayout final : public CJitterBufferPlayout
    {
    public:
        explicit CPlayout(CVoipTransport& t) : m_t(t) {}
        int GetBufferedBytes() override;
        int Write(const uint8_t* pcm, int bytes) override;

    private:
        CVoipTransport& m_t;
    };

    bool InitCommon(CQuvBase* log, IEngineLock* ownerLock, int headRoom, int overhead, int microphoneId,
                    int speakerId, void* owner, EventCallback eventCallback, FrameCallback frameCallback,
                    ConferenceFrameCallback conferenceCallback, bool conference, bool option);
    void StopParts();
    // Hands the speaker's minimum buffer to the jitter buffer when it changed.
    void FollowSpeakerMinimum();
    // Narrowband-in-conference with its rate converters ready; m_codec held.
    void SetNarrowband(bool on);
    bool InitCodec(int kind);
    bool StartMicrophone();
    std::unique_ptr<IVoiceMicrophone> MakeMicrophone();
    static std::string MakeDeviceKey(const std::string& speaker, const std::string& microphone, int rate);
    static void ConferenceFrameRoutine(void* transport, void* owner, int partyId, const uint8_t* buffer,
                                       int length);

    IVoiceDeviceFactory* m_factory;

    std::atomic<bool> m_initialized{false};
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_muted{false};
    bool m_conference = false;
    std::atomic<bool> m_narrowInConference{false};
    int m_kind = 0;
    int m_rate = 0;
    int m_frameBytes = 0;

    // Init's arguments, kept for ChangeDevice.
    CQuvBase* m_log = nullptr;
    IEngineLock* m_ownerLock = nullptr;
    int m_headRoom = 0;
    int m_overhead = 0;
    int m_microphoneId = -1;
    int m_speakerId = -1;
    std::string m_microphoneName;
    std::string m_speakerName;
    void* m_owner = nullptr;
    EventCallback m_eventCallback = nullptr;
    FrameCallback m_frameCallback = nullptr;
    ConferenceFrameCallback m_conferenceCallback = nullptr;
    bool m_option = false;
    std::atomic<void*> m_user{nullptr};
    std::atomic<int> m_localPartyId{-1};
    std::string m_configuration;
    std::string m_deviceKey;
    std::unique_ptr<IVoiceConfiguration> m_configurationReader;

    std::atomic<uint32_t> m_refusedFrames{0};
    // The speaker's minimum buffer (ms) last handed to the jitter buffer.
    int m_lastSpeakerMinimum = 0;

    std::mutex m_codec;
    CVocoder m_vocoder;
    int m_codecHolderKind = 0;
    CConferenceResampler m_confUp;
    CConferenceResampler m_confDown;
    std::array<int16_t, kMaxFrameBytes / 2> m_decoded{};
    std::array<int16_t, kMaxFrameBytes / 2> m_confWork{}; // first half receive, second half send
    std::array<uint8_t, 64 + kMaxFrameBytes> m_send{};

    std::mutex m_playLock;
    // The speaker's running switch (set: silent), kept for every speaker Start
    // or ChangeDevice makes; Init clears it.
    bool m_running = false;
    std::array<int16_t, kMaxFrameBytes / 2> m_playFrame{}; // being gathered
    int m_playFill = 0;
    std::array<int16_t, kMaxFrameBytes / 2> m_lastPlayed{}; // the local party's last frame, before mixing
    std::array<int16_t, kMaxFrameBytes / 2> m_mixed{};

    CDeviceTable m_deviceTable;
    CPlayout m_playout{*this};
    CJitterBuffer m_jitter;
    CCallbackEvents m_events;
    CConferencer m_conferencer;
    std::unique_ptr<IVoiceMicrophone> m_microphone;
    std::unique_ptr<IVoiceSpeaker> m_speaker;
    std::unique_ptr<IVoiceFrameProcessing> m_processing;
    std::unique_ptr<IVoiceDtmfDetector> m_dtmf;
};
