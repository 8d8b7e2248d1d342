// The DTMF detector on arbitrary received audio and frame lengths: digits
// come only from the keypad, and nothing is read or written out of bounds.
// Every frame makes the detector weigh its whole window (25 or 50 ms), so an
// input of one-sample frames would cost a window per sample: an input gives
// at most kMaxFrames frames, which is more than a tone's rise, run and fall
// need to be seen.
#include "audio/DtmfDetector.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxFrames = 48;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3) {
        return 0;
    }
    const int rate = data[0] % 2 ? 8000 : 16000;
    const int frame = 1 + ((data[1] | (data[2] << 8)) % 1200);
    CDtmfDetector detector;
    if (!detector.Init(nullptr, frame, rate)) {
        return 0;
    }
    const size_t samples = (size - 3) / 2;
    std::vector<int16_t> block(frame);
    for (size_t at = 0, frames = 0; at + frame <= samples && frames < kMaxFrames; at += frame, ++frames) {
        std::memcpy(block.data(), data + 3 + 2 * at, 2 * size_t(frame));
        char digit = 0;
        if (detector.Process(block.data(), digit) && !std::strchr("0123456789*#ABCD", digit)) {
            std::abort();
        }
    }
    return 0;
}
