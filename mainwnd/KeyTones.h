#pragma once
// The dial keys' own tones: for each of '0'..'9', '*' and '#' 100 ms of 16-bit
// mono PCM at 8000 Hz holding the key's two tones of the telephone key pad,
// each starting at phase 0 and faded in and out over 100 samples, so that a
// tone starts and ends without a click and no sample reaches half the range.
#include <cstddef>
#include <cstdint>

namespace key_tones {

constexpr int kRate = 8000;
constexpr size_t kSamples = 800;

// The key's samples (kSamples of them), null for any other character.
const int16_t* Samples(char key);

} // namespace key_tones
