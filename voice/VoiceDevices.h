#pragma once
// What the voice transport takes of the audio layer: a microphone that hands
// it 20 ms frames, a speaker the jitter buffer plays to, and optionally the
// per-frame processing and the DTMF detector. The audio layer sits above the
// engine, so it supplies them through a factory that the program installs at
// start-up (tests install doubles). Without a factory no device is found and
// the transport does not initialise.
#include "voice/JitterBufferPlayout.h"
#include "voice/SpeakerMicCorrection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CQuvBase;
class IEngineLock;
class IAudioTransport;
class IVoiceConfiguration;

// Receives each captured frame on the capture thread, which holds the owner's
// lock for the call.
class IVoiceCaptureSink
{
public:
    virtual ~IVoiceCaptureSink() = default;
    // captureTime: when the frame's first sample was taken, in 100 ns units
    // of the clock the speaker of the same family answers positions for (0:
    // unknown); inserted: the device zeroed the frame or a sound replaced
    // samples, so it holds no echo of the speaker.
    virtual void ProcessCapturedFrame(int16_t* frame, int bytes, uint64_t captureTime = 0,
                                      bool inserted = false) = 0;
    // An inserted sound's event (its type and the sound's cookie), from a
    // device thread; it goes on to the owner's event call-back.
    virtual void ProcessSoundEvent(int, int) {}
};

class IVoiceMicrophone
{
public:
    virtual ~IVoiceMicrophone() = default;
    // The capture thread waits for the owner's lock with its stop request
    // (IEngineLock::LockUnlessStopped), so Stop may come from the lock's holder.
    virtual bool Init(IEngineLock* ownerLock, int frameBytes, int rate, int deviceId,
                      IVoiceCaptureSink* sink) = 0;
    virtual bool Start() = 0;
    virtual bool IsRunning() = 0;
    // Ends the capture thread; no frame is delivered after it returns.
    virtual void Stop() = 0;
    // The speaker-mute switch, which the capture device of either family holds.
    virtual void SetSpeakerMute(bool on) = 0;
    virtual bool GetSpeakerMute() = 0;
    // Sound insertion (16-bit mono at rate); the result is the device's own.
    virtual int InsertSound(const int16_t* samples, int count, int rate, int a, int b) = 0;
    virtual int StopSound() = 0;
    // The measured capture clock against its nominal rate; false while not
    // measured.
    virtual bool GetCaptureRatio(double&) { return false; }
    // Microphone level 0..65535 and boost, from the gain control.
    virtual void SetLevel(int) {}
    virtual void SetBoost(bool) {}
    virtual bool HasBoost() { return false; }
    // Given before Init: the engine's device configuration, where a
    // microphone keeps what it learns of its device.
    virtual void UseConfiguration(IVoiceConfiguration*) {}
    // Given before Init: the engine's option to enforce the microphone
    // settings. With it the device's own controls follow the gain control
    // (the card's mixer before Vista, the capture session's volume and mute
    // from Vista on); without it they are left as the user set them.
    virtual void UseEnforce(bool) {}
};

class IVoiceSpeaker : public CJitterBufferPlayout
{
public:
    virtual bool Init(int rate, int frameBytes, int deviceId) = 0;
    virtual void Stop() = 0;
    virtual void SetRunning(bool on) = 0;
    virtual bool GetRunning() = 0;
    // The echo reference. The stream position in engine bytes that was
    // playing at the capture time (0: now), and the frame played before
    // (mix false) or from (mix true) a position; null when the speaker keeps
    // no history. The frame stays readable for two frames.
    virtual uint32_t GetPlayoutPosition(uint64_t) { return 0; }
    virtual const int16_t* GetPlayedFrame(uint32_t, bool /*mix*/, bool& beyond, bool& underrunEnded)
    {
        beyond = underrunEnded = false;
        return nullptr;
    }
    virtual bool GetRenderRatio(double&) { return false; }
    // The least delay in ms the device needs buffered to play without gaps
    // (its latency); 0 when it cannot tell.
    virtual int GetMinimumBufferMs() { return 0; }
};

