/*
 * Reads and writes 16-bit PCM WAVE data, converting each sample to and from little-endian bytes. A
 * read takes the file into memory and walks its chunks up to the first sample data; a whole-file
 * write knows its length and puts out header and samples in one pass. The streaming recorder does
 * not know the length beforehand: Open writes a header with length zero, the write calls append
 * through Put, which counts the bytes, and Close goes back to fill in the sizes. The recorder's
 * file pointer doubles as its open flag.
 */
#include "audio/tool/WavIo.h"

#include <cstring>

#include "framework/ByteOrder.h"

namespace {

// Fills exactly 44 bytes, which h must have room for. The RIFF size leaves out the first 8 bytes:
// 320 data bytes give 356 for a file of 364. CWavRecorder::Close patches offsets 4 and 40, so a
// change of layout has to be made there too.
void Header(uint8_t* h, int channels, int rate, uint32_t dataBytes)
{
    std::memcpy(h, "RIFF", 4);
    StoreLe32(h + 4, 36 + dataBytes);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    StoreLe32(h + 16, 16);
    StoreLe16(h + 20, 1);
    StoreLe16(h + 22, uint16_t(channels));
    StoreLe32(h + 24, uint32_t(rate));
    StoreLe32(h + 28, uint32_t(rate * channels * 2));
    StoreLe16(h + 32, uint16_t(channels * 2));
    StoreLe16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    StoreLe32(h + 40, dataBytes);
}

} // namespace

bool ReadWav(const std::string& path, TWav& wav, std::string& error)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buffer[65536];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    std::fclose(f);
    // The length test comes first, so the comparisons do not read past the end of a short file.
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) ||
        std::memcmp(bytes.data() + 8, "WAVE", 4)) {
        error = path + ": not a RIFF WAVE file";
        return false;
    }
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint8_t* chunk = bytes.data() + at;
        const uint32_t size = LoadLe32(chunk + 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees that body is within the file, so the subtraction cannot
        // wrap; adding a huge size to body could, where std::size_t has 32 bits.
        if (size > bytes.size() - body) {
            // A writer that never closed its file leaves the size short or
            // huge: take what is there.
            if (std::memcmp(chunk, "data", 4)) {
                break;
            }
        }
        const std::size_t length = size > bytes.size() - body ? bytes.size() - body : size;
        if (!std::memcmp(chunk, "fmt ", 4) && length >= 16) {
            const uint16_t tag = LoadLe16(chunk + 8);
            wav.channels = LoadLe16(chunk + 10);
            wav.rate = int(LoadLe32(chunk + 12));
            const uint16_t bits = LoadLe16(chunk + 22);
            // Extensible files carry the real format tag in the first two bytes of the subformat,
            // 24 bytes into the chunk's body, which a body of 40 bytes is long enough to hold.
            const bool extensiblePcm = tag == 0xFFFE && length >= 40 && LoadLe16(chunk + 8 + 24) == 1;
            if ((tag != 1 && !extensiblePcm) || bits != 16 || wav.channels < 1) {
                error = path + ": only 16-bit PCM is read";
                return false;
            }
            haveFormat = true;
        } else if (!std::memcmp(chunk, "data", 4)) {
            if (!haveFormat) {
                error = path + ": data before format";
                return false;
            }
            // An odd last byte is dropped: 7 bytes give 3 samples.
            wav.samples.resize(length / 2);
            for (std::size_t i = 0; i < wav.samples.size(); ++i) {
                wav.samples[i] = int16_t(LoadLe16(bytes.data() + body + 2 * i));
            }
            return true;
        }
        // Chunks are padded to an even length: a body of 5 bytes at 20 puts the next chunk at 26.
        at = body + length + (length & 1);
    }
    error = path + ": no data chunk";
    return false;
}

bool WriteWav(const std::string& path, const TWav& wav)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        return false;
    }
    uint8_t h[44];
    Header(h, wav.channels, wav.rate, uint32_t(wav.samples.size() * 2));
    bool ok = std::fwrite(h, 1, sizeof(h), f) == sizeof(h);
    std::vector<uint8_t> data(wav.samples.size() * 2);
    for (std::size_t i = 0; i < wav.samples.size(); ++i) {
        StoreLe16(data.data() + 2 * i, uint16_t(wav.samples[i]));
    }
    // With no samples both counts are zero and the write still succeeds.
    ok = ok && std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose stands first so that the file is closed after a failed write too; its result counts
    // because buffered data may not reach the disk until then.
    return std::fclose(f) == 0 && ok;
}

// A channel number out of range gives an empty vector. Otherwise it steps by the channel count:
// channel 1 of a stereo file takes samples 1, 3, 5 and so on.
std::vector<int16_t> Channel(const TWav& wav, int c)
{
    std::vector<int16_t> out;
    if (wav.channels < 1 || c < 0 || c >= wav.channels) {
        return out;
    }
    out.reserve(wav.samples.size() / wav.channels);
    for (std::size_t i = std::size_t(c); i < wav.samples.size(); i += std::size_t(wav.channels)) {
        out.push_back(wav.samples[i]);
    }
    return out;
}

bool CWavRecorder::Open(const char* fileName, int channels, int rate)
{
    // Finishes a recording still in progress, so its sizes are filled in before the pointer is
    // replaced.
    Close();
    m_file = std::fopen(fileName, "wb");
    if (!m_file) {
        return false;
    }
    m_channels = channels;
    m_dataBytes = 0;
    uint8_t h[44];
    Header(h, channels, rate, 0);
    if (std::fwrite(h, 1, sizeof(h), m_file) != sizeof(h)) {
        Close();
        return false;
    }
    return true;
}

// Here count covers the samples of both channels together, so a stereo call passes twice its
// length. The conversion goes through a stack buffer in blocks of at most 1024 samples: 2500
// samples make 1024, 1024 and 452.
bool CWavRecorder::Put(const int16_t* samples, int count)
{
    if (!m_file) {
        return false;
    }
    uint8_t buffer[2 * 1024];
    for (int at = 0; at < count;) {
        const int n = count - at < 1024 ? count - at : 1024;
        for (int i = 0; i < n; ++i) {
            StoreLe16(buffer + 2 * i, uint16_t(samples[at + i]));
        }
        if (std::fwrite(buffer, 2, std::size_t(n), m_file) != std::size_t(n)) {
            return false;
        }
        at += n;
    }
    m_dataBytes += uint32_t(count) * 2;
    return true;
}

bool CWavRecorder::WriteInterleaved(const int16_t* left, const int16_t* right, int samples)
{
    if (m_channels != 2) {
        return false;
    }
    // The buffer is a member, so calls of equal length reuse its memory.
    m_interleave.resize(std::size_t(samples) * 2);
    for (int i = 0; i < samples; ++i) {
        m_interleave[2 * i] = left[i];
        m_interleave[2 * i + 1] = right[i];
    }
    return Put(m_interleave.data(), 2 * samples);
}

bool CWavRecorder::WriteMono(const int16_t* samples, int count)
{
    return m_channels == 1 && Put(samples, count);
}

void CWavRecorder::Close()
{
    if (!m_file) {
        return;
    }
    uint8_t size[4];
    StoreLe32(size, 36 + m_dataBytes);
    std::fseek(m_file, 4, SEEK_SET);
    std::fwrite(size, 1, 4, m_file);
    StoreLe32(size, m_dataBytes);
    std::fseek(m_file, 40, SEEK_SET);
    std::fwrite(size, 1, 4, m_file);
    std::fclose(m_file);
    // Makes a second Close harmless, which matters because Open and the destructor call it too.
    m_file = nullptr;
}
