#pragma once
// The program's own audio session. Every voice engine's streams (calls, the
// conference, the audio test) and every volume slider join it on their
// device, so the volume the user sets on a slider is the calls' volume; the
// GUID never changes, so Windows finds that volume again at the next run.
#include <cstdint>

// {F77FB3A3-566B-4B7A-91B4-48BC6A81E5BD} in the memory order of a GUID.
inline constexpr uint8_t kProgramAudioSession[16] = {0xA3, 0xB3, 0x7F, 0xF7, 0x6B, 0x56, 0x7A, 0x4B,
                                                     0x91, 0xB4, 0x48, 0xBC, 0x6A, 0x81, 0xE5, 0xBD};
