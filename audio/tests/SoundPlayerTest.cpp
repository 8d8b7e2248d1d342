// The player and the recorder on the test session's PulseAudio null sink,
// through Wine's wave devices: what is played is heard on the sink's monitor
// (recorded by parec), and what the recorder takes from the monitor is saved
// as a WAVE file that sox and ffprobe read.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/SoundPlayer.h"
#include "audio/VolumeControl.h"
#include "audio/WaveFile.h"
#include "audio/tests/AudioTestSupport.h"
#include "testing/HostPeer.h"

namespace {

using testing_support::HostPeer;
using testing_support::WindowsPath;

constexpr int kMonitorRate = 8000;

void Sleep(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string Unique(const char* stem)
{
    return std::string("/tmp/brivora-") + stem + "-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
}

// Records the null sink's monitor into a Linux file while it lives.
class MonitorRecording
{
public:
    bool Start()
    {
        m_path = Unique("monitor") + ".raw";
        if (!m_peer.Start({"/bin/sh", "-c",
                           "exec parec -d brivora_null_sink.monitor --raw --format=s16le --rate=" +
                               std::to_string(kMonitorRate) + " --channels=1 --latency-msec=20 > " +
                               m_path})) {
            return false;
        }
        Sleep(700); // until the stream runs
        return true;
    }
    std::vector<int16_t> Stop()
    {
        m_peer.Stop();
        std::vector<int16_t> samples;
        if (std::FILE* f = std::fopen(WindowsPath(m_path).c_str(), "rb")) {
            int16_t buffer[4096];
            size_t got;
            while ((got = std::fread(buffer, 2, 4096, f)) > 0) {
                samples.insert(samples.end(), buffer, buffer + got);
            }
            std::fclose(f);
        }
        std::remove(WindowsPath(m_path).c_str());
        return samples;
    }
    std::string Log() const { return m_peer.Log(); }

private:
    HostPeer m_peer;
    std::string m_path;
};

// Levels of successive 100 ms blocks, dB of full scale.
std::vector<double> BlockLevels(const std::vector<int16_t>& x)
{
    const size_t block = kMonitorRate / 10;
    std::vector<double> levels;
    for (size_t at = 0; at + block <= x.size(); at += block) {
        double sum = 0;
        for (size_t i = at; i < at + block; ++i) {
            sum += double(x[i]) * x[i];
        }
        levels.push_back(10 * std::log10(sum / block / (32768.0 * 32768.0) + 1e-12));
    }
    return levels;
}

// Starts of sound after at least 300 ms of quiet.
int Bursts(const std::vector<double>& levels, size_t from, size_t to)
{
    // one ring is two tones with about 0.4 s between them; rings are 1.4 s apart
    constexpr int kGap = 8;
    int bursts = 0;
    int quiet = kGap;
    for (size_t i = from; i < to && i < levels.size(); ++i) {
        if (levels[i] > -40) {
            if (quiet >= kGap) {
                ++bursts;
            }
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return bursts;
}

TEST(SoundPlayer, OpensOnceForTheSameFormatAndRefusesPlaysWhenClosed)
{
    CSoundPlayer player;
    std::string error;
    const int16_t silence[800] = {};
    EXPECT_FALSE(player.Play(silence, sizeof(silence), 1, &error));
    EXPECT_EQ("Device not open for playing", error);

    MMRESULT code = 1;
    ASSERT_TRUE(player.Open(WAVE_MAPPER, "mapper", false, 8000, 16, &code, &error)) << error;
    EXPECT_EQ(MMSYSERR_NOERROR, code);
    ASSERT_TRUE(player.Open(WAVE_MAPPER, "mapper", false, 8000, 16, nullptr, nullptr));
    EXPECT_EQ(1, player.DeviceOpens());
    ASSERT_TRUE(player.Open(WAVE_MAPPER, "mapper", false, 16000, 16, nullptr, nullptr));
    EXPECT_EQ(2, player.DeviceOpens());

    // A play while one runs resets the running one; the end is noticed and posted.
    const std::vector<int16_t> tone = audio_test::Tone(16000, 500, 0.3, 3200);
    ASSERT_TRUE(player.Play(tone.data(), tone.size() * 2, 10000, &error));
    EXPECT_TRUE(player.IsPlaying());
    HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    ASSERT_TRUE(player.PlayWithNotify(tone.data(), tone.size() * 2, {window, WM_APP + 7, 11, 22}, 1, &error));
    MSG msg{};
    bool posted = false;
    for (int i = 0; i < 300 && !posted; ++i) {
        Sleep(10);
        posted = PeekMessageA(&msg, window, WM_APP + 7, WM_APP + 7, PM_REMOVE) && msg.wParam == 11 &&
                 msg.lParam == 22;
    }
    EXPECT_TRUE(posted);
    EXPECT_FALSE(player.IsPlaying());
    DestroyWindow(window);
    ASSERT_TRUE(player.PlayAndWait(tone.data(), tone.size() * 2, 1, &error));
    EXPECT_FALSE(player.IsPlaying());
    player.Close();
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.Play(tone.data(), tone.size() * 2, 1, &error));
}

TEST(SoundPlayer, RingLoopIsHeardUntilStopAndASinglePlayOnce)
{
    CWaveSound ring;
    ASSERT_TRUE(ring.LoadFromResource(185));
    CSoundPlayer player;
    std::string error;
    ASSERT_TRUE(player.Open(WAVE_MAPPER, "ring", ring.IsStereo(), ring.GetSampleRate(),
                            ring.GetBitsPerSample(), nullptr, &error))
        << error;
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.Start());
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Play(ring.GetData(), ring.GetSize(), 10000, &error)) << error;
    Sleep(6500); // more than two rings of 2.5 s
    EXPECT_TRUE(player.IsPlaying());
    player.Stop();
    const double stopAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Sleep(6000);
    const double onceAt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ASSERT_TRUE(player.Play(ring.GetData(), ring.GetSize(), 1, &error)) << error;
    Sleep(5500);
    EXPECT_FALSE(player.IsPlaying());
    const std::vector<int16_t> heard = monitor.Stop();
    ASSERT_GT(heard.size(), size_t(kMonitorRate * 12)) << monitor.Log();

    const std::vector<double> levels = BlockLevels(heard);
    // The first sound marks where playing began in the recording.
    size_t first = 0;
    while (first < levels.size() && levels[first] <= -40) {
        ++first;
    }
    ASSERT_LT(first, levels.size()) << "nothing heard";
    const size_t stop = first + size_t(stopAt * 10);
    const size_t once = first + size_t(onceAt * 10);
    std::string trace;
    for (size_t i = 0; i < levels.size(); ++i) {
        trace += (i == first  ? "F"
                  : i == stop ? "S"
                  : i == once ? "O"
                              : "") +
                 std::to_string(int(levels[i])) + " ";
    }
    SCOPED_TRACE(trace);
    EXPECT_GE(Bursts(levels, first, stop), 2); // the loop went round (one play sounds once)
    // A ring still looping would sound within any 2.5 s (a burst of 1.1 s each period); what is
    // buffered drains within a second, and the recording's clock may trail or lead the test's.
    // The same holds for the single play's start: the window ends 1.5 s before it (3 s remain).
    EXPECT_EQ(0, Bursts(levels, stop + 15, once - 15)) << "sound after Stop";
    EXPECT_EQ(1, Bursts(levels, once, levels.size())) << "a single play repeated";
}

TEST(SoundRecorder, GreetingIsRecordedGrownAndSavedForSoxAndFfprobe)
{
    CSoundRecorder recorder;
    std::string error;
    EXPECT_FALSE(recorder.Start(&error));
    EXPECT_EQ("Device not open for recording", error);

    // The monitor of the default null sink is a wave-in device: record from it what a player
    // plays. By name: other suites stage sinks of their own, each with a monitor.
    int monitorId = -1;
    for (UINT i = 0; i < waveInGetNumDevs(); ++i) {
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(i, &caps, sizeof(caps)) == MMSYSERR_NOERROR &&
            std::string(caps.szPname).find("Monitor of BrivoraNullSink") != std::string::npos) {
            monitorId = int(i);
        }
    }
    ASSERT_GE(monitorId, 0);
    ASSERT_TRUE(recorder.Open(monitorId, "monitor", false, 22050, 16, nullptr, &error)) << error;
    // Same device, other format: kept as it is.
    ASSERT_TRUE(recorder.Open(monitorId, "monitor", true, 8000, 16, nullptr, &error));
    const uint8_t* data = nullptr;
    size_t size = 0;
    EXPECT_FALSE(recorder.GetRecording(&data, &size));

