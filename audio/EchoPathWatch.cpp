/*
 * Smooths spectra and powers over blocks and turns them into advice for the owner of the filter.
 * ExplainedShare yields the share that Step weighs against its own smoothed powers, so on a
 * settled block it runs first. Step counts consecutive bad blocks only while armed, and Clear
 * wipes all this history.
 */
#include "audio/EchoPathWatch.h"

#include <cmath>

bool CEchoPathWatch::Init(int bins, float floor, float movedShare)
{
    Release();
    const std::size_t count = std::size_t(bins);
    if (bins < 1 || !m_sex.Alloc(count) || !m_sxx.Alloc(count) || !m_see.Alloc(count)) {
        Release();
        return false;
    }
    m_bins = bins;
    m_floor = floor;
    m_movedShare = movedShare;
    Clear();
    return true;
}

void CEchoPathWatch::Release()
{
    m_sex.Free();
    m_sxx.Free();
    m_see.Free();
    m_bins = 0;
}

void CEchoPathWatch::Clear()
{
    m_micPower = m_errorPower = 0.0f;
    m_pathFrames = m_movedFrames = 0;
    m_armed = false;
    m_sex.Zero();
    m_sxx.Zero();
    m_see.Zero();
}

float CEchoPathWatch::ExplainedShare(const Complex32* x, const Complex32* e)
{
    const float a = kMovedSmoothing;
    double explained = 0.0, total = 0.0;
    for (int i = 0; i < m_bins; ++i) {
        m_sex[i] += a * (e[i] * std::conj(x[i]) - m_sex[i]);
        m_sxx[i] += a * (std::norm(x[i]) - m_sxx[i]);
        m_see[i] += a * (std::norm(e[i]) - m_see[i]);
        if (m_sxx[i] > m_floor) {
            // This is the part of the error's power linearly predictable from the reference in
            // this bin; dividing by m_sxx makes it independent of the reference's loudness.
            explained += double(std::norm(m_sex[i])) / m_sxx[i];
        }
        total += m_see[i];
    }
    return total > 0.0 ? float(explained / total) : 0.0f;
}

CEchoPathWatch::EAction CEchoPathWatch::Step(float micPower, float errorPower, bool settled, float share)
{
    m_micPower += kPathSmoothing * (micPower - m_micPower);
    m_errorPower += kPathSmoothing * (errorPower - m_errorPower);
    // 20 dB is a factor of 100: a microphone power of 1.0 arms once the error is below 0.01. The
    // strict comparison keeps two zero powers from arming.
    if (settled && m_errorPower * std::pow(10.0f, kArmErleDb / 10.0f) < m_micPower) {
        m_armed = true;
    }
    if (!m_armed) {
        m_pathFrames = m_movedFrames = 0;
        return EAction::None;
    }
    // Armed implies settled: Clear and a restart disarm.
    const bool worse = m_errorPower > kPathMargin * m_micPower;
    const float erleFloor = std::pow(10.0f, -kMovedErleDb / 10.0f);
    const bool moved = share > m_movedShare && m_errorPower > erleFloor * m_micPower;
    m_pathFrames = worse ? m_pathFrames + 1 : 0;
    m_movedFrames = moved ? m_movedFrames + 1 : 0;
    // Relearn is tested first and leaves the state as it is, so it repeats on further worse blocks
    // until Clear.
    if (m_pathFrames >= kPathFrames) {
        return EAction::Relearn;
    }
    if (m_movedFrames >= kMovedFrames) {
        m_pathFrames = m_movedFrames = 0;
        m_armed = false;
        // With the powers zeroed and the watch disarmed, the error must fall 20 dB below the
        // microphone again before another action.
        m_micPower = m_errorPower = 0.0f;
        return EAction::Restart;
    }
    return EAction::None;
}
