/*
 * Reads RIFF WAVE images into a format record and sample bytes, writes such files, and holds one
 * loaded sound. Reading narrows the bounds step by step: the RIFF payload first, then the format
 * chunk in it, then the data chunk behind that. The writer puts out a header with placeholder
 * sizes, counts the bytes that follow and patches the sizes in Close, so a file is complete only
 * once Close has returned true. A writer failure adds a line to m_error and closes the file.
 */
#include "audio/WaveFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/ByteOrder.h"

namespace {

bool IsId(const uint8_t* p, const char* id)
{
    return std::memcmp(p, id, 4) == 0;
}

// A chunk's payload offset and declared size, searched among the siblings in
// [pos, end); a sibling whose declared size runs past end ends the search.
bool FindChunk(const uint8_t* image, size_t pos, size_t end, const char* id, size_t& at, uint32_t& size)
{
    // The first test keeps the subtraction from wrapping; 8 bytes are a chunk's id and size.
    while (pos <= end && end - pos >= 8) {
        const uint32_t declared = LoadLe32(image + pos + 4);
        const size_t payload = pos + 8;
        if (IsId(image + pos, id)) {
            at = payload;
            // Handed back as declared, even if it runs past end; the callers check it.
            size = declared;
            return true;
        }
        // Odd payloads are followed by a pad byte, so a size of 5 skips 6. In 64 bits, 0xFFFFFFFF
        // plus its pad does not wrap to 0.
        const uint64_t skip = uint64_t(declared) + (declared & 1u);
        if (skip > end - payload) {
            return false;
        }
        pos = payload + size_t(skip);
    }
    return false;
}

// The payload of the first top-level RIFF chunk of form type WAVE, limited to the image.
bool FindRiffWave(const uint8_t* image, size_t length, size_t& begin, size_t& end)
{
    size_t pos = 0;
    // pos stays below length after each step, so the difference cannot wrap. 12 bytes hold the
    // chunk header and the form type.
    while (length - pos >= 12) {
        size_t at = 0;
        uint32_t size = 0;
        if (!FindChunk(image, pos, length, "RIFF", at, size)) {
            return false;
        }
        // A RIFF size larger than the image is cut to the image rather than refused.
        const size_t riffEnd = size_t(std::min<uint64_t>(uint64_t(at) + size, length));
        if (size >= 4 && riffEnd - at >= 4 && IsId(image + at, "WAVE")) {
            begin = at + 4;
            end = riffEnd;
            return true;
        }
        // A RIFF chunk of another form is stepped over, pad byte included, and the search goes on
        // behind it.
        const uint64_t next = uint64_t(at) + size + (size & 1u);
        if (next >= length) {
            return false;
        }
        pos = size_t(next);
    }
    return false;
}

const char* OpenErrorText(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return "The folder in the path does not exist";
    case EACCES:
    case EPERM:
    case EROFS:
        return "The file is protected and cannot be opened";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return "The file is being used by another application and is unavailable";
    case EMFILE:
    case ENFILE:
        return "Too many open files";
    default:
        return "Can not open the file for writing";
    }
}

// Room left under the 32-bit RIFF size for data after the header.
constexpr uint64_t kMaxWrittenData = 0xFFFFFFFFull - 2 * kMaxWaveFormatBytes;

} // namespace

bool ParseWaveMemory(const uint8_t* image, size_t length, std::vector<uint8_t>& format,
                     std::vector<uint8_t>& data)
{
    format.clear();
    data.clear();
    if (!image) {
        return false;
    }
    size_t begin = 0, end = 0;
    if (!FindRiffWave(image, length, begin, end)) {
        return false;
    }
    size_t fmtAt = 0;
    uint32_t fmtSize = 0;
    if (!FindChunk(image, begin, end, "fmt ", fmtAt, fmtSize)) {
        return false;
    }
    if (fmtSize > kMaxWaveFormatBytes || fmtSize > end - fmtAt) {
        return false;
    }
    // Zero-filled to at least a whole TWaveFormatEx, because GetFormat casts these bytes to one. A
    // 16-byte PCM chunk thus gets an extra size of 0.
    std::vector<uint8_t> record(std::max<size_t>(fmtSize, sizeof(TWaveFormatEx)), 0);
    std::memcpy(record.data(), image + fmtAt, fmtSize);
    // Later readers trust the extra size: it may only cover bytes the chunk held.
    const uint16_t extra = fmtSize >= sizeof(TWaveFormatEx)
                               ? uint16_t(std::min<uint32_t>(LoadLe16(record.data() + 16), fmtSize - 18))
                               : 0;
    // For example, a 20-byte chunk claiming 22 extra bytes is stored as having 2.
    StoreLe16(record.data() + 16, extra);

    // The search starts behind the format chunk, so a data chunk placed before it is not found.
    const uint64_t afterFmt = uint64_t(fmtAt) + fmtSize + (fmtSize & 1u);
    size_t dataAt = 0;
    uint32_t dataSize = 0;
    if (afterFmt > end || !FindChunk(image, size_t(afterFmt), end, "data", dataAt, dataSize)) {
        return false;
    }
    // Measured against the whole image, not the RIFF end: samples reaching past a RIFF size that
    // is too small are still accepted. An empty data chunk is refused.
    if (dataSize == 0 || dataSize > kMaxWaveDataBytes || dataSize > length - dataAt) {
        return false;
    }
    // Filled only after the last check, so a failed parse leaves both outputs empty.
    data.assign(image + dataAt, image + dataAt + dataSize);
    format = std::move(record);
    return true;
}

