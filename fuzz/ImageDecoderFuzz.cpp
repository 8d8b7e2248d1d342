// The image decoder on hostile frames: whole frames from the input, and real
// key and inter frames with bytes of the input written over them or cut short.
// Nothing is read past a frame, and the picture shown is always written whole.
// One picture per input, on a decoder of its own: a picture costs far more
// than anything else here. A patched inter frame is decoded on pictures the
// decoder holds from its start rather than after the key frame: what it reads
// and where it copies from does not depend on what the pictures show.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "voice/video/ImageCoder.h"

namespace {

struct Frames
{
    std::vector<uint8_t> key, inter;
    Frames()
    {
        CImageCoder encoder;
        encoder.CreateEncoder(0, 24);
        encoder.SetParameter("quality", 9000);
        std::vector<uint8_t> image(160 * 120 * 3);
        for (int frame = 0; frame < 2; ++frame) {
            for (size_t i = 0; i < image.size(); ++i)
                image[i] = uint8_t((i * 7 + (i / 480) * 3 + frame * 40) ^ (i / 97));
            std::vector<uint8_t> out(CImageCoder::kMaxEncodedFrame);
            size_t length = out.size();
            if (!encoder.Encode(image.data(), out.data(), length, false))
                std::abort();
            out.resize(length);
            (frame == 0 ? key : inter) = out;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Frames frames;
    if (size < 1)
        return 0;
    // 0: a whole frame from the input, on a decoder it sets up; 1, 2: the real
    // inter or key frame patched; 3: a whole frame on the real size's decoder,
    // as a receiver set up by an earlier key frame meets it.
    const int mode = data[0] % 4;
    std::vector<uint8_t> frame;
    if (mode == 0 || mode == 3) {
        frame.assign(data + 1, data + size);
    } else {
        frame = mode == 1 ? frames.inter : frames.key;
        // pairs of (position, byte); a position past the frame cuts it there
        for (size_t i = 1; i + 2 < size; i += 3) {
            const size_t at = (size_t(data[i]) << 8 | data[i + 1]);
            if (at < frame.size())
                frame[at] = data[i + 2];
            else
                frame.resize(at % (frame.size() + 1));
        }
    }
    std::vector<uint8_t> exact(frame); // exact size, so a read past the end is seen
    CImageCoder decoder;
    const std::vector<uint8_t>& header = mode == 0 ? exact : frames.key;
    if (!decoder.CreateDecoder(header.data(), header.size())) {
        if (mode != 0)
            std::abort();
        return 0;
    }
    int bytes = 0;
    decoder.GetParameter("buffer_size", bytes);
    std::vector<uint8_t> picture(static_cast<size_t>(bytes));
    decoder.Decode(exact.data(), exact.size(), picture.data());
    return 0;
}