// The per-frame processing of the capture path (echo control, voice
// activity, levels). It ends each frame with IAudioTransport::EncodeFrame.
class IVoiceFrameProcessing
{
public:
    virtual ~IVoiceFrameProcessing() = default;
    // deviceKey: the device table's key of this speaker, microphone and rate.
    virtual bool Init(IAudioTransport* transport, int rate, int frameBytes, const char* microphone,
                      const std::string& deviceKey) = 0;
    virtual void Stop() = 0;
    // The arguments of IVoiceCaptureSink::ProcessCapturedFrame.
    virtual void Process(int16_t* frame, int bytes, uint64_t captureTime, bool inserted) = 0;
    // Another device pair: what was learned goes under the old key, the new
    // key's record is taken up.
    virtual void ChangeDevice(const std::string&) {}
    // What the processing learned of the devices so far into the device
    // table (it does so anyway when it stops).
    virtual void StoreLearned() {}
    virtual void SetMute(bool on) = 0;
    // Given before Init: whether the gain control steers the microphone's
    // level (it has nothing to steer without the enforce option).
    virtual void UseGainControl(bool) {}
    // The switches, queries and recordings the engine's owner reaches
    // through the facade; a processing without them keeps the defaults.
    virtual void SetProcessingFlag(bool) {}
    virtual bool GetProcessingFlag() { return false; }
    virtual void SetVadOption(int /*which 0..2*/, bool) {}
    virtual bool GetVadOption(int) { return false; }
    // The echo canceller's current impulse response: at most capacity values
    // into buffer, their count.
    virtual void QueryVad(float*, int, int& count) { count = 0; }
    virtual void GetLevels(float levels[4]) { levels[0] = levels[1] = levels[2] = levels[3] = 0.0f; }
    // The statistics' processing value: the engine's rate times the clock
    // correction between speaker and microphone (Hz); 0 while unknown. Any
    // thread.
    virtual double GetClockRatio() { return 0.0; }
    virtual bool StartRecordingToFile(const char*) { return false; }
    virtual void StopRecordingToFile() {}
    // The six diagnostic recordings of the processing (which 0..5).
    virtual void SetRecording(int, bool, const char*) {}
};

class IVoiceDtmfDetector
{
public:
    virtual ~IVoiceDtmfDetector() = default;
    virtual bool Init(int samplesPerFrame, int rate) = 0;
    // One decoded frame; true with the digit's character when one ended.
    virtual bool Detect(const int16_t* frame, int samples, char& digit) = 0;
    virtual void Stop() = 0;
};

// The engine's device configuration: the document a call keeps as
// "VoiceEngine.xml", read into the engine's device table (and the
// microphones' records) and written back from it.
class IVoiceConfiguration
{
public:
    virtual ~IVoiceConfiguration() = default;
    // Never fails: what cannot be read stays unset. The device table is
    // emptied first.
    virtual void Load(const std::string& text) = 0;
    // Empty when the device table is.
    virtual std::string Save(int versionHigh, int versionLow) = 0;
};

class IVoiceDeviceFactory
{
public:
    virtual ~IVoiceDeviceFactory() = default;
    // kind 1 microphone, 2 speaker; false when the id names no device.
    virtual bool DeviceName(int kind, int deviceId, std::string& name) = 0;
    virtual std::unique_ptr<IVoiceMicrophone> CreateMicrophone() = 0;
    virtual std::unique_ptr<IVoiceSpeaker> CreateSpeaker() = 0;
    // Null: frames go to the encoder as captured.
    virtual std::unique_ptr<IVoiceFrameProcessing> CreateProcessing() { return nullptr; }
    // Null: no DTMF detection on received audio.
    virtual std::unique_ptr<IVoiceDtmfDetector> CreateDtmfDetector() { return nullptr; }
    // One insertion of a DTMF digit's tone at the rate; false for a
    // character without tone.
    virtual bool MakeDtmfTone(char, int, std::vector<int16_t>&) { return false; }
    // The configuration over an engine's device table, which outlives it.
    // Null: the engine hands back the text it was given.
    virtual std::unique_ptr<IVoiceConfiguration> CreateConfiguration(CDeviceTable&) { return nullptr; }
    // The process-wide table of output devices in use (counted per id).
    virtual void RegisterEngine(int speakerId, CQuvBase* log) = 0;
    virtual void UnregisterEngine(int speakerId) = 0;
};

// Installed once at start-up, before any engine is made; null removes it.
void SetVoiceDeviceFactory(IVoiceDeviceFactory* factory);
IVoiceDeviceFactory* GetVoiceDeviceFactory();