    CSoundPlayer player;
    ASSERT_TRUE(player.Open(WAVE_MAPPER, "out", false, 22050, 16, nullptr, &error)) << error;
    const std::vector<int16_t> tone = audio_test::Tone(22050, 1000, 0.5, 22050 * 4);
    ASSERT_TRUE(recorder.Start(&error)) << error;
    ASSERT_TRUE(player.Play(tone.data(), tone.size() * 2, 1, &error)) << error;
    EXPECT_FALSE(recorder.GetRecording(&data, &size));
    Sleep(4000);
    recorder.Stop();
    player.Stop();
    ASSERT_TRUE(recorder.GetRecording(&data, &size));
    // Over 1.5 s of 22050 Hz mono (the device starts late): the buffer grew by doubling from 32 KB.
    EXPECT_GT(size, size_t(22050 * 2 * 3 / 2));
    const size_t grown = recorder.BufferSize();
    EXPECT_GE(grown, size);
    EXPECT_GE(grown, 131072u);
    EXPECT_EQ(0u, grown & (grown - 1)) << grown;

    TWaveFormatEx format;
    FillWaveFormat(false, 22050, 16, format);
    const std::string linux = Unique("greeting") + ".wav";
    ASSERT_TRUE(WriteWaveFile(WindowsPath(linux).c_str(), &format, data, size));
    CWaveSound saved;
    ASSERT_TRUE(saved.LoadFromFile(WindowsPath(linux).c_str()));
    std::vector<int16_t> samples(saved.GetSize() / 2);
    std::memcpy(samples.data(), saved.GetData(), samples.size() * 2);
    // The tone was recorded: under load the play starts late or the recording
    // ends early, so the loudest quarter second is looked at, not a fixed span.
    double loudest = 0;
    for (size_t from = 0; from + 5512 <= samples.size(); from += 2756) {
        const std::vector<int16_t> block(samples.begin() + std::ptrdiff_t(from),
                                         samples.begin() + std::ptrdiff_t(from + 5512));
        loudest = std::max(loudest, audio_test::Amplitude(block, 22050, 1000.0));
    }
    EXPECT_GT(loudest, 0.25);

