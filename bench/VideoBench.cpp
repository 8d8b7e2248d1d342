// Encode and decode cost of one video frame with our image coder beside
// libavcodec's MJPEG at a quantiser that gives a comparable PSNR, at both
// picture sizes, on a moving synthetic scene. Counters: bytes per frame and
// the PSNR of the decoded pictures against the originals.

#include "voice/video/ImageCoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Also the replay period of the timed loops. The square moves 3 pixels per frame, 57 in all by
// frame 19, so at width 160 it goes from x 20..52 to 77..109 and stays inside the picture.
constexpr int kScenes = 20;

// Bottom-up 24-bit pictures: gradients, a moving square and some texture.
const std::vector<std::vector<uint8_t>>& Scenes(int width, int height)
{
    // Each size is built on its first request and kept for the whole run, so building is not timed
    // and callers may hold the reference. Width alone picks the cache: 160 is small, anything else
    // is large.
    static std::vector<std::vector<uint8_t>> small, large;
    auto& scenes = width == 160 ? small : large;
    if (scenes.empty())
        for (int n = 0; n < kScenes; ++n) {
            std::vector<uint8_t> image(size_t(width) * height * 3);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    // y counts from the top while rows are stored from the bottom, so y = 0 lands
                    // in the last row. Rows have no padding.
                    uint8_t* p = &image[(size_t(height - 1 - y) * width + x) * 3];
                    const bool square =
                        x >= width / 8 + 3 * n && x < width / 3 + 3 * n && y >= height / 4 && y < height / 2;
                    // A checkerboard of 4x4 pixel cells adding 0 or 12, to blue only and only
                    // outside the square. Blue peaks at 40 + 149 + 12 = 201, so the cast cannot
                    // wrap.
                    const int texture = ((x / 4 + y / 4) & 1) * 12;
                    p[0] = uint8_t(square ? 30 : 40 + x * 150 / width + texture);
                    p[1] = uint8_t(square ? 220 : 30 + y * 180 / height);
                    p[2] = uint8_t(square ? 240 : 200 - x * 90 / width);
                }
            scenes.push_back(image);
        }
    return scenes;
}

// Pools the squared error of all three channels. Identical pictures would divide by zero, so they
// score a fixed 100. If every byte is off by 1, sum equals size and the result is 10 *
// log10(65025), about 48.1 dB.
double Psnr(const uint8_t* a, const uint8_t* b, size_t size)
{
    double sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return sum == 0 ? 100 : 10 * std::log10(255.0 * 255.0 * double(size) / sum);
}

void OwnCoder(benchmark::State& state)
{
    const int resolution = int(state.range(0)), width = resolution ? 320 : 160,
              height = resolution ? 240 : 120;
    const bool decode = state.range(1) != 0;
    const auto& scenes = Scenes(width, height);
    // the frames once, for the decoder and the counters
    std::vector<std::vector<uint8_t>> frames;
    double psnr = 0, bytes = 0;
    {
        // This pair lives only for the untimed pass, so the timed loop below starts with fresh
        // coders.
        CImageCoder encoder, decoder;
        encoder.CreateEncoder(resolution, 24);
        encoder.SetParameter("quality", 9000);
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        for (int n = 0; n < kScenes; ++n) {
            std::vector<uint8_t> out(CImageCoder::kMaxEncodedFrame);
            // Goes in as the buffer capacity and comes back as the encoded size, which then trims
            // the buffer.
            size_t length = out.size();
            encoder.Encode(scenes[size_t(n)].data(), out.data(), length, n % 10 == 0);
            out.resize(length);
            // The decoder is set up from the first encoded frame, so this has to sit between the
            // first Encode and the first Decode.
            if (n == 0)
                decoder.CreateDecoder(out.data(), out.size());
            decoder.Decode(out.data(), out.size(), rgb.data());
            // The counter is a mean of per-frame decibels, not the PSNR of the mean error.
            psnr += Psnr(scenes[size_t(n)].data(), rgb.data(), rgb.size());
            bytes += double(length);
            frames.push_back(out);
        }
    }
    CImageCoder encoder, decoder;
    encoder.CreateEncoder(resolution, 24);
    encoder.SetParameter("quality", 9000);
    decoder.CreateDecoder(frames[0].data(), frames[0].size());
    std::vector<uint8_t> out(CImageCoder::kMaxEncodedFrame), rgb(size_t(width) * height * 3);
    int n = 0;
    for (auto _ : state) {
        // Wraps from 19 to 0, so frames are replayed in their encoded order. Encoding passes true
        // for frames 0 and 10, as in the untimed pass.
        const int i = n++ % kScenes;
        if (decode) {
            decoder.Decode(frames[size_t(i)].data(), frames[size_t(i)].size(), rgb.data());
            benchmark::DoNotOptimize(rgb.data());
        } else {
            // Reset every time because Encode overwrites it with the size of the last output.
            size_t length = out.size();
            encoder.Encode(scenes[size_t(i)].data(), out.data(), length, i % 10 == 0);
            benchmark::DoNotOptimize(length);
        }
    }
    // Taken from the untimed pass, so the counters do not depend on the iteration count or on
    // which direction is timed.
    state.counters["bytes/frame"] = bytes / kScenes;
    state.counters["PSNR"] = psnr / kScenes;
}

