/*
 * Smooths the decoded residual by pulling each 80-sample block towards similar blocks up to three
 * pitch periods before and after it. EnhancerInterface appends new residual to the history in the
 * decoder instance, estimates pitch periods on a half-rate copy and, after a concealed block,
 * blends the joint. Enhance then handles each output block: PitchSequence steps from period to
 * period, Refine aligns the neighbours to a quarter sample, and Smooth mixes them within a
 * distortion limit. The history and the period list shift together between calls, so blocks must
 * arrive in order.
 */
#include "voice/IlbcEnhancer.h"

#include "voice/IlbcTables.h"

#include <cmath>
#include <cstring>

namespace ilbc {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int kBlock = 80; // enhancer block
constexpr int kHalfBlock = kBlock / 2;
constexpr int kHl = 3;    // blocks each side in the smoothing
constexpr int kSlop = 2;  // search around the estimated position
constexpr int kPlocs = 8; // pitch periods and locations kept
constexpr int kOverhang = 2;
constexpr int kUps = 4;        // up-sampling for fractional delays
constexpr int kHalfFilter = 3; // 2 x 3 + 1 taps
constexpr int kVecLen = kBlock + 2 * kHalfFilter;
constexpr int kCorrDim = 2 * kSlop + 1;
constexpr int kBlocks = kBlockMax / kBlock; // 3
constexpr int kBlocksExtra = 5;
constexpr int kBufLen = 8 * kBlock; // 640
constexpr float kAlpha0 = 0.05f;    // allowed distortion of the smoothing

// Cross-correlation squared over energy, 0 for a negative correlation.
float CorrCoef(const float* target, const float* regressor, int len)
{
    float cross = 0.0f, energy = 0.0f;
    for (int i = 0; i < len; ++i) {
        cross += target[i] * regressor[i];
        energy += regressor[i] * regressor[i];
    }
    return cross > 0.0f && energy > 0.0f ? cross * cross / energy : 0.0f;
}

// Gives dim1 - dim2 + 1 values, one for each full overlap. Used as a filter it applies seq2
// unreversed, so a fractional shift runs the opposite way to the one in Upsample.
void Correlate(float* corr, const float* seq1, int dim1, const float* seq2, int dim2)
{
    for (int i = 0; i <= dim1 - dim2; ++i) {
        float acc = 0.0f;
        for (int j = 0; j < dim2; ++j)
            acc += seq1[i + j] * seq2[j];
        corr[i] = acc;
    }
}

// Up-sampling by four with the quarter-sample filters (shortened when the
// sequence is shorter than the filter).
void Upsample(float* out, const float* seq, int dim)
{
    int hfl = kHalfFilter;
    int flen = 2 * hfl + 1;
    const float* poly[kUps];
    // Five search positions are fewer than the seven taps: hfl becomes 2, flen 5, and the pointers
    // skip one tap to stay centred. The loops below cover start, middle and end, leaving out taps
    // beyond the edges, and write 3 + 0 + 2 = 5 positions of four values.
    if (flen > dim) {
        const int hfl2 = dim / 2;
        for (int j = 0; j < kUps; ++j)
            poly[j] = kPolyphase[j] + hfl - hfl2;
        hfl = hfl2;
        flen = 2 * hfl + 1;
    } else {
        for (int j = 0; j < kUps; ++j)
            poly[j] = kPolyphase[j];
    }
    float* pu = out;
    for (int i = hfl; i < flen; ++i)
        for (int j = 0; j < kUps; ++j) {
            float acc = 0.0f;
            for (int k = 0; k <= i; ++k)
                acc += seq[i - k] * poly[j][k];
            *pu++ = acc;
        }
    for (int i = flen; i < dim; ++i)
        for (int j = 0; j < kUps; ++j) {
            float acc = 0.0f;
            for (int k = 0; k < flen; ++k)
                acc += seq[i - k] * poly[j][k];
            *pu++ = acc;
        }
    for (int q = 1; q <= hfl; ++q)
        for (int j = 0; j < kUps; ++j) {
            float acc = 0.0f;
            for (int k = 0; k < flen - q; ++k)
                acc += seq[dim - 1 - k] * poly[j][q + k];
            *pu++ = acc;
        }
}

int Nearest(const float* array, float value, int len)
{
    int best = 0;
    float bestDist = (array[0] - value) * (array[0] - value);
    for (int i = 1; i < len; ++i) {
        const float d = (array[i] - value) * (array[i] - value);
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

// The segment near estSegPos that best matches the centre block, at a
// quarter-sample resolution.
void Refine(float* seg, float* updStartPos, const float* idata, int idatal, int centerStartPos,
            float estSegPos)
{
    // A position of 101.0 becomes index 100, so the search covers 98 to 102. The clamps that
    // follow keep the compared blocks inside idata and the count within corr.
    const int rounded = static_cast<int>(estSegPos - 0.5f);
    int searchStart = rounded - kSlop;
    if (searchStart < 0)
        searchStart = 0;
    int searchEnd = rounded + kSlop;
    if (searchEnd + kBlock >= idatal)
        searchEnd = idatal - kBlock - 1;
    if (searchStart > searchEnd)
        searchStart = searchEnd;
    int corrdim = searchEnd - searchStart + 1;
    if (corrdim < 1)
        corrdim = 1;
    if (corrdim > kCorrDim)
        corrdim = kCorrDim;
    float corr[kCorrDim];
    float corrUps[kCorrDim * kUps];
    Correlate(corr, idata + searchStart, corrdim + kBlock - 1, idata + centerStartPos, kBlock);
    Upsample(corrUps, corr, corrdim);
    int tloc = 0;
    float maxv = corrUps[0];
    for (int i = 1; i < kUps * corrdim; ++i)
        if (corrUps[i] > maxv) {
            tloc = i;
            maxv = corrUps[i];
        }
    *updStartPos = static_cast<float>(searchStart) + static_cast<float>(tloc) / kUps + 1.0f;
    // The best position is reached backwards from the next whole sample. For tloc = 9, which is
    // 2.25 samples in, tloc2 becomes 3 and fraction 3 x 4 - 9 = 3: the segment starts three
    // quarters of a sample before sample 3.
    int tloc2 = tloc / kUps;
    if (tloc > tloc2 * kUps)
        ++tloc2;
    // Three extra samples on each side let the seven taps give 86 - 7 + 1 = 80 outputs. Samples
    // outside the buffer count as 0.
    const int st = searchStart + tloc2 - kHalfFilter;
    float vect[kVecLen];
    for (int i = 0; i < kVecLen; ++i) {
        const int at = st + i;
        vect[i] = at >= 0 && at < idatal ? idata[at] : 0.0f;
    }
    const int fraction = tloc2 * kUps - tloc;
    Correlate(seg, vect, kVecLen, kPolyphase[fraction], 2 * kHalfFilter + 1);
}

// The pitch-synchronous sequence of 2 x kHl + 1 blocks around the centre.
void PitchSequence(float* sseq, const float* idata, int idatal, int centerStartPos, const float* period,
                   const float* plocs)
{
    const int centerEndPos = centerStartPos + kBlock - 1;
    float blockStartPos[2 * kHl + 1];
    int lagBlock[2 * kHl + 1];
    lagBlock[kHl] = Nearest(plocs, 0.5f * (centerStartPos + centerEndPos), kPlocs);
    blockStartPos[kHl] = static_cast<float>(centerStartPos);
    std::memcpy(sseq + kBlock * kHl, idata + centerStartPos, sizeof(float) * kBlock);
    // Works outwards from the centre. Refine writes the matched start back into blockStartPos, so
    // the next step begins there and not at the estimate. A neighbour too close to the buffer's
    // start is zeroed and adds nothing in Smooth.
    for (int q = kHl - 1; q >= 0; --q) {
        blockStartPos[q] = blockStartPos[q + 1] - period[lagBlock[q + 1]];
        lagBlock[q] = Nearest(plocs, blockStartPos[q] + kHalfBlock - period[lagBlock[q + 1]], kPlocs);
        if (blockStartPos[q] - kOverhang >= 0)
            Refine(sseq + q * kBlock, blockStartPos + q, idata, idatal, centerStartPos, blockStartPos[q]);
        else
            std::memset(sseq + q * kBlock, 0, sizeof(float) * kBlock);
    }
    // Going forwards, the period wanted is that of the block one step ahead. Moving each location
    // back by its own period lets Nearest compare it with the middle of the current segment: a
    // location of 360 with period 50 would be looked up at 310.
    float plocs2[kPlocs];
    for (int i = 0; i < kPlocs; ++i)
        plocs2[i] = plocs[i] - period[i];
    for (int q = kHl + 1; q <= 2 * kHl; ++q) {
        lagBlock[q] = Nearest(plocs2, blockStartPos[q - 1] + kHalfBlock, kPlocs);
        blockStartPos[q] = blockStartPos[q - 1] + period[lagBlock[q]];
        if (blockStartPos[q] + kBlock + kOverhang < idatal)
            Refine(sseq + q * kBlock, blockStartPos + q, idata, idatal, centerStartPos, blockStartPos[q]);
        else
            std::memset(sseq + q * kBlock, 0, sizeof(float) * kBlock);
    }
}

// The centre block moved towards the weighted mean of its neighbours, as
// far as the distortion bound alpha0 allows.
void Smooth(float* odata, const float* sseq, float alpha0)
{
    float wt[2 * kHl + 1];
    // The weights rise as 0.146, 0.5, 0.854 towards the centre and fall the same way after it. The
    // centre's own weight is set to 0 because that block is brought in separately.
    for (int i = 1; i <= 2 * kHl + 1; ++i)
        wt[i - 1] = 0.5f * (1.0f - std::cos(2 * kPi * i / (2 * kHl + 2)));
    wt[kHl] = 0.0f;
    float surround[kBlock] = {};
    for (int k = 0; k <= 2 * kHl; ++k) {
        if (k == kHl)
            continue;
        for (int i = 0; i < kBlock; ++i)
            surround[i] += sseq[k * kBlock + i] * wt[k];
    }
    const float* current = sseq + kHl * kBlock;
    float w00 = 0.0f, w10 = 0.0f, w11 = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
        w00 += current[i] * current[i];
        w11 += surround[i] * surround[i];
        w10 += surround[i] * current[i];
    }
    // This floor keeps the division defined when the neighbours are all zero.
    if (std::fabs(w11) < 1.0f)
        w11 = 1.0f;
    // c gives the neighbours' sum the energy of the centre block. If the error is then within
    // alpha0 of that energy, the sum alone is the output. At equal energies and alpha0 = 0.05 this
    // takes a normalised correlation of at least 0.975, as 2 x (1 - 0.975) = 0.05.
    const float c = std::sqrt(w00 / w11);
    float errs = 0.0f;
    for (int i = 0; i < kBlock; ++i) {
        odata[i] = c * surround[i];
        const float err = current[i] - odata[i];
        errs += err * err;
    }
    if (errs > alpha0 * w00) {
        if (w00 < 1.0f)
            w00 = 1.0f;
        // a and b are solved so that the output keeps the centre's energy while its error is
        // alpha0 times that energy. For w00 = w11 and w10 = 0, denom is 1, a is 0.222 and b is
        // 0.975. With denom near 0 the sum is almost a scaled copy of the centre, which then goes
        // out unchanged.
        const float denom = (w11 * w00 - w10 * w10) / (w00 * w00);
        float a = 0.0f, b = 1.0f;
        if (denom > 0.0001f) {
            a = std::sqrt((alpha0 - alpha0 * alpha0 / 4) / denom);
            b = -alpha0 / 2 - a * w10 / w00 + 1.0f;
        }
        for (int i = 0; i < kBlock; ++i)
            odata[i] = a * surround[i] + b * current[i];
    }
}

void Enhance(float* odata, const float* idata, int idatal, int centerStartPos, const float* period,
             const float* plocs)
{
    float sseq[(2 * kHl + 1) * kBlock];
    PitchSequence(sseq, idata, idatal, centerStartPos, period, plocs);
    Smooth(odata, sseq, kAlpha0);
}

// Low-pass and decimate by two, with the delay of the 7-tap filter.
void DownSample(const float* in, int lengthIn, const float* state, float* out)
{
    constexpr int kTaps = 7, kDelay = 3, kFactor = 2;
    float* o = out;
    // Output k has its middle tap on in[2k], and state supplies what lies before in[0], newest
    // last. For i = 3, taps 0 to 3 read in[3] to in[0] and taps 4 to 6 read state[5] to state[3].
    for (int i = kDelay; i < lengthIn; i += kFactor) {
        float acc = 0.0f;
        const int stop = i < kTaps ? i + 1 : kTaps;
        for (int j = 0; j < stop; ++j)
            acc += kLowPass[j] * in[i - j];
        for (int j = i + 1; j < kTaps; ++j)
            acc += kLowPass[j] * state[kTaps - 2 - (j - i - 1)];
        *o++ = acc;
    }
    // Adds the last output, whose first two taps would lie past the end. With lengthIn = 360 the
    // loop above gives 179 values and this one the 180th, from taps 2 to 6 on in[359] to in[355].
    for (int i = lengthIn + kFactor; i < lengthIn + kDelay; i += kFactor) {
        float acc = 0.0f;
        for (int j = 0; j < kTaps - (i - lengthIn); ++j)
            acc += kLowPass[i - lengthIn + j] * in[lengthIn - 1 - j];
        *o++ = acc;
    }
}

} // namespace

int EnhancerInterface(float* out, const float* in, IlbcDecoderInst& dec)
{
    const int blockl = dec.mode->blockl;
    float* buf = dec.enhBuf;
    float* period = dec.enhPeriod;
    // New samples land at 400 to 639 in the 30 ms mode and at 480 to 639 in the 20 ms mode. The
    // period list moves by the matching three or two entries, so entry i stays tied to the 80
    // samples from 80 x i.
    std::memmove(buf, buf + blockl, sizeof(float) * (kBufLen - blockl));
    std::memcpy(buf + kBufLen - blockl, in, sizeof(float) * blockl);

    const int plcBlockl = dec.mode->ms == 30 ? kBlock : 40;
    // the 20 ms mode works one block later
    const int ioffset = dec.mode->ms == 20 ? 1 : 0;
    const int shift = 3 - ioffset;
    std::memmove(period, period + shift, sizeof(float) * (kPlocs - shift));

    // Pitch of each new block, estimated on the signal down-sampled by two.
    const int inLen = kBlocks * kBlock + 120;
    float lpState[6];
    std::memcpy(lpState, buf + (kBlocksExtra + ioffset) * kBlock - 126, sizeof lpState);
    float downsampled[(kBlocks * kBlock + 120) / 2];
    DownSample(buf + (kBlocksExtra + ioffset) * kBlock - 120, inLen - ioffset * kBlock, lpState, downsampled);
    int lag = 0;
    for (int iblock = 0; iblock < kBlocks - ioffset; ++iblock) {
        // The 120 samples of past are 60 at half rate, so a lag of 59 still stays inside the
        // array. Lags 10 to 59 become periods of 20 to 118 samples.
        const float* target = downsampled + 60 + iblock * kHalfBlock;
        lag = 10;
        float maxcc = CorrCoef(target, target - lag, kHalfBlock);
        for (int ilag = 11; ilag < 60; ++ilag) {
            const float cc = CorrCoef(target, target - ilag, kHalfBlock);
            if (cc > maxcc) {
                maxcc = cc;
                lag = ilag;
            }
        }
        period[iblock + kBlocksExtra + ioffset] = static_cast<float>(lag * 2);
    }

    if (dec.prevEnhPl == 1) {
        // The previous block was concealed: mix the forward concealment
        // with a backward one from the new block's start.
        const int inlag = static_cast<int>(period[kBlocksExtra + ioffset]);
        // The half-rate search finds even periods only, so the odd values on both sides are tried
        // at full rate, comparing the new block with itself one period later.
        int plcLag = inlag - 1;
        float maxcc = CorrCoef(in, in + plcLag, plcBlockl);
        for (int ilag = inlag; ilag <= inlag + 1; ++ilag) {
            const float cc = CorrCoef(in, in + ilag, plcBlockl);
            if (cc > maxcc) {
                maxcc = cc;
                plcLag = ilag;
            }
        }
        period[kBlocksExtra + ioffset - 1] = static_cast<float>(plcLag);

        float pred[kBlock];
        // pred is filled backwards from the sample before the new block, each value taken from one
        // period later. With plcLag = 50 and plcBlockl = 80, 50 samples come from in and 30 from
        // the history before it.
        const int start = plcLag > plcBlockl ? plcBlockl : plcLag;
        int w = plcBlockl - 1;
        for (int s = 0; s < start; ++s)
            pred[w--] = in[plcLag - 1 - s];
        const float* older = buf + kBufLen - 1 - blockl;
        for (int s = 0; s <= plcBlockl - 1 - plcLag; ++s)
            pred[w--] = older[-s];

        float eOld = 0.0f, ePred = 0.0f;
        for (int i = 0; i < plcBlockl; ++i) {
            eOld += older[-i] * older[-i];
            ePred += pred[i] * pred[i];
        }
        ePred = std::sqrt(ePred / plcBlockl);
        eOld = std::sqrt(eOld / plcBlockl);
        // The prediction is held to twice the RMS of the signal it is mixed with. Its last ten
        // samples climb back towards full level to meet the new block: for a ratio of 0.5 the
        // factors run from 0.5 to 0.95.
        if (ePred > 2.0f * eOld && ePred > 0.0f) {
            const float ratio = 2.0f * eOld / ePred;
            for (int i = 0; i < plcBlockl - 10; ++i)
                pred[i] *= ratio;
            for (int i = plcBlockl - 10; i < plcBlockl; ++i)
                pred[i] *= static_cast<float>(i - plcBlockl + 10) * (1.0f - ratio) / 10.0f + ratio;
        }
        float* mix = buf + kBufLen - 1 - blockl;
        // i counts back from the joint. With 80 samples the prediction has 80/81 of the weight
        // next to the new block and 1/81 at the far end. Because of the output delay, the samples
        // changed here have not been written out yet.
        for (int i = 0; i < plcBlockl; ++i) {
            const float f = static_cast<float>(i + 1) / static_cast<float>(plcBlockl + 1);
            mix[-i] = mix[-i] * f + (1.0f - f) * pred[plcBlockl - 1 - i];
        }
    }

    // This must follow the mix, since Enhance reads the corrected history. Centres start at 440
    // and 520 in the 20 ms mode and at 320, 400 and 480 in the 30 ms mode, which leaves room for
    // neighbours on both sides.
    if (dec.mode->ms == 20) {
        for (int iblock = 0; iblock < 2; ++iblock)
            Enhance(out + iblock * kBlock, buf, kBufLen, (5 + iblock) * kBlock + 40, period,
                    kEnhancerPitchLocations);
    } else {
        for (int iblock = 0; iblock < 3; ++iblock)
            Enhance(out + iblock * kBlock, buf, kBufLen, (4 + iblock) * kBlock, period,
                    kEnhancerPitchLocations);
    }
    return lag * 2;
}

} // namespace ilbc
