/*
 * Codes and decodes small 4:2:0 video frames in 8 x 8 blocks, each either copied from an earlier
 * picture or transformed, quantised and written in a prefix code. One object is encoder or decoder
 * from its Create call until Destroy. Encode converts the input into m_picture, picks a mode for
 * each block, and Store puts the picture into a ring that later frames refer to. Decode reads the
 * bits in the same order, stores likewise, and WriteRgb smooths and converts a copy. A key frame
 * must come first, as it refers to no earlier picture.
 */
#include "voice/video/ImageCoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Maps a scan position to v * 8 + u, with v the vertical and u the horizontal frequency. Position
// 1 is index 8 (v = 1, u = 0) and position 2 is index 1. Writer and reader share this order, so it
// is part of the bit format.
constexpr int kZigzag[64] = {0,  8,  1,  2,  9,  16, 24, 17, 10, 3,  4,  11, 18, 25, 32, 40,
                             33, 26, 19, 12, 5,  6,  13, 20, 27, 34, 41, 48, 56, 49, 42, 35,
                             28, 21, 14, 7,  15, 22, 29, 36, 43, 50, 57, 58, 51, 44, 37, 30,
                             23, 31, 38, 45, 52, 59, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The prefix code as lengths in code order; the codes follow canonically.
struct Symbol
{
    // run counts the zeros skipped before the coded coefficient, size the index bits that follow
    // the code, and bits is the length of the code itself.
    uint8_t run, size, bits; // size 0: end of block
};
// Lengths must never decrease along the table: CodeTable shifts by their difference and needs
// symbols of one length side by side. Runs 0 to 14 have the sizes 1 to 7; run 15 has size 1 alone.
constexpr Symbol kSymbols[] = {
    {0, 1, 2},   {0, 2, 2},   {0, 3, 3},   {0, 0, 4},   {1, 1, 4},   {0, 4, 4},   {0, 5, 5},   {2, 1, 5},
    {3, 1, 6},   {1, 2, 6},   {1, 3, 6},   {0, 6, 6},   {4, 1, 7},   {5, 1, 7},   {6, 1, 7},   {2, 2, 7},
    {1, 4, 8},   {7, 1, 8},   {8, 1, 8},   {3, 2, 8},   {4, 2, 9},   {5, 2, 9},   {2, 3, 9},   {2, 4, 9},
    {1, 5, 10},  {1, 6, 10},  {0, 7, 10},  {9, 1, 10},  {10, 1, 11}, {11, 1, 11}, {12, 1, 11}, {13, 1, 11},
    {14, 1, 12}, {15, 1, 12}, {6, 2, 12},  {7, 2, 12},  {8, 2, 13},  {9, 2, 13},  {10, 2, 13}, {11, 2, 13},
    {12, 2, 14}, {13, 2, 14}, {14, 2, 14}, {3, 3, 14},  {4, 3, 15},  {5, 3, 15},  {6, 3, 15},  {7, 3, 15},
    {8, 3, 16},  {9, 3, 16},  {10, 3, 16}, {11, 3, 16}, {12, 3, 17}, {13, 3, 17}, {14, 3, 17}, {3, 4, 17},
    {4, 4, 18},  {5, 4, 18},  {6, 4, 18},  {7, 4, 18},  {8, 4, 19},  {9, 4, 19},  {10, 4, 19}, {11, 4, 19},
    {12, 4, 20}, {13, 4, 20}, {14, 4, 20}, {2, 5, 20},  {3, 5, 21},  {4, 5, 21},  {5, 5, 21},  {6, 5, 21},
    {7, 5, 22},  {8, 5, 22},  {9, 5, 22},  {10, 5, 22}, {11, 5, 23}, {12, 5, 23}, {13, 5, 23}, {14, 5, 23},
    {2, 6, 24},  {3, 6, 24},  {4, 6, 24},  {5, 6, 24},  {6, 6, 25},  {7, 6, 25},  {8, 6, 25},  {9, 6, 25},
    {10, 6, 26}, {11, 6, 26}, {12, 6, 26}, {13, 6, 26}, {14, 6, 27}, {1, 7, 27},  {2, 7, 27},  {3, 7, 27},
    {4, 7, 28},  {5, 7, 28},  {6, 7, 28},  {7, 7, 28},  {8, 7, 29},  {9, 7, 29},  {10, 7, 29}, {11, 7, 29},
    {12, 7, 30}, {13, 7, 30}, {14, 7, 30}};
constexpr int kSymbolCount = int(sizeof kSymbols / sizeof kSymbols[0]);
static_assert(kSymbolCount == 107, "106 pairs and the end of block");

struct CodeTable
{
    uint32_t code[kSymbolCount] = {};
    // by run (0-15) and size (0-7); bits 0 where no symbol
    uint32_t pairCode[16][8] = {};
    uint8_t pairBits[16][8] = {};
    // canonical decoding: per length, the first code, how many, the first symbol
    uint32_t first[33] = {};
    int count[33] = {};
    int start[33] = {};

    CodeTable()
    {
        uint32_t code = 0;
        for (int i = 0; i < kSymbolCount; ++i) {
            // The next code is the last one plus one, with zeros appended when the length grows:
            // 00, 01, then (1 + 1) << 1 = 100, then (4 + 1) << 1 = 1010. No code begins a longer
            // one, so the reader can stop at its first match.
            if (i > 0)
                code = (code + 1) << (kSymbols[i].bits - kSymbols[i - 1].bits);
            this->code[i] = code;
            pairCode[kSymbols[i].run][kSymbols[i].size] = code;
            pairBits[kSymbols[i].run][kSymbols[i].size] = kSymbols[i].bits;
            if (count[kSymbols[i].bits]++ == 0) {
                first[kSymbols[i].bits] = code;
                start[kSymbols[i].bits] = i;
            }
        }
    }
};

const CodeTable& Codes()
{
    // Built on the first call; C++ runs this initialisation once even if several threads arrive
    // together.
    static const CodeTable table;
    return table;
}

// C(u) cos((2x + 1) u pi / 16) in 2.14 fixed point.
struct CosineTable
{
    // Indexed [frequency][sample]. Each pass multiplies by 2^14, so after two passes the
    // transforms have 2^28 to divide out.
    int64_t k[8][8];
    CosineTable()
    {
        const double pi = 3.14159265358979323846;
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) {
                const double c = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * pi / 16);
                k[u][x] = std::llround(c * 16384);
            }
    }
};

