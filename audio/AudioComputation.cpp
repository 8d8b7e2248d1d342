/*
 * Processes one microphone frame at a time in place: it removes the echo of what the loudspeaker
 * plays, steers the mixer's level, limits the signal and passes it to the transport for encoding.
 * Init must succeed before ProcessFrame does anything, and Release turns it off again by zeroing
 * the rate. The far-end signal is read from the transport at m_position, a byte offset that is
 * first taken from the device, then carried on by samples consumed and corrected by the drift.
 * Recordings share m_recordLock and the scratch buffer m_trace, while the levels are atomics read
 * by GetLevels.
 */
#include "audio/AudioComputation.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "audio/AudioLog.h"
#include "voice/AudioTransport.h"
#include "voice/ConferenceMixer.h"
#include "dsp/WaveRecordSink.h"
#include "dsp/FlushDenormals.h"
#include "dsp/SampleConvert.h"

namespace {

constexpr char kSantaCruz[] = "santa cruz(tm)";

// Compares a prefix without regard to case, so extra text after it still matches; a null or
// shorter name does not. Only the name is lowered, so the constant itself has to stay in lower
// case.
bool IsSantaCruz(const char* name)
{
    const std::size_t n = sizeof(kSantaCruz) - 1;
    if (!name || std::strlen(name) < n) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        // The cast matters because tolower is undefined for negative values, which a plain char
        // above 127 can have.
        if (std::tolower(static_cast<unsigned char>(name[i])) != kSantaCruz[i]) {
            return false;
        }
    }
    return true;
}

// Mean power in dB relative to 1.0: a constant 0.1 has a mean square of 0.01 and gives -20 dB. The
// floor of -100 dB joins up with the curve at 1e-10 and keeps zero out of the logarithm. n must be
// at least 1, which Init sees to.
float LevelDb(const float* x, int n)
{
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        sum += double(x[i]) * x[i];
    }
    const double ms = sum / n;
    return ms < 1.0e-10 ? -100.0f : float(10.0 * std::log10(ms));
}

float PeakDb(const float* x, int n)
{
    float m = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    // The small offset keeps the logarithm finite; pure silence gives -200 dB, lower than
    // LevelDb's floor, and a peak of 0.5 about -6 dB.
    return 20.0f * std::log10(m + 1.0e-10f);
}

// Talk state as a constant in the state recordings.
int16_t StateTrack(int talkState)
{
    switch (talkState) {
    case eTalkNobody:
        return -20000;
    case eTalkNear:
        return -10000;
    case eTalkFar:
        return 10000;
    default:
        return 20000;
    }
}

// Raises the held value and never lowers it: with -40 held, -30 replaces it and -50 does not. A
// failed exchange reloads old, so the loop ends once another writer has stored something at least
// as high.
void PeakHold(std::atomic<float>& level, float value)
{
    float old = level.load(std::memory_order_relaxed);
    while (value > old && !level.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
    }
}

} // namespace

CAudioComputation::CAudioComputation(CComfortNoise::Clock clock, void* context) : m_echo(clock, context)
{
    for (auto& l : m_levels) {
        l = kSilentDb;
    }
}

CAudioComputation::~CAudioComputation()
{
    Release();
    m_drift.Save();
}

