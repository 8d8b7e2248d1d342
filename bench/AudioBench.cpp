// The signal-processing units per 20 ms frame at 8 and 16 kHz, side by side
// with the native references built from Debian: kissfft itself, libsoxr and
// speexdsp's resampler for the converters, speexdsp's preprocessor for noise
// suppression and voice activity, spandsp's DTMF detector. Each converter
// and suppressor also reports its measured quality as counters (computed
// once, outside the timing): alias or image rejection in dB for the
// converters, noise reduction and speech level change for the suppressors.

#include "audio/ComfortNoise.h"
#include "dsp/DcFilter.h"
#include "audio/DtmfDetector.h"
#include "audio/MicResample.h"
#include "audio/NoiseSuppressor.h"
#include "audio/SoftLimiter.h"
#include "audio/SpeakerResample.h"
#include "audio/SpectralVad.h"
#include "dsp/IppFastCorrelation.h"
#include "dsp/IppFft.h"
#include "dsp/PercentileWindow.h"

#include <benchmark/benchmark.h>

#include <kissfft/kiss_fftr.h>
#include <soxr.h>
#include <speex/speex_preprocess.h>
#include <speex/speex_resampler.h>
extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/logging.h>
#include <spandsp/super_tone_rx.h>
#include <spandsp/dtmf.h>
}

#include <cmath>
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

// ---- signals and measures --------------------------------------------------------

std::vector<int16_t> Tone(int rate, double hz, double amplitude, int count)
{
    std::vector<int16_t> x(count);
    for (int t = 0; t < count; ++t) {
        // The amplitude is a share of full scale, so values up to 1 fit the 16 bits. The phase
        // starts at zero.
        x[t] = int16_t(std::lround(amplitude * 32767 * std::sin(2 * std::numbers::pi * hz * t / rate)));
    }
    return x;
}

// Measures one frequency by correlating with a cosine and a sine under a Hann window. Dividing by
// the window's sum and doubling gives a sine its own amplitude, so a tone made with 0.5 reads
// about 0.5. The samples before `from` are left out to skip a converter's start; `from` must be
// less than the length of x.
double Amplitude(const std::vector<int16_t>& x, int rate, double hz, size_t from)
{
    const size_t n = x.size() - from;
    double re = 0, im = 0, ws = 0;
    for (size_t t = 0; t < n; ++t) {
        // The window's low side lobes keep a strong tone elsewhere in the band from leaking into
        // the weak alias or image being measured.
        const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * t / n);
        re += w * x[from + t] * std::cos(2 * std::numbers::pi * hz * t / rate);
        im -= w * x[from + t] * std::sin(2 * std::numbers::pi * hz * t / rate);
        ws += w;
    }
    return 2 * std::sqrt(re * re + im * im) / ws / 32768.0;
}

// A converter as a function from a block to the samples it gives.
using Convert = std::function<void(const std::vector<int16_t>&, std::vector<int16_t>&)>;

// Feeds whole blocks and joins what comes back; a tail shorter than a block is dropped. The
// converter's delay stays in the result, and a block may give more or fewer samples than its
// neighbours.
std::vector<int16_t> Run(const Convert& convert, const std::vector<int16_t>& x, int block)
{
    std::vector<int16_t> y, out;
    for (size_t at = 0; at + block <= x.size(); at += block) {
        const std::vector<int16_t> in(x.begin() + at, x.begin() + at + block);
        convert(in, out);
        y.insert(y.end(), out.begin(), out.end());
    }
    return y;
}

