/*
 * Encodes drawn test pictures with one coder, decodes the stream with another, and checks both the
 * exact bits and the quality that survives. Grey and Scene draw through Bitmap; Encode turns a
 * picture into a frame cut to its real length, which the tests read bit by bit or hand to a
 * decoder. The order of calls matters: an encoder's first frame is a key frame, a decoder is set
 * up from a key frame, and it must decode one before it accepts a frame coded against earlier
 * pictures.
 */
#include "voice/video/ImageCoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Size
{
    // The resolution is the code CreateEncoder takes: 0 means 160 x 120 and 1 means 320 x 240.
    int resolution, width, height;
};
constexpr Size kSmall{0, 160, 120}, kLarge{1, 320, 240};

// A bottom-up 24-bit bitmap from a function of the top-down position.
std::vector<uint8_t> Bitmap(const Size& size, const std::function<void(int x, int y, uint8_t bgr[3])>& pixel)
{
    std::vector<uint8_t> image(size_t(size.width) * size.height * 3);
    // Row y from the top is stored as row height - 1 - y, so the top row of a 160 x 120 image
    // starts at byte 119 * 160 * 3 = 57120. Rows need no padding, as 480 and 960 bytes are already
    // multiples of four.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            pixel(x, y, &image[(size_t(size.height - 1 - y) * size.width + x) * 3]);
    return image;
}

std::vector<uint8_t> Grey(const Size& size, uint8_t level)
{
    return Bitmap(size, [&](int, int, uint8_t bgr[3]) { bgr[0] = bgr[1] = bgr[2] = level; });
}

// Soft colour gradients with a square that moves with the frame number.
std::vector<uint8_t> Scene(const Size& size, int frame)
{
    // At 160 wide the square has a side of 32 and its corner goes from (10, 8) in frame 0 to (37,
    // 26) in frame 9, so it stays inside the picture. A step of 3 and 2 pixels is no multiple of
    // the 8-pixel blocks, so its edges keep falling at different places within them.
    const int side = size.width / 5, left = 10 + 3 * frame, top = 8 + 2 * frame;
    return Bitmap(size, [&](int x, int y, uint8_t bgr[3]) {
        const bool square = x >= left && x < left + side && y >= top && y < top + side;
        // The gradients stay within a byte, so the casts never wrap: at 160 x 120 blue ends at 60
        // + 119 = 179 and red at 180 - 99 = 81.
        bgr[0] = uint8_t(square ? 40 : 60 + 120 * x / size.width);
        bgr[1] = uint8_t(square ? 200 : 50 + 150 * y / size.height);
        bgr[2] = uint8_t(square ? 230 : 180 - 100 * (x + y) / (size.width + size.height));
    });
}

double PsnrOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    // The second image must be at least as long as the first, whose size alone bounds the loop.
    for (size_t i = 0; i < a.size(); ++i)
        sum += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    const double mse = sum / double(a.size());
    // Equal images have no error to divide by, so 100 stands for a perfect match. Otherwise a mean
    // squared error of 65.025 gives 10 * log10(1000) = 30 dB.
    return mse == 0 ? 100 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> Encode(CImageCoder& coder, const std::vector<uint8_t>& image, bool key = false)
{
    std::vector<uint8_t> frame(CImageCoder::kMaxEncodedFrame);
    // The length goes in as the room in the buffer and comes back as the bytes written, which the
    // resize below relies on.
    size_t length = frame.size();
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_TRUE(coder.Encode(image.data(), frame.data(), length, key));
    frame.resize(length);
    return frame;
}

uint32_t Word(const std::vector<uint8_t>& frame, size_t index)
{
    const uint8_t* p = frame.data() + CImageCoder::kHeaderSize + 4 * index;
    // Stream words are stored low byte first; joining them by shifts gives the same value on any
    // host.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The bit at a position of the stream, most significant first within each word.
int BitAt(const std::vector<uint8_t>& frame, size_t bit)
{
    // Bit 0 is the top bit of word 0; bit 33 is in word 1, shifted down by 30.
    return int((Word(frame, bit / 32) >> (31 - bit % 32)) & 1);
}

} // namespace