bool CAudioComputation::Init(IAudioTransport* transport, int rate, int frameBytes, const char* micDevice,
                             const CString& deviceKey, bool agc)
{
    // Init may be called again on a running object, so the old buffers, filters and speaker and
    // call recordings go first. The drift is saved in there while m_deviceKey still holds the
    // previous device.
    Release();
    // 1
    m_transport = transport;
    m_log = transport ? transport->LogObject() : nullptr;
    // Frames are 16-bit mono, so 320 bytes are 160 samples. Both figures are kept: loops run over
    // m_n, and ProcessFrame accepts only frames of exactly m_bytes.
    m_n = frameBytes / 2;
    m_bytes = frameBytes;
    m_rate = rate;
    m_agc = agc;
    m_mute = false;
    m_deviceKey = deviceKey;
    const char* failure = nullptr;
    if (!transport || m_n < 1) {
        failure = "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fsTracebuffer";
    }
    // 2
    const std::size_t n = std::size_t(m_n);
    // The steps form a chain in which the first failure stops the rest. Whatever had been set up
    // by then is undone by the single Release below.
    if (!failure && !m_trace.Alloc(n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fsTracebuffer";
    } else if (!failure && !m_mic.Alloc(n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fMicSignal";
    } else if (!failure && !m_speaker.Alloc(n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fSpeakerSignal";
    } else if (!failure && !m_error.Alloc(n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Not enough memory for m_fErrorSignal";
    } else if (!failure && !m_confMix.Alloc(n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Not enough memory for m_phsConfMixBuffer";
    }
    // 3, 4, 5
    if (!failure && !m_dc.Init(rate, m_n)) {
        failure =
            "CVoipTransport::CAudioComputation::Init - Could not init DC-filter, probably not enough memory";
    } else if (!failure && !m_resampler.Init(m_log, rate, m_n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Can not init the Resampler, probably not enough "
                  "memory";
    } else if (!failure && !m_mixResampler.Init(m_log, rate, m_n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Can not init the MixResampler, probably not "
                  "enough memory";
    } else if (!failure && !m_echo.Init(m_log, rate, m_n)) {
        failure = "CVoipTransport::CAudioComputation::Init - Can not init the EchoCanceler, probably not "
                  "enough memory";
    }
    if (failure) {
        AudioLog(m_log, 3, "%s", failure);
        Release();
        return false;
    }
    // 6
    if (agc) {
        if (!m_vad.Init(rate, m_n)) {
            AudioLog(
                m_log, 3,
                "CVoipTransport::CAudioComputation::Init - Can not init VAD, probably not enough memory [%s]",
                m_vad.ErrorText().c_str());
            Release();
            return false;
        }
        // Set before the mixer's own Init, so that if it fails, Release still frees the voice
        // detector.
        m_vadInit = true;
        const float overload = IsSantaCruz(micDevice) ? kOverloadSantaCruzDb : kOverloadDb;
        if (!m_mixerAgc.Init(m_log, transport->DeviceTable(), transport->HasMicBoost(), m_deviceKey,
                             overload)) {
            AudioLog(
                m_log, 3,
                "CVoipTransport::CAudioComputation::Init - Can not init VAD, probably not enough memory");
            Release();
            return false;
        }
    }
    // 7: the limiter is set at construction (knee and ceiling fixed).
    // 8: reopen the diagnostic recordings at this rate.
    for (int i = 0; i < eDiagnosticCount; ++i) {
        // A copy is needed because switching the recording off clears its on flag. Recordings that
        // were asked for before there was a rate get their file opened here, which requires m_rate
        // to be set already.
        const TDiagnostic was = m_diagnostics[i];
        SetDiagnosticRecording(i, false, nullptr);
        SetDiagnosticRecording(i, was.on, was.name.c_str());
    }
    // 9
    m_restart = true;
    m_counter = 0;
    m_nearSeen = false;
    for (auto& l : m_levels) {
        l = kSilentDb;
    }
    // 10
    StartDrift();
    return true;
}

// Starts the drift from the correction stored for the current device, or from 0.0 with 0 frames
// when there is no table or no record. m_deviceKey must be up to date before the call.
void CAudioComputation::StartDrift()
{
    TSpeakerMicCorrection record;
    CDeviceTable* table = m_transport ? m_transport->DeviceTable() : nullptr;
    if (!table || !table->Lookup(m_deviceKey, record)) {
        record.fCorrection = 0.0;
        record.iFrames = 0;
    }
    m_drift.Start(m_log, m_n, record.fCorrection, uint32_t(record.iFrames));
}

// Can be called repeatedly and after a partly failed Init. It takes m_recordLock through the two
// Stop methods, so a caller must not hold that lock. Diagnostic recordings keep their on flag,
// which lets the next Init reopen them.
void CAudioComputation::Release()
{
    m_echo.Release();
    if (m_vadInit) {
        m_vad.Release();
        m_mixerAgc.Release();
        m_vadInit = false;
    }
    m_dc.Release();
    m_resampler.Release();
    m_mixResampler.Release();
    m_mic.Free();
    m_speaker.Free();
    m_error.Free();
    m_confMix.Free();
    m_trace.Free();
    m_levels[0] = kSilentDb;
    m_levels[2] = kSilentDb;
    StopSpeakerRecording();
    StopCallRecording();
    // A zero rate makes ProcessFrame return at once and makes the speaker and call recordings
    // refuse to start.
    m_rate = 0;
    m_drift.Save();
}

void CAudioComputation::StoreLearned()
{
    if (m_vadInit)
        m_mixerAgc.Store();
    m_drift.Store();
}

void CAudioComputation::SetMute(bool on)
{
    if (on) {
        m_mute = true;
        m_levels[0] = kSilentDb;
        m_levels[2] = kSilentDb;
        m_muteCounter = 0;
    } else {
        m_mute = false;
    }
}

void CAudioComputation::GetLevels(float levels[4])
{
    for (int i = 0; i < 4; ++i) {
        // Reading and resetting in one exchange means a peak that arrives in between is not lost.
        // A call therefore reports the highest values since the previous one.
        levels[i] = m_levels[i].exchange(kSilentDb);
    }
}

void CAudioComputation::Hold(float micPeak, float micLevel, float speakerPeak, float speakerLevel)
{
    PeakHold(m_levels[0], micPeak);
    PeakHold(m_levels[1], micLevel);
    PeakHold(m_levels[2], speakerPeak);
    PeakHold(m_levels[3], speakerLevel);
}

// Step works on copies of the last level and boost, and only a value that differs from what was
// last set is passed to the transport. The restart in ProcessFrame fills in those last values
// first.
void CAudioComputation::AgcStep(float micPeakDb)
{
    int level = m_lastLevel;
    bool boost = m_lastBoost != 0;
    if (!m_mixerAgc.Step(micPeakDb, level, boost)) {
        return;
    }
    if (level != m_lastLevel) {
        m_transport->SetMicLevel(level);
        m_lastLevel = uint16_t(level);
    }
    if (boost != (m_lastBoost != 0)) {
        m_transport->SetMicBoost(boost);
        m_lastBoost = boost ? 1 : 0;
    }
}

void CAudioComputation::LimitInto(float* signal, int16_t* frame)
{
    m_limiter.Process(signal, m_n);
    for (int i = 0; i < m_n; ++i) {
        // Samples are floats with full scale at 1.0, so 0.5 becomes 16384. The limiter has already
        // changed signal in place, so the caller's buffer no longer holds the unlimited frame.
        frame[i] = RoundToInt16(double(signal[i]) * 32768.0);
    }
}

// Overwrites samples with the processed frame. An inserted frame bypasses the echo canceler. The
// order of the steps matters: the recordings before the limiter see the raw microphone, those
// after it the result.
void CAudioComputation::ProcessFrame(int16_t* samples, int bytes, uint64_t captureTime, bool inserted)
{
    if (m_rate == 0 || !m_transport || bytes != m_bytes) {
        return;
    }
    // The filters' states decay into subnormal numbers in silence and after fades.
    const CFlushDenormals flush;
    const int n = m_n;
    // 1: restart.
    if (m_restart) {
        m_nearSeen = false;
        // A restart drops the running position and takes a new one for this frame's capture time.
        // The echo filter is reset along with it, because what it learned belonged to the old
        // alignment.
        m_position = m_transport->GetPlayoutPosition(captureTime);
        m_counter = 0;
        m_restart = false;
        m_drift.Resync();
        if (m_echoOn) {
            m_echo.ResetFilter();
        }
        if (m_agc) {
            AudioLog(m_log, 0, "Mixer agc started");
            int level = 0;
            bool boost = false;
            // The mixer is set outright here, without comparing, so that the last values match the
            // device before AgcStep starts sending only changes.
            m_mixerAgc.Current(level, boost);
            m_transport->SetMicBoost(boost);
            m_transport->SetMicLevel(level);
            m_lastLevel = uint16_t(level);
            m_lastBoost = boost ? 1 : 0;
        }
    }
    // 2: the device's position while the run is young or near the start.
    ++m_counter;
    if (m_position < uint32_t(kPositionFrames * m_bytes) || m_counter < uint32_t(kPositionFrames)) {
        // Until kPositionFrames frames have been counted, and as long as the position lies within
        // the first kPositionFrames frames of the stream, the device is asked again. After that
        // the position runs on by itself.
        m_position = m_transport->GetPlayoutPosition(captureTime);
    }
    // 3
    Int16ToFloat(samples, m_mic.data(), n);

    // 4: the echo reference, as played and as received.
    const double f = m_drift.GetFactor();
    // The resampler may need more than n input samples to produce n, depending on the drift
    // factor, so it is offered twice that many.
    const int available = 2 * n; // the transport keeps two frames readable
    bool beyond = false, underrunEnded = false;
    const int16_t* mix = m_transport->GetLastSpeakerFrameMix(m_position, beyond, underrunEnded);
    const int16_t* reference = nullptr;
    int consumed = 0;
    m_mixResampler.Resample(f, mix, available, reference, consumed);
    if (underrunEnded) {
        AudioLogPlain(m_log, "Underrun end discovered (cleared filter)");
        if (m_echoOn) {
            m_echo.ResetFilter();
        }
        // The reference was read at the old position, so after the underrun it no longer matches
        // the microphone. The position is taken afresh and the reference fetched again from there.
        m_position = m_transport->GetPlayoutPosition(captureTime);
        m_drift.Resync();
        reference = m_transport->GetLastSpeakerFrameMix(m_position, beyond, underrunEnded);
    }
    const int16_t* clean = m_transport->GetLastSpeakerFrame(m_position, beyond, underrunEnded);
    const int16_t* speakerFrame = nullptr;
    // This overwrites consumed and beyond from the mix above, so the step that moves the position
    // on goes by the clean stream.
    m_resampler.Resample(f, clean, available, speakerFrame, consumed);
    // The conference works on a copy, because speakerFrame itself is still needed further down for
    // MixMicFrame and the call recording.
    std::memcpy(m_confMix.data(), speakerFrame, sizeof(int16_t) * n);
    IConferenceMixer* conference = m_transport->Conference();
    if (conference) {
        conference->AddSpeakerFrame(m_position, m_confMix.data());
    }
    // 5
    {
        // The audio path does not wait for the lock, which is held elsewhere while files are
        // opened or closed. If it is taken, this frame is simply left out of the recording. The
        // braces release it before the next attempt on the same thread.
        std::unique_lock lock(m_recordLock, std::try_to_lock);
        if (lock.owns_lock()) {
            if (m_speakerRecording && m_recorders.speakerReference) {
                m_recorders.speakerReference->WriteMono(m_confMix.data(), n);
            }
            RecordDiagnostic(eMicSpeaker, samples, m_confMix.data());
        }
    }
    // 6, 7
    Int16ToFloat(reference, m_speaker.data(), n);
    m_dc.Process(m_mic.data(), n);

    // 8
    if (!m_echoOn || inserted) {
        if (m_agc) {
            // Without the canceler the voice detector supplies the microphone levels. Frames it
            // returns false for change neither the held levels nor the mixer.
            float level = 0.0f, peak = 0.0f, noise = 0.0f;
            if (m_vad.Process(m_mic.data(), level, peak, noise)) {
                Hold(peak, level, PeakDb(m_speaker.data(), n), LevelDb(m_speaker.data(), n));
                AgcStep(peak);
            }
        }
        LimitInto(m_mic.data(), samples);
        if (m_echoOn) {
            m_drift.Skip(); // the drift's clock is the microphone's frames
        }
    } else {
        // Starts as the factor in use; what it holds after Process goes to the drift, which
        // returns the corrected position.
        double estimate = f;
        const TEchoFrameResult r = m_echo.Process(m_speaker.data(), m_mic.data(), m_error.data(), estimate);
        m_lastTalk = r.talkState;
        m_position = m_drift.Step(m_position, estimate, captureTime);
        Hold(r.micPeakDb, r.micLevelDb, r.speakerPeakDb, r.speakerLevelDb);
        {
            std::unique_lock lock(m_recordLock, std::try_to_lock);
            if (lock.owns_lock() && (m_diagnostics[eEcDtd].open || m_diagnostics[eEcStates].open)) {
                int16_t* track = m_trace.data();
                // Maps the double-talk value onto the track: 0 gives -32000, 0.5 gives -16000 and
                // 1 gives 0. The track is filled and written at once, since m_trace is reused for
                // the states right after.
                const int16_t dt = TruncToInt16(32000.0 * double(r.doubleTalk) - 32000.0);
                for (int i = 0; i < n; ++i) {
                    track[i] = dt;
                }
                RecordDiagnostic(eEcDtd, samples, track);
                const int16_t state = StateTrack(r.talkState);
                for (int i = 0; i < n; ++i) {
                    track[i] = state;
                }
                RecordDiagnostic(eEcStates, samples, track);
            }
        }
        if (m_agc) {
            // Far-end talk alone does not step the mixer, as the microphone then carries mainly
            // echo. Silence steps it only until near speech is first seen after a restart; from
            // then on only near or double talk does.
            if (r.talkState == eTalkNobody) {
                if (!m_nearSeen) {
                    AgcStep(r.micPeakDb);
                }
            } else if (r.talkState == eTalkNear || r.talkState == eTalkBoth) {
                m_nearSeen = true;
                AgcStep(r.micPeakDb);
            }
        }
        LimitInto(m_error.data(), samples);
        // Taken after LimitInto, so the left channel here is the processed frame, unlike the two
        // recordings above, which hold the raw microphone.
        std::unique_lock lock(m_recordLock, std::try_to_lock);
        if (lock.owns_lock() && m_diagnostics[eEcPerform].open) {
            int16_t* track = m_trace.data();
            const int16_t state = StateTrack(r.talkState);
            for (int i = 0; i < n; ++i) {
                track[i] = state;
            }
            RecordDiagnostic(eEcPerform, samples, track);
        }
    }
    // 9: the stream read on, by what the speaker frame took.
    if (!beyond) {
        // The position counts bytes: 161 samples consumed move it by 322. When the transport flags
        // the position as beyond, it is not moved on here.
        m_position += uint32_t(2 * consumed);
    }
    // 10
    if (m_mute) {
        // Muting comes this late so that the echo filter, drift and speaker recording keep
        // running. The return leaves out the conference mix, the encoder and the call recording;
        // the counter passed along restarts at 0 with SetMute.
        std::memset(samples, 0, sizeof(int16_t) * n);
        m_transport->WriteJitterFrame(samples, bytes, m_muteCounter++);
        return;
    }
    if (conference) {
        conference->MixMicFrame(samples, speakerFrame);
    }
    m_transport->EncodeFrame(samples, bytes);
    std::unique_lock lock(m_recordLock, std::try_to_lock);
    if (lock.owns_lock() && m_callRecording && m_recorders.call) {
        Int16ToFloat(speakerFrame, m_callSpeaker.data(), n);
        Int16ToFloat(samples, m_callMic.data(), n);
        int16_t* track = m_trace.data();
        for (int i = 0; i < n; ++i) {
            // Both sides are added as floats, so the sum can exceed the 16-bit range and is
            // clipped before rounding: 0.5 + 0.25 becomes 24576, while 0.75 + 0.5 would be 40960.
            // The microphone side already includes the conference.
            float v = (m_callSpeaker[i] + m_callMic[i]) * 32768.0f;
            v = v > kCallClip ? kCallClip : (v < -kCallClip ? -kCallClip : v);
            track[i] = RoundToInt16(v);
        }
        m_recorders.call->WriteMono(track, n);
    }
}

IWaveRecordSink* CAudioComputation::Sink(int which) const
{
    switch (which) {
    case eMicSpeaker:
        return m_recorders.micSpeaker;
    case eEcDtd:
        return m_recorders.ecDtd;
    case eEcStates:
        return m_recorders.ecStates;
    case eEcPerform:
        return m_recorders.ecPerform;
    default:
        return nullptr;
    }
}

// The caller must hold m_recordLock. An index out of range, a missing sink or a closed file is
// ignored.
void CAudioComputation::RecordDiagnostic(int which, const int16_t* left, const int16_t* right)
{
    if (which < 0 || which >= eDiagnosticCount) {
        return;
    }
    TDiagnostic& d = m_diagnostics[which];
    IWaveRecordSink* sink = Sink(which);
    if (d.open && sink && !sink->WriteInterleaved(left, right, m_n)) {
        // After a failed write the recording stops, but its on flag stays set, so the next Init
        // tries to open the file again.
        d.open = false;
    }
}

// The lock keeps the sinks from being exchanged during a write. The previous ones are neither
// closed nor deleted here.
void CAudioComputation::SetRecorders(const TAudioRecorders& recorders)
{
    std::scoped_lock lock(m_recordLock);
    m_recorders = recorders;
    m_echo.SetVadRecorders(recorders.micVad, recorders.spkVad);
}

void CAudioComputation::SetDiagnosticRecording(int which, bool on, const char* fileName)
{
    if (which < 0 || which >= eDiagnosticCount) {
        return;
    }
    std::scoped_lock lock(m_recordLock);
    TDiagnostic& d = m_diagnostics[which];
    // Asking for the state it already has does nothing, so a new file name takes effect only after
    // switching off first.
    if (d.on == on) {
        return;
    }
    IWaveRecordSink* sink = Sink(which);
    if (on) {
        d.name = fileName ? fileName : "";
        // Before Init there is no rate: Init opens the file.
        d.open = sink && m_rate > 0 && sink->Open(d.name.c_str(), 2, m_rate);
        // With a rate, the recording counts as on only if the file opened. At rate 0 it is on but
        // not open, and waits for Init, provided there is a sink.
        d.on = d.open || (sink && m_rate == 0);
    } else {
        if (d.open && sink) {
            sink->Close();
        }
        d.open = false;
        d.on = false;
    }
}

bool CAudioComputation::StartSpeakerRecording(const char* fileName)
{
    std::scoped_lock lock(m_recordLock);
    IWaveRecordSink* sink = m_recorders.speakerReference;
    if (m_speakerRecording && sink) {
        sink->Close();
    }
    // A recording already running was closed above, so a failed open leaves none active. Unlike
    // the diagnostics, nothing is kept for later: with no rate it fails.
    m_speakerRecording = sink && m_rate > 0 && sink->Open(fileName ? fileName : "", 1, m_rate);
    return m_speakerRecording;
}

void CAudioComputation::StopSpeakerRecording()
{
    std::scoped_lock lock(m_recordLock);
    if (m_speakerRecording && m_recorders.speakerReference) {
        m_recorders.speakerReference->Close();
    }
    m_speakerRecording = false;
}

bool CAudioComputation::StartCallRecording(const char* fileName)
{
    std::scoped_lock lock(m_recordLock);
    IWaveRecordSink* sink = m_recorders.call;
    if (m_callRecording && sink) {
        sink->Close();
    }
    // Cleared before the attempts below, so that an early return cannot leave ProcessFrame writing
    // to a closed sink or into missing buffers.
    m_callRecording = false;
    if (!sink || m_rate == 0 || !sink->Open(fileName ? fileName : "", 1, m_rate)) {
        return false;
    }
    if (!m_callMic.Alloc(std::size_t(m_n)) || !m_callSpeaker.Alloc(std::size_t(m_n))) {
        sink->Close();
        return false;
    }
    m_callRecording = true;
    return true;
}

void CAudioComputation::StopCallRecording()
{
    std::scoped_lock lock(m_recordLock);
    if (m_callRecording && m_recorders.call) {
        m_recorders.call->Close();
    }
    m_callRecording = false;
    // Freed under the lock, because ProcessFrame uses these buffers while holding it and only when
    // m_callRecording is set.
    m_callMic.Free();
    m_callSpeaker.Free();
}

// The drift is saved while m_deviceKey is still the old one, and StartDrift runs after the change
// to load the new device's correction. The restart flag leaves the new position and mixer values
// to the next ProcessFrame. Rate and frame size stay as Init set them.
void CAudioComputation::ChangeDevice(const CString& deviceKey)
{
    m_drift.Save();
    m_deviceKey = deviceKey;
    m_restart = true;
    m_echo.Reset();
    StartDrift();
}

uint32_t CAudioComputation::GetPlayoutPosition(uint64_t captureTime)
{
    return m_transport ? m_transport->GetPlayoutPosition(captureTime) : 0;
}

// Shifts the learned echo response when the playout position jumps, so it need not be learned
// anew: 640 bytes move it by 320 taps. With echo cancelling off nothing happens, not even the
// drift reset.
void CAudioComputation::MoveEchoPath(int32_t jump, bool resetDrift)
{
    if (!m_echoOn) {
        return;
    }
    if (resetDrift) {
        m_echo.ResetDrift();
    }
    // The jump is in bytes of 16-bit samples, the response in taps (samples).
    m_echo.ShiftEchoPath(jump / 2);
}

void CAudioComputation::StoreDrift(double factor, uint32_t frames)
{
    CDeviceTable* table = m_transport ? m_transport->DeviceTable() : nullptr;
    if (!table) {
        return;
    }
    TSpeakerMicCorrection record;
    // The existing record is read first so that its other fields survive; only the correction and
    // frame count are replaced. A device without one gets a default record, and without a table
    // nothing is stored.
    if (!table->Lookup(m_deviceKey, record)) {
        record = TSpeakerMicCorrection{};
    }
    record.fCorrection = factor;
    record.iFrames = int32_t(frames);
    table->Insert(m_deviceKey, record);
}