// Down: worst alias of tones at 0.55, 0.7 and 0.9 of the target rate, in dB
// below the tone. Up: worst image of a tone at 0.2..0.45 of the source rate.
double AliasDb(const std::function<Convert()>& make, int source, int target)
{
    // Lies below the -240 dB floor that the 1e-12 term sets further down, so the first measurement
    // replaces it.
    double worst = -300;
    const int block = source / 50;
    if (source > target) {
        for (double rel : {0.55, 0.7, 0.9}) {
            const double hz = rel * target;
            // Folds the tone to where it lands after conversion: going to 8000 Hz, the tone at
            // 5600 Hz shows up at 2400 Hz, and the one at 7200 Hz at 800 Hz.
            const double alias = std::fabs(hz - target * std::round(hz / target));
            // make() gives each tone a fresh converter, so no filter state of the previous tone
            // gets into the measurement.
            const std::vector<int16_t> y = Run(make(), Tone(source, hz, 0.5, source / 2), block);
            // The first quarter of the output is skipped as start-up, and the result is taken
            // relative to the input's amplitude of 0.5.
            worst = std::max(worst, 20 * std::log10(Amplitude(y, target, alias, y.size() / 4) / 0.5 + 1e-12));
        }
    } else {
        for (double rel : {0.2, 0.3, 0.45}) {
            const double hz = rel * source;
            const std::vector<int16_t> y = Run(make(), Tone(source, hz, 0.5, source / 2), block);
            for (double image : {source - hz, source + hz}) {
                // Images at or above half the target rate cannot appear in the output. From 11025
                // to 16000 Hz a tone at 4961 Hz has images at 6064 and 15986 Hz, and the first
                // alone is measured.
                if (image < target / 2.0) {
                    worst = std::max(
                        worst, 20 * std::log10(Amplitude(y, target, image, y.size() / 4) / 0.5 + 1e-12));
                }
            }
        }
    }
    return worst;
}

// ---- our converters and the references as Convert functions -----------------------

Convert OurMic(int source, int target)
{
    // Held by shared_ptr because std::function needs a copyable callable. Copies of the returned
    // function therefore share one converter and its state; a fresh start takes another call of
    // OurMic.
    auto mic = std::make_shared<CMicResample>();
    mic->Init(nullptr, MakePcmFormat(1, source, 16), target);
    return [mic](const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        const int16_t* samples;
        int count;
        mic->Convert(reinterpret_cast<const uint8_t*>(in.data()), int(2 * in.size()), samples, count);
        // Copies the samples out, so the caller's vector does not depend on where the converter
        // keeps its result.
        out.assign(samples, samples + count);
    };
}

Convert OurSpeaker(int engine, int device)
{
    auto speaker = std::make_shared<CSpeakerResample>();
    // The device format describes the output here and the engine rate is the source, the reverse
    // of OurMic. The parameter order is still source, then target, which lets both fit the same
    // table.
    speaker->Init(nullptr, MakePcmFormat(1, device, 16), engine);
    return [speaker, device](const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        const uint8_t* data;
        int bytes;
        speaker->Process(device, in.data(), int(in.size()), data, bytes);
        const int16_t* s = reinterpret_cast<const int16_t*>(data);
        // The size comes back in bytes, two for each sample.
        out.assign(s, s + bytes / 2);
    };
}

Convert Speex(int source, int target, int quality)
{
    int err = 0;
    // The library's own destroy function is the deleter, so the state goes when the last copy of
    // the lambda does.
    std::shared_ptr<SpeexResamplerState> st(speex_resampler_init(1, source, target, quality, &err),
                                            speex_resampler_destroy);
    return [st](const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        // Room for the largest ratio in the tables, 8000 to 48000 Hz: 160 samples in can give 960
        // out, and 16 more are spare.
        out.resize(in.size() * 6 + 16);
        spx_uint32_t inLen = spx_uint32_t(in.size()), outLen = spx_uint32_t(out.size());
        // Both lengths go in as limits and come back as the counts consumed and produced, which is
        // why the output is resized afterwards.
        speex_resampler_process_int(st.get(), 0, in.data(), &inLen, out.data(), &outLen);
        out.resize(outLen);
    };
}

Convert Soxr(int source, int target, unsigned long recipe)
{
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
    soxr_error_t err = nullptr;
    std::shared_ptr<struct soxr> st(soxr_create(source, target, 1, &err, &io, &q, nullptr), soxr_delete);
    return [st](const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        out.resize(in.size() * 6 + 16);
        size_t done = 0, made = 0;
        soxr_process(st.get(), in.data(), in.size(), &done, out.data(), out.size(), &made);
        // soxr may hold samples back in its filters, so early blocks can give few samples or none;
        // `made` is what counts.
        out.resize(made);
    };
}

void TimeConvert(benchmark::State& state, const std::function<Convert()>& make, int source, int target)
{
    // Runs before the timed loop and on converters of its own, so neither its cost nor its filter
    // state touches the timing.
    state.counters["alias_db"] = AliasDb(make, source, target);
    Convert convert = make();
    const std::vector<int16_t> x = Tone(source, 440, 0.3, source / 50);
    std::vector<int16_t> out;
    // The same 20 ms frame goes in each time, while the converter's state carries on from frame to
    // frame.
    for (auto _ : state) {
        convert(x, out);
        benchmark::DoNotOptimize(out.data());
    }
    // One iteration is one frame, so the reported item rate reads as frames a second; 50 would be
    // real time for one stream.
    state.SetItemsProcessed(state.iterations()); // frames
}

