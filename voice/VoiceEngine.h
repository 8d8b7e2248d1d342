#pragma once
// The one object through which calls, the conference of calls and the audio
// test drive speech. It owns one voice transport, forwards every operation to
// it (doing nothing, or answering false, 0 or a zeroed record, when the
// transport could not be made), and keeps the engine's output device counted
// in the process-wide table of output devices while the engine may play.
//
// The facade takes no lock: its owner calls it from one thread at a time,
// under the owner's lock for a call. Stop may come from any thread that holds
// the owner's lock, also while the engine's threads are busy with a call;
// every thread the engine started has ended when it returns.
#include "voice/VoipTransport.h"

#include <memory>
#include <string>

class CVoiceEngine
{
public:
    using FrameCallback = CVoipTransport::FrameCallback;
    using ConferenceFrameCallback = CVoipTransport::ConferenceFrameCallback;
    using EventCallback = CVoipTransport::EventCallback;

    // Null: the device factory installed at start-up.
    explicit CVoiceEngine(IVoiceDeviceFactory* factory = nullptr);
    ~CVoiceEngine();
    CVoiceEngine(const CVoiceEngine&) = delete;
    CVoiceEngine& operator=(const CVoiceEngine&) = delete;

    // The program's log file is left alone (earlier engines deleted it here).
    // registration is also the engine's option to enforce the microphone
    // settings: with it the engine's output device is counted in the table,
    // the microphones drive their device's level and mute, and the gain
    // control steers them.
    bool Init(CQuvBase* log, IEngineLock* ownerLock, const uint8_t* sessionGuid, const char* configuration,
              int headRoom, int overhead, int microphoneId, int speakerId, void* owner,
              EventCallback eventCallback, FrameCallback frameCallback, bool registration);
    bool InitConference(CQuvBase* log, IEngineLock* ownerLock, const char* configuration, int headRoom,
                        int overhead, int microphoneId, int speakerId, void* owner,
                        EventCallback eventCallback, ConferenceFrameCallback conferenceCallback,
                        bool registration);
    bool Start(int kind, void* user);
    bool IsStarted() const;
    bool IsInitialized() const;
    bool ChangeDevice(int microphoneId, int speakerId);
    void Stop();
    bool SetCodec(int kind);
    void WriteFrame(const uint8_t* frame, int length, uint16_t sequence);

    bool ConferenceAdd(void* owner, int kind, int& partyId);
    void ConferenceActivate(int partyId);
    void ConferenceRemove(int partyId, void*& owner);
    void ConferenceWriteFrame(int partyId, const uint8_t* frame, int length, uint16_t sequence);
    bool ConferenceSetCodec(int partyId, int kind);
    void ConferenceGetStatistics(int partyId, TConferenceStreamStatistics& out);

    // Despite its name this mutes what the user hears and leaves the
    // microphone alone in effect: received frames are ignored and the
    // per-frame processing goes into its mute state; the jitter buffer
    // starts again. ClearMicrophoneMute ends it.
    void SetMicrophoneMute();
    void ClearMicrophoneMute();
    // The capture device's switch of this name: it is held on the capture
    // side and silences what the microphone delivers, not the speaker.
    void SetSpeakerMute(bool on);
    // The speaker's running switch.
    void SetRunning(bool on);

    int InsertSound(const int16_t* samples, int count, int rate, int a, int b);
    bool InsertDtmfTone(char digit, int value);
    // Switches, queries and recordings of the per-frame processing; false or
    // zero answers without one.
    void SetProcessingFlag(bool on);
    void SetVadOption(int which, bool on); // which 0..2
    // The values of the voice-activity graph (the echo canceller's impulse
    // response); none before the engine runs.
    void QueryVad(float* buffer, int capacity, int& count);
    void GetLevels(float& a, float& b, float& c, float& d);
    bool StartRecordingToFile(const char* fileName);
    void StopRecordingToFile();
    // Seven diagnostic WAVE recordings: 0 the jitter buffer's play-out, 1..6
    // the per-frame processing's.
    void SetRecordingOption(int which, bool on, const char* fileName);
    int StopSound();
    void GetStatistics(TVoiceStatistics& out);
    void ResetStatistics();
    // The device configuration, written out; it is given at Init.
    std::string GetConfiguration();
    static void GetVersion(int& major, int& minor)
    {
        major = CVoipTransport::kVersionHigh;
        minor = CVoipTransport::kVersionLow;
    }

    // Tests: the transport (null when it could not be made).
    CVoipTransport* Transport() { return m_transport.get(); }

private:
    void Register();
    void Unregister();

    std::unique_ptr<CVoipTransport> m_transport;
    IVoiceDeviceFactory* m_factory;
    CQuvBase* m_log = nullptr;
    bool m_registration = true;
    int m_registeredId = -1;
    bool m_registered = false;
};
