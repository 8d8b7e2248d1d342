/*
 * Starts the microphone level and boost from the device's stored record, then moves the caller's
 * values in response to each speech level passed to Step. A three-state machine chooses the size
 * of the move; its state, its count of quiet frames and the last level persist between calls. Step
 * returns false until Init has run, and Release writes the result back before it ends the control.
 */
#include "audio/MixerAgc.h"

#include <cmath>

bool CMixerAgc::Init(CQuvBase* transport, CDeviceTable* devices, bool hasBoost, const CString& deviceKey,
                     float overloadDb)
{
    m_transport = transport;
    m_devices = devices;
    m_hasBoost = hasBoost;
    m_key = deviceKey;
    m_overloadDb = overloadDb;
    m_state = eRaising;
    m_attackedFrames = 0;
    m_level = kLevelAfterBoost;
    m_boost = 0;
    TSpeakerMicCorrection record;
    if (devices && devices->Lookup(m_key, record)) {
        m_level = record.MicGain;
        m_boost = record.bBoostEnabled ? 1 : 0;
    }
    // A stored level may lie outside the range. The clamp also makes the 16-bit m_lastLevel wide
    // enough, since 65000 is below 65535.
    m_level = m_level < kMinLevel ? kMinLevel : (m_level > kMaxLevel ? kMaxLevel : m_level);
    m_lastLevel = uint16_t(m_level);
    m_init = true;
    return true;
}

void CMixerAgc::Current(int& level, bool& boost) const
{
    level = m_level;
    boost = m_boost != 0;
}

void CMixerAgc::Lower(int step, int& level, bool& boost) const
{
    level += step;
    if (level < kMinLevel) {
        level = kMinLevel;
        // Out of range at the bottom: with the boost switched off the mixer
        // has room again from the top.
        if (m_hasBoost && boost) {
            boost = false;
            level = kMaxLevel;
        }
    }
}

bool CMixerAgc::Step(float valueDb, int& level, bool& boost)
{
    if (!m_init) {
        return false;
    }
    bool changed = false;
    const bool overload = valueDb > m_overloadDb;
    // While raising or attacked, an overload takes both steps: 20000 becomes 19950, then 19650.
    // Once settled, only this first one applies.
    if (overload) {
        Lower(kOverloadStep, level, boost);
        changed = true;
    }
    if ((m_state == eRaising || m_state == eAttacked) && overload) {
        Lower(kAttackStep, level, boost);
        m_state = eAttacked;
        m_attackedFrames = 0;
        m_lastLevel = uint16_t(level);
        changed = true;
    } else if (m_state == eRaising && valueDb > kRaiseLowDb && valueDb < kRaiseHighDb) {
        // At -30 dB the quotient is 4, which adds 200; at -44 dB it is 6.8, cut to 6, which adds
        // 300.
        level += kRaiseStep * int(std::trunc((kRaiseHighDb - valueDb) / 5.0f));
        if (level > kMaxLevel) {
            level = kMaxLevel;
            // Out of range at the top: the boost gives the gain, from the middle.
            if (m_hasBoost && !boost) {
                boost = true;
                level = kLevelAfterBoost;
            }
        }
        m_lastLevel = uint16_t(level);
        changed = true;
    } else if (m_state == eAttacked) {
        // An overload restarts the count, so settling takes 151 frames in a row without one.
        if (++m_attackedFrames > kSettleFrames) {
            m_state = eSettled;
        }
    }
    m_boost = boost ? 1 : 0;
    return changed;
}

void CMixerAgc::Release()
{
    // Store does nothing once m_init is false, so it has to come first.
    Store();
    m_init = false;
}

void CMixerAgc::Store()
{
    if (!m_init) {
        return;
    }
    if (m_devices) {
        TSpeakerMicCorrection record; // zero-filled when new
        // Read before writing, so that fields not set here keep their stored values.
        m_devices->Lookup(m_key, record);
        record.MicGain = m_lastLevel;
        record.bBoostEnabled = m_boost;
        m_devices->Insert(m_key, record);
    }
}