void RegisterConverters()
{
    struct Pair
    {
        const char* name;
        int source, target;
        std::function<Convert(int, int)> ours;
    };
    const Pair pairs[] = {
        {"capture_48000_to_8000", 48000, 8000, OurMic},
        {"capture_48000_to_16000", 48000, 16000, OurMic},
        {"capture_44100_to_8000", 44100, 8000, OurMic},
        {"capture_44100_to_16000", 44100, 16000, OurMic},
        {"speaker_8000_to_48000", 8000, 48000, OurSpeaker},
        {"speaker_16000_to_48000", 16000, 48000, OurSpeaker},
        {"speaker_16000_to_44100", 16000, 44100, OurSpeaker},
    };
    for (const Pair& p : pairs) {
        // Copied into locals because the lambdas below capture by value and run from main after
        // this function has returned, when the table is gone.
        const int s = p.source, t = p.target;
        auto ours = p.ours;
        benchmark::RegisterBenchmark((std::string(p.name) + "/ours").c_str(), [=](benchmark::State& st) {
            TimeConvert(
                st, [=] { return ours(s, t); }, s, t);
        });
        for (int q : {0, 1, 2, 3}) {
            benchmark::RegisterBenchmark((std::string(p.name) + "/speexdsp_q" + std::to_string(q)).c_str(),
                                         [=](benchmark::State& st) {
                                             TimeConvert(
                                                 st, [=] { return Speex(s, t, q); }, s, t);
                                         });
        }
        struct Recipe
        {
            const char* name;
            unsigned long recipe;
        };
        for (const Recipe r : {Recipe{"QQ", SOXR_QQ}, Recipe{"LQ", SOXR_LQ}}) {
            // Copied for the same reason as the rates: the lambda has to own the recipe it uses
            // later.
            const unsigned long recipe = r.recipe;
            benchmark::RegisterBenchmark((std::string(p.name) + "/soxr_" + r.name).c_str(),
                                         [=](benchmark::State& st) {
                                             TimeConvert(
                                                 st, [=] { return Soxr(s, t, recipe); }, s, t);
                                         });
        }
    }
}

// ---- ours against soxr at matched quality, interleaved --------------------------

// Pass-band ripple (largest |gain|, dB, tones up to 0.9 of the band) and the
// worst unwanted output (aliases of tones above the band going down, images
// of in-band tones going up), dB below the tone.
struct TQuality
{
    // Starts at zero because magnitudes are collected: a gain of -0.3 dB and one of +0.3 dB count
    // alike.
    double rippleDb = 0;
    // A level relative to the tone, so the more negative figure is the better one.
    double rejectionDb = -300;
};

TQuality MeasureQuality(const std::function<Convert()>& make, int source, int target)
{
    TQuality q;
    const double band = std::min(source, target) / 2.0;
    // Gives nine tones from 0.05 to 0.85 of the lower Nyquist rate: between 48000 and 16000 Hz,
    // 400 to 6800 Hz in steps of 800.
    for (double rel = 0.05; rel <= 0.9; rel += 0.1) {
        const std::vector<int16_t> y = Run(make(), Tone(source, rel * band, 0.5, source / 2), source / 50);
        // Compared with the input's amplitude, not with the other tones, so a constant gain error
        // counts as ripple too.
        q.rippleDb = std::max(
            q.rippleDb, std::fabs(20 * std::log10(Amplitude(y, target, rel * band, y.size() / 4) / 0.5)));
    }
    q.rejectionDb = AliasDb(make, source, target);
    return q;
}