const CosineTable& Cosines()
{
    static const CosineTable table;
    return table;
}

// Rounds to nearest, halves away from zero, so a value and its negative mirror each other: with
// divisor 16, 24 gives 2 and -24 gives -2. The divisor must be positive.
int64_t DivideRounded(int64_t value, int64_t divisor)
{
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

int Clamp(int value, int low, int high)
{
    return std::min(high, std::max(low, value));
}

// Quarter of the orthonormal DCT-II (coefficient 0 is twice the mean), only
// at the positions the code carries.
void ForwardDct(const int block[64], int count, int out[64])
{
    const auto& k = Cosines().k;
    int64_t rows[8][8]; // [y][u]
    // Each vertical frequency needs all eight rows, so this pass is complete; the second one
    // computes just the first count scan positions and leaves the rest of out at zero.
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            int64_t sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += block[y * 8 + x] * k[u][x];
            rows[y][u] = sum;
        }
    std::fill(out, out + 64, 0);
    for (int pos = 0; pos < count; ++pos) {
        const int index = kZigzag[pos], v = index / 8, u = index % 8;
        int64_t sum = 0;
        for (int y = 0; y < 8; ++y)
            sum += rows[y][u] * k[v][y];
        // 2^28 removes the table scale and 16 sets the size: a block of constant m sums to 64 * m
        // / 2, which over 16 is 2 * m.
        out[index] = int(DivideRounded(sum, int64_t(16) << 28));
    }
}

void InverseDct(const int coefficients[64], int out[64])
{
    const auto& k = Cosines().k;
    int64_t columns[8][8]; // [v][x]
    for (int v = 0; v < 8; ++v)
        for (int x = 0; x < 8; ++x) {
            int64_t sum = 0;
            for (int u = 0; u < 8; ++u)
                sum += coefficients[v * 8 + u] * k[u][x];
            columns[v][x] = sum;
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            int64_t sum = 0;
            for (int v = 0; v < 8; ++v)
                sum += columns[v][x] * k[v][y];
            // The forward transform has already divided by 16, so only the table scale is left. A
            // lone coefficient 0 of 2 * m gives m in each pixel. Results may leave 0 to 255;
            // Decode clamps them.
            out[y * 8 + x] = int(DivideRounded(sum, int64_t(1) << 28));
        }
}

// The value of a size and an index: size 1 holds -1, +1; size s holds the
// magnitudes 2^(s-1) - 1 to 2^s - 2, largest first, negative before positive.
int ValueOf(int size, uint32_t index)
{
    // The formula below would give size 1 a magnitude of 2 - 2 - 0 = 0.
    if (size == 1)
        return index ? 1 : -1;
    const int magnitude = (1 << size) - 2 - int(index / 2);
    return (index & 1) ? magnitude : -magnitude;
}

// Inverts ValueOf for nonzero values. The search starts at size 2, so -1 and +1 use that size too:
// +1 gives index 2 * (2 - 1) + 1 = 3, and ValueOf(2, 3) returns 4 - 2 - 1 = 1.
void SizeAndIndex(int value, int& size, uint32_t& index)
{
    const int magnitude = std::abs(value);
    size = 2;
    while (magnitude > (1 << size) - 2)
        ++size;
    index = uint32_t(2 * ((1 << size) - 2 - magnitude) + (value > 0 ? 1 : 0));
}

