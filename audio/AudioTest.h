#pragma once
// The engine behind the audio set-up wizard's test buttons: a whole voice
// engine on the chosen microphone and speaker whose encoded frames are fed
// back into it, so the user hears the microphone after a full codec round
// trip, and four tests on it (input, recording to a file, a built-in sound
// played, a file played), each reporting to the owner by codes.
//
// The three states are objects without data that live as long as the
// process: any number of audio tests may use them, and none can delete them
// under another. A recording asked for without a file name stops what it
// started before it reports.
#include <cstdint>
#include <memory>
#include <string>

#include "audio/WaveFile.h"
#include "foundation/TimerService.h"
#include "voice/EngineLock.h"
#include "voice/EngineLog.h"

// What the audio test uses of a voice engine (the facade's switches keep
// their names: SetRunning(true) silences the speaker, SetSpeakerMute the
// microphone).
class IAudioTestEngine
{
public:
    using EventCallback = int (*)(void* user, int type, int value);
    using FrameCallback = void (*)(void* user, const uint8_t* frame, int length);

    virtual ~IAudioTestEngine() = default;
    virtual bool IsInitialized() const = 0;
    virtual bool Init(CQuvBase* log, CEngineLock* lock, int input, int output, void* user,
                      EventCallback events, FrameCallback frames) = 0;
    virtual bool IsStartFailed() const = 0;
    virtual bool Start(int kind, void* user) = 0;
    virtual void Stop() = 0;
    virtual bool ChangeDevice(int input, int output) = 0;
    virtual void WriteFrame(const uint8_t* frame, int length, uint16_t sequence) = 0;
    virtual void SetRunning(bool on) = 0;
    virtual void SetSpeakerMute(bool on) = 0;
    virtual void SetProcessingFlag(bool on) = 0;
    virtual void SetVadOption(int which, bool on) = 0;
    virtual int InsertSound(const int16_t* samples, int count, int rate, bool loop, int mode) = 0;
    virtual void StopSound() = 0;
    virtual bool StartRecordingToFile(const char* name) = 0;
    virtual void StopRecordingToFile() = 0;
    virtual void GetLevels(float& micPeak, float& micLevel, float& speakerPeak, float& speakerLevel) = 0;
};

// The program's voice engine (G.711 mu-law, codec kind 1) under the program's session GUID.
std::unique_ptr<IAudioTestEngine> MakeVoiceTestEngine(const uint8_t* sessionGuid);

class CAudioTest
{
public:
    enum Code
    {
        kNotInitialized = 0,
        kEngineFailed = 2,
        kLoadFailed = 3,
        kRecordingToFileAborted = 5,
        kRecordingToFileFailed = 6,
        kRecordingToFileFinished = 7,
        kInputTestAborted = 8,
        kRecordingFailed = 9,
        kRecordingFinished = 10,
        kMicrophoneLevel = 11,
        kSpeakerLevel = 12,
        kPlaybackAborted = 13,
        kPlaybackFailed = 14,
        kPlaybackFinished = 15,
        kNoFileName = 17,
    };
    // (user data, code, level for codes 11 and 12)
    using Callback = void (*)(void* user, int code, float value);
    using EngineMaker = std::unique_ptr<IAudioTestEngine> (*)(void* context);

    class CState;

    // maker: the engine of each run (null: the program's voice engine).
    explicit CAudioTest(EngineMaker maker = nullptr, void* makerContext = nullptr);
    CAudioTest(const CAudioTest&) = delete;
    CAudioTest& operator=(const CAudioTest&) = delete;
    ~CAudioTest();

    // lock: the owner's (re-entrant), null for one of the test's own.
    bool Initialize(CQuvBase* log, CEngineLock* lock, Callback callback, void* user);
    bool Shutdown();
    bool IsInitialized() const { return m_initialized; }

    void StartInputTest(int input, int output);
    void StartInputTestToFile(int input, int output, int seconds, const char* file);
    void StartOutputTest(int input, int output, bool loop, unsigned resourceId);
    void StartPlaybackOfFile(int input, int output, bool loop, const char* file);
    void StartPlaybackOfRecording(int input, int output, bool loop);
    void StopInputTest();
    void StopOutputTest();
    void SetAudioDevices(int input, int output);
    void MuteSpeaker(bool mute);

    void OnPlaybackFinished();
    void OnPlaybackAborted();
    void OnRecordingFinished();
    void OnRecordingToFileFinished();

    const char* StateName() const;
    // Tests: the timer service's clock.
    CTimerService& Timers() { return m_timers; }

private:
    friend class CState;
    friend class CStateNull;
    friend class CStateTestingInputDevice;
    friend class CStateTestingOutputDevice;

    static void TimerCallback(uintptr_t self);
    static int EventCallback(void* self, int type, int value);
    static void FrameCallback(void* self, const uint8_t* frame, int length);

    void Report(int code, float value = 0.0f);
    void ChangeState(const CState& next);
    bool StartVoiceEngine();
    void StopVoiceEngine();
    void StartTimer(int number, uint32_t milliseconds, bool periodic);
    void StopTimer(int number);
    void ResetAllData();
    bool LoadFileToPlay(bool recording);
    void StartRecording();
    void StopRecording();
    void StartPlayback(bool loop);
    void StopPlayback();
    float Level(int which);

    EngineMaker m_maker;
    void* m_makerContext;
    bool m_initialized = false;
    const CState* m_state;
    CQuvBase* m_log = nullptr;
    CEngineLock m_ownLock;
    CEngineLock* m_lock = &m_ownLock;
    std::unique_ptr<IAudioTestEngine> m_engine;
    std::unique_ptr<CWaveSound> m_sound;
    Callback m_callback = nullptr;
    void* m_user = nullptr;
    int m_input = -1;
    int m_output = -1;
    int m_seconds = 0;
    std::string m_voiceFile;
    unsigned m_resourceId = 0;
    std::string m_recordingFile;
    uint16_t m_sequence = 0;
    CTimerService m_timers;
};
