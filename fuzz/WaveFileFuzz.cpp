// The WAVE reader on arbitrary images: nothing is read outside the image, the
// format record is whole and its extra size covers only bytes the chunk held.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "audio/WaveFile.h"
#include "framework/ByteOrder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // An exact-size copy, so that the sanitizer sees any read past the end.
    std::vector<uint8_t> image(data, data + size);
    std::vector<uint8_t> format, samples;
    if (ParseWaveMemory(image.data(), image.size(), format, samples)) {
        if (format.size() < 18 || samples.empty() || samples.size() > size) {
            std::abort();
        }
        if (18u + LoadLe16(format.data() + 16) > format.size()) {
            std::abort();
        }
    } else if (!format.empty() || !samples.empty()) {
        std::abort();
    }
    CWaveSound sound;
    sound.LoadFromImage(image.data(), image.size());
    if (sound.GetFormat() == nullptr && sound.GetSize() != size) {
        std::abort();
    }
    return 0;
}
