// iLBC encoder (RFC 3951, section 3): LPC analysis and LSF quantisation,
// start-state selection and scalar quantisation, and the three-stage
// adaptive-codebook search forwards and backwards from the start state.

#include "voice/Ilbc.h"
#include "voice/IlbcTables.h"

#include <cmath>
#include <cstring>

using namespace ilbc;

namespace {

constexpr int kLpcLen = kOrder + 1;
constexpr float kPi = 3.14159265358979323846f;
constexpr int kWindow = kBlockMax;

struct Windows
{
    float symmetric[kWindow];  // Hanning, centred on the block (30 ms mode)
    float asymmetric[kWindow]; // slow rise, fast fall at the look-ahead's end
    Windows()
    {
        for (int i = 0; i < kWindow; ++i)
            symmetric[i] = 0.5f * (1.0f - std::cos(2 * kPi * (i + 1) / (kWindow + 1)));
        // The first 221 samples follow a squared sine up to about 1, the last 19 a quarter cosine:
        // index 221 gives cos(pi / 40) = 0.997 and index 239 gives cos(19 pi / 40) = 0.078.
        constexpr int kRise = 221;
        for (int i = 0; i < kRise; ++i) {
            const float s = std::sin(kPi * (i + 1) / (2 * (kRise + 1)));
            asymmetric[i] = s * s;
        }
        for (int i = kRise; i < kWindow; ++i)
            asymmetric[i] = std::cos(kPi * (i - kRise + 1) / 40);
    }
};

const Windows& LpcWindows()
{
    static const Windows windows;
    return windows;
}

void Levinson(float* a, const float* r)
{
    a[0] = 1.0f;
    for (int i = 1; i <= kOrder; ++i)
        a[i] = 0.0f;
    // A block with practically no energy keeps the flat filter {1, 0, ...}; going on would divide
    // by err, which starts at r[0].
    if (r[0] <= 1e-10f)
        return;
    float err = r[0];
    float tmp[kLpcLen];
    for (int i = 1; i <= kOrder; ++i) {
        float acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += a[j] * r[i - j];
        const float k = -acc / err;
        // The update reads a[i - j] as well as a[j], so it needs the coefficients of the previous
        // order as they were before this pass overwrote them.
        std::memcpy(tmp, a, sizeof tmp);
        for (int j = 1; j < i; ++j)
            a[j] = tmp[j] + k * tmp[i - j];
        a[i] = k;
        err *= 1.0f - k * k;
        if (err <= 0.0f)
            break;
    }
}

// The buffer holds kLpcLookback + kBlockMax samples, newest at the end, and relies on the history
// that the previous call moved to its front. The last analysis covers the newest kBlockMax
// samples; where the mode has an earlier one, that starts at the oldest sample.
void Analyse(float* lsf, const float* data, IlbcEncoderInst& enc)
{
    const Mode& m = *enc.mode;
    const int keep = kLpcLookback + kBlockMax - m.blockl;
    std::memcpy(enc.lpcBuffer + keep, data, sizeof(float) * m.blockl);
    const Windows& w = LpcWindows();
    for (int k = 0; k < m.lpcN; ++k) {
        float windowed[kWindow];
        const bool last = k == m.lpcN - 1;
        const float* src = last ? enc.lpcBuffer + kLpcLookback : enc.lpcBuffer;
        for (int i = 0; i < kWindow; ++i)
            windowed[i] = src[i] * (last ? w.asymmetric[i] : w.symmetric[i]);
        float r[kLpcLen];
        for (int lag = 0; lag <= kOrder; ++lag) {
            float acc = 0.0f;
            for (int n = 0; n + lag < kWindow; ++n)
                acc += windowed[n] * windowed[n + lag];
            r[lag] = acc * kLagWindow[lag];
        }
        float a[kLpcLen], chirped[kLpcLen];
        Levinson(a, r);
        BandwidthExpand(chirped, a, kChirpSynthesis);
        LpcToLsf(lsf + k * kOrder, chirped, enc.lsfOld);
    }
    // The source offset equals blockl, so the newest keep samples become the history of the next
    // call.
    std::memmove(enc.lpcBuffer, enc.lpcBuffer + kLpcLookback + kBlockMax - keep, sizeof(float) * keep);
}

// Full search by squared error, split by split; on a tie the lower index stays. The splits are
// independent, so the joined vector need not be the best in any other sense, and the caller still
// runs LsfCheck on it.
void QuantizeLsf(float* lsfDeq, int* index, const float* lsf, int vectors)
{
    constexpr int kDims[kLsfSplits] = {3, 3, 4};
    constexpr int kSizes[kLsfSplits] = {64, 128, 128};
    for (int v = 0; v < vectors; ++v) {
        int pos = 0, cbPos = 0;
        for (int s = 0; s < kLsfSplits; ++s) {
            int best = 0;
            float bestErr = 1e30f;
            for (int c = 0; c < kSizes[s]; ++c) {
                float err = 0.0f;
                for (int d = 0; d < kDims[s]; ++d) {
                    const float diff = lsf[v * kOrder + pos + d] - kLsfCodebook[cbPos + c * kDims[s] + d];
                    err += diff * diff;
                }
                if (err < bestErr) {
                    bestErr = err;
                    best = c;
                }
            }
            index[v * kLsfSplits + s] = best;
            std::memcpy(lsfDeq + v * kOrder + pos, kLsfCodebook + cbPos + best * kDims[s],
                        sizeof(float) * kDims[s]);
            pos += kDims[s];
            // The codebooks of the splits begin at 0, 64 x 3 = 192 and 192 + 128 x 3 = 576, and
            // the last ends at 1088.
            cbPos += kSizes[s] * kDims[s];
        }
    }
}

// The two consecutive subframes with the most (window-weighted) residual
// energy hold the start state; returns the first of them, 1-based.
int Classify(const float* residual, const Mode& m)
{
    constexpr float kEdge[5] = {1.0f / 6, 2.0f / 6, 3.0f / 6, 4.0f / 6, 5.0f / 6};
    constexpr float kPosition[5] = {0.8f, 0.9f, 1.0f, 0.9f, 0.8f};
    float front[kNsubMax] = {}, back[kNsubMax] = {};
    for (int n = 0; n < m.nsub; ++n) {
        const float* pp = residual + n * kSubl;
        for (int l = 0; l < kSubl; ++l) {
            const float e = pp[l] * pp[l];
            // front fades in over the first five samples, back fades out over the last five. Both
            // sums are kept because a subframe can open one pair and close another.
            front[n] += l < 5 ? kEdge[l] * e : e;
            back[n] += l >= kSubl - 5 ? kEdge[kSubl - 1 - l] * e : e;
        }
    }
    // The position weights favour the middle of the block. A 30 ms block has five pairs and uses
    // the whole table; a 20 ms block has three and starts at the second entry: 0.9, 1.0, 0.9.
    int l = m.ms == 20 ? 1 : 0;
    float best = (front[0] + back[1]) * kPosition[l];
    int start = 1;
    for (int n = 2; n < m.nsub; ++n) {
        ++l;
        const float e = (front[n - 1] + back[n]) * kPosition[l];
        if (e > best) {
            best = e;
            start = n;
        }
    }
    return start;
}

// Scalar quantisation of the start state in the all-pass filtered domain,
// with noise shaping by the weighting filter (RFC 3951, 3.5.2 and 3.5.3).
void QuantizeState(FrameParams& p, const float* residual, const float* syntDenum, const float* weightDenum,
                   const Mode& m)
{
    const int len = m.stateShortLen;
    float numerator[kLpcLen];
    // The numerator is the synthesis denominator in reverse order, which makes the filter
    // all-pass: it changes phases but not magnitudes.
    for (int k = 0; k < kOrder; ++k)
        numerator[k] = syntDenum[kOrder - k];
    numerator[kOrder] = syntDenum[0];
    float tmpBuf[kOrder + 2 * 58] = {};
    float outBuf[kOrder + 2 * 58] = {};
    float* tmp = tmpBuf + kOrder;
    float* fout = outBuf + kOrder;
    std::memcpy(tmp, residual, sizeof(float) * len);
    // Filtering runs on over len zeros behind the segment to catch the ringing, which the next
    // loop folds back onto the start, as in a circular convolution.
    ZeroPoleFilter(tmp, numerator, syntDenum, 2 * len, fout);
    for (int k = 0; k < len; ++k)
        fout[k] += fout[k + len];
    float maxVal = fout[0];
    for (int k = 1; k < len; ++k)
        if (fout[k] * fout[k] > maxVal * maxVal)
            maxVal = fout[k];
    maxVal = std::fabs(maxVal);
    // The floor keeps the logarithm at 1 or more, also for an all-zero state.
    if (maxVal < 10.0f)
        maxVal = 10.0f;
    p.scale = SortedQuantize(std::log10(maxVal), kStateMaxLog, 64);
    // Uses the quantised maximum, which the decoder can rebuild from p.scale, so that the peak
    // lands near 4.5. A table entry of 2.0 would give 4.5 / 100 = 0.045.
    const float scale = 4.5f / std::pow(10.0f, kStateMaxLog[p.scale]);
    for (int k = 0; k < len; ++k)
        fout[k] *= scale;

    // fout keeps kOrder zeros of history before it for the weighting filter
    float* in = fout;
    float syntBuf[kOrder + 58] = {};
    float* synt = syntBuf + kOrder;
    const float* wd = weightDenum;
    // The state crosses a subframe border, where the weighting filter changes. With len = 57 the
    // first filter covers 40 samples when the state opens the pair and 57 - 40 = 17 when it closes
    // it.
    const int firstLen = p.stateFirst ? kSubl : len - kSubl;
    AllPoleFilter(in, wd, firstLen);
    for (int n = 0; n < len; ++n) {
        if (n == firstLen) {
            wd += kLpcLen;
            AllPoleFilter(in + n, wd, len - n);
        }
        // Filtering a zero gives the part of the weighted output that earlier quantised samples
        // already determine, and the rest of the target is quantised. The second run puts the
        // chosen level through the same filter, so its error influences the choices that follow.
        synt[n] = 0.0f;
        AllPoleFilter(synt + n, wd, 1);
        const float toQ = in[n] - synt[n];
        p.state[n] = SortedQuantize(toQ, kStateSq3, 8);
        synt[n] = kStateSq3[p.state[n]];
        AllPoleFilter(synt + n, wd, 1);
    }
}

bool Allowed(int block, int stage, int index)
{
    // the first codebook subframe's later stages have 7 bits (see
    // ConvertIndexToWire)
    if (block == 1 && stage > 0)
        return index < 44 || (index >= 108 && index < 172) || index >= 236;
    return true;
}

// Three-stage search of the adaptive codebook in the perceptually weighted
// domain: each stage the vector with the best normalised correlation to
// what is left of the target, its gain quantised relative to the last.
void SearchCodebook(int* index, int* gainIndex, const float* target, const float* mem, int lMem, int lTarget,
                    const float* weightDenum, int block)
{
    float buf[kOrder + kCbMemL + kSubl] = {};
    std::memcpy(buf + kOrder, mem, sizeof(float) * lMem);
    std::memcpy(buf + kOrder + lMem, target, sizeof(float) * lTarget);
    // Memory and target are filtered in one run, so the target begins with the filter state that
    // the memory leaves behind.
    AllPoleFilter(buf + kOrder, weightDenum, lMem + lTarget);
    const float* wmem = buf + kOrder;
    float goal[kSubl];
    std::memcpy(goal, buf + kOrder + lMem, sizeof(float) * lTarget);
    float filtered[kCbMemL];
    FilterCodebookMemory(filtered, wmem, lMem);

    const int size = CodebookSize(lMem, lTarget);
    // Scratch space with one copy per thread; the first size entries are refilled on each call, so
    // nothing carries over.
    static thread_local float vectors[256][kSubl];
    static thread_local float energy[256];
    for (int i = 0; i < size; ++i) {
        CodebookVector(vectors[i], wmem, filtered, i, lMem, lTarget);
        float e = 0.0f;
        for (int j = 0; j < lTarget; ++j)
            e += vectors[i][j] * vectors[i][j];
        energy[i] = e;
    }
    float gains[kCbStages] = {};
    for (int stage = 0; stage < kCbStages; ++stage) {
        int best = -1;
        float bestMeasure = 0.0f, bestGain = 0.0f;
        for (int i = 0; i < size; ++i) {
            if (energy[i] <= 0.0f || !Allowed(block, stage, i))
                continue;
            float cross = 0.0f;
            for (int j = 0; j < lTarget; ++j)
                cross += goal[j] * vectors[i][j];
            if (stage == 0 && cross <= 0.0f)
                continue;
            const float gain = cross / energy[i];
            if (std::fabs(gain) >= kCbMaxGain)
                continue;
            // This is cross squared over energy, the drop in squared error at the ideal gain.
            // Cross 6 with energy 8 gives 4.5 and beats cross 8 with energy 16, which gives 4.
            const float measure = cross * gain;
            if (best < 0 || measure > bestMeasure) {
                best = i;
                bestMeasure = measure;
                bestGain = gain;
            }
        }
        if (best < 0) {
            best = 0;
            bestGain = 0.0f;
        }
        index[stage] = best;
        float q;
        if (stage == 0) {
            const float g = bestGain < 0.0f ? 0.0f : (bestGain > kCbMaxGain ? kCbMaxGain : bestGain);
            q = GainQuantize(g, 1.0f, 32, &gainIndex[0]);
        } else {
            q = GainQuantize(bestGain, std::fabs(gains[stage - 1]), stage == 1 ? 16 : 8, &gainIndex[stage]);
        }
        gains[stage] = q;
        // Subtracting with the quantised gain leaves its rounding error in the goal, so the next
        // stage can make up for part of it.
        for (int j = 0; j < lTarget; ++j)
            goal[j] -= q * vectors[best][j];
    }
}

} // namespace