TEST(ImageCoderCode, TheCanonicalCodeFollowsFromItsLengths)
{
    struct Row
    {
        int run, size;
        uint32_t code;
        int bits;
    };
    // Codes of one length count upwards, and each step to a longer length adds one and appends a
    // zero: after 01 comes 10, widened to 100; after 100 comes 101, widened to 1010; after 1100
    // comes 1101, widened to 11010.
    const Row first[] = {{0, 1, 0b00, 2},   {0, 2, 0b01, 2},   {0, 3, 0b100, 3},   {0, 0, 0b1010, 4},
                         {1, 1, 0b1011, 4}, {0, 4, 0b1100, 4}, {0, 5, 0b11010, 5}, {2, 1, 0b11011, 5}};
    for (const Row& row : first) {
        uint32_t code = 0;
        int bits = 0;
        ASSERT_TRUE(CImageCoder::CodeOf(row.run, row.size, code, bits)) << row.run << "/" << row.size;
        EXPECT_EQ(row.code, code) << row.run << "/" << row.size;
        EXPECT_EQ(row.bits, bits) << row.run << "/" << row.size;
    }
    uint32_t code = 0;
    int bits = 0;
    ASSERT_TRUE(CImageCoder::CodeOf(14, 7, code, bits));
    EXPECT_EQ(30, bits);

    // Every pair the coder can write has a code, and no code starts another
    // (the last few 30-bit codes stay unused: a stream holding one fails).
    double kraft = 0;
    int symbols = 0;
    for (int run = 0; run <= 15; ++run)
        for (int size = 0; size <= 7; ++size)
            if (CImageCoder::CodeOf(run, size, code, bits)) {
                // A code of n bits uses up 2^-n of the code space. Codes of which none starts
                // another can't add up to more than 1, and a sum below 1 means some bit patterns
                // belong to no symbol.
                kraft += std::ldexp(1.0, -bits);
                ++symbols;
            }
    // Of the 16 x 8 = 128 pairs tried, 107 have a code; the loop below names 90 that must be among
    // them.
    EXPECT_EQ(107, symbols);
    EXPECT_LT(kraft, 1.0);
    for (int run = 0; run <= 14; ++run)
        for (int size = 2; size <= 7; ++size)
            EXPECT_TRUE(CImageCoder::CodeOf(run, size, code, bits)) << run << "/" << size;
    EXPECT_TRUE(CImageCoder::CodeOf(15, 1, code, bits));
    EXPECT_FALSE(CImageCoder::CodeOf(15, 2, code, bits));
}

TEST(ImageCoder, AUniformGreyFrameCodesEachBlockAsItsMeanAndEndOfBlock)
{
    CImageCoder encoder;
    ASSERT_TRUE(encoder.CreateEncoder(0, 24));
    ASSERT_TRUE(encoder.SetParameter("quality", 9000));
    const std::vector<uint8_t> frame = Encode(encoder, Grey(kSmall, 128));
    // 300 luma blocks and 2 x 10 x 8 chroma blocks (the last chroma row of 4
    // lines), each 8 bits of 128 and 0b1010: 5520 bits, a partial last word.
    ASSERT_EQ(size_t(CImageCoder::kHeaderSize + 4 * 173), frame.size());
    // Low bytes come first: 0x28, 0x23 is 0x2328 = 9000, the quality set above, followed by the
    // width 160 and the height 120. Byte 12 is 0 in a key frame.
    const uint8_t header[20] = {0x00, 0x01, 0x28, 0x23, 160, 0, 120, 0, 0, 0, 0, 0, 0, 0, 0, 0, 28, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(header, header + 20),
              std::vector<uint8_t>(frame.begin(), frame.begin() + 20));
    // 12-bit blocks don't line up with 32-bit words: block 2 covers bits 24 to 35 and so runs from
    // word 0 into word 1.
    for (size_t block = 0; block < 460; ++block) {
        uint32_t bits = 0;
        for (int i = 0; i < 12; ++i)
            bits = (bits << 1) | uint32_t(BitAt(frame, block * 12 + i));
        // 0x80A is 1000 0000 followed by 1010, the mean of 128 and the end-of-block code.
        ASSERT_EQ(0x80Au, bits) << "block " << block;
    }
    // The 5520 bits end halfway through word 172, which leaves 16 bits of padding.
    for (size_t bit = 5520; bit < 173 * 32; ++bit)
        ASSERT_EQ(0, BitAt(frame, bit)) << "padding";

    CImageCoder decoder;
    ASSERT_TRUE(decoder.CreateDecoder(frame.data(), frame.size()));
    std::vector<uint8_t> rgb(160 * 120 * 3);
    ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), rgb.data()));
    // A flat picture has nothing but block means to keep, so here the round trip must be exact,
    // not merely close.
    EXPECT_EQ(Grey(kSmall, 128), rgb);
}

