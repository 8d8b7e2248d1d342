#include "audio/EchoControl.h"

#include <cmath>

#include "audio/AudioLog.h"

namespace {

// Initial values of the four switches at Init (hold off, then on, off, on).
constexpr bool kInitialOptions[CEchoControl::eOptionCount] = {false, true, false, true};

float MeanSquareDb(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += double(x[i]) * x[i];
    }
    return float(10.0 * std::log10(sum / n));
}

} // namespace

CEchoControl::CEchoControl(CComfortNoise::Clock clock, void* context) : m_suppressor(clock, context)
{
    for (int i = 0; i < eOptionCount; ++i) {
        m_options[i] = kInitialOptions[i];
    }
}

bool CEchoControl::Init(CQuvBase* log, int rate, int frameLength)
{
    Release();
    m_log = log;
    for (int i = 0; i < eOptionCount; ++i) {
        m_options[i] = kInitialOptions[i];
    }
    // The filter's block is P = 2048 at 8000 Hz and 4096 at 16000 Hz, twice
    // the 128 ms response, which the partitioned filter models in frames.
    const int p = rate == 8000 ? 2048 : (rate == 16000 ? 4096 : 0);
    if (p == 0 || !m_filter.Init(log, rate, frameLength, p / 2)) {
        Release();
        return false;
    }
    struct
    {
        CSpectralVad& vad;
        const char* text;
    } detectors[] = {
        {m_micVad, "MicVad problem %s"}, {m_spkVad, "SpkVad problem %s"}, {m_errVad, "ErrVad problem %s"}};
    for (auto& d : detectors) {
        // The canceller's adaptation and talk states were tuned with the
        // unscaled spectrum; its convergence moves with the detectors.
        if (!d.vad.Init(rate, frameLength, CSpectralVad::ESpectrumScale::Unscaled)) {
            AudioLog(log, 3, d.text, d.vad.ErrorText().c_str());
            Release();
            return false;
        }
    }
    if (!m_noiseSuppressor.Init(log, frameLength, frameLength / 10, 0.0f, 0.95f, 0.95f) ||
        !m_suppressor.Init(log, frameLength, rate, kFadeMs, kFadeMs) || !m_drift.Init(log, frameLength)) {
        Release();
        return false;
    }
    m_n = frameLength;
    m_previousTalk = eTalkNobody;
    m_toggle = false;
    m_m0 = m_m1 = 0.0f;
    m_threshold = kNoiseThresholdDb;
    m_init = true;
    return true;
}

void CEchoControl::Release()
{
    m_init = false;
    m_filter.Release();
    m_micVad.Release();
    m_spkVad.Release();
    m_errVad.Release();
    m_noiseSuppressor.Release();
    m_suppressor.Release();
    m_drift.Release();
}

void CEchoControl::Reset()
{
    m_filter.Reset();
    m_threshold = kNoiseThresholdDb;
    m_drift.Reset();
}

void CEchoControl::SetOption(int option, bool on)
{
    if (option >= 0 && option < eOptionCount) {
        m_options[option] = on;
    }
}

bool CEchoControl::GetOption(int option) const
{
    return option >= 0 && option < eOptionCount && m_options[option];
}

void CEchoControl::SetVadRecorders(IWaveRecordSink* mic, IWaveRecordSink* speaker)
{
    m_micVad.SetRecorder(mic);
    m_spkVad.SetRecorder(speaker);
}

bool CEchoControl::TrackNoise(int talkState, const float* microphone)
{
    bool update = false;
    if (talkState == eTalkNobody) {
        // Learned while the quietest recent silence lies above the threshold:
        // not from digital silence, but from any background above it. (Raising
        // the threshold after the first update froze a background below it.)
        const float lower = m_m0 < m_m1 ? m_m0 : m_m1;
        update = m_threshold < lower;
        const float level = MeanSquareDb(microphone, m_n);
        float& reg = m_toggle ? m_m1 : m_m0;
        if (level < reg) {
            reg = level;
        }
    } else if (m_previousTalk == eTalkNobody) {
        m_toggle = !m_toggle;
        (m_toggle ? m_m1 : m_m0) = 0.0f;
    }
    m_previousTalk = talkState;
    return update;
}

TEchoFrameResult CEchoControl::Process(const float* speaker, const float* microphone, float* error,
                                       double& drift)
{
    TEchoFrameResult r;
    if (!m_init) {
        return r;
    }
    // 1: who talks.
    float micNoise = 0.0f, spkNoise = 0.0f;
    const bool micActive = m_micVad.Process(microphone, r.micLevelDb, r.micPeakDb, micNoise);
    const bool spkActive = m_spkVad.Process(speaker, r.speakerLevelDb, r.speakerPeakDb, spkNoise);
    r.talkState = micActive ? (spkActive ? eTalkBoth : eTalkNear) : (spkActive ? eTalkFar : eTalkNobody);

    // 2: cancel, and the drift estimate from the same block.
    const bool adapt = (r.talkState == eTalkFar || r.talkState == eTalkBoth) && !m_options[eAdaptationHold] &&
                       r.speakerLevelDb > kAdaptMinSpeakerDb;
    const float* echo = nullptr;
    m_filter.Process(speaker, microphone, error, adapt, &echo);
    m_drift.Process(error, echo, drift);

    // 3: background for the noise suppressor.
    const bool learnNoise = TrackNoise(r.talkState, microphone);

    // 4: the residual.
    float errPeak = 0.0f, errNoise = 0.0f;
    const bool errActive = m_errVad.Process(error, m_errLevel, errPeak, errNoise);
    const int heard = r.talkState;
    // The microphone hears the echo too: with the far end talking, the near
    // end talks only where something is left once the echo is cancelled. The
    // suppressor keeps to what the microphone heard; the talk state told to
    // the gain control and the recordings is the near end's own.
    if (r.talkState == eTalkBoth && !errActive) {
        r.talkState = eTalkFar;
    }
    switch (heard) {
    case eTalkNobody:
        m_suppressor.ComfortNoise().Learn(error);
        break;
    case eTalkFar:
        m_suppressor.Process(error, m_errLevel, kFarOnlyThresholdDb);
        break;
    case eTalkBoth:
        m_suppressor.Process(error, m_errLevel, r.speakerLevelDb - kDoubleTalkMarginDb);
        break;
    default:
        break;
    }
    // 5: the background taken out of what is sent, residual and comfort noise
    // alike, so that it does not come and go with the far end.
    m_noiseSuppressor.Process(error, learnNoise);
    return r;
}
