/*
 * Checks a speech detector, a filter that removes a constant offset, a limiter and a mixer gain
 * control, using synthetic signals and, except on Windows, generated speech mixed with noise. Two
 * helpers supply repeatable noise and tones as floats. Detector and offset filter are set up with
 * Init and then fed frames of 20 ms; both carry state from frame to frame, so the order of calls
 * within a test matters. The limiter keeps none, and the gain control is stepped with levels in dB
 * instead of samples. Where allocations are made to fail, the switch lies outside the objects and
 * has to be turned off again.
 */
#include "dsp/DcFilter.h"
#include "audio/MixerAgc.h"
#include "audio/SoftLimiter.h"
#include "audio/SpectralVad.h"
#include "dsp/WaveRecordSink.h"
#include "audio/tests/AudioTestSupport.h"
#include "dsp/DspArray.h"

#include <gtest/gtest.h>

#include <random>

using namespace audio_test;

namespace {

// The amplitude is the standard deviation, so single samples exceed it; 0.001 means an RMS level
// of about -60 dB. The seed makes a run repeatable, but the standard library chooses how normal
// values are drawn, so limits built on this need some margin.
std::vector<float> Noise(int count, float amplitude, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> dist(0.0f, amplitude);
    std::vector<float> x(count);
    for (float& v : x) {
        v = dist(random);
    }
    return x;
}

// Here the amplitude is the peak, so the RMS level lies 3 dB lower. Passing the index of the first
// sample as from continues a tone across separately generated frames.
std::vector<float> FloatTone(int rate, double hz, double amplitude, int count, int from = 0)
{
    std::vector<float> x(count);
    for (int t = 0; t < count; ++t) {
        x[t] = float(amplitude * std::sin(2 * std::numbers::pi * hz * (t + from) / rate));
    }
    return x;
}

// ---- spectral VAD ----------------------------------------------------------------------

TEST(SpectralVad, SilentFrameLevels)
{
    CSpectralVad vad;
    ASSERT_TRUE(vad.Init(8000, 160));
    EXPECT_EQ(vad.BinsPerBand(), 20); // L = 256: 256 / 12 - 1
    std::vector<float> zero(160, 0.0f);
    float level, peak, noise;
    EXPECT_TRUE(vad.Process(zero.data(), level, peak, noise));
    // Silence meets two different floors, -100 dB for the level and -200 dB for the peak, so the
    // logarithm of zero never gets out. The noise figure is 10 * log10(1e-8) = -80.
    EXPECT_FLOAT_EQ(level, -100.0f);
    EXPECT_NEAR(peak, -200.0f, 1e-3f);
    EXPECT_NEAR(noise, -80.0f, 1e-3f); // the initial noise level 1e-8
    EXPECT_NEAR(vad.GetPeak(zero.data()), -200.0f, 1e-3f);
    // A constant has equal RMS and peak, so both give 20 * log10(0.5) = -6.02. The negative sign
    // checks that the peak uses the magnitude.
    const std::vector<float> half(160, -0.5f);
    EXPECT_NEAR(vad.GetLevel(half.data()), -6.0206f, 1e-3f);
    EXPECT_NEAR(vad.GetPeak(half.data()), -6.0206f, 1e-3f);
}

TEST(SpectralVad, ActiveUntilTheFirstNoiseModelThenFollowsSpeech)
{
    CSpectralVad vad;
    ASSERT_TRUE(vad.Init(8000, 160));
    const std::vector<float> background = Noise(160 * 400, 0.001f, 1); // about -60 dB
    float level, peak, noise;
    int frame = 0;
    // Without a noise model there is nothing to compare with, and the detector answers speech.
    // These 12 frames of plain background must therefore all be active.
    for (; frame < 12; ++frame) {
        EXPECT_TRUE(vad.Process(background.data() + 160 * frame, level, peak, noise)) << frame;
    }
    EXPECT_FALSE(vad.NoiseValid());
    bool quiet = false;
    // Stops at the first silent frame, so the noise level checked below is the one reported with
    // that decision.
    for (; frame < 40 && !quiet; ++frame) {
        quiet = !vad.Process(background.data() + 160 * frame, level, peak, noise);
    }
    ASSERT_TRUE(quiet) << "the stationary background becomes silence";
    EXPECT_TRUE(vad.NoiseValid());
    EXPECT_NEAR(noise, -60.0f, 3.0f);
    // A talker's burst: detected at once, held through the hang-over, then gone.
    std::vector<float> x(160);
    int activeFrames = 0;
    for (int f = 0; f < 30; ++f) {
        // The tone climbs by 40 Hz a frame, from 300 to 1460 Hz, so its spectrum keeps changing.
        // At about -23 dB RMS it stands some 37 dB above the background.
        const std::vector<float> tone = FloatTone(8000, 300 + 40 * f, 0.1, 160, 160 * f);
        for (int i = 0; i < 160; ++i) {
            // Takes the background from frame 100 on, and the hang-over below from frame 200 on,
            // so neither repeats noise the model was trained with.
            x[i] = tone[i] + background[160 * (100 + f) + i];
        }
        activeFrames += vad.Process(x.data(), level, peak, noise);
        if (f == 0) {
            EXPECT_GT(activeFrames, 0) << "onset";
        }
    }
    EXPECT_EQ(activeFrames, 30);
    int hang = 0;
    // With the tone gone, only the hang-over can still report speech. Three to five frames are 60
    // to 100 ms.
    for (int f = 0; f < 10; ++f) {
        hang += vad.Process(background.data() + 160 * (200 + f), level, peak, noise);
    }
    EXPECT_GE(hang, 3);
    EXPECT_LE(hang, 5);
    // Reset forgets the model: active again until it learns anew.
    vad.Reset();
    EXPECT_FALSE(vad.NoiseValid());
    // This is the frame the first loop began with, active again because the model is gone.
    EXPECT_TRUE(vad.Process(background.data(), level, peak, noise));
}

TEST(SpectralVad, EndlessTalkerLetsTheNoiseModelLearnAfterFiveHundredFrames)
{
    CSpectralVad vad;
    ASSERT_TRUE(vad.Init(8000, 160));
    const std::vector<float> background = Noise(160 * 40, 0.0005f, 2);
    float level, peak, noise;
    for (int f = 0; f < 40; ++f) {
        vad.Process(background.data() + 160 * f, level, peak, noise);
    }
    ASSERT_TRUE(vad.NoiseValid());
    // A steady loud hum that never pauses: speech until the noise model, fed
    // again once the run passes 500 frames, has taken it in.
    const std::vector<float> hum = FloatTone(8000, 250, 0.2, 160 * 700);
    int ended = -1;
    for (int f = 0; f < 700 && ended < 0; ++f) {
        // Process comes first in the condition, so frame 0 is fed to the detector although its
        // decision cannot end the run.
        if (!vad.Process(hum.data() + 160 * f, level, peak, noise) && f > 0) {
            ended = f;
        }
    }
    // The release point is bounded on both sides: not before 500 frames, which are 10 s, and then
    // within fewer than 30 more.
    EXPECT_GT(ended, 500);
    EXPECT_LT(ended, 530);
    EXPECT_NEAR(noise, level, 1.0f) << "the hum is now the noise floor";
}

// Stands in for the file writer and keeps all it receives in memory. Open and WriteInterleaved
// always report success, so only the calls and their data are tested, not a failing recorder.
class RecordingDouble : public IWaveRecordSink
{
public:
    bool Open(const char* fileName, int channels, int rate) override
    {
        name = fileName;
        this->channels = channels;
        this->rate = rate;
        ++opens;
        return true;
    }
    bool WriteInterleaved(const int16_t* left, const int16_t* right, int samples) override
    {
        for (int i = 0; i < samples; ++i) {
            frames.push_back({left[i], right[i]});
        }
        return true;
    }
    void Close() override { ++closes; }
    std::string name;
    int channels = 0, rate = 0, opens = 0, closes = 0;
    std::vector<std::pair<int16_t, int16_t>> frames;
};

TEST(SpectralVad, RecordsFrameAndDecisionInTwoChannels)
{
    // Declared before the detector so that it is destroyed after it; the detector is given a
    // pointer to it.
    RecordingDouble sink;
    CSpectralVad vad;
    vad.SetRecorder(&sink);
    // Recorder and file name are set before Init, because Init is what opens the file. The second
    // Init further down closes it once and opens it again.
    vad.SetRecording(true, "VE_vad.wav");
    ASSERT_TRUE(vad.Init(16000, 320));
    EXPECT_EQ(sink.opens, 1);
    EXPECT_EQ(sink.name, "VE_vad.wav");
    EXPECT_EQ(sink.channels, 2);
    EXPECT_EQ(sink.rate, 16000);
    std::vector<float> x(320, 0.25f);
    x[0] = -0.5f;
    float level, peak, noise;
    vad.Process(x.data(), level, peak, noise);
    ASSERT_EQ(sink.frames.size(), 320u);
    // Samples are scaled by 32768: -0.5 becomes -16384 and 0.25 becomes 8192. The right channel
    // carries the decision as a level that can be seen next to the waveform.
    EXPECT_EQ(sink.frames[0].first, -16384);
    EXPECT_EQ(sink.frames[1].first, 8192);
    EXPECT_EQ(sink.frames[0].second, 10000) << "shown as speech before the noise model exists";
    ASSERT_TRUE(vad.Init(16000, 320)); // closed and opened again
    EXPECT_EQ(sink.closes, 1);
    EXPECT_EQ(sink.opens, 2);
}

TEST(SpectralVad, InitFailuresNameTheBuffer)
{
    // The order is that of the allocations in Init: letting n of them through makes number n + 1
    // fail, which must give texts[n]. A buffer added to Init needs its text at the matching place,
    // and a higher loop limit.
    const char* texts[] = {
        "CSpectralVad::Init - Can not allocate memory for Fft buffer",
        "CSpectralVad::Init - Can not allocate memory for magnitude buffer",
        "CSpectralVad::Init - Can not allocate memory for current spectral buffer",
        "CSpectralVad::Init - Can not allocate memory for previous spectral buffer",
        "CSpectralVad::Init - Can not allocate memory for spectral energyperband",
    };
    for (int skip = 0; skip < 5; ++skip) {
        DspFailAllocation(skip);
        CSpectralVad vad;
        EXPECT_FALSE(vad.Init(8000, 160));
        // Turned off at once, because the same object is initialised again below and must then
        // succeed with its error text cleared.
        DspFailAllocation(-1);
        EXPECT_EQ(vad.ErrorText(), texts[skip]);
        float level, peak, noise;
        std::vector<float> x(160, 0.1f);
        EXPECT_TRUE(vad.Process(x.data(), level, peak, noise)) << "not initialised: active";
        EXPECT_TRUE(vad.Init(8000, 160));
        EXPECT_TRUE(vad.ErrorText().empty());
    }
}

#ifndef _WIN32
// Speech from espeak-ng with sox noise at several signal-to-noise ratios and
// two input levels: the share of speech frames found and of clear pauses
// called speech. Loud noise must not keep the detector from learning it.
TEST(SpectralVadWithSpeech, DetectionAndFalseAlarmsAcrossNoise)
{
    // Covers 2 rates, 3 noise colours, 5 ratios and 2 levels, 60 runs in all, each with a new
    // detector so that no noise model carries over.
    for (int rate : {8000, 16000}) {
        const int n = rate / 50;
        // Utterances with pauses of a second between them.
        const std::string wav = "/tmp/brivora-vad-speech.wav";
        RunCommand(
            "espeak-ng -v en -s 150 -w " + wav +
            " 'The quick brown fox jumps over the lazy dog. [[_:_:_:_:_:_:]] Please call me back at five. "
            "[[_:_:_:_:_:_:]] Seven eight nine, the line is busy.' 2>/dev/null");
        // Converts to raw samples at the rate under test and adds one second of silence at both
        // ends. The leading second is what the detector learns the noise from; the loop below
        // skips its 50 frames.
        std::vector<int16_t> speech =
            ToSamples(RunCommand("sox -q " + wav + " -t raw -r " + std::to_string(rate) +
                                 " -b 16 -e signed -c 1 - pad 1 1 2>/dev/null"));
        remove(wav.c_str());
        // Also catches missing tools: without espeak-ng or sox there would be too few samples, and
        // the statistics would mean nothing.
        ASSERT_GT(speech.size(), size_t(rate) * 4);
        speech.resize(speech.size() / n * n);
        // Truth: a frame is speech when the clean frame lies within 30 dB of the loudest.
        std::vector<double> frameDb;
        double loudest = -200, speechPower = 0;
        int speechFrames = 0;
        for (size_t at = 0; at < speech.size(); at += n) {
            double sum = 0;
            for (int i = 0; i < n; ++i) {
                sum += double(speech[at + i]) * speech[at + i];
            }
            // The small term puts a floor of -120 dB under digital silence instead of minus
            // infinity. The samples are squared as doubles, since a sum of 16-bit squares soon
            // overflows an int.
            frameDb.push_back(10 * std::log10(sum / n / (32768.0 * 32768.0) + 1e-12));
            loudest = std::max(loudest, frameDb.back());
        }
        std::vector<int> truth(frameDb.size());
        for (size_t f = 0; f < frameDb.size(); ++f) {
            truth[f] = frameDb[f] > loudest - 30;
            if (truth[f]) {
                // Averages over speech frames only, so long pauses do not lower the speech power
                // and shift the ratio. The dB value is turned back into power first, as averaging
                // decibels would give something else.
                speechPower += std::pow(10, frameDb[f] / 10);
                ++speechFrames;
            }
        }
        speechPower /= speechFrames;
        for (const char* color : {"whitenoise", "pinknoise", "brownnoise"}) {
            const std::vector<int16_t> raw = ToSamples(
                Sox("-r " + std::to_string(rate) + " -c 1 -b 16 -e signed",
                    "synth " + std::to_string(double(speech.size()) / rate) + " " + color + " vol 0.3"));
            ASSERT_GE(raw.size(), speech.size());
            double noisePower = 0;
            for (size_t i = 0; i < speech.size(); ++i) {
                noisePower += double(raw[i]) * raw[i] / (32768.0 * 32768.0);
            }
            noisePower /= speech.size();
            for (double snr : {30.0, 20.0, 10.0, 5.0, 0.0}) {
                for (double levelDb : {0.0, -20.0}) {
                    const double level = std::pow(10, levelDb / 20);
                    // Both powers are relative to full scale, so the scaling cancels. With speech
                    // 0.01, noise 0.03 and 10 dB wanted, the gain is sqrt(0.01 / 0.03 / 10) =
                    // 0.183.
                    const double gain = std::sqrt(speechPower / noisePower / std::pow(10, snr / 10));
                    CSpectralVad vad;
                    ASSERT_TRUE(vad.Init(rate, n));
                    int hits = 0, misses = 0, alarms = 0, pauses = 0;
                    std::vector<float> frame(n);
                    for (size_t f = 0; f < truth.size(); ++f) {
                        for (int i = 0; i < n; ++i) {
                            // The level scales speech and noise together, so it changes the
                            // loudness but not the ratio. The mix stays in float, so peaks above
                            // full scale do not wrap.
                            frame[i] = float(level * (speech[f * n + i] + gain * raw[f * n + i]) / 32768.0);
                        }
                        float level, peak, noise;
                        const bool active = vad.Process(frame.data(), level, peak, noise);
                        if (f < 50) {
                            continue; // the first second: learning
                        }
                        // Clear pauses: no speech within 10 frames either way.
                        bool nearSpeech = false;
                        // Looks at frames f - 10 to f + 10, for f = 60 at 50 to 70, and stops at
                        // the end of the recording. Frames near speech that are not speech
                        // themselves count neither as hit nor as alarm, so the hang-over is not
                        // held against the detector.
                        for (size_t g = f >= 10 ? f - 10 : 0; g < std::min(truth.size(), f + 11); ++g) {
                            nearSpeech |= truth[g] != 0;
                        }
                        if (truth[f]) {
                            active ? ++hits : ++misses;
                        } else if (!nearSpeech) {
                            ++pauses;
                            alarms += active;
                        }
                    }
                    const double detection = double(hits) / (hits + misses);
                    const double falseAlarm = pauses ? double(alarms) / pauses : 0.0;
                    std::printf(
                        "VAD %5d Hz %-10s SNR %4.0f dB at %4.0f dB: detection %.3f, false alarms %.3f\n",
                        rate, color, snr, levelDb, detection, falseAlarm);
                    RecordProperty(std::string("vad_") + std::to_string(rate) + "_" + color + "_" +
                                       std::to_string(int(snr)) + "_" + std::to_string(int(levelDb)),
                                   std::to_string(detection) + "/" + std::to_string(falseAlarm));
                    // Limits as measured, with a margin: at low SNR the energy
                    // rule misses the quieter syllables, most in brown noise,
                    // whose frame energies spread widest.
                    const double least = snr >= 20 ? 0.75 : snr >= 10 ? 0.65 : snr >= 5 ? 0.5 : 0.25;
                    EXPECT_GT(detection, least) << rate << " " << color << " " << snr << " " << levelDb;
                    // This limit is the same for all ratios: noise may hide speech, but should not
                    // be taken for it more often.
                    EXPECT_LT(falseAlarm, 0.2) << rate << " " << color << " " << snr << " " << levelDb;
                }
            }
        }
    }
}
#endif

// ---- DC filter and soft limiter --------------------------------------------------------

TEST(DcFilter, RemovesOffsetKeepsSpeechBand)
{
    for (int rate : {8000, 16000}) {
        CDcFilter dc;
        ASSERT_TRUE(dc.Init(rate, rate / 50));
        // The equation, sample by sample.
        const float pole = 1.0f - 190.0f / rate;
        // One second of tone with a constant offset. The filter works in place, so the input is
        // kept in x and a copy is filtered.
        std::vector<float> x = FloatTone(rate, 1000, 0.3, rate);
        for (float& v : x) {
            v += 0.2f;
        }
        std::vector<float> y = x;
        for (int at = 0; at < rate; at += rate / 50) {
            dc.Process(y.data() + at, rate / 50);
        }
        double prevX = 0, prevY = 0;
        for (int i = 0; i < rate; ++i) {
            // The reference starts from zero state, so the first output is the full offset of 0.2,
            // which then shrinks by the pole, 0.97625 at 8000 Hz, with every sample.
            const double e = x[i] - prevX + pole * prevY;
            ASSERT_NEAR(y[i], e, 1e-4) << i;
            prevX = x[i];
            prevY = e;
        }
        double mean = 0;
        // By the second half the start-up has died away, and half a second holds 500 whole periods
        // of the tone, so only a remaining offset could move the mean.
        for (int i = rate / 2; i < rate; ++i) {
            mean += y[i];
        }
        EXPECT_NEAR(mean / (rate / 2), 0.0, 1e-3);
        // By the equation above the gain at 1000 Hz is about 0.1 dB for 8000 Hz and 0.05 dB for
        // 16000 Hz, inside the limit of 0.2.
        EXPECT_NEAR(Db(Amplitude(y, rate, 1000, rate / 2, 1.0) / 0.3), 0.0, 0.2);
    }
}

TEST(DcFilter, SixteenBitFramesRoundAndLongFramesAreLeftAlone)
{
    CDcFilter dc;
    ASSERT_TRUE(dc.Init(8000, 160));
    std::vector<int16_t> x(161, 1000);
    const std::vector<int16_t> before = x;
    // One sample more than Init allowed, so the frame is left as it is. The state must stay
    // untouched as well: the next call still passes its first sample unchanged.
    dc.Process(x.data(), 161);
    EXPECT_EQ(x, before);
    dc.Process(x.data(), 160);
    EXPECT_EQ(x[0], 1000);
    // The step is over, so only the decay remains: 1000 * 0.97625 = 976.25, rounded to 976.
    EXPECT_EQ(x[1], int16_t(std::lround(1000 * (1 - 190.0 / 8000))));
    std::vector<int16_t> full(160, 32767);
    CDcFilter fresh;
    ASSERT_TRUE(fresh.Init(8000, 160));
    fresh.Process(full.data(), 160);
    EXPECT_EQ(full[0], 32767) << "full scale saturates, never wraps";
}

// Silence after a tone takes the state to zero instead of a subnormal
// number that the recursion, rounded, would hold for ever (every operation
// on it slow, here and downstream): through the float frames and through
// 16-bit frames, whose state the float frames then show.
TEST(DcFilter, SilenceAfterAToneSettlesToZero)
{
    for (const int rate : {8000, 16000}) {
        for (const bool sixteenBit : {false, true}) {
            SCOPED_TRACE(std::to_string(rate) + (sixteenBit ? " Hz, 16-bit" : " Hz, float"));
            const int n = rate / 50;
            CDcFilter dc;
            ASSERT_TRUE(dc.Init(rate, n));
            std::vector<float> x = FloatTone(rate, 300, 0.5, rate);
            // Two seconds of zeros are ample: at 8000 Hz the decay from 1 to the smallest normal
            // float takes about 3600 samples, less than half a second.
            x.resize(size_t(3 * rate), 0.0f);
            for (int at = 0; at < 3 * rate; at += n) {
                if (sixteenBit) {
                    std::vector<int16_t> frame(static_cast<size_t>(n));
                    for (int i = 0; i < n; ++i) {
                        frame[size_t(i)] = int16_t(std::lround(x[size_t(at + i)] * 32767.0f));
                    }
                    dc.Process(frame.data(), n);
                } else {
                    dc.Process(x.data() + at, n);
                    for (int i = 0; i < n; ++i) {
                        ASSERT_NE(std::fpclassify(x[size_t(at + i)]), FP_SUBNORMAL) << at + i;
                    }
                }
            }
            // With silence going in, the output is just the decaying state, so a frame of exact
            // zeros proves that the state is zero. It is the only look at the state after 16-bit
            // frames, where rounding hides tiny values.
            std::vector<float> last(static_cast<size_t>(n), 0.0f);
            dc.Process(last.data(), n);
            for (const float v : last) {
                ASSERT_EQ(v, 0.0f);
            }
        }
    }
}

TEST(SoftLimiter, KneeSlopeAndCeiling)
{
    const CSoftLimiter limiter;
    // Knee, ceiling and slope fit together: 27700 + 700 = 28400, so the ceiling is reached exactly
    // at full scale. An input of 0.9 is 29491 in 16-bit units, 1791 above the knee, and comes out
    // as 27700 + 247, or 0.8529.
    const double k = 27700 / 32768.0, c = 28400 / 32768.0, s = 700.0 / (32768 - 27700);
    struct Case
    {
        float in;
        double out;
    };
    const Case cases[] = {
        {0.0f, 0.0},
        {0.5f, 0.5},
        {-0.8f, -0.8},
        {float(k), k},
        {0.9f, k + s * (0.9 - k)},
        {-0.95f, -(k + s * (0.95 - k))},
        {0.99999f, k + s * (0.99999 - k)},
        {1.0f, c},
        {-1.0f, -c},
        {3.0f, c},
    };
    for (const Case& t : cases) {
        float v = t.in;
        limiter.Process(&v, 1);
        EXPECT_NEAR(v, t.out, 1e-6) << t.in;
    }
}

// ---- mixer AGC ---------------------------------------------------------------------------

TEST(MixerAgc, StepTable)
{
    struct Case
    {
        const char* title;
        int state; // reached by the overloads before the step
        bool hasBoost;
        int level;
        bool boost;
        float value;
        int expectLevel;
        bool expectBoost;
        bool changed;
        int expectState;
    };
    // Levels stay between 100 and 65000 and move in steps of 50. In the boost floor row 120 - 50
    // falls below 100, so boost goes off, the level jumps to 65000, and the attack takes 300 more:
    // 64700. In the top row 64800 + 300 passes 65000, so boost comes on at 45000. The result can
    // be true with the level unchanged, as the -12 dB row shows.
    const Case cases[] = {
        {"raise by 4 steps", 0, true, 1000, false, -30.0f, 1200, false, true, 0},
        {"-12 dB raises by 0 (truncation)", 0, true, 1000, false, -12.0f, 1000, false, true, 0},
        {"-46 dB does not raise", 0, true, 1000, false, -46.0f, 1000, false, false, 0},
        {"-10 dB does not raise", 0, true, 1000, false, -10.0f, 1000, false, false, 0},
        {"overload in state 0: -50 then attack -300", 0, true, 1000, false, -3.0f, 650, false, true, 1},
        {"floor with boost: boost off, from the top, then the attack", 0, true, 120, true, 0.0f, 64700, false,
         true, 1},
        {"floor without a boost control", 0, false, 120, true, 0.0f, 100, true, true, 1},
        {"raise past the top switches the boost on", 0, true, 64800, false, -40.0f, 45000, true, true, 0},
        {"raise past the top without a boost control", 0, false, 64800, false, -40.0f, 65000, false, true, 0},
        {"settled: an overload lowers by 50 only", 2, true, 1000, false, -3.0f, 950, false, true, 2},
        {"settled: floor with boost", 2, true, 120, true, 0.0f, 65000, false, true, 2},
        {"settled: no raising", 2, true, 1000, false, -30.0f, 1000, false, false, 2},
        {"attacked: no raising", 1, true, 1000, false, -30.0f, 1000, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        CMixerAgc agc;
        ASSERT_TRUE(agc.Init(nullptr, nullptr, c.hasBoost, "dev", -4.0f));
        int level = 5000;
        bool boost = false;
        if (c.state >= 1) {
            agc.Step(0.0f, level, boost); // attack
        }
        if (c.state == 2) {
            // Runs one step more than kSettleFrames, as the change to settled comes only after the
            // full count. At -60 dB these steps neither raise the level nor attack.
            for (int i = 0; i <= CMixerAgc::kSettleFrames; ++i) {
                agc.Step(-60.0f, level, boost);
            }
        }
        ASSERT_EQ(agc.State(), c.state);
        // Set only now, because the steps used to reach the state have moved both values.
        level = c.level;
        boost = c.boost;
        EXPECT_EQ(agc.Step(c.value, level, boost), c.changed);
        EXPECT_EQ(level, c.expectLevel);
        EXPECT_EQ(boost, c.expectBoost);
        EXPECT_EQ(agc.State(), c.expectState);
    }
}

TEST(MixerAgc, SettlesOneHundredFiftyFramesAfterTheLastAttack)
{
    CMixerAgc agc;
    ASSERT_TRUE(agc.Init(nullptr, nullptr, false, "dev", -6.0f));
    int level = 30000;
    bool boost = false;
    agc.Step(-5.0f, level, boost);
    EXPECT_EQ(agc.State(), CMixerAgc::eAttacked);
    for (int i = 0; i < 100; ++i) {
        agc.Step(-30.0f, level, boost);
    }
    agc.Step(-1.0f, level, boost); // a new attack restarts the count
    // Without the restart the count would stand at 250 by the end of this loop and the state would
    // have changed long before. Frame 150 is still attacked; the next one settles.
    for (int i = 0; i < 150; ++i) {
        agc.Step(-30.0f, level, boost);
    }
    EXPECT_EQ(agc.State(), CMixerAgc::eAttacked);
    agc.Step(-30.0f, level, boost);
    EXPECT_EQ(agc.State(), CMixerAgc::eSettled);
}

TEST(MixerAgc, RemembersLevelAndBoostPerDevice)
{
    CDeviceTable devices;
    const CString key("Speakers-Microphone[8000]");
    CMixerAgc agc;
    ASSERT_TRUE(agc.Init(nullptr, &devices, true, key, -4.0f));
    int level;
    bool boost;
    agc.Current(level, boost);
    EXPECT_EQ(level, 45000);
    EXPECT_FALSE(boost);
    agc.Step(-20.0f, level, boost); // + 100
    // The record is written here, so the table is looked up only after this call. It holds the
    // raised level, 45000 + 100.
    agc.Release();
    TSpeakerMicCorrection stored;
    ASSERT_TRUE(devices.Lookup(key, stored));
    EXPECT_EQ(stored.MicGain, 45100);
    EXPECT_EQ(stored.bBoostEnabled, 0);
    EXPECT_EQ(stored.fCorrection, 0.0);

    // The drift fields of an existing record stay; the level is clamped at Init.
    stored.fCorrection = 1.0001;
    stored.iFrames = 77;
    stored.MicGain = 70000;
    stored.bBoostEnabled = 1;
    // Must come before Init, which reads the record. The 70000 lies above the top of the range and
    // shows that stored values are limited as well.
    devices.Insert(key, stored);
    ASSERT_TRUE(agc.Init(nullptr, &devices, true, key, -4.0f));
    agc.Current(level, boost);
    EXPECT_EQ(level, 65000);
    EXPECT_TRUE(boost);
    agc.Release();
    ASSERT_TRUE(devices.Lookup(key, stored));
    EXPECT_EQ(stored.MicGain, 65000);
    EXPECT_EQ(stored.bBoostEnabled, 1);
    // Release has updated gain and boost only; writing a whole new record would have wiped out the
    // drift values.
    EXPECT_EQ(stored.iFrames, 77);
    EXPECT_DOUBLE_EQ(stored.fCorrection, 1.0001);
}

} // namespace
