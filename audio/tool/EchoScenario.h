#pragma once
// The scenarios of the echo corpus (audio/tests/corpus/make_corpus.py) and
// the figures measured on a canceller's output: echo return loss enhancement
// over the far end's single talk, the time to converge, the near end's level
// and signal-to-noise ratio in double talk, the output level. Shared by the
// corpus tests and the benchmark.
#include <cstdint>
#include <string>
#include <vector>

#include "audio/tool/DevicePairSim.h"

struct TEchoScenario
{
    std::string name;
    int rate = 0;
    double seconds = 0;
    double drift = 0;
    double tailMs = 0;     // of the (first) room
    double pathChange = 0; // s; 0: none
    double nearStart = 0;  // s; both 0: no near end
    double nearEnd = 0;
    double noiseDb = 0;
    std::vector<int16_t> far, mic, near, echo, noise;

    int FrameLength() const { return rate / 50; }
    int Frames() const { return int(mic.size()) / FrameLength(); }
};

bool LoadEchoScenario(const std::string& folder, TEchoScenario& scenario, std::string& error);
// The scenario folders of a corpus whose names begin with prefix, sorted.
std::vector<std::string> ListEchoScenarios(const std::string& corpus, const std::string& prefix);

// The capture chain over the simulated device pair on a scenario: the
// processed microphone. stored (when not null) is the device record the
// call starts from and receives the one it ends with.
std::vector<int16_t> RunChainOnScenario(const TEchoScenario& s, TDevicePairConfig config,
                                        TSpeakerMicCorrection* stored = nullptr,
                                        double* meanCostUs = nullptr);

// Frames in [from, to) seconds where the far end talks (frame level above
// -50 dBFS) and the near end does not.
std::vector<int> FarSingleTalkFrames(const TEchoScenario& s, double from, double to);
// 10 log10 of the microphone's power over the output's on those frames.
double ErleDb(const TEchoScenario& s, const std::vector<int16_t>& out, double from, double to);
// The first time (s, from `from` on) from which the ERLE of 0.5 s windows
// stays at or above the target for `hold` seconds; -1 when never.
double ConvergenceSeconds(const TEchoScenario& s, const std::vector<int16_t>& out, double targetDb,
                          double hold = 2.0, double from = 0.0);
// Near end in double talk: the output's least-squares gain on the near end
// alone (dB) and the ratio of that part to the rest (dB).
void NearEndFigures(const TEchoScenario& s, const std::vector<int16_t>& out, double& gainDb, double& snrDb);
// Level (dB of full scale) of a signal over the far end's single talk.
double LevelDb(const TEchoScenario& s, const std::vector<int16_t>& x, double from, double to);
// ... and over the frames where nobody talks (both ends below -60 dBFS), the
// frame after a far-end frame included.
double QuietLevelDb(const TEchoScenario& s, const std::vector<int16_t>& x, double from, double to);