// Must succeed before iLBC_encode, which reads enc.mode without a check. An unknown mode returns
// false before enc is touched. Otherwise earlier state is dropped and both LSF histories start
// from the mean, so the first block has something to interpolate from.
bool initEncode(IlbcEncoderInst& enc, int mode)
{
    const Mode* m = ModeOf(mode);
    if (!m)
        return false;
    enc = IlbcEncoderInst{};
    enc.mode = m;
    std::memcpy(enc.lsfOld, kLsfMean, sizeof enc.lsfOld);
    std::memcpy(enc.lsfDeqOld, kLsfMean, sizeof enc.lsfDeqOld);
    return true;
}

// Blocks must come in order, since enc carries filter and LSF history from one to the next. The
// encoder decodes as it goes: the searches take their memory from decoded values, not from the
// true residual, because the decoder can rebuild only the former.
void iLBC_encode(std::uint8_t* bytes, const float* block, IlbcEncoderInst& enc)
{
    const Mode& m = *enc.mode;
    FrameParams p;
    float data[kBlockMax];
    HighPass(block, m.blockl, data, enc.hpMem, kHpInZero, kHpInPole);

    float lsf[kOrder * 2], lsfDeq[kOrder * 2];
    Analyse(lsf, data, enc);
    QuantizeLsf(lsfDeq, p.lsf, lsf, m.lpcN);
    LsfCheck(lsfDeq, m.lpcN);
    float syntDenum[kLpcLen * kNsubMax], weightDenum[kLpcLen * kNsubMax];
    // The synthesis filters use the dequantised LSFs, which are what the decoder has. The
    // weighting filters just steer the choices made here, so they can use the unquantised ones.
    InterpolateLsf(syntDenum, lsfDeq, enc.lsfDeqOld, m, 1.0f);
    InterpolateLsf(weightDenum, lsf, enc.lsfOld, m, kChirpWeighting);

    float residual[kBlockMax];
    for (int n = 0; n < m.nsub; ++n)
        AnalysisFilter(data + n * kSubl, syntDenum + n * kLpcLen, kSubl, residual + n * kSubl, enc.anaMem);

    p.start = Classify(residual, m);
    const int ssl = m.stateShortLen;
    const int diff = kStateLen - ssl;
    float en1 = 0.0f, en2 = 0.0f;
    // The part of the pair with more energy is scalar quantised. With kStateLen = 80, ssl = 57,
    // p.start = 2 and the later part chosen, diff is 23 and startPos is 40 + 23 = 63.
    for (int i = 0; i < ssl; ++i) {
        en1 += residual[(p.start - 1) * kSubl + i] * residual[(p.start - 1) * kSubl + i];
        en2 += residual[(p.start - 1) * kSubl + diff + i] * residual[(p.start - 1) * kSubl + diff + i];
    }
    p.stateFirst = en1 > en2 ? 1 : 0;
    const int startPos = (p.start - 1) * kSubl + (p.stateFirst ? 0 : diff);

    QuantizeState(p, residual + startPos, syntDenum + (p.start - 1) * kLpcLen,
                  weightDenum + (p.start - 1) * kLpcLen, m);
    float decoded[kBlockMax] = {};
    StateConstruct(p.scale, p.state, syntDenum + (p.start - 1) * kLpcLen, decoded + startPos, ssl);

    float mem[kCbMemL];
    float reverseTarget[kBlockMax], reverseDecoded[kBlockMax];
    if (p.stateFirst) {
        std::memset(mem, 0, sizeof mem);
        std::memcpy(mem + kCbMemL - ssl, decoded + startPos, sizeof(float) * ssl);
        // The remaining diff samples follow the state and lie in the pair's second subframe, hence
        // the filter at p.start.
        SearchCodebook(p.extraCb, p.extraGain, residual + startPos + ssl, mem + kCbMemL - kStMemL, kStMemL,
                       diff, weightDenum + p.start * kLpcLen, 0);
        CodebookConstruct(decoded + startPos + ssl, p.extraCb, p.extraGain, mem + kCbMemL - kStMemL, kStMemL,
                          diff);
    } else {
        // The remaining samples come before the state, so time is turned round: the target runs
        // backwards from startPos - 1, and the memory ends with the state's first sample, its
        // nearest neighbour.
        for (int k = 0; k < diff; ++k)
            reverseTarget[k] = residual[startPos - 1 - k];
        std::memset(mem, 0, sizeof mem);
        for (int k = 0; k < ssl; ++k)
            mem[kCbMemL - 1 - k] = decoded[startPos + k];
        SearchCodebook(p.extraCb, p.extraGain, reverseTarget, mem + kCbMemL - kStMemL, kStMemL, diff,
                       weightDenum + (p.start - 1) * kLpcLen, 0);
        CodebookConstruct(reverseDecoded, p.extraCb, p.extraGain, mem + kCbMemL - kStMemL, kStMemL, diff);
        for (int k = 0; k < diff; ++k)
            decoded[startPos - 1 - k] = reverseDecoded[k];
    }

    int subcount = 0;
    // Of six subframes with p.start = 3, the state takes the third and fourth, two are coded
    // forwards and two backwards. subcount runs on through both passes, so block 1 is the first
    // subframe coded in either direction.
    const int nFor = m.nsub - p.start - 1;
    if (nFor > 0) {
        std::memset(mem, 0, sizeof mem);
        std::memcpy(mem + kCbMemL - kStateLen, decoded + (p.start - 1) * kSubl, sizeof(float) * kStateLen);
        for (int sub = 0; sub < nFor; ++sub) {
            const int at = (p.start + 1 + sub) * kSubl;
            SearchCodebook(p.cb + subcount * kCbStages, p.gain + subcount * kCbStages, residual + at, mem,
                           kCbMemL, kSubl, weightDenum + (p.start + 1 + sub) * kLpcLen, subcount + 1);
            CodebookConstruct(decoded + at, p.cb + subcount * kCbStages, p.gain + subcount * kCbStages, mem,
                              kCbMemL, kSubl);
            std::memmove(mem, mem + kSubl, sizeof(float) * (kCbMemL - kSubl));
            std::memcpy(mem + kCbMemL - kSubl, decoded + at, sizeof(float) * kSubl);
            ++subcount;
        }
    }
    const int nBack = p.start - 1;
    if (nBack > 0) {
        for (int n = 0; n < nBack; ++n)
            for (int k = 0; k < kSubl; ++k)
                reverseTarget[n * kSubl + k] = residual[(p.start - 1) * kSubl - 1 - n * kSubl - k];
        // What is decoded from the state to the block's end serves as memory, so the forward pass
        // must come first. With six subframes and p.start = 3 that is 40 x 4 = 160 samples, cut to
        // kCbMemL.
        int gotten = kSubl * (m.nsub + 1 - p.start);
        if (gotten > kCbMemL)
            gotten = kCbMemL;
        std::memset(mem, 0, sizeof mem);
        for (int k = 0; k < gotten; ++k)
            mem[kCbMemL - 1 - k] = decoded[(p.start - 1) * kSubl + k];
        for (int sub = 0; sub < nBack; ++sub) {
            SearchCodebook(p.cb + subcount * kCbStages, p.gain + subcount * kCbStages,
                           reverseTarget + sub * kSubl, mem, kCbMemL, kSubl,
                           weightDenum + (p.start - 2 - sub) * kLpcLen, subcount + 1);
            CodebookConstruct(reverseDecoded + sub * kSubl, p.cb + subcount * kCbStages,
                              p.gain + subcount * kCbStages, mem, kCbMemL, kSubl);
            // The decoded subframe stays in reversed order and goes straight into the memory;
            // nothing further down reads it from decoded.
            std::memmove(mem, mem + kSubl, sizeof(float) * (kCbMemL - kSubl));
            std::memcpy(mem + kCbMemL - kSubl, reverseDecoded + sub * kSubl, sizeof(float) * kSubl);
            ++subcount;
        }
    }

    // Just the later stages of the first coded subframe are renumbered, the same ones that Allowed
    // limits. This must follow CodebookConstruct, which works with the numbering of the search.
    for (int k = 1; k < kCbStages; ++k)
        p.cb[k] = ConvertIndexToWire(p.cb[k]);
    Pack(m, p, bytes);
}
