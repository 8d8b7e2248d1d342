#pragma once
// RIFF WAVE images and files: the reader the sounds and the recordings share,
// the one-shot writer and the streaming writer.
//
// A WAVE file is outside input (greetings and recordings are files the user
// can replace). The reader walks the chunks itself with every size checked
// against its parent and the image: the format record is zero-padded to at
// least 18 bytes, its extra-size field is clamped to what the chunk holds, and
// the data chunk is bounded by kMaxWaveDataBytes and by the bytes present.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/WaveFormat.h"

// Four times the longest sound the program keeps in memory (ten minutes of
// 44.1 kHz stereo).
constexpr uint32_t kMaxWaveDataBytes = 256u * 1024 * 1024;
// The whole fmt chunk a WAVEFORMATEX can describe (18 bytes and a 16-bit extra size).
constexpr uint32_t kMaxWaveFormatBytes = 18u + 0xFFFFu;

// format: at least 18 bytes, laid out as TWaveFormatEx. Empty outputs on failure.
bool ParseWaveMemory(const uint8_t* image, size_t length, std::vector<uint8_t>& format,
                     std::vector<uint8_t>& data);
bool ReadWaveFile(const char* name, std::vector<uint8_t>& format, std::vector<uint8_t>& data);

void FillWaveFormat(bool stereo, int rate, int bits, TWaveFormatEx& format);

// The fmt chunk holds 16 bytes for PCM, else 18 plus the extra size; a fact
// chunk carries the number of sample frames.
bool WriteWaveFile(const char* name, const TWaveFormatEx* format, const void* data, size_t size);

// A WAVE file written over time; the chunk sizes and the frame count are
// filled in at Close.
class CWaveFileWriter
{
public:
    CWaveFileWriter() = default;
    CWaveFileWriter(const CWaveFileWriter&) = delete;
    CWaveFileWriter& operator=(const CWaveFileWriter&) = delete;
    ~CWaveFileWriter() { Close(); }

    // format: PCM, or a record followed by its extra-size bytes.
    bool Open(const char* name, const TWaveFormatEx* format);
    bool Write(const void* data, size_t bytes);
    // Two mono 16-bit buffers of `bytes` each, written as one stereo stream.
    bool WriteInterleaved(const void* left, const void* right, size_t bytes);
    bool Close();
    bool IsOpen() const { return m_file != nullptr; }
    std::string GetError() const { return m_error; }

private:
    void Fail(const char* text);

    std::FILE* m_file = nullptr;
    uint32_t m_dataBytes = 0;
    uint32_t m_blockAlign = 1;
    long m_riffSizeAt = 0;
    long m_factAt = 0;
    long m_dataSizeAt = 0;
    std::string m_error;
};

// One sound in memory: its format record (none for a raw image) and its samples.
class CWaveSound
{
public:
    CWaveSound() = default;
    CWaveSound(const CWaveSound&) = delete;
    CWaveSound& operator=(const CWaveSound&) = delete;
    virtual ~CWaveSound() = default;

#ifdef _WIN32
    // A "WAVE" resource of the program; an image that is not RIFF WAVE is kept
    // as raw samples without a format. False only when there is no such resource.
    bool LoadFromResource(unsigned id);
#endif
    // The resource rule on an image in memory.
    bool LoadFromImage(const uint8_t* image, size_t length);
    bool LoadFromFile(const char* name);
    void Clear();

    bool IsStereo() const;
    int GetSampleRate() const;
    int GetBitsPerSample() const;
    const TWaveFormatEx* GetFormat() const;
    const uint8_t* GetData() const
    {
        return m_data.empty() ? nullptr : m_data.data();
    }
    size_t GetSize() const
    {
        return m_data.size();
    }

private:
    std::vector<uint8_t> m_format;
    std::vector<uint8_t> m_data;
};