TEST(ImageCoder, AnUnchangedFrameIsAllCopyBitsAndAFullLastWordGetsAWordOfZeros)
{
    for (const Size& size : {kSmall, kLarge}) {
        CImageCoder encoder, decoder;
        ASSERT_TRUE(encoder.CreateEncoder(size.resolution, 24));
        const std::vector<uint8_t> image = Scene(size, 0);
        const std::vector<uint8_t> key = Encode(encoder, image);
        const std::vector<uint8_t> same = Encode(encoder, image);
        EXPECT_EQ(1, same[12]) << "coded against earlier pictures";
        const size_t lumaBlocks = size_t(size.width / 8) * (size.height / 8);
        // The small picture has 60 chroma lines, which the + 7 rounds up to 8 rows of blocks.
        const size_t chromaBlocks = 2 * size_t(size.width / 16) * ((size.height / 2 + 7) / 8);
        // One bit for each block: 300 + 160 = 460 bits make 15 words for the small size, 1200 +
        // 600 = 1800 bits make 57 for the large one.
        const size_t bits = lumaBlocks + chromaBlocks;
        // a partial word is put out padded; a full one is followed by a word of zeros
        EXPECT_EQ(size_t(CImageCoder::kHeaderSize) + 4 * (bits / 32 + 1), same.size()) << size.width;
        // The copy bit has opposite senses: an unchanged luma block is a 1, an unchanged chroma
        // block a 0.
        for (size_t i = 0; i < bits; ++i)
            ASSERT_EQ(i < lumaBlocks ? 1 : 0, BitAt(same, i)) << size.width << " bit " << i;

        std::vector<uint8_t> first(image.size()), second(image.size());
        ASSERT_TRUE(decoder.CreateDecoder(key.data(), key.size()));
        ASSERT_TRUE(decoder.Decode(key.data(), key.size(), first.data()));
        // Must follow the key frame on the same decoder, since copied blocks are taken from the
        // picture it decoded last.
        ASSERT_TRUE(decoder.Decode(same.data(), same.size(), second.data()));
        EXPECT_EQ(first, second);
    }
}

TEST(ImageCoder, MovingPicturesSurviveTheRoundTripAtEverySizeAndQuality)
{
    std::printf("size     quality  key bytes  inter bytes  key PSNR  worst PSNR\n");
    for (const Size& size : {kSmall, kLarge})
        for (int quality : {0, 5000, 9000}) {
            CImageCoder encoder, decoder;
            ASSERT_TRUE(encoder.CreateEncoder(size.resolution, 24));
            ASSERT_TRUE(encoder.SetParameter("quality", quality));
            std::vector<uint8_t> rgb(size_t(size.width) * size.height * 3);
            size_t keyBytes = 0, interBytes = 0;
            double keyPsnr = 0, worst = 100;
            for (int n = 0; n < 10; ++n) {
                const std::vector<uint8_t> image = Scene(size, n);
                const std::vector<uint8_t> frame = Encode(encoder, image);
                if (n == 0) {
                    // Set up once, from the first frame; the same frame is then decoded below like
                    // the others.
                    ASSERT_TRUE(decoder.CreateDecoder(frame.data(), frame.size()));
                }
                ASSERT_TRUE(decoder.Decode(frame.data(), frame.size(), rgb.data())) << n;
                const double psnr = PsnrOf(image, rgb);
                (n == 0 ? keyBytes : interBytes) += frame.size();
                if (n == 0)
                    keyPsnr = psnr;
                // Later frames build on decoded ones, so errors could pile up; the worst of all
                // ten is what gets judged.
                worst = std::min(worst, psnr);
            }
            std::printf("%3dx%-3d  %7d  %9zu  %11zu  %8.1f  %10.1f\n", size.width, size.height, quality,
                        keyBytes, interBytes / 9, keyPsnr, worst);
            EXPECT_GT(worst, quality >= 9000 ? 30.0 : 26.0) << size.width << " quality " << quality;
            // Nine of the ten frames are coded against earlier ones, hence the division by 9.
            EXPECT_LT(interBytes / 9, keyBytes / 2) << "a moving square costs less than a whole picture";
        }
}

TEST(ImageCoder, SixteenBitInputIsTakenAsFiveBitsPerColour)
{
    CImageCoder deep, shallow;
    ASSERT_TRUE(deep.CreateEncoder(0, 24));
    ASSERT_TRUE(shallow.CreateEncoder(0, 16));
    // 5-bit 16 of each colour is 128 once widened
    std::vector<uint8_t> image16(160 * 120 * 2);
    for (size_t i = 0; i < image16.size(); i += 2) {
        // Gives 0x4210, stored as 0x10, 0x42.
        const int v = (16 << 10) | (16 << 5) | 16;
        image16[i] = uint8_t(v), image16[i + 1] = uint8_t(v >> 8);
    }
    std::vector<uint8_t> a = Encode(deep, Grey(kSmall, 128)), b(CImageCoder::kMaxEncodedFrame);
    size_t length = b.size();
    ASSERT_TRUE(shallow.Encode(image16.data(), b.data(), length, false));
    b.resize(length);
    // The whole frames are compared, header included, so the depth of the input must leave no
    // trace in the stream.
    EXPECT_EQ(a, b);
}

