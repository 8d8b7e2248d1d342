#pragma once
// Test support of the sound-device tests under Wine: the session's PulseAudio
// seen from the Linux side. A recorder (parec) keeps what reaches a sink's
// monitor, a player (pacat) feeds samples into a sink; both run as host
// peers and trade their samples through files in /tmp.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioDeviceList.h"
#include "audio/tests/AudioTestSupport.h"
#include "testing/HostPeer.h"

namespace pulse_tap {

// The test session's loop sink: played into by the tests' speakers, and its
// monitor is their microphone.
inline const char* kLoopSink = "brivora_loop";
inline const char* kLoopOutput = "BrivoraLoop";
inline const char* kLoopInput = "Monitor of BrivoraLoop";

inline std::string Server()
{
    char value[512] = {};
    GetEnvironmentVariableA("PULSE_SERVER", value, sizeof value);
    return value;
}

inline std::string TempFile(const char* what)
{
    static int counter = 0;
    return "/tmp/brivora-pulse-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) +
           "-" + what + ".raw";
}

// Wave-API number of a named device, -1 when it is not listed.
inline int DeviceId(int kind, const std::string& name)
{
    CAudioDeviceList list;
    list.Fill(kind);
    const CAudioDevice* device = nullptr;
    return list.LookupName(name, device) ? int(device->Id()) : -1;
}

inline std::vector<int16_t> ReadSamples(const std::string& linuxPath)
{
    std::vector<int16_t> out;
    FILE* f = std::fopen(testing_support::WindowsPath(linuxPath).c_str(), "rb");
    if (!f)
        return out;
    int16_t buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 2, 4096, f)) > 0)
        out.insert(out.end(), buffer, buffer + got);
    std::fclose(f);
    return out;
}

inline long long FileBytes(const std::string& linuxPath)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(testing_support::WindowsPath(linuxPath).c_str(), GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

inline bool WaitForBytes(const std::string& linuxPath, long long bytes, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (FileBytes(linuxPath) >= bytes)
            return true;
        Sleep(20);
    }
    return false;
}

// Waits until `count()` reaches `at_least` (frames delivered by a device).
template <typename F> bool WaitFor(F count, size_t atLeast, int timeoutMs)
{
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (count() >= atLeast)
            return true;
        Sleep(20);
    }
    return false;
}

// The level of a tone (8000 Hz samples) in the best half second: a busy
// machine may leave a gap in the play-out, which says nothing of the level.
inline double Steadiest(const std::vector<int16_t>& x, double hz)
{
    double best = 0.0;
    for (size_t at = 0; at + 4000 <= x.size(); at += 1000) {
        const std::vector<int16_t> part(x.begin() + long(at), x.begin() + long(at + 4000));
        best = std::max(best, audio_test::Amplitude(part, 8000, hz));
    }
    return best;
}

// A signal that differs everywhere from itself shifted: noise from a fixed
// seed, smoothed so that it lies well inside the band every resampler on
// the way passes.
inline std::vector<int16_t> Noise(size_t count)
{
    std::vector<int16_t> x(count);
    uint32_t state = 12345;
    int32_t last[4] = {};
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        last[i % 4] = int32_t(state >> 16) - 32768;
        x[i] = int16_t((last[0] + last[1] + last[2] + last[3]) / 8);
    }
    return x;
}

// One captured frame with the play position predicted for its capture time.
struct TLoopFrame
{
    std::vector<int16_t> samples;
    uint32_t position; // engine bytes
};

// For each frame that matches the played signal, where it was found in it
// relative to the position predicted for it (samples; the loop-back delay
// the prediction misses).
inline std::vector<int> LoopOffsets(const std::vector<int16_t>& played, const std::vector<TLoopFrame>& frames,
                                    std::string* report = nullptr)
{
    std::vector<int> offsets;
    double bestOfAll = 0.0;
    for (const auto& f : frames) {
        const long n = long(f.samples.size());
        const long p = long(f.position / 2);
        double energy = 0.0;
        for (int16_t v : f.samples)
            energy += double(v) * v;
        if (n == 0 || energy < 1e6 * double(n))
            continue;
        double best = 0.0;
        long at = -1;
        for (long k = std::max(0L, p - 2400); k + n <= long(played.size()) && k <= p + 2400; ++k) {
            double dot = 0.0, there = 0.0;
            for (long i = 0; i < n; ++i) {
                dot += double(f.samples[size_t(i)]) * played[size_t(k + i)];
                there += double(played[size_t(k + i)]) * played[size_t(k + i)];
            }
            const double c = dot / std::sqrt(energy * there + 1.0);
            if (c > best) {
                best = c;
                at = k;
            }
        }
        bestOfAll = std::max(bestOfAll, best);
        if (best > 0.8)
            offsets.push_back(int(at - p));
        if (report && report->size() < 400)
            *report += std::to_string(p) + ":" + std::to_string(int(best * 100)) + "@" +
                       std::to_string(at - p) + " ";
    }
    return offsets;
}

