#pragma once
// 16-bit PCM WAVE files for the echo tool, its tests and the benchmark:
// whole-file reading and writing, and a streaming writer for the chain's
// recordings. Not the product's WAVE support; just enough for test signals.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dsp/WaveRecordSink.h"

struct TWav
{
    int rate = 0;
    int channels = 0;
    std::vector<int16_t> samples; // interleaved
};

// 16-bit PCM only (WAVE_FORMAT_PCM or extensible PCM); false otherwise.
bool ReadWav(const std::string& path, TWav& wav, std::string& error);
bool WriteWav(const std::string& path, const TWav& wav);
// Channel c of an interleaved file.
std::vector<int16_t> Channel(const TWav& wav, int c);

class CWavRecorder : public IWaveRecordSink
{
public:
    CWavRecorder() = default;
    CWavRecorder(const CWavRecorder&) = delete;
    CWavRecorder& operator=(const CWavRecorder&) = delete;
    ~CWavRecorder() override { Close(); }

    bool Open(const char* fileName, int channels, int rate) override;
    bool WriteInterleaved(const int16_t* left, const int16_t* right, int samples) override;
    bool WriteMono(const int16_t* samples, int count) override;
    void Close() override;

private:
    bool Put(const int16_t* samples, int count);

    std::FILE* m_file = nullptr;
    int m_channels = 0;
    uint32_t m_dataBytes = 0;
    std::vector<int16_t> m_interleave;
};
