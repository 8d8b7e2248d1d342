/*
 * Takes one recording through its phases, in one direction only, from Waiting to Done. Arm starts
 * it; after that Speak makes the phase changes by counting the samples it hands out, while Heard
 * only adds to what is kept during Recording. One lock covers the rates, the phase, the counters
 * and the kept samples.
 */
#include "testing/echo/EchoTape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Loud enough to be heard over a quiet line, well below clipping.
constexpr double kBeepAmplitude = 6000.0;

} // namespace

void CEchoTape::SetSpeakerRate(int rate)
{
    std::scoped_lock hold(m_lock);
    // The rate is fixed while samples are kept, because Speak needs it to find them again.
    if (rate > 0 && m_kept.empty())
        m_speakerRate = rate;
}

void CEchoTape::SetMicrophoneRate(int rate)
{
    std::scoped_lock hold(m_lock);
    if (rate > 0)
        m_microphoneRate = rate;
}

void CEchoTape::Arm()
{
    std::scoped_lock hold(m_lock);
    // A repeated call changes nothing, so a recording under way is not restarted.
    if (m_phase != Phase::Waiting)
        return;
    m_phase = Phase::Recording;
    m_spoken = 0;
    // room for the whole recording up front: the speaker thread then never allocates
    m_kept.reserve(size_t(m_speakerRate) * size_t(m_timing.recordMs) / 1000);
}

void CEchoTape::Heard(const int16_t* samples, size_t count)
{
    std::scoped_lock hold(m_lock);
    if (m_phase != Phase::Recording)
        return;
    const size_t room = size_t(m_speakerRate) * size_t(m_timing.recordMs) / 1000;
    // What does not fit is dropped: 8000 Hz and 8000 ms give room for 64000, so 160 samples
    // arriving with 63900 kept lose their last 60.
    const size_t taken = std::min(count, room - std::min(room, m_kept.size()));
    m_kept.insert(m_kept.end(), samples, samples + taken);
}

int16_t CEchoTape::Beep(size_t at) const
{
    const double t = double(at) / m_microphoneRate;
    return int16_t(kBeepAmplitude * std::sin(2.0 * std::numbers::pi * m_timing.beepHz * t));
}

void CEchoTape::Speak(int16_t* samples, size_t count)
{
    std::scoped_lock hold(m_lock);
    const size_t beep = size_t(m_microphoneRate) * size_t(m_timing.beepMs) / 1000;
    const size_t record = size_t(m_microphoneRate) * size_t(m_timing.recordMs) / 1000;
    for (size_t i = 0; i < count; ++i) {
        int16_t value = 0;
        if (m_phase == Phase::Recording) {
            if (m_spoken < beep)
                value = Beep(m_spoken);
            if (++m_spoken >= record) {
                m_phase = Phase::PlayingBack;
                m_playedAt = 0;
            }
        } else if (m_phase == Phase::PlayingBack) {
            // the two ends may run at different rates: the nearest kept sample
            const size_t from = m_playedAt * size_t(m_speakerRate) / size_t(m_microphoneRate);
            // With the microphone at 16000 Hz and the speaker at 8000 Hz, m_playedAt 4 and 5 both
            // give kept sample 2. If nothing was kept, the phase goes straight to Done.
            if (from < m_kept.size()) {
                value = m_kept[from];
                ++m_playedAt;
            } else {
                m_phase = Phase::Done;
                // Assigning a new vector gives the memory back, where clear() would hold on to it.
                m_kept = std::vector<int16_t>();
            }
        }
        samples[i] = value;
    }
}

CEchoTape::Phase CEchoTape::GetPhase() const
{
    std::scoped_lock hold(m_lock);
    return m_phase;
}

size_t CEchoTape::Kept() const
{
    std::scoped_lock hold(m_lock);
    return m_kept.size();
}
