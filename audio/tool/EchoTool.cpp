// Runs the capture chain on WAVE files: the microphone recording and the
// far-end signal sent to the speaker in, the processed microphone out, with
// the drift and delay of a device pair simulated. Prints the echo return
// loss enhancement over time, the drift control's factor and state, and the
// cost per frame.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/ResamplingControl.h"
#include "audio/tool/DevicePairSim.h"
#include "audio/tool/WavIo.h"

namespace {

void Usage()
{
    // The text is itself the printf format, so the percent sign in the drift line is doubled; a
    // single one would start a conversion that has no argument.
    std::fprintf(stderr, "usage: aec_wave [options] microphone.wav speaker.wav output.wav\n"
                         "  --drift-ppm X      speaker clock over microphone clock (1000 = 0.1 %% fast)\n"
                         "  --latency-ms X     reported play position ahead of the sound\n"
                         "  --jitter-ms X      error of each reported play position (uniform)\n"
                         "  --lead-frames N    frames the jitter buffer keeps written ahead (3)\n"
                         "  --no-ratios        the devices' clock ratios are not measured\n"
                         "  --stored X N       the device record: factor X after N frames\n"
                         "  --no-echo-control  echo control off (the chain still runs)\n"
                         "  --report-ms N      report interval (1000)\n"
                         "  --record DIR       the chain's diagnostic recordings into DIR\n");
}

// Takes a power, hence the factor 10: 0.01 gives -20 dB. The floor lets a silent interval print
// -200 instead of minus infinity, and when microphone and output are both silent their difference
// comes out as 0.
double Db(double power)
{
    return power > 1.0e-20 ? 10.0 * std::log10(power) : -200.0;
}

} // namespace

