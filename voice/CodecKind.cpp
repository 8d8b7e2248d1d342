#include "voice/CodecKind.h"

#include <iterator>

namespace {

struct KindRow
{
    int sampleRateHz;
    int encodedBytes;
};

// Indexed by kind; kinds 0, 8, 13, 14 and 15 name no codec.
constexpr KindRow kKinds[] = {
    {0, 0},       // 0
    {8000, 160},  // 1 G.711 A-law
    {8000, 80},   // 2 G.726, 32 kbit/s
    {8000, 40},   // 3 G.726, 16 kbit/s
    {8000, 160},  // 4 G.711 mu-law
    {8000, 38},   // 5 iLBC, 20 ms mode
    {8000, 38},   // 6 Speex narrowband, quality 8
    {16000, 70},  // 7 Speex wideband, quality 8
    {0, 0},       // 8
    {8000, 320},  // 9 linear PCM
    {8000, 80},   // 10 IMA ADPCM
    {16000, 640}, // 11 linear PCM
    {22050, 882}, // 12 linear PCM
    {0, 0},       // 13
    {0, 0},       // 14
    {0, 0},       // 15
    {8000, 20},   // 16 G.729 Annex A, two 10-byte frames
};
static_assert(std::size(kKinds) == kCodecKindLast + 1);

const KindRow* Row(int kind)
{
    if (kind < kCodecKindFirst || kind > kCodecKindLast)
        return nullptr;
    return &kKinds[kind];
}

} // namespace

int CodecSampleRate(int kind)
{
    const KindRow* row = Row(kind);
    return row ? row->sampleRateHz : 0;
}

int CodecFrameBytes(int kind)
{
    return CodecSampleRate(kind) * 40 / 1000;
}

int CodecEncodedBytes(int kind)
{
    const KindRow* row = Row(kind);
    return row ? row->encodedBytes : 0;
}
