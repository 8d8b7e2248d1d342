/*
 * Loads a recorded echo scenario, runs its microphone signal through the simulated device pair and
 * measures the output against the separate far-end and near-end signals. Most figures work on the
 * power of 20 ms frames: FarSingleTalkFrames picks those where the far end alone is active, and
 * ErleDb, LevelDb and ConvergenceSeconds build on that choice. NearEndFigures compares sample by
 * sample instead, because it must first find the output's delay. Times are in seconds from the
 * scenario's start, at 50 frames per second.
 */
#include "audio/tool/EchoScenario.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "audio/tool/WavIo.h"

namespace {

bool LoadMono(const std::string& path, int& rate, std::vector<int16_t>& samples, std::string& error)
{
    TWav wav;
    if (!ReadWav(path, wav, error)) {
        return false;
    }
    rate = wav.rate;
    samples = Channel(wav, 0);
    return true;
}

// Mean square relative to full scale, so a constant 16384 gives 0.25, about -6 dB. Samples past
// the end count as silence, which lets signals of unequal length be compared.
double FramePower(const std::vector<int16_t>& x, int frame, int n)
{
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t j = std::size_t(frame) * n + i;
        const double v = j < x.size() ? x[j] : 0;
        sum += v * v;
    }
    return sum / n / (32768.0 * 32768.0);
}

double Db(double power)
{
    // The small offset turns zero power into -300 dB instead of minus infinity.
    return 10.0 * std::log10(power + 1e-30);
}

} // namespace

bool LoadEchoScenario(const std::string& folder, TEchoScenario& s, std::string& error)
{
    std::ifstream file(folder + "/scenario.txt");
    if (!file) {
        error = "no scenario.txt in " + folder;
        return false;
    }
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(file, line);) {
        // Splits at the first equals sign and trims nothing, so spaces would become part of the
        // key. Lines without one are skipped, and a repeated key keeps its last value.
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            values[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    // A missing key or unreadable number gives 0. The count check keeps the lookup from inserting
    // empty entries.
    auto number = [&](const char* key) { return values.count(key) ? std::atof(values[key].c_str()) : 0.0; };
    s.name = std::filesystem::path(folder).filename().string();
    s.seconds = number("seconds");
    s.drift = number("drift");
    s.tailMs = number("tail_ms");
    s.pathChange = number("path_change");
    s.nearStart = number("near_start");
    s.nearEnd = number("near_end");
    s.noiseDb = number("noise_db");
    int rates[5] = {};
    // Stops at the first file that fails, so the error text is the one for that file.
    if (!LoadMono(folder + "/far.wav", rates[0], s.far, error) ||
        !LoadMono(folder + "/mic.wav", rates[1], s.mic, error) ||
        !LoadMono(folder + "/near.wav", rates[2], s.near, error) ||
        !LoadMono(folder + "/echo.wav", rates[3], s.echo, error) ||
        !LoadMono(folder + "/noise.wav", rates[4], s.noise, error)) {
        return false;
    }
    s.rate = rates[0];
    // All five files and the text file must agree. A scenario.txt without a rate yields 0 and is
    // refused here too.
    if (int(number("rate")) != s.rate || std::count(rates, rates + 5, s.rate) != 5) {
        error = folder + ": the files' rates differ";
        return false;
    }
    return true;
}

std::vector<std::string> ListEchoScenarios(const std::string& corpus, const std::string& prefix)
{
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a corpus folder that cannot be opened gives an empty list rather than
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(corpus, ec)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && name.rfind(prefix, 0) == 0) {
            out.push_back(entry.path().string());
        }
    }
    // Directory order is unspecified; sorting makes runs repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

// The scenario's rate and drift replace those in the config. If given, stored is both input and
// output: its correction seeds the run and the new record replaces it, so calls can be chained. A
// failed start returns an empty vector and leaves stored as it was.
std::vector<int16_t> RunChainOnScenario(const TEchoScenario& s, TDevicePairConfig config,
                                        TSpeakerMicCorrection* stored, double* meanCostUs)
{
    config.rate = s.rate;
    config.drift = s.drift;
    if (stored) {
        config.storedFactor = stored->fCorrection;
        config.storedFrames = uint32_t(stored->iFrames);
    }
    CDevicePairSim sim(config);
    // Frame works in place, so the run needs its own copy; the scenario's microphone signal stays
    // intact for the measurements.
    std::vector<int16_t> out(s.mic);
    if (!sim.Start(s.far.data(), s.far.size())) {
        return {};
    }
    const int n = s.FrameLength();
    int64_t cost = 0;
    for (int k = 0; k < s.Frames(); ++k) {
        sim.Frame(out.data() + std::size_t(k) * n);
        cost += sim.Last().costNs;
    }
    out.resize(std::size_t(s.Frames()) * n);
    if (meanCostUs) {
        *meanCostUs = s.Frames() ? double(cost) / s.Frames() / 1000.0 : 0.0;
    }
    if (stored) {
        // Has to come before the lookup, or the table would not yet hold this run's result.
        sim.Computation().Release(); // stores the drift state
        TSpeakerMicCorrection record;
        if (sim.DeviceTable()->Lookup(CString("Speakers-Microphone[16000]"), record)) {
            *stored = record;
        }
    }
    return out;
}