// soxr with its pass band and stop band set to our converter's: pass band
// to passShare of the lower Nyquist rate, stop band from it, `bits` of
// precision (about 6 dB a bit; soxr takes no fewer than 15, 90 dB against
// our 80 on capture and 60 on play-out).
Convert SoxrMatched(int source, int target, double bits, double passShare)
{
    soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_quality_spec_t q = soxr_quality_spec(SOXR_LQ, 0);
    // The low-quality recipe merely supplies the remaining settings. These three are set after it,
    // since the recipe call fills in the whole structure. Both band edges are shares of the lower
    // Nyquist rate, so 1.0 is that rate itself.
    q.precision = bits;
    q.passband_end = passShare;
    q.stopband_begin = 1.0;
    soxr_error_t err = nullptr;
    std::shared_ptr<struct soxr> st(soxr_create(source, target, 1, &err, &io, &q, nullptr), soxr_delete);
    return [st](const std::vector<int16_t>& in, std::vector<int16_t>& out) {
        out.resize(in.size() * 6 + 16);
        size_t done = 0, made = 0;
        soxr_process(st.get(), in.data(), in.size(), &done, out.data(), out.size(), &made);
        out.resize(made);
    };
}

// Both converters get the same second of speech-band tones in 20 ms frames, in
// random order each iteration; each second's output is checked (the running
// count of samples and the level) before its time counts.
void ConverterAgainstReference(benchmark::State& state, const std::function<Convert()>& ours,
                               const std::function<Convert()>& reference, int source, int target)
{
    // Both qualities are measured on converters of their own, before the pair that is timed is
    // made.
    const TQuality qOurs = MeasureQuality(ours, source, target);
    const TQuality qRef = MeasureQuality(reference, source, target);
    // The lower sample rate itself, not half of it: at 16000 the two tones lie at 800 and 5600 Hz,
    // both below the 8000 Hz Nyquist rate.
    const int band = std::min(source, target);
    std::vector<int16_t> x = Tone(source, 0.05 * band, 0.25, source);
    const std::vector<int16_t> x2 = Tone(source, 0.35 * band, 0.25, source);
    for (size_t i = 0; i < x.size(); ++i) {
        // Two tones of amplitude 0.25 add up to at most 0.5 of full scale, so the sum cannot
        // overflow 16 bits.
        x[i] = int16_t(x[i] + x2[i]);
    }
    const int frame = source / 50;
    double inPower = 0;
    for (int16_t v : x) {
        inPower += double(v) * v;
    }
    inPower /= double(x.size());
    // Made once and kept over the iterations, so after the first second the converters run in
    // their steady state.
    Convert a = ours(), b = reference();
    std::vector<int16_t> out, all;
    // The fixed seed repeats the same sequence of turns from run to run.
    std::mt19937 order(4711);
    double nsOurs = 0, nsRef = 0;
    long seconds = 0;
    // Indexed by isOurs: element 0 belongs to the reference, element 1 to our converter.
    double made[2] = {0, 0};
    // Worked out from the samples really fed, not from the target rate. At 11025 Hz a frame is cut
    // to 220 samples, so 50 frames hold 11000, and 16000 Hz output should be about 15964 samples.
    const double perSecond = 50.0 * frame * target / source;
    for (auto _ : state) {
        // Drawing the order at random spreads the effect of running first or second, such as a
        // warm cache, over both converters.
        const bool oursFirst = order() & 1u;
        for (int turn = 0; turn < 2; ++turn) {
            const bool isOurs = (turn == 0) == oursFirst;
            Convert& c = isOurs ? a : b;
            all.clear();
            const auto t0 = std::chrono::steady_clock::now();
            // The copy of each input frame and the joining of the output are inside the timed
            // span, but they are the same work for both sides.
            for (size_t at = 0; at + frame <= x.size(); at += size_t(frame)) {
                const std::vector<int16_t> in(x.begin() + at, x.begin() + at + frame);
                c(in, out);
                all.insert(all.end(), out.begin(), out.end());
            }
            const double ns =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
            // After the first second both run steadily: a second in, a second out.
            double outPower = 0;
            for (int16_t v : all) {
                outPower += double(v) * v;
            }
            // Guards the division when a converter has given nothing yet.
            outPower /= double(std::max<size_t>(all.size(), 1));
            // A converter's own latency holds back some samples (soxr's long
            // filters at its least precision up to a few tenths of a second).
            made[isOurs] += double(all.size());
            // The count is checked as a running total, so a converter that loses samples slowly
            // drifts out of the half second allowed. The level has to stay within 1.5 dB of the
            // input's, from the second second on, since the first one still contains the start-up.
            if (std::fabs(made[isOurs] - perSecond * double(seconds + 1)) > 0.5 * perSecond ||
                (seconds > 0 && std::fabs(10 * std::log10(outPower / inPower)) > 1.5)) {
                // Stops the benchmark with an error, so a converter that gives wrong output gets
                // no speed figure.
                state.SkipWithError(isOurs ? "our output is wrong" : "the reference's output is wrong");
                return;
            }
            (isOurs ? nsOurs : nsRef) += ns;
        }
        ++seconds;
    }
    // One iteration converts a second, which is 50 frames of 20 ms.
    const double frames = 50.0 * double(state.iterations());
    state.counters["ours_ns_per_frame"] = nsOurs / frames;
    state.counters["ref_ns_per_frame"] = nsRef / frames;
    // The figure to read first: 0.5 means that our converter takes half the reference's time.
    state.counters["ours_over_ref"] = nsRef > 0 ? nsOurs / nsRef : 0.0;
    state.counters["ours_ripple_db"] = qOurs.rippleDb;
    state.counters["ref_ripple_db"] = qRef.rippleDb;
    state.counters["ours_rejection_db"] = qOurs.rejectionDb;
    state.counters["ref_rejection_db"] = qRef.rejectionDb;
}

