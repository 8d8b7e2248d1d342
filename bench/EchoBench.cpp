// The capture chain's echo control side by side with speexdsp's echo
// canceller and preprocessor and webrtc-audio-processing's echo canceller
// (Debian's native builds), on one corpus made by
// audio/tests/corpus/make_corpus.py --size bench: first a table of quality
// (echo return loss enhancement after convergence, time to converge, with
// 0.05 and 0.1 % clock drift, the near end's level and SNR in double talk),
// then the cost per 20 ms frame at 8 and 16 kHz, the three interleaved.
//
//   bench_echo [--corpus DIR] [--passes N] [--cost-only]
//
// The references get the far end 10 ms ahead of the microphone, as a player
// that writes before the sound comes out; the chain gets the same 10 ms as
// the device pair's play position running ahead of the sound. The chain runs
// twice on drift: a first call (no device record) and the next call, which
// starts from the record the first one stored.
#include "audio/tool/EchoScenario.h"

#include <speex/speex_echo.h>
#include <speex/speex_preprocess.h>
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr double kLatencyMs = 10.0;
constexpr double kTailMs = 128.0; // the references' filters as long as the chain's

class ICanceller
{
public:
    virtual ~ICanceller() = default;
    // One 20 ms frame: the far end sent to the speaker, the microphone in place.
    virtual void Frame(const int16_t* far, int16_t* mic) = 0;
};

class SpeexCanceller : public ICanceller
{
public:
    explicit SpeexCanceller(int rate) : m_n(rate / 50), m_out(std::size_t(rate / 50))
    {
        m_echo = speex_echo_state_init(m_n, int(rate * kTailMs / 1000));
        speex_echo_ctl(m_echo, SPEEX_ECHO_SET_SAMPLING_RATE, &rate);
        m_pre = speex_preprocess_state_init(m_n, rate);
        int on = 1;
        speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_DENOISE, &on);
        speex_preprocess_ctl(m_pre, SPEEX_PREPROCESS_SET_ECHO_STATE, m_echo);
    }
    ~SpeexCanceller() override
    {
        speex_preprocess_state_destroy(m_pre);
        speex_echo_state_destroy(m_echo);
    }
    void Frame(const int16_t* far, int16_t* mic) override
    {
        speex_echo_cancellation(m_echo, mic, far, m_out.data());
        speex_preprocess_run(m_pre, m_out.data());
        std::memcpy(mic, m_out.data(), sizeof(int16_t) * m_n);
    }

private:
    int m_n;
    std::vector<int16_t> m_out;
    SpeexEchoState* m_echo = nullptr;
    SpeexPreprocessState* m_pre = nullptr;
};

class WebrtcCanceller : public ICanceller
{
public:
    explicit WebrtcCanceller(int rate) : m_rate(rate)
    {
        webrtc::Config config;
        config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(true));
        config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
        m_apm.reset(webrtc::AudioProcessing::Create(config));
        m_apm->high_pass_filter()->Enable(true);
        m_apm->echo_cancellation()->enable_drift_compensation(false);
        m_apm->echo_cancellation()->Enable(true);
    }
    void Frame(const int16_t* far, int16_t* mic) override
    {
        const int half = m_rate / 100;
        for (int h = 0; h < 2; ++h) {
            m_far.UpdateFrame(0, 0, far + h * half, std::size_t(half), m_rate,
                              webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
            m_apm->AnalyzeReverseStream(&m_far);
            m_mic.UpdateFrame(0, 0, mic + h * half, std::size_t(half), m_rate,
                              webrtc::AudioFrame::kNormalSpeech, webrtc::AudioFrame::kVadUnknown, 1);
            m_apm->set_stream_delay_ms(0);
            m_apm->ProcessStream(&m_mic);
            std::memcpy(mic + h * half, m_mic.data_, sizeof(int16_t) * half);
        }
    }

private:
    int m_rate;
    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    webrtc::AudioFrame m_far, m_mic;
};

