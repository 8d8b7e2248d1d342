#pragma once
// The per-device record of the voice engine's device table: what the drift
// control and the microphone gain control learned for one (speaker,
// microphone, rate), kept between calls and in the device configuration file.
// The table is keyed by the text "%s-%s[%d]" (speaker, microphone, rate).
#include <cstdint>

#include "framework/String.h"
#include "tables/MemDbs.h"
#include "tables/MemDbsString.h"

struct TSpeakerMicCorrection
{
    double fCorrection = 0.0; // resampling factor (drift control)
    int32_t iFrames = 0;      // frame count of the drift state machine
    int32_t MicGain = 0;      // microphone mixer level 0..65535 (gain control)
    uint8_t bBoostEnabled = 0;
};

using CDeviceTable = CMemDbs<CMemDbsString<255, 0>, TSpeakerMicCorrection>;
