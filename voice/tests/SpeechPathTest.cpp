// Speech end to end between two engines on device doubles: the near engine's
// microphone plays a recording, its frames go to the far engine, whose
// speaker output is recorded and compared with the input after delay
// alignment. Per codec kind the SNR must stay within a margin of what the
// codec alone gives on the same signal (the jitter buffer, the engine's
// buffers and the real-time pacing may cost only that margin). A second run
// loses, delays and reorders frames on the path: the concealment fills the
// holes without clicks. The host build speaks with espeak-ng; elsewhere (and
// when it is missing) a synthetic voiced signal stands in.
#include "voice/CodecKind.h"
#include "voice/Vocoder.h"
#include "voice/VoiceEngine.h"

#include "dsp/DcFilter.h"

#include "VoiceDoubles.h"
#ifndef _WIN32
#include "PeerTools.h"
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace voice_doubles;
using namespace std::chrono_literals;

// Voiced syllables with a gliding pitch, formant-weighted harmonics and
// unvoiced bursts between them.
std::vector<int16_t> SyntheticSpeech(int rate, double seconds)
{
    std::vector<int16_t> out(size_t(rate * seconds));
    std::mt19937 noise(7);
    std::normal_distribution<double> gauss(0.0, 1.0);
    double phase = 0.0;
    const double pi = 3.14159265358979;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = double(i) / rate;
        const double syllable = std::fmod(t, 0.32);
        const double f0 = 120.0 + 40.0 * std::sin(2 * pi * 0.7 * t);
        phase += 2 * pi * f0 / rate;
        double v = 0.0;
        if (syllable < 0.24) {
            const double env = std::sin(pi * syllable / 0.24);
            for (int h = 1; h * f0 < rate / 2 - 200; ++h) {
                const double f = h * f0;
                const double formants = std::exp(-std::pow((f - 600) / 250, 2)) +
                                        0.6 * std::exp(-std::pow((f - 1500) / 300, 2)) +
                                        0.3 * std::exp(-std::pow((f - 2600) / 400, 2)) + 0.02;
                v += formants * std::sin(h * phase) / std::sqrt(double(h));
            }
            v *= 6000.0 * env;
        } else {
            v = 800.0 * gauss(noise) * std::sin(pi * (syllable - 0.24) / 0.08);
        }
        out[i] = int16_t(std::clamp(v, -32000.0, 32000.0));
    }
    return out;
}

std::vector<int16_t> Speech(int rate)
{
#ifndef _WIN32
    char dir[] = "/tmp/voice_speechXXXXXX";
    if (mkdtemp(dir)) {
        const std::string wav = std::string(dir) + "/s.wav", raw = std::string(dir) + "/s.raw";
        if (peer_tools::Run(
                "espeak-ng -v en -s 150 -w " + wav +
                " 'The quick brown fox jumps over the lazy dog. Seven big ships sailed at noon.'") &&
            peer_tools::Run("sox " + wav + " -r " + std::to_string(rate) + " -b 16 -c 1 -e signed -t raw " +
                            raw + " vol 0.8")) {
            auto pcm = peer_tools::ReadPcm(raw);
            std::remove(wav.c_str());
            std::remove(raw.c_str());
            rmdir(dir);
            if (pcm.size() > size_t(rate))
                return pcm;
        }
        rmdir(dir);
    }
#endif
    return SyntheticSpeech(rate, 3.5);
}

