#pragma once
// A simulated device pair around the per-frame computation, for the echo
// tool, the corpus tests and the benchmark: a file-fed microphone that hands
// one frame at a time with its capture time, and a recording speaker (the
// device speakers' buffer with a device that keeps what it is given) whose
// clock runs off the microphone's by a drift, reports its play position with
// a latency and a jitter, and can run dry. The jitter buffer's part is played
// by feeding the far-end signal a few frames ahead of the play position.
//
// One thread; positions and times are those of the simulated clocks.
#include <cstdint>
#include <random>
#include <vector>

#include "audio/AudioComputation.h"
#include "voice/AudioTransport.h"
#include "audio/SpeakerBufBase.h"
#include "voice/SpeakerMicCorrection.h"

struct TDevicePairConfig
{
    int rate = 16000;
    double drift = 0.0;      // speaker clock over microphone clock, minus 1 (0.001: 0.1 % fast)
    double latencyMs = 0.0;  // the reported position runs this far ahead of what sounds
    double jitterMs = 0.0;   // uniform +- error of each reported position
    int leadFrames = 3;      // frames written ahead of the play position
    bool ratios = true;      // the devices' clock ratios are measured
    double ratioError = 0.0; // relative error of the measured render ratio
    uint32_t seed = 1;
    bool echoControl = true;
    bool agc = false;
    double storedFactor = 0.0; // the device record from an earlier call (0: none)
    uint32_t storedFrames = 0;
};

struct TFrameStats
{
    int talkState = 0;
    int driftState = 0;
    double factor = 1.0;
    int64_t positionError = 0; // bytes: the computation's read position minus the true one
    int64_t costNs = 0;        // the computation's time for the frame
};

// The play-out side of a device speaker as the jitter buffer drives it: the
// speaker buffers' history in front of a device that keeps what it is given.
class CRecordingSpeaker
{
public:
    bool Init(int rate);
    int GetBufferedBytes();
    void WriteFrame(const uint8_t* data, int length);

    CSpeakerBufBase& Buffer() { return m_buffer; }
    const std::vector<int16_t>& Played() const { return m_played; }
    uint64_t Consumed() const { return m_consumed; }
    void SetConsumed(uint64_t bytes) { m_consumed = bytes; }
    void SetDry() { m_dry = true; }

private:
    static void DeviceWrite(void* owner, const uint8_t* data, int length, int& written, bool& underrun);

    CSpeakerBufBase m_buffer;
    std::vector<int16_t> m_played;
    uint64_t m_consumed = 0; // bytes the device has played, by its clock
    bool m_dry = false;      // it ran out since the last write
};

class CDevicePairSim : public IAudioTransport
{
public:
    // computation: one of the caller's own (a test's subclass), else the sim's.
    explicit CDevicePairSim(const TDevicePairConfig& config, CAudioComputation* computation = nullptr);
    ~CDevicePairSim() override;

    // far: the whole far-end signal (what the jitter buffer will deliver).
    bool Start(const int16_t* far, std::size_t farCount);
    // One microphone frame in place: N samples. With a room set, the echo of
    // what the speaker sounded adds to the frame first.
    // inserted: the frame carries an inserted sound (no echo cancelling).
    void Frame(int16_t* microphone, bool inserted = false);
    // The simulation's own acoustic path from speaker to microphone (taps at
    // the rate, delay included); empty: the frames already hold their echo.
    void SetRoom(const std::vector<float>& response) { m_room = response; }
    // The jitter buffer delivers nothing for the next `frames` frames; the
    // speaker runs dry and its position stands still. Unreported: the device
    // does not say it ran dry (a sink that plays silence of its own while
    // the driver's buffer still holds data), only its position shows it.
    void Stall(int frames, bool reported = true)
    {
        m_stallFrames = frames;
        m_stallReported = reported;
    }

    int FrameLength() const { return m_n; }
    const TFrameStats& Last() const { return m_last; }
    CAudioComputation& Computation() { return *m_chain; }
    CRecordingSpeaker& Speaker() { return m_speaker; }
    uint16_t MuteFrames() const { return m_muteFrames; }
    int MicLevel() const { return m_micLevel; }

    // IAudioTransport
    CQuvBase* LogObject() override { return nullptr; }
    uint32_t GetPlayoutPosition(uint64_t captureTime) override;
    const int16_t* GetLastSpeakerFrame(uint32_t position, bool& beyond, bool& underrunEnded) override;
    const int16_t* GetLastSpeakerFrameMix(uint32_t position, bool& beyond, bool& underrunEnded) override;
    bool GetCaptureRatio(double& ratio) override;
    bool GetRenderRatio(double& ratio) override;
    void SetMicLevel(int level) override { m_micLevel = level; }
    void SetMicBoost(bool on) override { m_boost = on; }
    bool HasMicBoost() override { return false; }
    void EncodeFrame(const int16_t*, int) override { ++m_encoded; }
    void WriteJitterFrame(const int16_t*, int, uint16_t sequence) override { m_muteFrames = sequence; }
    CDeviceTable* DeviceTable() override { return &m_devices; }
    IConferenceMixer* Conference() override { return nullptr; }

private:
    static uint64_t SimulatedMs(void* context);
    double Seconds(uint64_t captureTime) const { return double(captureTime) / 1.0e7; }
    uint64_t PlayedBytes(double seconds) const; // by the speaker's clock, stalls included
    void Feed(double untilSeconds);
    void AddEcho(int16_t* microphone);

    TDevicePairConfig m_config;
    int m_n = 0;
    CRecordingSpeaker m_speaker;
    // Before the chain: its comfort noise reads the simulated clock as it is made.
    uint64_t m_now = 0; // capture time of the current frame, 100 ns
    CAudioComputation m_computation;
    CAudioComputation* m_chain; // m_computation or the caller's
    CDeviceTable m_devices{1};
    const int16_t* m_far = nullptr;
    std::size_t m_farCount = 0;
    std::size_t m_farAt = 0;
    uint64_t m_frame = 0;
    double m_stalledBytes = 0; // stream bytes the speaker did not play while dry
    int m_stallFrames = 0;
    bool m_stallReported = true;
    std::mt19937 m_random;
    TFrameStats m_last;
    int m_micLevel = 0;
    bool m_boost = false;
    uint64_t m_encoded = 0;
    uint16_t m_muteFrames = 0;
    std::vector<float> m_room;
    std::vector<float> m_sounded; // the speaker's sound at the microphone's clock
};