// Block PSNR against a reference, in dB; 100 for identical blocks.
double Psnr(double mse)
{
    return mse <= 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// MPEG-4 deblocking (ISO/IEC 14496-2 F.3.1), QP 10: s holds s0 ... s9.
void DefaultMode(int s[10])
{
    // s[4] and s[5] lie on either side of the block edge. a0 weighs the jump between them, a1 and
    // a2 the activity on each side; from 80 upwards the jump counts as picture content and stays.
    const int a0 = 2 * (s[3] - s[6]) - 5 * (s[4] - s[5]);
    if (std::abs(a0) >= 80)
        return;
    const int a1 = 2 * (s[1] - s[4]) - 5 * (s[2] - s[3]);
    const int a2 = 2 * (s[5] - s[8]) - 5 * (s[6] - s[7]);
    // Only what a0 has beyond the calmer side is corrected. With s0 to s4 at 100 and s5 to s9 at
    // 108, a0 = -16 + 40 = 24 and a1 = a2 = 0, so magnitude is (120 + 32) >> 6 = 2, d is -2 and
    // the edge becomes 102 | 106.
    const int magnitude = (5 * std::max(0, std::abs(a0) - std::min(std::abs(a1), std::abs(a2))) + 32) >> 6;
    int d = a0 > 0 ? -magnitude : magnitude;
    const int limit = (s[4] - s[5]) / 2;
    // A correction against the sign of limit becomes 0 and a larger one is cut to limit, so the
    // two pixels never cross and stay within 0 to 255.
    d = limit >= 0 ? Clamp(d, 0, limit) : Clamp(d, limit, 0);
    s[4] -= d;
    s[5] += d;
}

void DcOffsetMode(int s[10])
{
    // The weights add up to 16, so a constant line is unchanged and results keep the range of the
    // input.
    static constexpr int kTaps[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
    // Taps beyond s1 or s8 read a padding value: the outer pixel if it is within 9 of its
    // neighbour, otherwise the neighbour, which keeps a step just outside from being smeared in.
    const int left = std::abs(s[0] - s[1]) < 10 ? s[0] : s[1];
    const int right = std::abs(s[8] - s[9]) < 10 ? s[9] : s[8];
    int out[9];
    for (int n = 1; n <= 8; ++n) {
        int sum = 0;
        for (int k = -4; k <= 4; ++k) {
            const int m = n + k;
            sum += kTaps[k + 4] * (m < 1 ? left : m > 8 ? right : s[m]);
        }
        out[n] = (sum + 8) >> 4;
    }
    // Written back only after the loop, because each mean needs unfiltered neighbours.
    for (int n = 1; n <= 8; ++n)
        s[n] = out[n];
}

// Counts neighbours in s1 to s8 that differ by less than 2, 0 to 7 per line. Deblock adds these up
// to choose a filter.
int FlatPairs(const int s[10])
{
    int flat = 0;
    for (int k = 1; k <= 7; ++k)
        flat += std::abs(s[k] - s[k + 1]) < 2;
    return flat;
}

// Filters one plane in place, with width as the stride. Width must be a multiple of 8, since the
// last vertical edge reads up to x + 4 unchecked. The second pass works on the output of the
// first, so swapping them changes the picture.
void Deblock(uint8_t* plane, int width, int height)
{
    int s[4][10];
    // across the vertical edges, in bands of four lines
    for (int x = 8; x < width; x += 8)
        for (int y0 = 0; y0 + 4 <= height; y0 += 4) {
            int flat = 0;
            for (int line = 0; line < 4; ++line) {
                for (int k = 0; k < 10; ++k)
                    s[line][k] = plane[(y0 + line) * width + x - 5 + k];
                flat += FlatPairs(s[line]);
            }
            // At least 20 of the 4 * 7 = 28 pairs must be flat for the stronger filter.
            const bool smooth = flat > 19;
            // The band's first line alone decides here. A flat band with a step of 20 or more gets
            // neither filter.
            if (smooth && std::abs(s[0][1] - s[0][8]) >= 20)
                continue;
            for (int line = 0; line < 4; ++line) {
                smooth ? DcOffsetMode(s[line]) : DefaultMode(s[line]);
                for (int k = 1; k <= 8; ++k)
                    plane[(y0 + line) * width + x - 5 + k] = uint8_t(s[line][k]);
            }
        }
    // across the horizontal edges, in segments of eight columns
    int c[8][10];
    for (int y = 8; y < height; y += 8)
        for (int x0 = 0; x0 + 8 <= width; x0 += 8) {
            int flat = 0;
            bool even = true;
            for (int col = 0; col < 8; ++col) {
                for (int k = 0; k < 10; ++k) {
                    const int row = std::min(y - 5 + k, height - 1); // a 4-line last row has no s9
                    c[col][k] = plane[row * width + x0 + col];
                }
                if (y + 4 >= height)
                    c[col][9] = c[col][8];
                flat += FlatPairs(c[col]);
                // Here each of the eight columns must keep within 20, not just the first.
                even = even && std::abs(c[col][1] - c[col][8]) <= 20;
            }
            // At least 41 of 8 * 7 = 56 pairs.
            const bool smooth = flat > 40;
            if (smooth && !even)
                continue;
            for (int col = 0; col < 8; ++col) {
                smooth ? DcOffsetMode(c[col]) : DefaultMode(c[col]);
                for (int k = 1; k <= 8; ++k) {
                    const int row = y - 5 + k;
                    if (row < height)
                        plane[row * width + x0 + col] = uint8_t(c[col][k]);
                }
            }
        }
}

// Assembled from single bytes, so the result is little-endian on any host and p needs no
// alignment.
uint16_t Read16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t Read32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Write16(uint8_t* p, int value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}

// Bits most significant first into 32-bit words stored little-endian; fails
// (and writes nothing more) once the room is used up.
class BitWriter
{
public:
    BitWriter(uint8_t* out, size_t words) : m_out(out), m_room(words) {}

    // Appends the low bits of value, highest first, and splits them where a word fills up. With 30
    // bits pending, Put(22, 5) completes the word with 10 and starts the next with 110.
    void Put(uint32_t value, int bits)
    {
        while (bits > 0) {
            const int take = std::min(32 - m_fill, bits);
            // Shifting a 32-bit value by 32 or more is undefined, so full-width cases are treated
            // apart here and in the next statement.
            const uint32_t part = (bits - take >= 32 ? 0 : value >> (bits - take)) &
                                  (take == 32 ? 0xFFFFFFFFu : (1u << take) - 1);
            m_acc = take == 32 ? part : (m_acc << take) | part;
            m_fill += take;
            bits -= take;
            if (m_fill == 32) {
                if (m_words < m_room) {
                    uint8_t* p = m_out + 4 * m_words;
                    p[0] = uint8_t(m_acc), p[1] = uint8_t(m_acc >> 8), p[2] = uint8_t(m_acc >> 16),
                    p[3] = uint8_t(m_acc >> 24);
                } else
                    m_full = true;
                // Counted even if the word was not stored, so Words() is a usable length only
                // while Full() is false.
                ++m_words;
                m_acc = 0;
                m_fill = 0;
            }
        }
    }

    // 32 zero bits put out the partly filled word, or a word of zeros.
    void Finish() { Put(0, 32); }
    bool Full() const { return m_full; }
    // Counts finished words; zero bits left in m_acc after Finish are not part of the frame.
    size_t Words() const { return m_words; }

private:
    uint8_t* m_out;
    size_t m_room, m_words = 0;
    uint32_t m_acc = 0;
    int m_fill = 0;
    bool m_full = false;
};

// Reads the words of one frame; never past its end.
class BitReader
{
public:
    BitReader(const uint8_t* data, size_t words) : m_data(data), m_words(words) {}

    // Takes bits from the top of each word, the order in which Put fills it. On false, bit keeps
    // its old value.
    bool Bit(uint32_t& bit)
    {
        if (m_fill == 0) {
            if (m_next >= m_words)
                return false;
            m_acc = Read32(m_data + 4 * m_next++);
            m_fill = 32;
        }
        bit = (m_acc >> --m_fill) & 1;
        return true;
    }

    bool Bits(int count, uint32_t& value)
    {
        value = 0;
        for (int i = 0; i < count; ++i) {
            uint32_t bit = 0;
            if (!Bit(bit))
                return false;
            value = (value << 1) | bit;
        }
        return true;
    }

    // A symbol of the prefix code; false at the frame's end or for no code within 32 bits.
    bool Symbol(int& symbol)
    {
        const CodeTable& codes = Codes();
        uint32_t code = 0;
        // Lengthens the code until it falls into the range of its length. For binary 1011, 10 and
        // 101 miss theirs; at length 4, first is 1010, count 3 and start 3, so 1011 - 1010 = 1
        // selects kSymbols[4], run 1 and size 1.
        for (int bits = 1; bits <= 32; ++bits) {
            uint32_t bit = 0;
            if (!Bit(bit))
                return false;
            code = (code << 1) | bit;
            if (codes.count[bits] && code >= codes.first[bits] &&
                code - codes.first[bits] < uint32_t(codes.count[bits])) {
                symbol = codes.start[bits] + int(code - codes.first[bits]);
                return true;
            }
        }
        return false;
    }

private:
    const uint8_t* m_data;
    size_t m_words, m_next = 0;
    uint32_t m_acc = 0;
    int m_fill = 0;
};

// offset counts from the start of the whole picture, not of a plane, so one spot fits m_picture
// and the ring slots alike.
struct BlockSpot
{
    int offset, stride, lines; // lines: 8, or 4 for the last chroma row of 160 x 120
};

void ReadBlock(const uint8_t* picture, const BlockSpot& spot, int block[64])
{
    for (int y = 0; y < 8; ++y) {
        const int line = std::min(y, spot.lines - 1); // a 4-line block repeats its last line
        for (int x = 0; x < 8; ++x)
            block[y * 8 + x] = picture[spot.offset + line * spot.stride + x];
    }
}

// Copying eight lines of a 4-line block would run into the next plane or past the buffer. The
// buffers must differ, as memcpy allows no overlap.
void CopyBlock(const uint8_t* from, uint8_t* to, const BlockSpot& spot)
{
    for (int y = 0; y < spot.lines; ++y)
        std::memcpy(to + spot.offset + y * spot.stride, from + spot.offset + y * spot.stride, 8);
}

int64_t SquaredError(const uint8_t* a, const uint8_t* b, const BlockSpot& spot)
{
    int64_t sum = 0;
    for (int y = 0; y < spot.lines; ++y)
        for (int x = 0; x < 8; ++x) {
            const int d = a[spot.offset + y * spot.stride + x] - b[spot.offset + y * spot.stride + x];
            sum += d * d;
        }
    return sum;
}

} // namespace

// Looks up the code that WriteIntra uses; (0, 0) is the end of block. Arguments out of range leave
// code and bits alone, while a pair without a symbol, such as run 15 with size 2, fails with both
// set to 0.
bool CImageCoder::CodeOf(int run, int size, uint32_t& code, int& bits)
{
    if (run < 0 || run > 15 || size < 0 || size > 7)
        return false;
    bits = Codes().pairBits[run][size];
    code = Codes().pairCode[run][size];
    return bits != 0;
}

// Quality 0 gives step 10 and 7500 gives 2500 / 1000 = 2. 10000 would give 0, by which WriteIntra
// cannot divide, so the lower bound lifts it to 2 for luma and 1 for chroma.
int CImageCoder::Step(int quality, bool luma)
{
    return Clamp((10000 - quality) / 1000, luma ? 2 : 1, 10);
}

// Brings either role to the state before its first frame. Each ring slot gets its full size now
// (28800 bytes at 160 x 120), so a reference to a slot not yet filled reads zeros and stays in
// bounds.
void CImageCoder::SetUp(int width, int height)
{
    m_width = width;
    m_height = height;
    const size_t size = size_t(width) * height * 3 / 2;
    m_picture.assign(size, 0);
    for (auto& slot : m_ring)
        slot.assign(size, 0);
    m_ringIndex = 15;
    m_previous = nullptr;
    m_framesSinceKey = 0;
    m_count = kCoefficients;
}

// Luma comes first, then two chroma planes of half the width and height. At 160 x 120 they start
// at 0, 19200 and 24000.
CImageCoder::Plane CImageCoder::PlaneOf(int index) const
{
    const int luma = m_width * m_height, chroma = luma / 4;
    if (index == 0)
        return {0, m_width, m_height};
    return {luma + (index - 1) * chroma, m_width / 2, m_height / 2};
}

// Fails while the object has a role; Destroy ends it. Quality begins at 0, the coarsest step,
// until SetParameter changes it.
bool CImageCoder::CreateEncoder(int resolution, int bitsPerPixel)
{
    if (m_encoder || m_decoder || (resolution != 0 && resolution != 1) ||
        (bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32))
        return false;
    m_encoder = true;
    m_bitsPerPixel = bitsPerPixel;
    m_quality = 0;
    SetUp(resolution ? 320 : 160, resolution ? 240 : 120);
    return true;
}

// Takes the size from a key frame's header and decodes nothing; the same frame must still go
// through Decode. The two accepted sizes keep plane widths multiples of 8 and heights multiples of
// 4, which the block loops and Deblock build on.
bool CImageCoder::CreateDecoder(const uint8_t* frame, size_t length)
{
    if (m_encoder || m_decoder || !frame || length < size_t(kHeaderSize) || Read16(frame) != kFormatMark)
        return false;
    const int width = Read16(frame + 4), height = Read16(frame + 6);
    const bool sizeKnown = (width == 160 && height == 120) || (width == 320 && height == 240);
    if (!sizeKnown || Read32(frame + 12) != 0)
        return false;
    m_decoder = true;
    m_quality = std::min<int>(Read16(frame + 2), 10000);
    SetUp(width, height);
    return true;
}

// m_previous points into a ring slot, so it has to be cleared along with them. The ring index and
// frame counter are left for SetUp to reset.
void CImageCoder::Destroy()
{
    m_encoder = m_decoder = false;
    m_width = m_height = m_bitsPerPixel = m_quality = 0;
    m_picture.clear();
    m_picture.shrink_to_fit();
    for (auto& slot : m_ring) {
        slot.clear();
        slot.shrink_to_fit();
    }
    m_previous = nullptr;
}

// buffer_size depends on the role: the limit for one coded frame in an encoder, otherwise the
// bytes of a 24-bit picture, such as 160 * 120 * 3 = 57600. An unknown name leaves value
// untouched.
bool CImageCoder::GetParameter(const char* name, int& value) const
{
    if (!name)
        return false;
    if (!std::strcmp(name, "buffer_size"))
        value = m_encoder ? kMaxEncodedFrame : m_width * m_height * 3;
    else if (!std::strcmp(name, "width"))
        value = m_width;
    else if (!std::strcmp(name, "height"))
        value = m_height;
    else if (!std::strcmp(name, "quality"))
        value = m_quality;
    else
        return false;
    return true;
}

// A decoder refuses this, as it takes quality from the frame headers. A new value acts from the
// next Encode, which derives both steps from it.
bool CImageCoder::SetParameter(const char* name, int value)
{
    if (!name || std::strcmp(name, "quality") || !m_encoder || value < 0 || value > 10000)
        return false;
    m_quality = value;
    return true;
}

// Expects lines without padding. 16-bit pixels hold five bits per colour, scaled to 0 to 248; the
// deeper formats store blue, green, red. Luma is kept per pixel, chroma once per 2 x 2 group.
void CImageCoder::ConvertInput(const uint8_t* input)
{
    const int w = m_width, h = m_height, bytes = m_bitsPerPixel / 8, stride = w * bytes;
    uint8_t* yPlane = m_picture.data();
    uint8_t* uPlane = yPlane + PlaneOf(1).offset;
    uint8_t* vPlane = yPlane + PlaneOf(2).offset;
    for (int cy = 0; cy < h / 2; ++cy)
        for (int cx = 0; cx < w / 2; ++cx) {
            int64_t sumR = 0, sumB = 0, sumYf = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const int x = 2 * cx + dx, y = 2 * cy + dy;
                    const uint8_t* p = input + size_t(h - 1 - y) * stride + size_t(x) * bytes; // bottom-up
                    int r, g, b;
                    if (bytes == 2) {
                        const int v = p[0] | (p[1] << 8);
                        r = ((v >> 10) & 31) * 8, g = ((v >> 5) & 31) * 8, b = (v & 31) * 8;
                    } else
                        b = p[0], g = p[1], r = p[2];
                    // The weights add up to 65536, so white gives 255 and grey keeps its value.
                    const int64_t yf = 19595 * r + 38470 * g + 7471 * b;
                    yPlane[y * w + x] = uint8_t(yf >> 16);
                    sumR += r, sumB += b, sumYf += yf;
                }
            // The sums cover four pixels, so the shift by 18 also averages them: 57475 / 2^18 is
            // 0.877 / 4. Pure red gives 717 * 57475 >> 18 = 157, and 157 + 128 = 285 needs the
            // clamp. Grey gives 128.
            const int64_t v = ((((sumR << 16) - sumYf + 0x1FFFF) >> 16) * 57475 >> 18) + 128;
            const int64_t u = ((((sumB << 16) - sumYf + 0x1FFFF) >> 16) * 32244 >> 18) + 128;
            vPlane[cy * (w / 2) + cx] = uint8_t(std::clamp<int64_t>(v, 0, 255));
            uPlane[cy * (w / 2) + cx] = uint8_t(std::clamp<int64_t>(u, 0, 255));
        }
}