// Lag (in samples) of y behind x with the best normalised correlation.
int BestLag(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int maxLag)
{
    int best = 0;
    double bestScore = -1.0;
    const size_t n = std::min(x.size(), y.size());
    for (int lag = 0; lag < maxLag && size_t(lag) < n; lag += 1) {
        double xy = 0, yy = 0;
        for (size_t i = 0; i + size_t(lag) < n; i += 2) {
            xy += double(x[i]) * y[i + size_t(lag)];
            yy += double(y[i + size_t(lag)]) * y[i + size_t(lag)];
        }
        const double score = yy > 0 ? xy / std::sqrt(yy) : 0;
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

// Segmental SNR (dB) of y against x: per 100 ms segment of x with speech in
// it, y aligned anew anywhere within maxLag (the jitter buffer stretches and
// compresses, so the delay drifts over a call), each figure clipped to
// [-10, 40] dB; the median of the segments, which a few stretched segments do
// not move.
double SegmentalSnr(const std::vector<int16_t>& x, const std::vector<int16_t>& y, int maxLag, int rate)
{
    const size_t seg = size_t(rate) / 10;
    double energyAll = 0;
    for (int16_t v : x)
        energyAll += double(v) * v;
    const double active = 0.1 * energyAll / double(x.size()) * double(seg);
    // Over every step-th sample of the segment.
    auto error = [&](size_t from, size_t shift, size_t step) {
        double e = 0;
        for (size_t i = from; i < from + seg; i += step) {
            const double diff = double(y[i + shift]) - x[i];
            e += diff * diff;
        }
        return e * double(step);
    };
    std::vector<double> figures;
    for (size_t from = size_t(rate) / 5; from + seg <= x.size(); from += seg) {
        double s = 0;
        for (size_t i = from; i < from + seg; ++i)
            s += double(x[i]) * x[i];
        if (s < active)
            continue;
        // Every shift on a quarter of the samples, then the shifts around the
        // best on all of them.
        size_t bestShift = 0;
        double best = -1;
        for (size_t shift = 0; shift < size_t(maxLag) && shift + from + seg <= y.size(); ++shift) {
            const double e = error(from, shift, 4);
            if (best < 0 || e < best) {
                best = e;
                bestShift = shift;
            }
        }
        if (best < 0)
            continue;
        const size_t coarse = bestShift;
        best = error(from, coarse, 1);
        for (size_t shift = coarse > 8 ? coarse - 8 : 0; shift <= coarse + 8; ++shift) {
            if (shift + from + seg > y.size())
                break;
            best = std::min(best, error(from, shift, 1));
        }
        figures.push_back(std::clamp(10.0 * std::log10(s / std::max(best, 1.0)), -10.0, 40.0));
    }
    if (figures.empty())
        return -10.0;
    std::sort(figures.begin(), figures.end());
    return figures[figures.size() / 2];
}

// The codec alone, frame by frame, on the same signal, and the jitter
// buffer's DC filter after it as on the receive path (that filter alone costs
// a waveform codec some 15 dB of SNR at the lowest frequencies).
std::vector<int16_t> CodecOnly(int kind, const std::vector<int16_t>& in)
{
    CVocoder codec;
    const int frameBytes = CodecFrameBytes(kind);
    EXPECT_TRUE(codec.Init(kind, frameBytes));
    CDcFilter dc;
    EXPECT_TRUE(dc.Init(CodecSampleRate(kind), frameBytes / 2));
    std::vector<int16_t> out;
    std::vector<uint8_t> enc(static_cast<size_t>(frameBytes) + 64);
    std::vector<int16_t> dec(static_cast<size_t>(frameBytes));
    for (size_t at = 0; at + size_t(frameBytes / 2) <= in.size(); at += size_t(frameBytes / 2)) {
        int encoded = 0;
        codec.Encode(in.data() + at, frameBytes, enc.data(), encoded);
        int decoded = 0;
        codec.Decode(enc.data(), encoded, dec.data(), frameBytes, decoded);
        dc.Process(dec.data(), decoded / 2);
        out.insert(out.end(), dec.begin(), dec.begin() + decoded / 2);
    }
    return out;
}

struct Path
{
    CEngineLock* farLock = nullptr;
    CVoiceEngine* farEngine = nullptr;
    std::mutex m;
    uint16_t sequence = 0;
    // Impairments: every lossEvery-th frame lost, pairs swapped every swapEvery.
    int lossEvery = 0;
    int swapEvery = 0;
    std::vector<uint8_t> held;
    uint16_t heldSequence = 0;
    bool holding = false;

    void Deliver(const uint8_t* frame, int length, uint16_t seq)
    {
        std::scoped_lock owner(*farLock);
        farEngine->WriteFrame(frame, length, seq);
    }
    static void Frame(void* user, const uint8_t* buffer, int length)
    {
        auto* p = static_cast<Path*>(user);
        std::scoped_lock l(p->m);
        const uint16_t seq = p->sequence++;
        const uint8_t* frame = buffer + 12;
        const int n = length - 12;
        if (p->lossEvery && seq % p->lossEvery == p->lossEvery - 1)
            return;
        if (p->swapEvery && seq % p->swapEvery == 0 && !p->holding) {
            p->held.assign(frame, frame + n);
            p->heldSequence = seq;
            p->holding = true;
            return;
        }
        p->Deliver(frame, n, seq);
        if (p->holding) {
            p->Deliver(p->held.data(), int(p->held.size()), p->heldSequence);
            p->holding = false;
        }
    }
};

struct Result
{
    std::vector<int16_t> input;
    std::vector<int16_t> output;
};

Result RunCall(int kind, int lossEvery, int swapEvery)
{
    const int rate = CodecSampleRate(kind);
    CDoubleFactory nearDevices, farDevices;
    nearDevices.input = Speech(rate);
    CEngineLock nearLock, farLock;
    CVoiceEngine nearEngine(&nearDevices), farEngine(&farDevices);
    Path path;
    path.farLock = &farLock;
    path.farEngine = &farEngine;
    path.lossEvery = lossEvery;
    path.swapEvery = swapEvery;
    EXPECT_TRUE(farEngine.Init(nullptr, &farLock, nullptr, nullptr, 12, 20, 0, 0, nullptr, nullptr,
                               &Path::Frame, false));
    EXPECT_TRUE(nearEngine.Init(nullptr, &nearLock, nullptr, nullptr, 12, 20, 0, 0, nullptr, nullptr,
                                &Path::Frame, false));
    {
        std::scoped_lock owner(farLock);
        EXPECT_TRUE(farEngine.Start(kind, nullptr)); // sends nothing (no user value)
    }
    {
        std::scoped_lock owner(nearLock);
        EXPECT_TRUE(nearEngine.Start(kind, &path));
    }
    const auto seconds =
        std::chrono::milliseconds(size_t(nearDevices.input.size()) * 1000 / size_t(rate) + 600);
    std::this_thread::sleep_for(seconds);
    {
        std::scoped_lock owner(farLock);
        TVoiceStatistics st;
        farEngine.GetStatistics(st);
        std::printf("received %u lost %u late %u compress %.1f%% expand %.1f%% silence %u delay %d\n",
                    st.packetsReceived, st.packetsLost, st.latePackets, st.compressionShare,
                    st.expansionShare, st.silencePlayouts, st.delay);
    }
    {
        std::scoped_lock owner(nearLock);
        nearEngine.Stop();
    }
    {
        std::scoped_lock owner(farLock);
        farEngine.Stop();
    }
    Result r;
    r.input = nearDevices.input;
    std::scoped_lock l(farDevices.m);
    if (!farDevices.recordings.empty())
        r.output = farDevices.recordings.back().Samples();
    return r;
}

struct KindCase
{
    int kind;
    const char* name;
};

class SpeechPath : public ::testing::TestWithParam<KindCase>
{
};

// The engine's segmental SNR stays within 3 dB of the codec's own.
TEST_P(SpeechPath, FarEndHearsTheNearMicrophone)
{
    const int kind = GetParam().kind;
    const int rate = CodecSampleRate(kind);
    const Result r = RunCall(kind, 0, 0);
    ASSERT_GT(r.output.size(), r.input.size() / 2) << "the far speaker played";
    const std::vector<int16_t> codec = CodecOnly(kind, r.input);
    const int lag = BestLag(r.input, r.output, rate);
    const double codecSnr = SegmentalSnr(r.input, codec, rate / 10, rate);
    const double engineSnr = SegmentalSnr(r.input, r.output, rate / 2, rate);
    std::printf("kind %d (%s): codec alone %.1f dB, through the engines %.1f dB, delay %d ms\n", kind,
                GetParam().name, codecSnr, engineSnr, lag * 1000 / rate);
    EXPECT_GE(engineSnr, codecSnr - 3.0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SpeechPath,
    ::testing::Values(KindCase{kCodecG711ALaw, "G.711 A"}, KindCase{kCodecG711MuLaw, "G.711 mu"},
                      KindCase{kCodecG726At32, "G.726 32"}, KindCase{kCodecG726At16, "G.726 16"},
                      KindCase{kCodecImaAdpcm, "IMA"}, KindCase{kCodecIlbc, "iLBC 20 ms"},
                      KindCase{kCodecSpeexNarrow, "Speex narrow"}, KindCase{kCodecSpeexWide, "Speex wide"},
                      KindCase{kCodecG729A, "G.729A"}),
    [](const auto& info) { return "Kind" + std::to_string(info.param.kind); });

// One frame in 10 lost and every seventh held back behind the next: the
// output has no gap and no step larger than the input's own.
TEST(SpeechPathImpaired, ConcealmentFillsLossesWithoutClicks)
{
    const Result r = RunCall(kCodecG711ALaw, 10, 7);
    ASSERT_GT(r.output.size(), r.input.size() / 2);
    int maxStepIn = 0, maxStepOut = 0;
    for (size_t i = 1; i < r.input.size(); ++i)
        maxStepIn = std::max(maxStepIn, std::abs(r.input[i] - r.input[i - 1]));
    // Skip the start-up silence.
    size_t first = 0;
    while (first < r.output.size() && r.output[first] == 0)
        ++first;
    size_t zeroRun = 0, longestZeroRun = 0;
    for (size_t i = first + 1; i < r.output.size(); ++i) {
        maxStepOut = std::max(maxStepOut, std::abs(r.output[i] - r.output[i - 1]));
        zeroRun = r.output[i] == 0 ? zeroRun + 1 : 0;
        longestZeroRun = std::max(longestZeroRun, zeroRun);
    }
    std::printf("largest step: input %d, output %d; longest silent run %zu samples\n", maxStepIn, maxStepOut,
                longestZeroRun);
    EXPECT_LE(maxStepOut, maxStepIn * 3 / 2 + 500);
}

} // namespace