bool ReadWaveFile(const char* name, std::vector<uint8_t>& format, std::vector<uint8_t>& data)
{
    format.clear();
    data.clear();
    if (!name) {
        return false;
    }
    std::FILE* f = std::fopen(name, "rb");
    if (!f) {
        return false;
    }
    // Room for the largest data chunk and some other chunks beside it.
    constexpr size_t kMaxFile = size_t(kMaxWaveDataBytes) + 4 * 1024 * 1024;
    std::vector<uint8_t> image;
    uint8_t buffer[65536];
    size_t got = 0;
    bool tooLong = false;
    while ((got = std::fread(buffer, 1, sizeof(buffer), f)) > 0) {
        // Tested before appending, so the image in memory does not outgrow the limit.
        if (image.size() + got > kMaxFile) {
            tooLong = true;
            break;
        }
        image.insert(image.end(), buffer, buffer + got);
    }
    // Has to be read before fclose, which ends the stream's life.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (tooLong || failed) {
        return false;
    }
    return ParseWaveMemory(image.data(), image.size(), format, data);
}

void FillWaveFormat(bool stereo, int rate, int bits, TWaveFormatEx& format)
{
    format = MakePcmFormat(stereo ? 2 : 1, rate, bits);
}

bool WriteWaveFile(const char* name, const TWaveFormatEx* format, const void* data, size_t size)
{
    CWaveFileWriter writer;
    if (!writer.Open(name, format)) {
        return false;
    }
    // Size 0 gives a file with an empty data chunk, which ParseWaveMemory refuses to load.
    if (size > 0 && !writer.Write(data, size)) {
        return false;
    }
    return writer.Close();
}

// --- CWaveFileWriter ---------------------------------------------------------