std::vector<int> FarSingleTalkFrames(const TEchoScenario& s, double from, double to)
{
    const int n = s.FrameLength();
    std::vector<int> frames;
    const int first = std::max(0, int(from * 50));
    const int last = std::min(s.Frames(), int(to * 50));
    for (int k = first; k < last; ++k) {
        // The near end has the lower threshold, so even faint near speech at -55 dB rules a frame
        // out, while a far end at that level is too weak to count.
        const bool far = Db(FramePower(s.far, k, n)) > -50.0;
        const bool near = Db(FramePower(s.near, k, n)) > -60.0;
        if (far && !near) {
            frames.push_back(k);
        }
    }
    return frames;
}

// Powers are summed before the ratio is taken, so loud frames weigh most. Sums of 0.01 at the
// microphone and 0.0001 at the output give 20 dB. With no matching frames both sides are -300 dB
// and the result is 0.
double ErleDb(const TEchoScenario& s, const std::vector<int16_t>& out, double from, double to)
{
    double mic = 0, result = 0;
    const int n = s.FrameLength();
    for (int k : FarSingleTalkFrames(s, from, to)) {
        mic += FramePower(s.mic, k, n);
        result += FramePower(out, k, n);
    }
    return Db(mic) - Db(result);
}

// Tries start times half a second apart and returns the first from which every half-second window
// within the hold reaches the target. A hold of 2 s checks four windows. Windows without far-end
// single talk pass, so a stretch with none at all counts as held. Returns -1 if no start fits or
// holds.
double ConvergenceSeconds(const TEchoScenario& s, const std::vector<int16_t>& out, double targetDb,
                          double hold, double from)
{
    const double end = s.Frames() / 50.0;
    for (double t = from; t + hold <= end; t += 0.5) {
        bool held = true;
        for (double w = t; w < t + hold && held; w += 0.5) {
            if (!FarSingleTalkFrames(s, w, w + 0.5).empty()) {
                held = ErleDb(s, out, w, w + 0.5) >= targetDb;
            }
        }
        if (held) {
            return t;
        }
    }
    return -1;
}

void NearEndFigures(const TEchoScenario& s, const std::vector<int16_t>& out, double& gainDb, double& snrDb)
{
    // A canceller may delay its output: the near end is found at the lag
    // (up to 32 ms) where it correlates best.
    const std::size_t a = std::size_t(s.nearStart * s.rate);
    // The end is capped by the output's length alone, so the near signal itself must reach as far
    // as nearEnd.
    const std::size_t b = std::min(out.size(), std::size_t(s.nearEnd * s.rate));
    const int maxLag = s.rate * 32 / 1000;
    double nn = 0;
    for (std::size_t i = a; i < b; ++i) {
        nn += double(s.near[i]) * s.near[i];
    }
    int lag = 0;
    double best = -1.0;
    for (int l = 0; l <= maxLag; ++l) {
        double on = 0;
        for (std::size_t i = a; i < b && i + l < out.size(); ++i) {
            on += double(out[i + l]) * s.near[i];
        }
        // The magnitude is compared, so an output of inverted sign is found as well. Starting from
        // -1 accepts lag 0 first, and equal values keep the shorter lag.
        if (std::fabs(on) > best) {
            best = std::fabs(on);
            lag = l;
        }
    }
    double on = 0;
    for (std::size_t i = a; i < b && i + lag < out.size(); ++i) {
        on += double(out[i + lag]) * s.near[i];
    }
    // Least-squares gain of the near end within the output; what it does not explain becomes the
    // rest. An output at exactly half the near signal gives 0.5, so about -6 dB and no rest. A
    // silent near end gives 0.
    const double g = nn > 0 ? on / nn : 0;
    double signal = 0, rest = 0;
    for (std::size_t i = a; i < b && i + lag < out.size(); ++i) {
        const double part = g * s.near[i];
        signal += part * part;
        rest += (out[i + lag] - part) * (out[i + lag] - part);
    }
    gainDb = 20.0 * std::log10(std::fabs(g) + 1e-30);
    // Both sums are in raw sample units; the missing full-scale factor cancels in the difference.
    snrDb = Db(signal) - Db(rest);
}

double LevelDb(const TEchoScenario& s, const std::vector<int16_t>& x, double from, double to)
{
    double sum = 0;
    int count = 0;
    for (int k : FarSingleTalkFrames(s, from, to)) {
        sum += FramePower(x, k, s.FrameLength());
        ++count;
    }
    // No matching frames gives the same -300 dB as digital silence, so the two cannot be told
    // apart.
    return count ? Db(sum / count) : -300.0;
}

double QuietLevelDb(const TEchoScenario& s, const std::vector<int16_t>& x, double from, double to)
{
    const int n = s.FrameLength();
    double sum = 0;
    int count = 0;
    // Starts at frame 1 because the test below also reads the frame before.
    const int first = std::max(1, int(from * 50));
    const int last = std::min(s.Frames(), int(to * 50));
    for (int k = first; k < last; ++k) {
        // The previous far frame must be quiet too, which leaves out the first 20 ms after far
        // speech, where its echo may still sound.
        const bool quiet = Db(FramePower(s.far, k, n)) < -60.0 && Db(FramePower(s.far, k - 1, n)) < -60.0 &&
                           Db(FramePower(s.near, k, n)) < -60.0;
        if (quiet) {
            sum += FramePower(x, k, n);
            ++count;
        }
    }
    return count ? Db(sum / count) : -300.0;
}
