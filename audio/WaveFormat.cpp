/*
 * Checks a wave format record and reduces it to the few facts the sample converters need, and
 * builds plain PCM records for the opposite direction.
 */
#include "audio/WaveFormat.h"

#include <cstring>

const uint8_t kSubtypePcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
const uint8_t kSubtypeIeeeFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};

EFormatRead ReadSampleLayout(const TWaveFormatEx& format, TSampleLayout& layout)
{
    // The layout is reset first, so on failure the caller is left with zeros and not with values
    // of an earlier format.
    layout = TSampleLayout{};
    bool isFloat = false;
    int validBits = format.wBitsPerSample;
    if (format.wFormatTag == kWaveFormatPcm) {
    } else if (format.wFormatTag == kWaveFormatIeeeFloat) {
        isFloat = true;
    } else if (format.wFormatTag == kWaveFormatExtensible && format.cbSize >= 22) {
        // The extensible record is 40 bytes, 22 more than the base one, so cbSize must vouch for
        // them before the cast; the caller's memory must really hold them.
        const auto& ext = reinterpret_cast<const TWaveFormatExtensible&>(format);
        if (std::memcmp(ext.SubFormat, kSubtypeIeeeFloat, 16) == 0) {
            isFloat = true;
        } else if (std::memcmp(ext.SubFormat, kSubtypePcm, 16) != 0) {
            return EFormatRead::UnknownTag;
        }
        validBits = ext.wValidBitsPerSample;
    } else {
        return EFormatRead::UnknownTag;
    }
    const int bits = format.wBitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return EFormatRead::UnsupportedBits;
    }
    // A frame may be padded but not too small: 24-bit stereo needs at least 2 * 3 = 6 bytes.
    if (format.nChannels == 0 || format.nBlockAlign < format.nChannels * (bits / 8) ||
        (isFloat && bits != 32)) {
        return EFormatRead::BadLayout;
    }
    layout.channels = format.nChannels;
    layout.containerBits = bits;
    layout.isFloat = isFloat;
    layout.blockAlign = format.nBlockAlign;
    layout.validBits = validBits;
    return EFormatRead::Ok;
}

TWaveFormatEx MakePcmFormat(int channels, int rate, int bits)
{
    TWaveFormatEx f{};
    f.wFormatTag = kWaveFormatPcm;
    f.nChannels = uint16_t(channels);
    f.nSamplesPerSec = uint32_t(rate);
    f.wBitsPerSample = uint16_t(bits);
    // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes a frame, so 44100 Hz gives 176400 bytes a
    // second.
    f.nBlockAlign = uint16_t(channels * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}
