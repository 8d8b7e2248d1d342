#pragma once
// The video engine's own image coder: planar YUV 4:2:0 in 8 x 8 blocks, each
// copied from one of the last 16 pictures or coded with a truncated DCT and a
// run/size prefix code; the decoder smooths block edges before showing. Only
// 160 x 120 and 320 x 240 exist. One instance per direction; not thread-safe.
// Portable.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CImageCoder
{
public:
    static constexpr int kHeaderSize = 20;
    static constexpr int kMaxEncodedFrame = 16384;
    static constexpr int kCoefficients = 28;
    static constexpr uint16_t kFormatMark = 0x0100;

    CImageCoder() = default;
    CImageCoder(const CImageCoder&) = delete;
    CImageCoder& operator=(const CImageCoder&) = delete;

    // resolution 0 is 160 x 120, 1 is 320 x 240; input of 16, 24 or 32 bits
    // per pixel. Fails for any other size or depth, or when already set up.
    bool CreateEncoder(int resolution, int bitsPerPixel);
    // Set up from a key frame's header (the two sizes only).
    bool CreateDecoder(const uint8_t* frame, size_t length);
    void Destroy();

    // "buffer_size", "width", "height", "quality" (set on an encoder only, 0 to 10000).
    bool GetParameter(const char* name, int& value) const;
    bool SetParameter(const char* name, int value);

    // input: a bottom-up bitmap of the encoder's size and depth. length: in,
    // the room at output; out, the frame's length. A frame that would not fit
    // fails and leaves the pictures both sides keep as they were.
    bool Encode(const uint8_t* input, uint8_t* output, size_t& length, bool key);
    // rgb: width x height x 3 bytes, a bottom-up 24-bit bitmap; written from
    // the current picture even when the frame fails.
    bool Decode(const uint8_t* frame, size_t length, uint8_t* rgb);

    bool IsEncoder() const { return m_encoder; }
    bool IsDecoder() const { return m_decoder; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

    // The (run, size) prefix code, exposed for its tests: the code and its
    // length in bits of run/size (size 0: end of block); false for no symbol.
    static bool CodeOf(int run, int size, uint32_t& code, int& bits);

private:
    struct Plane
    {
        int offset, width, height;
    };

    void SetUp(int width, int height);
    Plane PlaneOf(int index) const;
    void ConvertInput(const uint8_t* input);
    void Store();
    void WriteRgb(uint8_t* rgb) const;
    static int Step(int quality, bool luma);

    bool m_encoder = false, m_decoder = false;
    int m_width = 0, m_height = 0, m_bitsPerPixel = 0;
    int m_quality = 0, m_count = kCoefficients, m_framesSinceKey = 0;
    std::vector<uint8_t> m_picture;
    std::array<std::vector<uint8_t>, 16> m_ring;
    int m_ringIndex = 15;
    const uint8_t* m_previous = nullptr;
};