void CWaveFileWriter::Fail(const char* text)
{
    if (!m_error.empty()) {
        m_error += "\n";
    }
    m_error += text;
    // With m_file null, later Write and Close calls return false until the next Open.
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

bool CWaveFileWriter::Open(const char* name, const TWaveFormatEx* format)
{
    // Completes a file still open from an earlier Open before its state is overwritten.
    Close();
    if (!name || !format) {
        Fail("Can not open the file for writing");
        return false;
    }
    m_file = std::fopen(name, "wb");
    if (!m_file) {
        Fail(OpenErrorText(errno));
        return false;
    }
    m_dataBytes = 0;
    m_blockAlign = format->nBlockAlign;
    // Plain PCM is written without the extra-size field. For other tags, cbSize bytes must follow
    // the structure in memory, since they are written straight from the pointer.
    const uint32_t fmtBytes = format->wFormatTag == kWaveFormatPcm ? 16u : 18u + format->cbSize;

    uint8_t head[20];
    std::memcpy(head, "RIFF\0\0\0\0WAVEfmt ", 16);
    StoreLe32(head + 16, fmtBytes);
    bool ok = std::fwrite(head, 1, 20, m_file) == 20;
    if (ok && std::fwrite(format, 1, fmtBytes, m_file) != fmtBytes) {
        Fail("Error in var size");
        return false;
    }
    if (ok && (fmtBytes & 1u)) {
        ok = std::fputc(0, m_file) != EOF;
    }
    uint8_t tail[20];
    std::memcpy(tail, "fact", 4);
    StoreLe32(tail + 4, 4);
    StoreLe32(tail + 8, 0xFFFFFFFFu);
    std::memcpy(tail + 12, "data\0\0\0\0", 8);
    m_riffSizeAt = 4;
    // With a 16-byte format the fact value lies at 20 + 16 + 8 = 44, the data size at 52 and the
    // samples start at 56.
    m_factAt = long(20 + fmtBytes + (fmtBytes & 1u) + 8);
    m_dataSizeAt = m_factAt + 8;
    ok = ok && std::fwrite(tail, 1, 20, m_file) == 20;
    if (!ok) {
        Fail("Can not write the file header");
        return false;
    }
    return true;
}

bool CWaveFileWriter::Write(const void* data, size_t bytes)
{
    if (!m_file) {
        return false;
    }
    // Added in 64 bits, so the sum cannot wrap before the test and m_dataBytes stays within 32
    // bits.
    if (uint64_t(m_dataBytes) + bytes > kMaxWrittenData) {
        Fail("The file is too long");
        return false;
    }
    if (bytes > 0 && std::fwrite(data, 1, bytes, m_file) != bytes) {
        Fail("Can not write the file");
        return false;
    }
    m_dataBytes += uint32_t(bytes);
    return true;
}

// Merges two mono buffers of 16-bit samples; bytes counts one channel. Each full block takes 2048
// bytes from either side, and an odd last byte is dropped.
bool CWaveFileWriter::WriteInterleaved(const void* left, const void* right, size_t bytes)
{
    const uint8_t* l = static_cast<const uint8_t*>(left);
    const uint8_t* r = static_cast<const uint8_t*>(right);
    uint8_t block[4096];
    size_t done = 0;
    while (done + 2 <= bytes) {
        size_t n = 0;
        while (n + 4 <= sizeof(block) && done + 2 <= bytes) {
            std::memcpy(block + n, l + done, 2);
            std::memcpy(block + n + 2, r + done, 2);
            n += 4;
            done += 2;
        }
        if (!Write(block, n)) {
            return false;
        }
    }
    // Reached without writing when bytes is below 2, so the answer is then whether a file is open.
    return m_file != nullptr;
}

bool CWaveFileWriter::Close()
{
    if (!m_file) {
        return false;
    }
    bool ok = true;
    // The pad byte is not counted in m_dataBytes, but it does enter the RIFF size through the
    // file's end.
    if (m_dataBytes & 1u) {
        ok = std::fputc(0, m_file) != EOF;
    }
    const long fileEnd = std::ftell(m_file);
    uint8_t value[4];
    auto patch = [&](long at, uint32_t v) {
        StoreLe32(value, v);
        return std::fseek(m_file, at, SEEK_SET) == 0 && std::fwrite(value, 1, 4, m_file) == 4;
    };
    // With a 16-byte format and 1000 bytes of 16-bit stereo the file ends at 1056: RIFF size 1048,
    // data size 1000, fact value 1000 / 4 = 250.
    ok = ok && fileEnd >= 8 && patch(m_riffSizeAt, uint32_t(fileEnd - 8)) &&
         patch(m_dataSizeAt, m_dataBytes) && patch(m_factAt, m_blockAlign ? m_dataBytes / m_blockAlign : 0);
    // fclose comes first in the expression so that it runs even when ok is already false.
    ok = std::fclose(m_file) == 0 && ok;
    // Cleared before Fail, which would otherwise close the file a second time.
    m_file = nullptr;
    if (!ok) {
        Fail("Can not complete the file");
    }
    return ok;
}

// --- CWaveSound ----------------------------------------------------------------

void CWaveSound::Clear()
{
    m_format.clear();
    m_data.clear();
}

bool CWaveSound::LoadFromImage(const uint8_t* image, size_t length)
{
    Clear();
    if (!ParseWaveMemory(image, length, m_format, m_data)) {
        // An image that does not parse is kept whole as data without a format, and loading still
        // succeeds; GetFormat then returns null.
        m_format.clear();
        m_data.assign(image, image + length);
    }
    return true;
}

bool CWaveSound::LoadFromFile(const char* name)
{
    Clear();
    // Unlike LoadFromImage, a file that does not parse leaves the sound empty and returns false.
    return ReadWaveFile(name, m_format, m_data);
}

// The pointer refers to m_format's own storage and holds only until the next load or Clear.
const TWaveFormatEx* CWaveSound::GetFormat() const
{
    return m_format.empty() ? nullptr : reinterpret_cast<const TWaveFormatEx*>(m_format.data());
}

bool CWaveSound::IsStereo() const
{
    return GetFormat() && GetFormat()->nChannels == 2;
}

int CWaveSound::GetSampleRate() const
{
    return GetFormat() ? int(GetFormat()->nSamplesPerSec) : 0;
}

int CWaveSound::GetBitsPerSample() const
{
    return GetFormat() ? GetFormat()->wBitsPerSample : 0;
}