void CImageCoder::Store()
{
    std::vector<uint8_t>& slot = m_ring[size_t(m_ringIndex)];
    slot = m_picture;
    m_previous = slot.data();
    // Stepping down makes slot (m_ringIndex + k) % 16 the picture k frames back, for k from 1 to
    // 15. A key frame goes into slot 15, the index becomes 14, and k = 1 leads to 15 again.
    m_ringIndex = (m_ringIndex + 15) % 16;
}

namespace {

// Transforms, quantises and codes one block. A run of 15 zeros ends the
// block early: the code has no longer runs for the larger sizes.
void WriteIntra(BitWriter& out, const int block[64], int count, int step)
{
    int coefficients[64];
    ForwardDct(block, count, coefficients);
    // Index 6 (v = 0, u = 6) is never sent; where count reaches it, it adds to the run of zeros.
    coefficients[6] = 0;
    // Coefficient 0 is twice the mean, so the mean goes out in eight plain bits and ReadIntra
    // doubles it.
    out.Put(uint32_t(Clamp(coefficients[0] / 2, 0, 255)), 8);
    const CodeTable& codes = Codes();
    int run = 0, last = 0;
    for (int pos = 1; pos < count; ++pos) {
        const int index = kZigzag[pos];
        const int c = coefficients[index];
        int value;
        // The two lowest frequencies are divided by 4 at any quality, truncating toward zero.
        // ReadIntra has to make the same exception.
        if (index == 1 || index == 8)
            value = c / 4;
        else {
            const int magnitude = std::abs(c), whole = magnitude / step;
            // With step 10, magnitude 15 leaves 5 and gives 1, while 16 leaves 6 and gives 2.
            value = (magnitude % step) * 10 >= 6 * step ? whole + 1 : whole; // 0.6 rounds away from zero
            value = c < 0 ? -value : value;
        }
        // Size 7 covers 63 to 126, so a limit of 120 keeps each value codable.
        value = Clamp(value, -120, 120);
        if (value == 0) {
            // SizeAndIndex never returns size 1, the one size that run 15 has, so going on could
            // look up a pair without a code.
            if (++run == 15)
                break;
            continue;
        }
        int size;
        uint32_t indexBits;
        SizeAndIndex(value, size, indexBits);
        out.Put(codes.pairCode[run][size], codes.pairBits[run][size]);
        out.Put(indexBits, size);
        run = 0;
        last = pos;
    }
    // A coefficient at position count - 1 needs no end code, because ReadIntra stops there by
    // itself.
    if (last < count - 1)
        out.Put(codes.pairCode[0][0], codes.pairBits[0][0]);
}

// Fails when the bits run out, form no code, or lead past count; block is not written then.
bool ReadIntra(BitReader& in, int count, int step, int block[64])
{
    int coefficients[64] = {};
    uint32_t dc = 0;
    if (!in.Bits(8, dc))
        return false;
    coefficients[0] = int(dc) * 2;
    for (int pos = 1; pos < count;) {
        int symbol = 0;
        if (!in.Symbol(symbol))
            return false;
        const int size = kSymbols[symbol].size;
        if (size == 0)
            break;
        pos += kSymbols[symbol].run;
        // Checked before kZigzag is read: from position 60, a run of 10 would lead to 70.
        if (pos >= count)
            return false;
        uint32_t indexBits = 0;
        if (!in.Bits(size, indexBits))
            return false;
        const int index = kZigzag[pos++];
        const int value = ValueOf(size, indexBits);
        coefficients[index] = value * (index == 1 || index == 8 ? 4 : step);
    }
    InverseDct(coefficients, block);
    return true;
}

} // namespace

