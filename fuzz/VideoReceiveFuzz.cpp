// The receiving half of the video stream on hostile packets: parsing, the
// reorder window, reassembly and the decoder a key frame sets up. Each packet
// is an exact-size copy, so a read past its end is seen. A picture costs far
// more than the rest of an input: the first frame that can be shown (a key
// frame sets the decoder up, as the display does) is decoded, the others
// are only checked for their length; the image
// decoder's own target takes frames of every kind.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "voice/video/ImageCoder.h"
#include "voice/video/VideoPackets.h"

namespace {

struct Display
{
    std::unique_ptr<CImageCoder> decoder;
    std::vector<uint8_t> rgb;
    bool shown = false;
};

void OnFrame(void* target, const uint8_t* frame, size_t length, bool key)
{
    auto* display = static_cast<Display*>(target);
    if (length > CImageCoder::kMaxEncodedFrame)
        std::abort();
    if (display->shown)
        return;
    std::vector<uint8_t> exact(frame, frame + length);
    if (!display->decoder) {
        if (!key)
            return;
        auto decoder = std::make_unique<CImageCoder>();
        if (!decoder->CreateDecoder(exact.data(), exact.size()))
            return;
        int bytes = 0;
        decoder->GetParameter("buffer_size", bytes);
        display->rgb.assign(static_cast<size_t>(bytes), 0);
        display->decoder = std::move(decoder);
    }
    display->shown = true;
    display->decoder->Decode(exact.data(), exact.size(), display->rgb.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Display display;
    CVideoFrameAssembler assembler;
    assembler.Init(&display, &OnFrame);
    CVideoRx rx;
    std::string error;
    if (!rx.Init(
            &assembler,
            [](void* t, const TVideoFragment& f) { static_cast<CVideoFrameAssembler*>(t)->OnFragment(f); },
            error))
        std::abort();
    // packets: a 16-bit length, then that many bytes
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = size_t(data[at]) << 8 | data[at + 1];
        at += 2;
        const size_t take = length < size - at ? length : size - at;
        std::vector<uint8_t> packet(data + at, data + at + take);
        at += take;
        video::TRateReport report;
        TVideoFragment fragment;
        if (!video::ReadRateReport(packet.data(), packet.size(), report) &&
            CVideoRx::Parse(packet.data(), packet.size(), fragment))
            rx.OnPacket(fragment);
    }
    return 0;
}
