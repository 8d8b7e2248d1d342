// Frames a peer may send, into the codec set's decoders for every kind.
// The first byte picks the kind (and, for iLBC, the 20 or 30 ms mode); the
// rest is cut into frames by one length byte each, so frames of every length,
// including empty and oversized ones, reach one decoder state in sequence.
// The output buffer is exactly the capacity given, so a write past it is a
// heap overflow that ASan reports.

#include "voice/CodecKind.h"
#include "voice/Vocoder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kKinds[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 16, 0, 8, 13, 17};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const int kind = kKinds[(data[0] & 0x7F) % (sizeof kKinds / sizeof kKinds[0])];
    int frameBytes = CodecFrameBytes(kind);
    if (kind == 5 && (data[0] & 0x80))
        frameBytes = 480; // iLBC 30 ms mode
    if (frameBytes == 0)
        frameBytes = 320;
    CVocoder vocoder;
    if (!vocoder.Init(kind, frameBytes))
        return 0;
    // A small capacity now and then: the decoders must keep it as well.
    const int capacity = (size > 1 && data[1] == 0xFF) ? frameBytes / 3 : frameBytes;
    std::size_t at = 1;
    while (at < size) {
        std::size_t len = data[at++];
        if (len == 255 && at < size)
            len = 255 + 4 * static_cast<std::size_t>(data[at++]); // oversized frames too
        if (len > size - at)
            len = size - at;
        // the frame in a buffer of its own exact size: reads past it are caught
        std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[len ? len : 1]);
        if (len)
            std::memcpy(frame.get(), data + at, len);
        at += len;
        std::unique_ptr<std::int16_t[]> pcm(new std::int16_t[(capacity + 1) / 2]);
        int outLen = 0;
        vocoder.Decode(frame.get(), static_cast<int>(len), pcm.get(), capacity, outLen);
        if (outLen < 0 || outLen > capacity)
            __builtin_trap();
    }
    return 0;
}