// BT.601 full range, as MJPEG expects.
void ToYuv(const std::vector<uint8_t>& rgb, int width, int height, AVFrame* frame)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = &rgb[(size_t(height - 1 - y) * width + x) * 3];
            const double r = p[2], g = p[1], b = p[0];
            // linesize can be larger than width, so rows must be stepped by it. Luma needs no
            // clamp because its weights add up to 1.
            frame->data[0][y * frame->linesize[0] + x] =
                uint8_t(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
            // True only when x and y are both even, so each 2x2 block takes its chroma from its
            // top left pixel, without averaging.
            if ((x | y) % 2 == 0) {
                const double u = 128 - 0.168736 * r - 0.331264 * g + 0.5 * b;
                const double v = 128 + 0.5 * r - 0.418688 * g - 0.081312 * b;
                // Pure blue gives u = 255.5, which rounds to 256 and would wrap to 0 without the
                // clamp.
                frame->data[1][(y / 2) * frame->linesize[1] + x / 2] =
                    uint8_t(std::lround(std::clamp(u, 0.0, 255.0)));
                frame->data[2][(y / 2) * frame->linesize[2] + x / 2] =
                    uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
            }
        }
}

// Inverse of ToYuv, flipping back to bottom-up rows and repeating each chroma sample over its 2x2
// block.
void ToRgb(const AVFrame* frame, int width, int height, std::vector<uint8_t>& rgb)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double yy = frame->data[0][y * frame->linesize[0] + x];
            const double u = frame->data[1][(y / 2) * frame->linesize[1] + x / 2] - 128.0;
            const double v = frame->data[2][(y / 2) * frame->linesize[2] + x / 2] - 128.0;
            uint8_t* p = &rgb[(size_t(height - 1 - y) * width + x) * 3];
            // The clamp comes before the cast since sums can leave the byte range: yy = 255 with v
            // = 100 gives 395. The long bounds match the return type of lround.
            p[2] = uint8_t(std::clamp(std::lround(yy + 1.402 * v), 0L, 255L));
            p[1] = uint8_t(std::clamp(std::lround(yy - 0.344136 * u - 0.714136 * v), 0L, 255L));
            p[0] = uint8_t(std::clamp(std::lround(yy + 1.772 * u), 0L, 255L));
        }
}

// Colour conversion stays outside the timed loop in both directions, so only libavcodec's own work
// is measured. One pair of contexts serves both passes, which is fine because MJPEG codes each
// picture independently.
void Mjpeg(benchmark::State& state)
{
    const int width = state.range(0) ? 320 : 160, height = state.range(0) ? 240 : 120;
    const bool decode = state.range(1) != 0;
    const int quantiser = int(state.range(2));
    const auto& scenes = Scenes(width, height);
    const AVCodec* encoderCodec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    const AVCodec* decoderCodec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* enc = avcodec_alloc_context3(encoderCodec);
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->time_base = AVRational{1, 8};
    // Selects a constant quantiser instead of a target bit rate. global_quality is in lambda
    // units, hence the FF_QP2LAMBDA factor.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * quantiser;
    AVCodecContext* dec = avcodec_alloc_context3(decoderCodec);
    if (avcodec_open2(enc, encoderCodec, nullptr) < 0 || avcodec_open2(dec, decoderCodec, nullptr) < 0) {
        state.SkipWithError("libavcodec MJPEG not available");
        return;
    }
    std::vector<AVFrame*> inputs;
    for (const auto& scene : scenes) {
        AVFrame* frame = av_frame_alloc();
        frame->format = AV_PIX_FMT_YUVJ420P;
        frame->width = width;
        frame->height = height;
        // Format and dimensions must be set first, as they determine the plane sizes. Alignment 0
        // lets the library choose the row padding.
        av_frame_get_buffer(frame, 0);
        ToYuv(scene, width, height, frame);
        frame->quality = enc->global_quality;
        inputs.push_back(frame);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* output = av_frame_alloc();
    std::vector<AVPacket*> packets;
    double psnr = 0, bytes = 0;
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (int n = 0; n < kScenes; ++n) {
        avcodec_send_frame(enc, inputs[size_t(n)]);
        avcodec_receive_packet(enc, packet);
        bytes += packet->size;
        // The clone holds its own reference to the data, so packet can be released and reused for
        // the next frame.
        packets.push_back(av_packet_clone(packet));
        av_packet_unref(packet);
        avcodec_send_packet(dec, packets.back());
        avcodec_receive_frame(dec, output);
        ToRgb(output, width, height, rgb);
        psnr += Psnr(scenes[size_t(n)].data(), rgb.data(), rgb.size());
    }
    int n = 0;
    for (auto _ : state) {
        const int i = n++ % kScenes;
        if (decode) {
            avcodec_send_packet(dec, packets[size_t(i)]);
            avcodec_receive_frame(dec, output);
            benchmark::DoNotOptimize(output->data[0]);
        } else {
            // Sending leaves ownership of the frame with the caller, so the same inputs can be
            // encoded again on every round.
            avcodec_send_frame(enc, inputs[size_t(i)]);
            avcodec_receive_packet(enc, packet);
            benchmark::DoNotOptimize(packet->size);
            av_packet_unref(packet);
        }
    }
    state.counters["bytes/frame"] = bytes / kScenes;
    state.counters["PSNR"] = psnr / kScenes;
    // p is a copy of the pointer, so the vector's entries are left dangling and must not be used
    // after this.
    for (AVPacket* p : packets)
        av_packet_free(&p);
    for (AVFrame* f : inputs)
        av_frame_free(&f);
    av_frame_free(&output);
    av_packet_free(&packet);
    avcodec_free_context(&enc);
    avcodec_free_context(&dec);
}

} // namespace

// (resolution, decode)
BENCHMARK(OwnCoder)->ArgNames({"size", "decode"})->ArgsProduct({{0, 1}, {0, 1}});
// (resolution, decode, quantiser): 2 to 8 brackets our coder's PSNR
BENCHMARK(Mjpeg)->ArgNames({"size", "decode", "q"})->ArgsProduct({{0, 1}, {0, 1}, {2, 4, 8}});

BENCHMARK_MAIN();
