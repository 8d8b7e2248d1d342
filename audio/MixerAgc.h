#pragma once
// Automatic gain control over the microphone's mixer level and boost switch.
// It raises the level in steps while the speech level stays low, attacks
// once the signal overloads, and after 150 quiet frames settles, where an
// overload only lowers the level a little. The caller applies the level and
// boost that Step hands back; the last ones are stored per device at Release.
// Capture thread only.
#include <cstdint>

#include "voice/SpeakerMicCorrection.h"
#include "framework/String.h"

class CQuvBase;

class CMixerAgc
{
public:
    static constexpr int kRaiseStep = 50; // per 5 dB below -10 dB
    static constexpr int kAttackStep = -300;
    static constexpr int kOverloadStep = -50;
    static constexpr float kRaiseLowDb = -45.0f;
    static constexpr float kRaiseHighDb = -10.0f;
    static constexpr int kMinLevel = 100;
    static constexpr int kMaxLevel = 65000;
    static constexpr int kLevelAfterBoost = 45000;
    static constexpr int kSettleFrames = 150;

    enum EState
    {
        eRaising = 0,
        eAttacked = 1,
        eSettled = 2,
    };

    bool Init(CQuvBase* transport, CDeviceTable* devices, bool hasBoost, const CString& deviceKey,
              float overloadDb);
    // value: the frame's level in dB. Returns whether level or boost changed.
    bool Step(float valueDb, int& level, bool& boost);
    void Current(int& level, bool& boost) const;
    // Stores the last level and boost under the device key.
    void Release();
    // The same while the control goes on.
    void Store();

    int State() const { return m_state; }

private:
    void Lower(int step, int& level, bool& boost) const;

    bool m_init = false;
    CQuvBase* m_transport = nullptr;
    CDeviceTable* m_devices = nullptr;
    bool m_hasBoost = false;
    CString m_key;
    float m_overloadDb = -4.0f;
    int m_state = eRaising;
    int m_attackedFrames = 0;
    int32_t m_level = kLevelAfterBoost;
    uint16_t m_lastLevel = 0;
    uint8_t m_boost = 0;
};
