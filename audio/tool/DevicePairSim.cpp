/*
 * Runs two clocks side by side: the microphone's, counted in frames, and the speaker's, which is
 * derived from it by the drift. Start writes the lead frames; each Frame then sets the time, feeds
 * or stalls the speaker, adds the echo and hands the microphone frame to the computation, which
 * gets this object as its transport for positions and speaker frames. The stalled byte count is
 * shared by the true position, the reported position and the echo, so all three shift together.
 * Start has to succeed before Frame, and the far-end samples must outlive the last frame.
 */
#include "audio/tool/DevicePairSim.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "dsp/SampleConvert.h"

bool CRecordingSpeaker::Init(int rate)
{
    m_played.clear();
    m_consumed = 0;
    m_dry = false;
    // The device speakers' history: 3000 ms of 20 ms frames, 80 ms extra.
    return m_buffer.Init(nullptr, nullptr, this, &DeviceWrite, rate, 3000, 20, 80);
}

int CRecordingSpeaker::GetBufferedBytes()
{
    // Both counts are unsigned, so a device that has consumed more than was written would wrap to
    // a huge number without the comparison below.
    const uint64_t total = m_buffer.Total();
    return total > m_consumed ? int(total - m_consumed) : 0;
}

void CRecordingSpeaker::WriteFrame(const uint8_t* data, int length)
{
    m_buffer.WriteFrame(data, length);
}

void CRecordingSpeaker::DeviceWrite(void* owner, const uint8_t* data, int length, int& written,
                                    bool& underrun)
{
    auto* self = static_cast<CRecordingSpeaker*>(owner);
    const std::size_t at = self->m_played.size();
    // Bytes become 16-bit samples. For an odd length, the halving keeps the copy inside the grown
    // vector: 5 bytes add 2 samples and copy 4 bytes.
    self->m_played.resize(at + std::size_t(length) / 2);
    std::memcpy(self->m_played.data() + at, data, std::size_t(length) / 2 * 2);
    written = length;
    // The dry state is reported with the first write after it was set, then cleared, so one gap
    // gives one underrun.
    underrun = self->m_dry;
    self->m_dry = false;
}

CDevicePairSim::CDevicePairSim(const TDevicePairConfig& config, CAudioComputation* computation)
    : m_config(config), m_computation(&SimulatedMs, this),
      m_chain(computation ? computation : &m_computation), m_random(config.seed)
{
}

CDevicePairSim::~CDevicePairSim()
{
    // Runs while the device table and speaker still exist. RunChainOnScenario has already released
    // the chain by then, so Release must bear a second call; a caller's own computation must
    // outlive this object.
    m_chain->Release();
}

uint64_t CDevicePairSim::SimulatedMs(void* context)
{
    return static_cast<CDevicePairSim*>(context)->m_now / 10000;
}

bool CDevicePairSim::Start(const int16_t* far, std::size_t farCount)
{
    m_n = m_config.rate / 50;
    m_far = far;
    m_farCount = farCount;
    m_farAt = 0;
    m_frame = 0;
    m_now = 0;
    m_stalledBytes = 0;
    m_sounded.clear();
    if (!m_speaker.Init(m_config.rate)) {
        return false;
    }
    // RunChainOnScenario looks the record up under the same text, so the two must change together.
    const CString key = "Speakers-Microphone[16000]";
    if (m_config.storedFactor != 0.0) {
        TSpeakerMicCorrection record;
        record.fCorrection = m_config.storedFactor;
        record.iFrames = int32_t(m_config.storedFrames);
        m_devices.Insert(key, record);
    }
    // The product seeds its comfort noise with the time; a simulation repeats.
    m_chain->EchoControl().Suppressor().ComfortNoise().SetSeed(m_config.seed);
    m_chain->SetEchoControl(m_config.echoControl);
    if (!m_chain->Init(this, m_config.rate, 2 * m_n, "Microphone", key, m_config.agc)) {
        return false;
    }
    // At time zero nothing has played, so this writes just the lead: 3 frames of 640 bytes at 16
    // kHz.
    Feed(0.0);
    return true;
}

uint64_t CDevicePairSim::PlayedBytes(double seconds) const
{
    // Whole samples, then bytes: at 16 kHz with drift 0.0001, one second gives 16001.6, so 16001
    // samples and 32002 bytes before stalls are taken off.
    const double samples = std::floor(double(m_config.rate) * (1.0 + m_config.drift) * seconds);
    const double bytes = 2.0 * samples - m_stalledBytes;
    return bytes > 0.0 ? uint64_t(bytes) : 0;
}

void CDevicePairSim::Feed(double untilSeconds)
{
    const uint64_t frameBytes = uint64_t(2 * m_n);
    const uint64_t target = PlayedBytes(untilSeconds) + uint64_t(m_config.leadFrames) * frameBytes;
    std::vector<int16_t> frame(m_n);
    // Writes whole frames, so the total may pass the target by less than a frame. The loop relies
    // on WriteFrame advancing Total. Past the end of the far signal it writes silence.
    while (m_speaker.Buffer().Total() < target) {
        for (int i = 0; i < m_n; ++i) {
            frame[i] = m_farAt < m_farCount ? m_far[m_farAt] : 0;
            ++m_farAt;
        }
        m_speaker.WriteFrame(reinterpret_cast<const uint8_t*>(frame.data()), int(frameBytes));
    }
}