std::vector<int16_t> RunReference(const TEchoScenario& s, ICanceller& c)
{
    const int n = s.FrameLength();
    const std::size_t lead = std::size_t(s.rate * kLatencyMs / 1000);
    std::vector<int16_t> out(s.mic.begin(), s.mic.begin() + std::size_t(s.Frames()) * n);
    std::vector<int16_t> far(n);
    for (int k = 0; k < s.Frames(); ++k) {
        for (int i = 0; i < n; ++i) {
            const std::size_t j = std::size_t(k) * n + i + lead;
            far[i] = j < s.far.size() ? s.far[j] : 0;
        }
        c.Frame(far.data(), out.data() + std::size_t(k) * n);
    }
    return out;
}

TDevicePairConfig Devices()
{
    TDevicePairConfig c;
    c.latencyMs = kLatencyMs;
    c.jitterMs = 0.5;
    c.ratioError = 2e-5;
    return c;
}

struct TRow
{
    std::string label;
    std::string cells[4]; // chain first call, chain with record, speexdsp, webrtc
};

std::string Fixed(double v, const char* unit)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f %s", v, unit);
    return text;
}

std::string Seconds(double v)
{
    return v < 0 ? "never" : Fixed(v, "s");
}

void QualityTable(const std::string& corpus)
{
    std::vector<TRow> rows;
    for (const std::string& folder : ListEchoScenarios(corpus, "")) {
        TEchoScenario s;
        std::string error;
        if (!LoadEchoScenario(folder, s, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            continue;
        }
        TSpeakerMicCorrection record;
        const std::vector<int16_t> chain = RunChainOnScenario(s, Devices(), &record);
        const std::vector<int16_t> learned = RunChainOnScenario(s, Devices(), &record);
        SpeexCanceller speexCanceller(s.rate);
        WebrtcCanceller webrtcCanceller(s.rate);
        const std::vector<int16_t> speex = RunReference(s, speexCanceller);
        const std::vector<int16_t> webrtc = RunReference(s, webrtcCanceller);
        const std::vector<int16_t>* outs[4] = {&chain, &learned, &speex, &webrtc};
        if (s.nearEnd > 0) {
            TRow gain{s.name + ": near end level in double talk", {}},
                snr{s.name + ": near end SNR (mic ", {}};
            double g0, snr0;
            NearEndFigures(s, s.mic, g0, snr0);
            snr.label += Fixed(snr0, "dB)");
            for (int i = 0; i < 4; ++i) {
                double g, q;
                NearEndFigures(s, *outs[i], g, q);
                gain.cells[i] = Fixed(g, "dB");
                snr.cells[i] = Fixed(q, "dB");
            }
            rows.push_back(gain);
            rows.push_back(snr);
            continue;
        }
        if (s.pathChange > 0) {
            TRow back{s.name + ": time to 20 dB after the echo path changes", {}},
                after{s.name + ": ERLE from 5 s after the change", {}};
            for (int i = 0; i < 4; ++i) {
                const double t = ConvergenceSeconds(s, *outs[i], 20.0, 2.0, s.pathChange);
                back.cells[i] = Seconds(t < 0 ? t : t - s.pathChange);
                after.cells[i] = Fixed(ErleDb(s, *outs[i], s.pathChange + 5.0, s.seconds), "dB");
            }
            rows.push_back(back);
            rows.push_back(after);
            continue;
        }
        TRow erle{s.name + ": ERLE after 5 s", {}}, converge{s.name + ": time to 20 dB", {}};
        for (int i = 0; i < 4; ++i) {
            erle.cells[i] = Fixed(ErleDb(s, *outs[i], 5.0, s.seconds), "dB");
            converge.cells[i] = Seconds(ConvergenceSeconds(s, *outs[i], 20.0));
        }
        rows.push_back(erle);
        rows.push_back(converge);
    }
    std::printf(
        "| scenario | chain, first call | chain, next call | speexdsp + preprocessor | webrtc AEC |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const TRow& r : rows) {
        std::printf("| %s | %s | %s | %s | %s |\n", r.label.c_str(), r.cells[0].c_str(), r.cells[1].c_str(),
                    r.cells[2].c_str(), r.cells[3].c_str());
    }
    std::fflush(stdout);
}

// ---- cost per 20 ms frame -------------------------------------------------------------

// The three side by side on one scenario, frame by frame in a random order
// each frame, every one given the same microphone and far-end frame; each
// output is kept and its ERLE reported, so a canceller that did nothing
// shows. Run pinned to one core (taskset -c 0 bench_echo).
void CostTable(const std::string& corpus, int passes)
{
    std::printf("\n| rate | chain | speexdsp + preprocessor | webrtc AEC | chain / speexdsp |\n");
    std::printf("|---|---|---|---|---|\n");
    std::mt19937 order(20261214);
    for (int rate : {8000, 16000}) {
        TEchoScenario s;
        std::string error;
        if (!LoadEchoScenario(corpus + "/dt_drift0_" + std::to_string(rate / 1000) + "k", s, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::exit(1);
        }
        const int n = s.FrameLength();
        const std::size_t lead = std::size_t(s.rate * kLatencyMs / 1000);
        double total[3] = {};
        double erle[3] = {};
        for (int pass = 0; pass < passes; ++pass) {
            TDevicePairConfig config = Devices();
            config.rate = s.rate;
            CDevicePairSim sim(config);
            if (!sim.Start(s.far.data(), s.far.size())) {
                std::fprintf(stderr, "the chain did not start\n");
                std::exit(1);
            }
            SpeexCanceller speex(s.rate);
            WebrtcCanceller webrtc(s.rate);
            std::vector<int16_t> outs[3];
            for (auto& o : outs) {
                o.assign(s.mic.begin(), s.mic.begin() + std::size_t(s.Frames()) * n);
            }
            std::vector<int16_t> far(n);
            int which[3] = {0, 1, 2};
            for (int k = 0; k < s.Frames(); ++k) {
                for (int i = 0; i < n; ++i) {
                    const std::size_t j = std::size_t(k) * n + i + lead;
                    far[i] = j < s.far.size() ? s.far[j] : 0;
                }
                std::shuffle(which, which + 3, order);
                for (int w : which) {
                    int16_t* frame = outs[w].data() + std::size_t(k) * n;
                    const auto begin = std::chrono::steady_clock::now();
                    if (w == 0) {
                        sim.Frame(frame);
                    } else if (w == 1) {
                        speex.Frame(far.data(), frame);
                    } else {
                        webrtc.Frame(far.data(), frame);
                    }
                    total[w] +=
                        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin)
                            .count();
                }
            }
            for (int w = 0; w < 3; ++w) {
                erle[w] = ErleDb(s, outs[w], 5.0, s.nearStart);
            }
        }
        const double frames = double(s.Frames()) * passes;
        std::printf(
            "| %d Hz | %.1f us (ERLE %.0f dB) | %.1f us (ERLE %.0f dB) | %.1f us (ERLE %.0f dB) | %.2f |\n",
            rate, total[0] / frames, erle[0], total[1] / frames, erle[1], total[2] / frames, erle[2],
            total[0] / total[1]);
        if (!(erle[0] > 10.0 && erle[1] > 3.0 && erle[2] > 3.0)) {
            std::fprintf(stderr, "a canceller did not cancel at %d Hz\n", rate);
            std::exit(1);
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    std::string corpus = BRIVORA_ECHO_CORPUS;
    int passes = 3;
    bool quality = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--corpus") == 0 && i + 1 < argc) {
            corpus = argv[++i];
        } else if (std::strcmp(argv[i], "--passes") == 0 && i + 1 < argc) {
            passes = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--cost-only") == 0) {
            quality = false;
        } else {
            std::fprintf(stderr, "bench_echo [--corpus DIR] [--passes N] [--cost-only]\n");
            return 2;
        }
    }
    {
        // The script leaves a corpus of its own version as it is.
        const std::string make = std::string("/usr/bin/python3 ") + BRIVORA_SOURCE_DIR +
                                 "/audio/tests/corpus/make_corpus.py '" + corpus + "' --size bench";
        if (std::system(make.c_str()) != 0) {
            std::fprintf(stderr, "could not make the corpus: %s\n", make.c_str());
            return 1;
        }
    }
    if (quality) {
        QualityTable(corpus);
    }
    CostTable(corpus, passes > 0 ? passes : 1);
    return 0;
}