    HostPeer probe;
    const std::string report = linux + ".txt";
    ASSERT_TRUE(
        probe.Start({"/bin/sh", "-c",
                     "{ soxi -r " + linux + "; soxi -c " + linux +
                         "; ffprobe -v error -show_entries stream=codec_name,sample_rate -of csv=p=0 " +
                         linux + "; } > " + report + ".part && mv " + report + ".part " + report}));
    std::string text;
    for (int i = 0; i < 100 && text.empty(); ++i) {
        Sleep(100);
        if (std::FILE* f = std::fopen(WindowsPath(report).c_str(), "rb")) {
            char buffer[512] = {};
            text.assign(buffer, std::fread(buffer, 1, sizeof(buffer) - 1, f));
            std::fclose(f);
        }
    }
    std::remove(WindowsPath(linux).c_str());
    std::remove(WindowsPath(report).c_str());
    EXPECT_EQ(0u, text.find("22050\n1\npcm_s16le,22050\n")) << text;
}

// The first wave-out device and its mixer, as the device lists would name them.
struct FirstDevice : IAudioDeviceLookup
{
    int GetDeviceId(int kind, std::string& name) override
    {
        if (kind == 3) {
            MIXERCAPSA caps{};
            mixerGetDevCapsA(0, &caps, sizeof(caps));
            name = caps.szPname;
            while (!name.empty() && name.back() == ' ') {
                name.pop_back();
            }
        } else {
            WAVEOUTCAPSA caps{};
            waveOutGetDevCapsA(0, &caps, sizeof(caps));
            name = caps.szPname;
        }
        return 0;
    }
    bool GetPreferredOutputDevice(uint32_t&, std::string&) override { return false; }
};

struct TestSlider : IVolumeSlider
{
    int position = 0;
    bool enabled = false;
    void Enable(bool on) override { enabled = on; }
    void SetRange(int, int) override {}
    void SetPos(int p) override { position = p; }
    int GetPos() override { return position; }
};

// Wine applies session and mixer volumes to the samples it writes: pactl shows
// the stream at 100 % throughout, so the change is measured on the monitor.
TEST(VolumeOnSink, SliderTurnsDownWhatTheSinkPlays)
{
    FirstDevice devices;
    TestSlider slider;
    CVolumeControl control(SystemMixerApi(), devices, false);
    control.SetSlider(0, &slider);
    std::string name;
    devices.GetDeviceId(3, name);
    control.AttachToDevice(name);
    ASSERT_TRUE(slider.enabled);
    const int before = slider.position;

    CSoundPlayer player;
    std::string error;
    ASSERT_TRUE(player.Open(0, "out", false, 8000, 16, nullptr, &error)) << error;
    const std::vector<int16_t> tone = audio_test::Tone(8000, 1000, 0.5, 8000);
    MonitorRecording monitor;
    ASSERT_TRUE(monitor.Start());
    slider.position = 100;
    control.ApplySlider(&slider);
    ASSERT_TRUE(player.Play(tone.data(), tone.size() * 2, 10000, &error)) << error;
    Sleep(2000);
    slider.position = 10;
    control.ApplySlider(&slider);
    Sleep(2000);
    player.Stop();
    const std::vector<int16_t> heard = monitor.Stop();
    slider.position = before;
    control.ApplySlider(&slider);
    // parec may start late on a loaded machine; two seconds hold both volumes.
    ASSERT_GT(heard.size(), size_t(kMonitorRate * 2));

    // The loudest block before the change against one near the end of play.
    const std::vector<double> levels = BlockLevels(heard);
    size_t last = levels.size();
    while (last > 0 && levels[last - 1] <= -60) {
        --last;
    }
    ASSERT_GT(last, 20u);
    double loud = -200;
    for (size_t i = 0; i + 15 < last; ++i) {
        loud = std::max(loud, levels[i]);
    }
    // the quietest of the last whole blocks (the very last may be cut by the
    // stop): under load the change reaches the sink late, and a single block
    // may still be on its way down
    double quiet = 0;
    for (size_t i = last - 10; i + 2 < last; ++i)
        quiet = std::min(quiet, levels[i]);
    EXPECT_GT(loud - quiet, 12.0) << "loud " << loud << " dB, after the slider moved " << quiet << " dB";
}

} // namespace
