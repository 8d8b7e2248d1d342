#pragma once
// The wave format records as Windows lays them out (WAVEFORMATEX and
// WAVEFORMATEXTENSIBLE, packed, little-endian), so a Windows caller can pass
// its own record, and the sample layout the converters read from them.
#include <cstdint>

#pragma pack(push, 1)
struct TWaveFormatEx
{
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
};
struct TWaveFormatExtensible
{
    TWaveFormatEx Format;
    uint16_t wValidBitsPerSample;
    uint32_t dwChannelMask;
    uint8_t SubFormat[16];
};
#pragma pack(pop)
static_assert(sizeof(TWaveFormatEx) == 18 && sizeof(TWaveFormatExtensible) == 40, "Windows layout");

enum : uint16_t
{
    kWaveFormatPcm = 1,
    kWaveFormatIeeeFloat = 3,
    kWaveFormatExtensible = 0xFFFE,
};

// KSDATAFORMAT_SUBTYPE_PCM / _IEEE_FLOAT as they lie in memory.
extern const uint8_t kSubtypePcm[16];
extern const uint8_t kSubtypeIeeeFloat[16];

struct TSampleLayout
{
    int channels = 0;
    int containerBits = 0; // bits a sample occupies: 8, 16, 24 or 32
    bool isFloat = false;  // 32-bit IEEE float samples
    int blockAlign = 0;    // bytes per sample frame
    int validBits = 0;     // the extensible format's valid bits, else containerBits
};

enum class EFormatRead
{
    Ok,
    UnknownTag,      // not PCM, float, or extensible with one of the two
    BadLayout,       // block align too small for the channels, no channels, float not 32-bit
    UnsupportedBits, // a container size other than 8, 16, 24, 32
};

// Samples are read and written by their container: a 24-bit sample in a 32-bit
// container is left-justified, so its high 16 bits are the container's top two
// bytes whatever the valid-bits field says.
EFormatRead ReadSampleLayout(const TWaveFormatEx& format, TSampleLayout& layout);

// Fills a plain PCM record.
TWaveFormatEx MakePcmFormat(int channels, int rate, int bits);