// length is the room in output on entry and the bytes used on success; failure leaves it
// unchanged. With no picture stored yet, the frame becomes a key frame whatever the caller asks.
bool CImageCoder::Encode(const uint8_t* input, uint8_t* output, size_t& length, bool key)
{
    if (!m_encoder || !input || !output || length < size_t(kHeaderSize))
        return false;
    key = key || m_framesSinceKey == 0;
    // Decode makes the same resets on a key frame, so both sides count ring positions from slot
    // 15.
    if (key) {
        m_previous = nullptr;
        m_framesSinceKey = 0;
        m_ringIndex = 15;
        m_count = kCoefficients;
    }
    std::memset(output, 0, kHeaderSize);
    Write16(output, kFormatMark);
    Write16(output + 2, m_quality);
    Write16(output + 4, m_width);
    Write16(output + 6, m_height);
    output[12] = key ? 0 : 1;
    output[16] = uint8_t(m_count);
    ConvertInput(input);

    uint8_t* picture = m_picture.data();
    if (!key) {
        const size_t luma = size_t(m_width) * m_height;
        // Luma changes of up to 6 are undone before any block is judged, so small noise adds no
        // error against the previous picture.
        for (size_t i = 0; i < luma; ++i)
            if (std::abs(picture[i] - m_previous[i]) < 7)
                picture[i] = m_previous[i];
    }
    BitWriter out(output + kHeaderSize, (length - kHeaderSize) / 4);
    int block[64];
    const Plane luma = PlaneOf(0);
    const int lumaStep = Step(m_quality, true), chromaStep = Step(m_quality, false);
    // Slots not refilled since the key frame may hold pictures from before it, which a decoder
    // starting there never saw. This limit keeps k off them; right after a key frame it is 0 and
    // the search does not run.
    const int reach = std::min(m_framesSinceKey - 1, 15);
    for (int by = 0; by < luma.height / 8; ++by)
        for (int bx = 0; bx < luma.width / 8; ++bx) {
            const BlockSpot spot{by * 8 * luma.width + bx * 8, luma.width, 8};
            if (!key) {
                // The integer division matters: above 32 dB means a truncated mean error of 41 or
                // less, as 65025 / 41 is 32.003 dB and 65025 / 42 is below 32.
                if (Psnr(double(SquaredError(picture, m_previous, spot) / 64)) > 32) {
                    // Luma flags: 1 copies from the previous picture, 01 and four bits copy from k
                    // frames back, 00 starts a coded block.
                    out.Put(1, 1);
                    // The reference pixels replace the input, so the stored picture holds what
                    // this block refers to.
                    CopyBlock(m_previous, picture, spot);
                    continue;
                }
                int best = 0;
                double bestPsnr = 32;
                for (int k = 1; k <= reach; ++k) {
                    const uint8_t* ref = m_ring[size_t((m_ringIndex + k) % 16)].data();
                    const double psnr = Psnr(double(SquaredError(picture, ref, spot) / 64));
                    if (psnr > bestPsnr)
                        best = k, bestPsnr = psnr;
                }
                if (best) {
                    out.Put(1, 2);
                    out.Put(uint32_t(best), 4);
                    CopyBlock(m_ring[size_t((m_ringIndex + best) % 16)].data(), picture, spot);
                    continue;
                }
                out.Put(0, 2);
            }
            ReadBlock(picture, spot, block);
            WriteIntra(out, block, m_count, lumaStep);
        }
    for (int index = 1; index <= 2; ++index) {
        const Plane plane = PlaneOf(index);
        const int rows = plane.height / 8 + (plane.height % 8 ? 1 : 0);
        for (int by = 0; by < rows; ++by)
            for (int bx = 0; bx < plane.width / 8; ++bx) {
                const BlockSpot spot{plane.offset + by * 8 * plane.width + bx * 8, plane.width,
                                     std::min(8, plane.height - by * 8)};
                if (!key) {
                    // Divides by the real pixel count, 32 in a 4-line block. The limit is stricter
                    // than for luma: 36 dB is a mean error of about 16.3.
                    const double mse = double(SquaredError(picture, m_previous, spot)) / (spot.lines * 8);
                    if (Psnr(mse) > 36) {
                        // Reversed from luma: 0 copies and 1 starts a coded block.
                        out.Put(0, 1);
                        CopyBlock(m_previous, picture, spot);
                        continue;
                    }
                    out.Put(1, 1);
                }
                ReadBlock(picture, spot, block);
                WriteIntra(out, block, m_count, chromaStep);
            }
    }
    out.Finish();
    // m_framesSinceKey stays as it was too, so after a key frame that did not fit, the next frame
    // is again a key frame.
    if (out.Full())
        return false; // neither side keeps this picture
    Store();
    length = kHeaderSize + 4 * out.Words();
    ++m_framesSinceKey;
    return true;
}