int main(int argc, char** argv)
{
    TDevicePairConfig config;
    int reportMs = 1000;
    std::string recordDir;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Captures i by reference and advances it, so the parse loop does not see the option's
        // argument again as a file name. A missing argument ends the program with status 2, as a
        // wrong file count does.
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--drift-ppm") {
            config.drift = std::atof(value()) * 1.0e-6;
        } else if (a == "--latency-ms") {
            config.latencyMs = std::atof(value());
        } else if (a == "--jitter-ms") {
            config.jitterMs = std::atof(value());
        } else if (a == "--lead-frames") {
            config.leadFrames = std::atoi(value());
        } else if (a == "--no-ratios") {
            config.ratios = false;
        } else if (a == "--stored") {
            // The two calls stand in separate statements because each one advances i: the factor
            // has to be taken before the frame count.
            config.storedFactor = std::atof(value());
            config.storedFrames = uint32_t(std::atol(value()));
        } else if (a == "--no-echo-control") {
            config.echoControl = false;
        } else if (a == "--report-ms") {
            reportMs = std::max(20, std::atoi(value()));
        } else if (a == "--record") {
            recordDir = value();
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            // Whatever matches no option counts as a file name, so three files and a mistyped
            // option make four names and end in the usage text below.
            files.push_back(a);
        }
    }
    if (files.size() != 3) {
        Usage();
        return 2;
    }
    TWav micWav, farWav;
    std::string error;
    if (!ReadWav(files[0], micWav, error) || !ReadWav(files[1], farWav, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    if (micWav.rate != farWav.rate || (micWav.rate != 8000 && micWav.rate != 16000)) {
        std::fprintf(stderr, "both files at 8000 or both at 16000 Hz, please\n");
        return 1;
    }
    config.rate = micWav.rate;
    // Not const, unlike the far end: the simulation overwrites the microphone frames in place.
    // Further channels of either file are ignored.
    std::vector<int16_t> mic = Channel(micWav, 0);
    const std::vector<int16_t> far = Channel(farWav, 0);

    CDevicePairSim sim(config);
    CWavRecorder recorders[6];
    if (!recordDir.empty()) {
        TAudioRecorders r;
        r.micSpeaker = &recorders[0];
        r.ecDtd = &recorders[1];
        r.ecStates = &recorders[2];
        r.ecPerform = &recorders[3];
        sim.Computation().SetRecorders(r);
        // Indexed by diagnostic number, so the table needs an entry, in the same order, for each
        // value below eDiagnosticCount.
        const char* names[] = {"VE_MicSpeaker.wav", "VE_ECdtd.wav", "VE_ECstates.wav", "VE_ECperform.wav"};
        for (int i = 0; i < CAudioComputation::eDiagnosticCount; ++i) {
            sim.Computation().SetDiagnosticRecording(i, true, (recordDir + "/" + names[i]).c_str());
        }
    }
    // The simulation gets the whole far end here; the loop below hands it microphone frames alone.
    if (!sim.Start(far.data(), far.size())) {
        std::fprintf(stderr, "the chain did not start\n");
        return 1;
    }
    const int n = sim.FrameLength();
    // A trailing part of a frame is dropped: with n = 320, 16100 samples give 50 frames, and the
    // last 100 samples reach neither the chain nor the output file.
    const int frames = int(mic.size()) / n;
    const int perReport = std::max(1, reportMs / 20);
    std::vector<int16_t> out(std::size_t(frames) * n);
    double micPower = 0, outPower = 0, farPower = 0;
    int64_t costSum = 0, costMax = 0;
    int inReport = 0;
    int talk[5] = {};
    std::printf("%8s %8s %8s %8s %8s %11s %19s %s\n", "time s", "mic dB", "out dB", "far dB", "ERLE dB",
                "factor", "drift state", "talk 1/2/3/4");
    for (int k = 0; k < frames; ++k) {
        int16_t* frame = mic.data() + std::size_t(k) * n;
        for (int i = 0; i < n; ++i) {
            // Has to be summed before sim.Frame, which replaces the samples with the processed
            // ones; the same expression after the call gives the output's power.
            micPower += double(frame[i]) * frame[i];
            const std::size_t j = std::size_t(k) * n + i;
            // A far end shorter than the microphone recording counts as silence from its end on.
            const double v = j < far.size() ? far[j] : 0;
            farPower += v * v;
        }
        sim.Frame(frame);
        std::memcpy(out.data() + std::size_t(k) * n, frame, sizeof(int16_t) * n);
        for (int i = 0; i < n; ++i) {
            outPower += double(frame[i]) * frame[i];
        }
        const TFrameStats& st = sim.Last();
        costSum += st.costNs;
        costMax = std::max(costMax, st.costNs);
        // State 0 is counted as well but not printed, so the four printed counts can add up to
        // less than the frames of the interval.
        ++talk[std::clamp(st.talkState, 0, 4)];
        // The second condition prints the last interval even when it is shorter than the others.
        // The power is divided by inReport frames rather than perReport, so its levels stay
        // comparable.
        if (++inReport == perReport || k + 1 == frames) {
            // Samples in the interval times full scale squared, which turns the sums into mean
            // power relative to 32768: a constant 3276.8 would read -20 dB.
            const double count = double(inReport) * n * 32768.0 * 32768.0;
            const double micDb = Db(micPower / count), outDb = Db(outPower / count),
                         farDb = Db(farPower / count);
            std::printf("%8.2f %8.1f %8.1f %8.1f %8.1f %11.7f %19s %d/%d/%d/%d\n", double(k + 1) * 0.02,
                        micDb, outDb, farDb, micDb - outDb, st.factor,
                        CResamplingControl::StateName(st.driftState), talk[1], talk[2], talk[3], talk[4]);
            // The interval's sums start again here, while costSum and costMax run on for the
            // closing line.
            micPower = outPower = farPower = 0;
            inReport = 0;
            std::fill(std::begin(talk), std::end(talk), 0);
        }
    }
    // The cost is kept in nanoseconds and printed in microseconds. The test on frames avoids a
    // division by zero when the recording is shorter than one frame.
    std::printf("frames %d, cost per frame: mean %.1f us, max %.1f us; final factor %.7f\n", frames,
                frames ? double(costSum) / frames / 1000.0 : 0.0, double(costMax) / 1000.0,
                sim.Computation().GetFactor());
    TWav result;
    result.rate = config.rate;
    result.channels = 1;
    result.samples = std::move(out);
    if (!WriteWav(files[2], result)) {
        std::fprintf(stderr, "cannot write %s\n", files[2].c_str());
        return 1;
    }
    return 0;
}