// Records a sink's monitor as 16-bit mono at `rate` from Start to Stop.
class CRecorder
{
public:
    bool Start(const std::string& sink, int rate)
    {
        m_path = TempFile("rec");
        const std::string command =
            "exec /usr/bin/parec -s '" + Server() + "' -d " + sink +
            ".monitor --raw --format=s16le --channels=1 --latency-msec=20 --rate=" + std::to_string(rate) +
            " > " + m_path;
        if (!m_peer.Start({"/bin/sh", "-c", command}))
            return false;
        // The monitor's stream takes a while to flow (seconds on a busy
        // machine): the recording counts from its first samples on.
        return WaitForBytes(m_path, 1600, 10000);
    }
    std::vector<int16_t> Stop()
    {
        Sleep(200);
        m_peer.Stop();
        auto samples = ReadSamples(m_path);
        DeleteFileA(testing_support::WindowsPath(m_path).c_str());
        return samples;
    }
    std::string Log() const { return m_peer.Log(); }
    // Samples recorded so far, for waiting on what is still to come.
    long long Count() const { return std::max(0LL, FileBytes(m_path) / 2); }
    // What reached the monitor so far, while the recording goes on.
    std::vector<int16_t> Samples() const { return ReadSamples(m_path); }

private:
    testing_support::HostPeer m_peer;
    std::string m_path;
};

// Plays 16-bit mono samples at `rate` into a sink.
class CPlayer
{
public:
    bool Start(const std::string& sink, const std::vector<int16_t>& samples, int rate)
    {
        m_path = TempFile("play");
        FILE* f = std::fopen(testing_support::WindowsPath(m_path).c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(samples.data(), 2, samples.size(), f);
        std::fclose(f);
        const std::string command = "exec /usr/bin/pacat --playback -s '" + Server() + "' -d " + sink +
                                    " --raw --format=s16le --channels=1 --rate=" + std::to_string(rate) +
                                    " " + m_path;
        return m_peer.Start({"/bin/sh", "-c", command});
    }
    ~CPlayer()
    {
        m_peer.Stop();
        if (!m_path.empty())
            DeleteFileA(testing_support::WindowsPath(m_path).c_str());
    }

private:
    testing_support::HostPeer m_peer;
    std::string m_path;
};

// Runs a shell command on the Linux side; its output (stdout and stderr),
// false when it did not finish in time.
inline bool RunOnHost(const std::string& command, std::string& output, int timeoutMs = 30000)
{
    const std::string out = TempFile("out");
    testing_support::HostPeer peer;
    if (!peer.Start(
            {"/bin/sh", "-c", "(" + command + ") > " + out + ".part 2>&1; mv " + out + ".part " + out}) ||
        !WaitForBytes(out, 0, timeoutMs))
        return false;
    output.clear();
    if (FILE* f = std::fopen(testing_support::WindowsPath(out).c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            output.append(buffer, got);
        std::fclose(f);
    }
    DeleteFileA(testing_support::WindowsPath(out).c_str());
    return true;
}

// The keys multimon-ng hears in 16-bit samples at 8000 Hz.
inline std::string DecodeDtmf(const std::vector<int16_t>& samples, std::string& log)
{
    const std::string raw = TempFile("dtmf");
    FILE* f = std::fopen(testing_support::WindowsPath(raw).c_str(), "wb");
    if (!f)
        return "(no file)";
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    std::string heard;
    if (RunOnHost("sox -t raw -r 8000 -b 16 -e signed -c 1 " + raw +
                      " -t raw -r 22050 -b 16 -e signed -c 1 - | multimon-ng -q -a DTMF -t raw - 2>/dev/null",
                  log)) {
        for (size_t at = log.find("DTMF: "); at != std::string::npos && at + 6 < log.size();
             at = log.find("DTMF: ", at + 1))
            if (at == 0 || log[at - 1] == '\n')
                heard += log[at + 6];
    }
    DeleteFileA(testing_support::WindowsPath(raw).c_str());
    return heard;
}

} // namespace pulse_tap