// Once the role and pointers pass, rgb is filled even on failure, from whatever m_picture holds.
// It needs width * height * 3 bytes.
bool CImageCoder::Decode(const uint8_t* frame, size_t length, uint8_t* rgb)
{
    if (!m_decoder || !frame || !rgb)
        return false;
    bool ok = length >= size_t(kHeaderSize) && Read16(frame) == kFormatMark && Read16(frame + 4) == m_width &&
              Read16(frame + 6) == m_height;
    if (ok) {
        ++m_framesSinceKey;
        m_quality = std::min<int>(Read16(frame + 2), 10000);
        const bool key = Read32(frame + 12) == 0;
        if (key) {
            // Stays null until the key frame is read in full and stored. If it breaks off, other
            // frames are refused until a key frame succeeds.
            m_previous = nullptr;
            m_ringIndex = 15;
            m_count = kCoefficients;
        } else
            m_count = frame[16];
        // m_count may come from the frame and bounds positions in the 64-entry kZigzag.
        ok = (key || m_previous) && m_count >= 1 && m_count <= 64;
        if (ok) {
            BitReader in(frame + kHeaderSize, (length - kHeaderSize) / 4);
            uint8_t* picture = m_picture.data();
            int block[64];
            const int lumaStep = Step(m_quality, true), chromaStep = Step(m_quality, false);
            for (int index = 0; index <= 2 && ok; ++index) {
                const Plane plane = PlaneOf(index);
                const int rows = plane.height / 8 + (plane.height % 8 ? 1 : 0);
                for (int by = 0; by < rows && ok; ++by)
                    for (int bx = 0; bx < plane.width / 8 && ok; ++bx) {
                        const BlockSpot spot{plane.offset + by * 8 * plane.width + bx * 8, plane.width,
                                             std::min(8, plane.height - by * 8)};
                        const uint8_t* from = nullptr;
                        uint32_t bit = 0, k = 0;
                        if (!key) {
                            if (!(ok = in.Bit(bit)))
                                break;
                            if (index == 0) {
                                if (bit)
                                    from = m_previous;
                                else if (!(ok = in.Bit(bit)))
                                    break;
                                else if (bit) {
                                    if (!(ok = in.Bits(4, k)))
                                        break;
                                    // k can be anything from 0 to 15; the modulo keeps the slot in
                                    // range.
                                    from = m_ring[size_t((m_ringIndex + int(k)) % 16)].data();
                                }
                            } else if (!bit)
                                from = m_previous;
                        }
                        if (from) {
                            CopyBlock(from, picture, spot);
                            continue;
                        }
                        if (!(ok = ReadIntra(in, m_count, index == 0 ? lumaStep : chromaStep, block)))
                            break;
                        // Quantisation can push results outside 0 to 255, hence the clamp. A
                        // 4-line block drops the lower half.
                        for (int y = 0; y < spot.lines; ++y)
                            for (int x = 0; x < 8; ++x)
                                picture[spot.offset + y * spot.stride + x] =
                                    uint8_t(Clamp(block[y * 8 + x], 0, 255));
                    }
            }
            // A picture that broke off midway never becomes a reference.
            if (ok)
                Store();
        }
    }
    WriteRgb(rgb);
    return ok;
}