uint32_t CDevicePairSim::GetPlayoutPosition(uint64_t captureTime)
{
    // A zero capture time stands for the current frame.
    const double s = Seconds(captureTime ? captureTime : m_now);
    double samples = double(m_config.rate) * (1.0 + m_config.drift) * (s + m_config.latencyMs / 1000.0);
    if (m_config.jitterMs > 0.0) {
        std::uniform_real_distribution<double> jitter(-m_config.jitterMs, m_config.jitterMs);
        samples += jitter(m_random) * m_config.rate / 1000.0;
    }
    // Goes through 64 bits because the position is a 32-bit byte count that wraps, and converting
    // a larger double straight to 32 bits is undefined.
    const double bytes = 2.0 * std::floor(samples) - m_stalledBytes;
    return bytes > 0.0 ? uint32_t(uint64_t(bytes)) : 0;
}

const int16_t* CDevicePairSim::GetLastSpeakerFrame(uint32_t position, bool& beyond, bool& underrunEnded)
{
    return m_speaker.Buffer().GetLastSpeakerFrame(position, beyond, underrunEnded);
}

const int16_t* CDevicePairSim::GetLastSpeakerFrameMix(uint32_t position, bool& beyond, bool& underrunEnded)
{
    return m_speaker.Buffer().GetLastSpeakerFrameMix(position, beyond, underrunEnded);
}

bool CDevicePairSim::GetCaptureRatio(double& ratio)
{
    // The simulation's time is the microphone's own clock, so its ratio is exactly 1.
    ratio = 1.0;
    return m_config.ratios;
}

bool CDevicePairSim::GetRenderRatio(double& ratio)
{
    ratio = (1.0 + m_config.drift) * (1.0 + m_config.ratioError);
    return m_config.ratios;
}

void CDevicePairSim::AddEcho(int16_t* microphone)
{
    // What sounded during this frame: the stream at the speaker's clock,
    // interpolated, silence where the speaker had run dry.
    const std::vector<int16_t>& played = m_speaker.Played();
    const double step = 1.0 + m_config.drift;
    const std::size_t first = std::size_t(m_frame) * std::size_t(m_n);
    for (int i = 0; i < m_n; ++i) {
        // Maps a microphone sample to its place in the speaker's stream: with drift 0.001, sample
        // 1000 reads at about 1001, less the samples lost to stalls.
        const double j = double(first + std::size_t(i)) * step - m_stalledBytes / 2.0;
        const std::size_t j0 = std::size_t(j);
        const double frac = j - double(j0);
        float v = 0.0f;
        if (j >= 0.0 && j0 + 1 < played.size()) {
            v = float((1.0 - frac) * played[j0] + frac * played[j0 + 1]);
        }
        // Each call appends one frame, so the index here equals the microphone sample number. The
        // room must therefore be set before the first frame and stay set, as frames without a room
        // append nothing.
        m_sounded.push_back(v);
    }
    const std::size_t taps = m_room.size();
    for (int i = 0; i < m_n; ++i) {
        const std::size_t t = first + std::size_t(i);
        double y = 0.0;
        // Early samples have less history than the room has taps: sample 0 uses one tap, which
        // also keeps t - k from going below zero.
        const std::size_t span = taps < t + 1 ? taps : t + 1;
        for (std::size_t k = 0; k < span; ++k) {
            y += double(m_room[k]) * m_sounded[t - k];
        }
        microphone[i] = RoundToInt16(double(microphone[i]) + y);
    }
}

void CDevicePairSim::Frame(int16_t* microphone, bool inserted)
{
    // Computed from the frame number rather than summed up, so rounding errors do not build up.
    // Frame 1 at 16 kHz gives 200000 units, or 20 ms.
    m_now = uint64_t(double(m_frame) * m_n * 1.0e7 / m_config.rate + 0.5);
    const double s = Seconds(m_now);
    // The speaker's clock runs on; a dry speaker stands still.
    if (m_stallFrames > 0) {
        --m_stallFrames;
        const uint64_t total = m_speaker.Buffer().Total();
        // Position at the end of this frame. A stall first uses up the lead: with 3 lead frames
        // and no drift, the fourth stalled frame is the first to run dry.
        const uint64_t played = PlayedBytes(s + double(m_n) / m_config.rate);
        if (played > total) {
            // Adding the shortfall pulls PlayedBytes back to the last byte written: with 1920
            // written and 2560 due, 640 is added.
            m_stalledBytes += double(played - total);
            if (m_stallReported) {
                m_speaker.SetDry();
            }
        }
    } else {
        Feed(s + double(m_n) / m_config.rate);
    }
    if (!m_room.empty()) {
        AddEcho(microphone);
    }
    // Real elapsed time around ProcessFrame alone; the simulation's own feeding and echo stay out
    // of the cost.
    const auto begin = std::chrono::steady_clock::now();
    m_chain->ProcessFrame(microphone, 2 * m_n, m_now, inserted);
    m_last.costNs =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - begin)
            .count();
    m_last.talkState = m_chain->LastTalkState();
    m_last.driftState = int(m_chain->Drift().State());
    m_last.factor = m_chain->GetFactor();
    // Compared with the true position at the frame's end, without latency or jitter, cut to 32
    // bits like the reported one.
    m_last.positionError = int64_t(m_chain->Position()) -
                           int64_t(uint32_t(PlayedBytes(double(m_frame + 1) * m_n / m_config.rate)));
    ++m_frame;
}