TEST(ImageCoder, SetUpParametersAndBadFramesFailCleanly)
{
    CImageCoder coder;
    EXPECT_FALSE(coder.CreateEncoder(2, 24));
    EXPECT_FALSE(coder.CreateEncoder(0, 8));
    ASSERT_TRUE(coder.CreateEncoder(1, 24));
    // The two refused calls above left the coder free to be set up; a successful one does not.
    EXPECT_FALSE(coder.CreateEncoder(0, 24)) << "already set up";
    int value = -1;
    const struct
    {
        const char* name;
        int value;
    } reads[] = {{"buffer_size", 16384}, {"width", 320}, {"height", 240}, {"quality", 0}};
    for (const auto& read : reads) {
        ASSERT_TRUE(coder.GetParameter(read.name, value)) << read.name;
        EXPECT_EQ(read.value, value) << read.name;
    }
    EXPECT_FALSE(coder.GetParameter("depth", value));
    EXPECT_FALSE(coder.SetParameter("quality", 10001));
    EXPECT_FALSE(coder.SetParameter("width", 160));
    // 10000 is the highest quality accepted, and the refused 10001 comes just above it.
    EXPECT_TRUE(coder.SetParameter("quality", 10000));

    // An output too small for the frame fails and leaves no picture behind.
    const std::vector<uint8_t> image = Scene(kLarge, 0);
    std::vector<uint8_t> small(200);
    size_t length = small.size();
    EXPECT_FALSE(coder.Encode(image.data(), small.data(), length, false));
    const std::vector<uint8_t> key = Encode(coder, image);
    // Byte 12 is 0 although no key frame was asked for: the failed call must not count as an
    // earlier picture.
    EXPECT_EQ(0, key[12]) << "still the first frame: a key frame";
    const std::vector<uint8_t> inter = Encode(coder, Scene(kLarge, 1));

    CImageCoder decoder;
    EXPECT_FALSE(decoder.CreateDecoder(inter.data(), inter.size())) << "only from a key frame";
    std::vector<uint8_t> odd = key;
    // Changes the low byte of the width, so 320 (0x0140) reads as 456 (0x01C8).
    odd[4] = 200;
    EXPECT_FALSE(decoder.CreateDecoder(odd.data(), odd.size())) << "only the two sizes";
    ASSERT_TRUE(decoder.CreateDecoder(key.data(), key.size()));
    ASSERT_TRUE(decoder.GetParameter("buffer_size", value));
    // For a decoder this is the room its decoded 24-bit picture needs; the encoder above answered
    // 16384.
    EXPECT_EQ(320 * 240 * 3, value);
    std::vector<uint8_t> rgb(320 * 240 * 3);
    // Setting up a decoder from a key frame doesn't decode that frame.
    EXPECT_FALSE(decoder.Decode(inter.data(), inter.size(), rgb.data())) << "no earlier picture yet";
    CImageCoder smallDecoder;
    const std::vector<uint8_t> grey = [] {
        CImageCoder e;
        e.CreateEncoder(0, 24);
        return Encode(e, Grey(kSmall, 90));
    }();
    ASSERT_TRUE(smallDecoder.CreateDecoder(grey.data(), grey.size()));
    std::vector<uint8_t> smallRgb(160 * 120 * 3);
    EXPECT_FALSE(smallDecoder.Decode(key.data(), key.size(), smallRgb.data())) << "another size";

    // Cut short anywhere, a frame fails without reading past its end.
    for (size_t cut : {size_t(0), size_t(19), size_t(20), key.size() / 2}) {
        // The cuts leave nothing, one byte less than the header, the header alone, and half of the
        // frame.
        std::vector<uint8_t> part(key.begin(), key.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(decoder.Decode(part.data(), part.size(), rgb.data())) << cut;
    }
    // The failed calls must not spoil the decoder: a key frame starts it again and the next frame
    // follows on.
    EXPECT_TRUE(decoder.Decode(key.data(), key.size(), rgb.data()));
    EXPECT_TRUE(decoder.Decode(inter.data(), inter.size(), rgb.data()));
}