void RegisterMatchedConverters()
{
    struct Pair
    {
        const char* name;
        int source, target;
        std::function<Convert(int, int)> ours;
        double passShare; // ours
    };
    // The shares come from the converters' own constants, so the soxr reference follows when a
    // filter's pass band is changed there. Playing to a lower rate has a constant of its own.
    const double capture = CMicResample::kPassShare, up = CSpeakerResample::kPassShare,
                 down = CSpeakerResample::kPassShareDown;
    const Pair pairs[] = {
        {"capture_48000_to_16000", 48000, 16000, OurMic, capture},
        {"capture_44100_to_16000", 44100, 16000, OurMic, capture},
        {"capture_22050_to_16000", 22050, 16000, OurMic, capture},
        {"capture_11025_to_16000", 11025, 16000, OurMic, capture},
        {"capture_11025_to_8000", 11025, 8000, OurMic, capture},
        {"capture_48000_to_8000", 48000, 8000, OurMic, capture},
        {"speaker_16000_to_48000", 16000, 48000, OurSpeaker, up},
        {"speaker_16000_to_44100", 16000, 44100, OurSpeaker, up},
        {"speaker_8000_to_48000", 8000, 48000, OurSpeaker, up},
        {"speaker_16000_to_8000", 16000, 8000, OurSpeaker, down},
    };
    for (const Pair& p : pairs) {
        const int s = p.source, t = p.target;
        const double share = p.passShare;
        auto ours = p.ours;
        // soxr's least precision at our band edges; its low-quality mode, its
        // cheapest with a filter; its quick cubic mode, below ours; speexdsp's
        // two lowest settings, nearest ours in rejection.
        const std::pair<std::string, std::function<Convert()>> references[] = {
            {"soxr_15bit", [=] { return SoxrMatched(s, t, 15.0, share); }},
            {"soxr_LQ", [=] { return Soxr(s, t, SOXR_LQ); }},
            {"soxr_QQ", [=] { return Soxr(s, t, SOXR_QQ); }},
            {"speexdsp_q0", [=] { return Speex(s, t, 0); }},
            {"speexdsp_q1", [=] { return Speex(s, t, 1); }},
        };
        for (const auto& entry : references) {
            // A copy, because the registered lambda outlives both the entry and the array.
            const std::function<Convert()> reference = entry.second;
            // The prefix keeps these names apart from those of RegisterConverters, which cover
            // some of the same rate pairs, and lets a benchmark filter select them as a group.
            benchmark::RegisterBenchmark((std::string("matched/") + p.name + "/" + entry.first).c_str(),
                                         [=](benchmark::State& st) {
                                             ConverterAgainstReference(
                                                 st, [=] { return ours(s, t); }, reference, s, t);
                                         })
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

// ---- FFT ---------------------------------------------------------------------------

void FftOurs(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    // The smallest power of two that holds a frame: 160 samples use 256 points, 320 use 512.
    // FftKiss picks the same lengths, so the two compare directly.
    const int order = n <= 256 ? 8 : 9;
    CIppFft fft;
    fft.Init(order, n, kFftNoDiv, kFftDivInvByN);
    std::vector<float> x(n, 0.25f), y(n);
    // A real signal needs just half the spectrum and the middle bin: 129 values for 256 points.
    std::vector<Complex32> s((1 << order) / 2 + 1);
    for (auto _ : state) {
        // An iteration is a forward and an inverse transform together, here and in FftKiss.
        fft.ForwardHalf(x.data(), s.data());
        fft.InverseHalf(s.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
}

void FftKiss(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    const int length = n <= 256 ? 256 : 512;
    // kissfft ties the direction to the plan, 0 for forward and 1 for inverse, so a round trip
    // takes two plans.
    kiss_fftr_cfg fwd = kiss_fftr_alloc(length, 0, nullptr, nullptr);
    kiss_fftr_cfg inv = kiss_fftr_alloc(length, 1, nullptr, nullptr);
    std::vector<float> x(length, 0.0f), y(length);
    // Zero padding from the frame to the transform length is done once, outside the timed loop.
    std::fill(x.begin(), x.begin() + n, 0.25f);
    std::vector<kiss_fft_cpx> s(length / 2 + 1);
    for (auto _ : state) {
        kiss_fftr(fwd, x.data(), s.data());
        // kissfft does not scale, so y comes back as the input times the transform length. That
        // has no bearing on the timing, and the values are not compared.
        kiss_fftri(inv, s.data(), y.data());
        benchmark::DoNotOptimize(y.data());
    }
    kiss_fftr_free(fwd);
    kiss_fftr_free(inv);
}

// ---- noise suppression and voice activity --------------------------------------------

// Gated harmonic "voice" (on 1 s, off 1 s) in white noise at 10 dB SNR.
struct NoisySpeech
{
    // Full-scale 16-bit samples, rate times seconds of them.
    std::vector<int16_t> mix;
    std::vector<int> voiced; // per frame
};

NoisySpeech MakeNoisySpeech(int rate, int seconds)
{
    NoisySpeech s;
    const int n = rate / 50;
    // The fixed seed gives our suppressor and the speex one the same noise at a given rate.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, 0.0316 * 0.3);
    for (int t = 0; t < rate * seconds; ++t) {
        // Integer division numbers the seconds: the even ones, beginning with the first, hold
        // noise alone, which gives a suppressor a second to learn it.
        const bool on = (t / rate) % 2 == 1;
        double v = 0;
        if (on) {
            for (int h = 1; h <= 8; ++h) {
                // Eight harmonics of 140 Hz reach 1120 Hz, well inside the band at both rates. The
                // factor on the next line swings the level between 0.2 and 1.0 three times a
                // second.
                v += 0.3 / h * std::sin(2 * std::numbers::pi * 140 * h * t / rate) *
                     (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 3 * t / rate));
            }
        }
        // Clamped before the cast, because converting an out-of-range value to int16_t is
        // undefined.
        s.mix.push_back(int16_t(std::clamp((v * 0.3 + noise(random)) * 32767, -32768.0, 32767.0)));
        if (t % n == 0) {
            // Taken at the frame's first sample. The gate switches at whole seconds, which are
            // multiples of 50 frames, so the flag holds for the entire frame.
            s.voiced.push_back(on);
        }
    }
    return s;
}

// Noise reduction (dB) in the off seconds and speech level change (dB) in the on seconds.
void SuppressionQuality(benchmark::State& state, const NoisySpeech& s, const std::vector<int16_t>& out,
                        int rate)
{
    const int n = rate / 50;
    double inOff = 0, outOff = 0, inOn = 0, outOn = 0;
    // The first half second is left out while the suppressor settles.
    for (size_t f = 25; f < s.voiced.size(); ++f) {
        // Keeps frames 5 to 45 of a second, leaving 100 ms after a switch and 80 ms before the
        // next. The signals are compared at equal positions, so the margins also absorb a short
        // processing delay.
        if ((f % 50) < 5 || (f % 50) > 45) {
            continue; // away from the switching
        }
        for (int i = 0; i < n; ++i) {
            const double a = s.mix[f * n + i], b = out[f * n + i];
            (s.voiced[f] ? inOn : inOff) += a * a;
            (s.voiced[f] ? outOn : outOff) += b * b;
        }
    }
    // Negative when noise is removed: a tenth of the input power left reads -10 dB.
    state.counters["noise_db"] = 10 * std::log10(outOff / inOff);
    // Near 0 dB is the aim. The power in the on seconds includes the noise under the voice.
    state.counters["speech_db"] = 10 * std::log10(outOn / inOn);
}

void SuppressOurs(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    const NoisySpeech s = MakeNoisySpeech(rate, 8);
    {
        // The quality pass has its own block and objects, so the timed loop below starts with
        // fresh ones.
        CNoiseSuppressor ns;
        CSpectralVad vad;
        ns.Init(nullptr, n, n / 10);
        vad.Init(rate, n);
        std::vector<int16_t> out(s.mix.size());
        std::vector<float> frame(n);
        for (size_t f = 0; f < s.voiced.size(); ++f) {
            for (int i = 0; i < n; ++i) {
                frame[i] = s.mix[f * n + i] / 32768.0f;
            }
            float level, peak, noise;
            // The detector has to see the frame before the suppressor rewrites it in place, and
            // its verdict, negated, is what the suppressor is given.
            const bool active = vad.Process(frame.data(), level, peak, noise);
            ns.Process(frame.data(), !active);
            for (int i = 0; i < n; ++i) {
                out[f * n + i] = int16_t(std::lround(frame[i] * 32767));
            }
        }
        SuppressionQuality(state, s, out, rate);
    }
    CNoiseSuppressor ns;
    CSpectralVad vad;
    ns.Init(nullptr, n, n / 10);
    vad.Init(rate, n);
    std::vector<float> frame(n);
    size_t f = 0;
    for (auto _ : state) {
        // Refilled in each iteration because Process leaves its output in the frame. This
        // conversion is part of the measured time, as is the voice detector.
        for (int i = 0; i < n; ++i) {
            frame[i] = s.mix[f * n + i] / 32768.0f;
        }
        float level, peak, noise;
        const bool active = vad.Process(frame.data(), level, peak, noise);
        ns.Process(frame.data(), !active);
        benchmark::DoNotOptimize(frame.data());
        // Wraps after the 400 frames of the 8 seconds, so the input goes on through noise and
        // voice for as long as the loop runs.
        f = (f + 1) % s.voiced.size();
    }
}

void SuppressSpeex(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    const NoisySpeech s = MakeNoisySpeech(rate, 8);
    // The control call takes its values by pointer, hence a variable for the constant 1.
    int on = 1;
    {
        SpeexPreprocessState* st = speex_preprocess_state_init(n, rate);
        speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_VAD, &on);
        // speex works in place, so the mix is copied and stays intact for the comparison and for
        // the timed loop.
        std::vector<int16_t> out = s.mix;
        for (size_t f = 0; f < s.voiced.size(); ++f) {
            speex_preprocess_run(st, out.data() + f * n);
        }
        speex_preprocess_state_destroy(st);
        // The speex preprocessor has no delay to remove.
        SuppressionQuality(state, s, out, rate);
    }
    SpeexPreprocessState* st = speex_preprocess_state_init(n, rate);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_DENOISE, &on);
    speex_preprocess_ctl(st, SPEEX_PREPROCESS_SET_VAD, &on);
    std::vector<int16_t> frame(n);
    size_t f = 0;
    for (auto _ : state) {
        // As in SuppressOurs, the frame is refilled inside the timing. Here it is a plain copy,
        // since speex takes 16-bit samples.
        std::copy(s.mix.begin() + f * n, s.mix.begin() + (f + 1) * n, frame.begin());
        benchmark::DoNotOptimize(speex_preprocess_run(st, frame.data()));
        f = (f + 1) % s.voiced.size();
    }
    speex_preprocess_state_destroy(st);
}

// ---- DTMF ---------------------------------------------------------------------------

std::vector<int16_t> DigitsSignal(int rate)
{
    std::vector<int16_t> x;
    // Sixteen digits one after the other. No pause is inserted here, so a gap between two digits
    // has to come from GenerateDtmfTone.
    for (const char* c = "1234567890*#ABCD"; *c; ++c) {
        CDspArray<int16_t> tone;
        int count = 0;
        GenerateDtmfTone(*c, rate, tone, count);
        // The length comes from count, not from the size of the array.
        x.insert(x.end(), tone.data(), tone.data() + count);
    }
    return x;
}

void DtmfOurs(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    const std::vector<int16_t> x = DigitsSignal(rate);
    CDtmfDetector d;
    d.Init(nullptr, n, rate);
    int found = 0;
    for (size_t f = 0; (f + 1) * n <= x.size(); ++f) {
        char digit;
        // Adds up the return values over one pass. The signal holds 16 digits, which is the number
        // to compare digits_found with, here and for spandsp.
        found += d.Process(x.data() + f * n, digit);
    }
    state.counters["digits_found"] = found;
    size_t f = 0;
    const size_t frames = x.size() / n;
    // Continues with the detector used for counting, so its state runs on from the end of the
    // signal into the first timed frame.
    for (auto _ : state) {
        char digit;
        benchmark::DoNotOptimize(d.Process(x.data() + f * n, digit));
        f = (f + 1) % frames;
    }
}

void DtmfSpandsp(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    if (rate != 8000) {
        state.SkipWithError("spandsp's detector runs at 8000 Hz only");
        return;
    }
    const std::vector<int16_t> x = DigitsSignal(rate);
    // With no callback given, spandsp queues the digits it finds until dtmf_rx_get fetches them.
    dtmf_rx_state_t* s = dtmf_rx_init(nullptr, nullptr, nullptr);
    for (size_t f = 0; (f + 1) * n <= x.size(); ++f) {
        dtmf_rx(s, x.data() + f * n, n);
    }
    // Room for 63 digits and the terminating zero, far more than the 16 in the signal.
    char digits[64] = {};
    state.counters["digits_found"] = double(dtmf_rx_get(s, digits, 63));
    size_t f = 0;
    const size_t frames = x.size() / n;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dtmf_rx(s, x.data() + f * n, n));
        f = (f + 1) % frames;
        // Emptying the queue once per pass keeps it from filling up in a long run.
        if (f == 0) {
            dtmf_rx_get(s, digits, 63);
        }
    }
    dtmf_rx_free(s);
}