void CImageCoder::WriteRgb(uint8_t* rgb) const
{
    // The reference ring keeps the picture as coded; only what is shown is smoothed.
    std::vector<uint8_t> shown = m_picture;
    for (int index = 0; index <= 2; ++index) {
        const Plane plane = PlaneOf(index);
        Deblock(shown.data() + plane.offset, plane.width, plane.height);
    }
    const uint8_t* yPlane = shown.data();
    const uint8_t* uPlane = yPlane + PlaneOf(1).offset;
    const uint8_t* vPlane = yPlane + PlaneOf(2).offset;
    const int w = m_width, h = m_height;
    for (int y = 0; y < h; ++y) {
        uint8_t* row = rgb + size_t(h - 1 - y) * w * 3; // bottom-up
        for (int x = 0; x < w; ++x) {
            // The constants fold in the neutral chroma value 128, as in 133169 * 128 = 17045632,
            // so u = v = 128 makes all three bytes equal to luma.
            const int64_t luma = int64_t(yPlane[y * w + x]) * 65536;
            const int64_t u = uPlane[(y / 2) * (w / 2) + x / 2], v = vPlane[(y / 2) * (w / 2) + x / 2];
            // Blue goes first, the order in which ConvertInput reads 24-bit pixels.
            row[3 * x] = uint8_t(std::clamp<int64_t>((luma + 133169 * u - 17045632) / 65536, 0, 255));
            row[3 * x + 1] =
                uint8_t(std::clamp<int64_t>((luma - 25821 * u - 38076 * v + 8178816) / 65536, 0, 255));
            row[3 * x + 2] = uint8_t(std::clamp<int64_t>((luma + 74711 * v - 9563008) / 65536, 0, 255));
        }
    }
}
