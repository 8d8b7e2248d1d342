// The sample-rate converters on arbitrary formats, rates, block lengths and
// sample values: the first bytes pick the converter and its set-up, the rest
// is cut into blocks. Every read and write must stay within bounds (the
// sanitizers watch) and every count within what the converter promises.
#include "audio/MicResample.h"
#include "audio/SpeakerBufferResampler.h"
#include "audio/SpeakerResample.h"
#include "audio/WaveFormat.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A cursor over the fuzz input. Reads past the end give zero and leave the position alone, so at
// never passes size and Left cannot wrap around.
struct Reader
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
    size_t Left() const { return size - at; }
};

const int kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 12000, 0};

int Rate(Reader& r)
{
    const uint8_t b = r.Byte();
    // A byte of 13 gives entry 3, 22050. From 200 up the rate is a word times three, 0 to 196605,
    // so odd and zero rates occur too.
    return b < 200 ? kRates[b % 10] : int(r.Word()) * 3;
}

TWaveFormatExtensible Format(Reader& r)
{
    TWaveFormatExtensible f{};
    const uint8_t kind = r.Byte();
    f.Format.wFormatTag = kind % 4 == 0 ? 1 : kind % 4 == 1 ? 3 : kind % 4 == 2 ? 0xFFFE : r.Word();
    f.Format.nChannels = uint16_t(r.Byte() % 9);
    const int bitsChoice = r.Byte();
    // Below 240 the choice gives 0, 8, 16, 24 or 32 bits; 240 to 255 are used as they are, which
    // includes sizes that are not whole bytes.
    f.Format.wBitsPerSample = uint16_t(bitsChoice < 240 ? 8 * (bitsChoice % 5) : bitsChoice);
    f.Format.nSamplesPerSec = uint32_t(Rate(r));
    const uint8_t align = r.Byte();
    // Half the values give the block size that fits the format, such as 2 channels of 16 bits
    // making 4 bytes; the others give 0 to 39 regardless of channels and bits.
    f.Format.nBlockAlign =
        align < 128 ? uint16_t(f.Format.nChannels * f.Format.wBitsPerSample / 8) : uint16_t(align % 40);
    f.Format.cbSize = uint16_t(r.Byte() % 2 ? 22 : r.Byte() % 30);
    f.wValidBitsPerSample = uint16_t(r.Byte() % 33);
    std::memcpy(f.SubFormat, r.Byte() % 2 ? kSubtypePcm : kSubtypeIeeeFloat, 16);
    return f;
}

void Mic(Reader& r)
{
    const TWaveFormatExtensible f = Format(r);
    CMicResample mic;
    // A format that Init refuses ends the run as a pass; Convert is called only after a successful
    // Init.
    if (!mic.Init(nullptr, f.Format, r.Byte() % 2 ? 8000 : 16000)) {
        return;
    }
    while (r.Left() > 0) {
        // Reading the length uses up input even when it comes out as zero, so empty blocks are
        // tested and the loop still ends.
        const size_t want = r.Word() % 20000;
        const size_t n = want < r.Left() ? want : r.Left();
        std::vector<uint8_t> block(r.data + r.at,
                                   r.data + r.at + n); // exactly n bytes: the sanitizer sees overruns
        r.at += n;
        const int16_t* out = nullptr;
        int count = 0;
        mic.Convert(block.data(), int(block.size()), out, count);
        if (count < 0 || (count > 0 && !out)) {
            std::abort();
        }
        // Reading each reported sample lets the sanitizer catch a count larger than the buffer
        // behind it.
        int sum = 0;
        for (int i = 0; i < count; ++i) {
            sum += out[i];
        }
        (void)sum;
    }
}

void Speaker(Reader& r)
{
    const TWaveFormatExtensible f = Format(r);
    CSpeakerResample speaker;
    if (!speaker.Init(nullptr, f.Format, r.Byte() % 2 ? 8000 : 16000)) {
        return;
    }
    while (r.Left() > 1) {
        const uint8_t how = r.Byte();
        // The byte moves the rate within ten percent of the nominal one: for 48000, from 43200 to
        // 52800.
        double rate = double(f.Format.nSamplesPerSec) * (0.9 + 0.2 * r.Byte() / 255.0);
        if (how % 16 == 0) {
            rate = double(int16_t(r.Word())) * 7.0; // anything, zero and negative included
        }
        const int n = int(r.Word() % 4000);
        std::vector<int16_t> in(n);
        for (int i = 0; i < n; ++i) {
            in[i] = int16_t(r.Word());
        }
        const uint8_t* out = nullptr;
        int bytes = 0;
        speaker.Process(rate, in.data(), n, out, bytes);
        // Output must be whole blocks. Format can draw a block size of zero, so the remainder
        // relies on Init having refused it.
        if (bytes < 0 || bytes % f.Format.nBlockAlign != 0) {
            std::abort();
        }
        unsigned sum = 0;
        for (int i = 0; i < bytes; ++i) {
            sum += out[i];
        }
        (void)sum;
    }
}

void SpeakerBuffer(Reader& r)
{
    CSpeakerBufferResampler resampler;
    const int rate = r.Byte() % 2 ? 8000 : 16000;
    // The frame length, 1 to 2000 samples, is fixed at Init and holds for every later call.
    const int n = 1 + r.Word() % 2000;
    if (!resampler.Init(nullptr, rate, n)) {
        return;
    }
    while (r.Left() > 1) {
        const uint8_t how = r.Byte();
        // One value of how in sixteen gives a factor from -32 to 31.75; the others stay between
        // 0.9 and 1.1.
        const double f = how % 16 == 0 ? double(int8_t(r.Byte())) / 4.0 : 0.9 + 0.2 * r.Byte() / 255.0;
        // With n at 160 this gives 0 to 489 samples, so the source may be empty, shorter than a
        // frame or several frames long.
        const int available = int(r.Word() % (3 * n + 10));
        std::vector<int16_t> source(available);
        // The vector starts zeroed, so samples the input cannot supply stay silent.
        for (int i = 0; i < available && r.Left() > 0; ++i) {
            source[i] = int16_t(r.Word());
        }
        const int16_t* frame = nullptr;
        int consumed = 0;
        resampler.Resample(f, source.data(), available, frame, consumed);
        // A frame is required on each call, even with no source samples, and no more may be
        // consumed than was offered.
        if (consumed < 0 || consumed > available || !frame) {
            std::abort();
        }
        int sum = 0;
        // All n samples are read whatever was consumed, since each call owes a full frame.
        for (int i = 0; i < n; ++i) {
            sum += frame[i];
        }
        (void)sum;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The chosen function continues with this same reader, so its set-up starts at the second
    // byte.
    Reader r{data, size};
    switch (r.Byte() % 3) {
    case 0:
        Mic(r);
        break;
    case 1:
        Speaker(r);
        break;
    default:
        SpeakerBuffer(r);
        break;
    }
    return 0;
}