// ---- units without a reference ----------------------------------------------------------

void Correlation(benchmark::State& state)
{
    // One 20 ms frame, 160 or 320 samples; input and output have the same length.
    const int n = int(state.range(0)) / 50;
    CIppFastCorrelation c;
    c.Init(n);
    std::vector<float> x(n, 0.1f), out(n);
    for (auto _ : state) {
        c.Auto(x.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void Percentile(benchmark::State& state)
{
    CPercentileWindow w;
    w.Init(200, 0.005f);
    float v = 0;
    for (auto _ : state) {
        // A ramp in steps of 7 that restarts after passing 300: 7, 14 and so on to 301, then 0.
        // The window thus gets changing values, and one push and one query are timed together.
        w.Push(v = v > 300 ? 0 : v + 7);
        benchmark::DoNotOptimize(w.Percentile());
    }
}

void DcAndLimiter(benchmark::State& state)
{
    const int rate = int(state.range(0)), n = rate / 50;
    CDcFilter dc;
    dc.Init(rate, n);
    const CSoftLimiter limiter;
    std::vector<float> x(n, 0.9f);
    for (auto _ : state) {
        // The filter comes before the limiter, so the limiter works on the signal that the filter
        // has left in x.
        dc.Process(x.data(), n);
        limiter.Process(x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
}

void ComfortNoisePlay(benchmark::State& state)
{
    const int n = int(state.range(0)) / 50;
    CComfortNoise cn;
    cn.Init(nullptr, n);
    std::vector<float> x(n);
    for (auto _ : state) {
        for (int i = 0; i < n; ++i) {
            // Samples are fetched singly, so the figure for a frame includes the cost of 160 or
            // 320 calls.
            x[i] = cn.NextSample();
        }
        benchmark::DoNotOptimize(x.data());
    }
}

// The argument is the sample rate, which the functions read through state.range(0) and divide by
// 50 for the frame length.
BENCHMARK(FftOurs)->Arg(8000)->Arg(16000);
BENCHMARK(FftKiss)->Arg(8000)->Arg(16000);
BENCHMARK(SuppressOurs)->Arg(8000)->Arg(16000);
BENCHMARK(SuppressSpeex)->Arg(8000)->Arg(16000);
BENCHMARK(DtmfOurs)->Arg(8000)->Arg(16000);
BENCHMARK(DtmfSpandsp)->Arg(8000);
BENCHMARK(Correlation)->Arg(8000)->Arg(16000);
// Takes no argument because its work does not depend on a sample rate.
BENCHMARK(Percentile);
BENCHMARK(DcAndLimiter)->Arg(8000)->Arg(16000);
BENCHMARK(ComfortNoisePlay)->Arg(8000)->Arg(16000);

} // namespace

int main(int argc, char** argv)
{
    // Both registrations have to come before the run, which picks from the benchmarks known by
    // then. Those declared with the BENCHMARK macro are already registered when main starts.
    RegisterConverters();
    RegisterMatchedConverters();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
