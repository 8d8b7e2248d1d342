// iLBC decoder (RFC 3951, section 4): frame checks, residual reconstruction,
// packet-loss concealment, enhancer and synthesis.

#include "voice/Ilbc.h"
#include "voice/IlbcEnhancer.h"
#include "voice/IlbcTables.h"

#include <cmath>
#include <cstring>

using namespace ilbc;

namespace {

// Filters are stored with their leading coefficient, so those of subframe i begin at i * kLpcLen.
constexpr int kLpcLen = kOrder + 1;

// Residual of one block from the frame's start state and codebook indexes.
void DecodeResidual(const Mode& m, const FrameParams& p, const float* syntDenum, float* residual)
{
    // Decoding spreads outwards from an 80-sample segment: first the scalar-coded state, then the
    // remaining diff samples, then the later subframes, then the earlier ones backwards in time.
    // Each step uses samples of the steps before it, so the order is fixed. In 20 ms mode with
    // start 2 and stateFirst 0, the state covers samples 63 to 119 and the remainder 40 to 62.
    const int ssl = m.stateShortLen;
    const int diff = kStateLen - ssl;
    const int startPos = p.stateFirst ? (p.start - 1) * kSubl : (p.start - 1) * kSubl + diff;
    StateConstruct(p.scale, p.state, syntDenum + (p.start - 1) * kLpcLen, residual + startPos, ssl);

    float mem[kCbMemL];
    float reverse[kBlockMax];
    if (p.stateFirst) {
        std::memset(mem, 0, sizeof mem);
        std::memcpy(mem + kCbMemL - ssl, residual + startPos, sizeof(float) * ssl);
        CodebookConstruct(residual + startPos + ssl, p.extraCb, p.extraGain, mem + kCbMemL - kStMemL, kStMemL,
                          diff);
    } else {
        // the samples before the state, predicted backwards in time
        std::memset(mem, 0, sizeof mem);
        // The state is stored mirrored, with its first sample as the newest in memory, so that
        // reverse[0] comes out as the sample directly before the state.
        for (int k = 0; k < ssl; ++k)
            mem[kCbMemL - 1 - k] = residual[startPos + k];
        CodebookConstruct(reverse, p.extraCb, p.extraGain, mem + kCbMemL - kStMemL, kStMemL, diff);
        for (int k = 0; k < diff; ++k)
            residual[startPos - 1 - k] = reverse[k];
    }

    // Counts codebook subframes across both loops below, as the frame lists the forward ones
    // first. Their number is (nsub - start - 1) + (start - 1) = nsub - 2, which equals nasub in
    // both modes.
    int subcount = 0;
    const int nFor = m.nsub - p.start - 1;
    if (nFor > 0) {
        std::memset(mem, 0, sizeof mem);
        std::memcpy(mem + kCbMemL - kStateLen, residual + (p.start - 1) * kSubl, sizeof(float) * kStateLen);
        for (int sub = 0; sub < nFor; ++sub) {
            float* out = residual + (p.start + 1 + sub) * kSubl;
            CodebookConstruct(out, p.cb + subcount * kCbStages, p.gain + subcount * kCbStages, mem, kCbMemL,
                              kSubl);
            // The memory slides by one subframe so that each decoded subframe can serve as
            // codebook for the next. The ranges overlap, hence memmove.
            std::memmove(mem, mem + kSubl, sizeof(float) * (kCbMemL - kSubl));
            std::memcpy(mem + kCbMemL - kSubl, out, sizeof(float) * kSubl);
            ++subcount;
        }
    }
    const int nBack = p.start - 1;
    if (nBack > 0) {
        // Everything from the start segment to the end of the block is known by now, including the
        // forward subframes. In 30 ms mode with start 3 that is 160 samples, cut to the 147 the
        // memory holds.
        int gotten = kSubl * (m.nsub + 1 - p.start);
        if (gotten > kCbMemL)
            gotten = kCbMemL;
        std::memset(mem, 0, sizeof mem);
        for (int k = 0; k < gotten; ++k)
            mem[kCbMemL - 1 - k] = residual[(p.start - 1) * kSubl + k];
        for (int sub = 0; sub < nBack; ++sub) {
            float* out = reverse + sub * kSubl;
            CodebookConstruct(out, p.cb + subcount * kCbStages, p.gain + subcount * kCbStages, mem, kCbMemL,
                              kSubl);
            std::memmove(mem, mem + kSubl, sizeof(float) * (kCbMemL - kSubl));
            std::memcpy(mem + kCbMemL - kSubl, out, sizeof(float) * kSubl);
            ++subcount;
        }
        // Undoes the time reversal: reverse[0] lands directly before the start segment and the
        // last entry at sample 0.
        for (int i = 0; i < kSubl * nBack; ++i)
            residual[kSubl * nBack - 1 - i] = reverse[i];
    }
}

// Correlation, gain and periodicity of the last sRange samples against
// themselves lag samples earlier.
void Correlation(float* cc, float* gc, float* pm, const float* buffer, int lag, int bLen, int sRange)
{
    // For long lags the range shrinks so that the lagged samples stay inside the buffer: with 160
    // samples and lag 119, 41 are compared instead of 60.
    if (bLen - sRange - lag < 0)
        sRange = bLen - lag;
    float c = 0.0f, e = 0.0f, s = 0.0f;
    for (int i = 0; i < sRange; ++i) {
        const float x = buffer[bLen - sRange + i];
        const float y = buffer[bLen - sRange + i - lag];
        c += x * y;
        e += y * y;
        s += x * x;
    }
    if (e > 0.0f) {
        *cc = c * c / e;
        *gc = std::fabs(c / e);
        *pm = s > 0.0f ? std::fabs(c) / (std::sqrt(e) * std::sqrt(s)) : 0.0f;
    } else {
        *cc = *gc = *pm = 0.0f;
    }
}

// Packet-loss concealment (RFC 3951, 4.5): a lost block repeats the last
// pitch period mixed with noise from the past residual by its periodicity,
// fading with every further loss; a received block is kept as history.
void Conceal(float* plcResidual, float* plcLpc, bool lost, const float* residual, const float* lpc, int inlag,
             IlbcDecoderInst& dec)
{
    const int blockl = dec.mode->blockl;
    // The lost branch does not read residual, which is why the caller may pass the same buffer for
    // input and output.
    if (lost) {
        ++dec.consPliCount;
        int lag = 20;
        float maxPer = 0.0f;
        // Only the first loss in a row searches, within 3 samples of the lag passed in. Later
        // losses reuse the stored lag and periodicity, since the history then holds concealed
        // signal.
        if (dec.prevPli != 1) {
            float maxcc = 0.0f, gain = 0.0f;
            lag = inlag - 3;
            Correlation(&maxcc, &gain, &maxPer, dec.prevResidual, lag, blockl, 60);
            for (int i = inlag - 2; i <= inlag + 3; ++i) {
                float cc = 0.0f, gc = 0.0f, per = 0.0f;
                Correlation(&cc, &gc, &per, dec.prevResidual, i, blockl, 60);
                if (cc > maxcc) {
                    maxcc = cc;
                    lag = i;
                    maxPer = per;
                }
            }
        } else {
            lag = dec.prevLag;
            maxPer = dec.per;
        }
        // Longer losses fade further, to silence after 80 ms.
        const int lostSamples = dec.consPliCount * blockl;
        float useGain = 1.0f;
        if (lostSamples > 4 * 320)
            useGain = 0.0f;
        else if (lostSamples > 3 * 320)
            useGain = 0.5f;
        else if (lostSamples > 2 * 320)
            useGain = 0.7f;
        else if (lostSamples > 320)
            useGain = 0.9f;
        const float root = std::sqrt(maxPer);
        // The share of the pitch repetition rises linearly while the root goes from 0.4 to 0.7; a
        // periodicity of 0.3025 has root 0.55 and gives an even mix with noise.
        const float pitchFact = root > 0.7f ? 1.0f : root > 0.4f ? (root - 0.4f) / (0.7f - 0.4f) : 0.0f;
        // Short lags are doubled, which still repeats whole periods. The largest doubled value is
        // 158, so the lookup stays within a history of 160 samples.
        const int useLag = lag < 80 ? 2 * lag : lag;
        float noise[kBlockMax];
        float energy = 0.0f;
        for (int i = 0; i < blockl; ++i) {
            dec.seed = (dec.seed * 69069u + 1u) & 0x7FFFFFFFu;
            // Gives a lag of 50 to 119, drawn anew for each sample. Keeping the seed in the
            // decoder lets the sequence run on over successive losses.
            const int randLag = 50 + static_cast<int>(dec.seed % 70);
            int pick = i - randLag;
            noise[i] = pick < 0 ? dec.prevResidual[blockl + pick] : noise[pick];
            pick = i - useLag;
            // Once i reaches useLag, this reads samples of this block that are already mixed and
            // scaled, so the fading builds up from period to period.
            plcResidual[i] = pick < 0 ? dec.prevResidual[blockl + pick] : plcResidual[pick];
            const float mix = pitchFact * plcResidual[i] + (1.0f - pitchFact) * noise[i];
            plcResidual[i] = (i < 80 ? 1.0f : i < 160 ? 0.95f : 0.9f) * useGain * mix;
            energy += plcResidual[i] * plcResidual[i];
        }
        if (std::sqrt(energy / blockl) < 30.0f)
            std::memcpy(plcResidual, noise, sizeof(float) * blockl);
        std::memcpy(plcLpc, dec.prevLpc, sizeof(float) * kLpcLen);
        dec.prevLag = lag;
        dec.per = maxPer;
    } else {
        std::memcpy(plcResidual, residual, sizeof(float) * blockl);
        std::memcpy(plcLpc, lpc, sizeof(float) * kLpcLen);
        dec.consPliCount = 0;
    }
    dec.prevPli = lost ? 1 : 0;
    // Both branches store what they produced, so a following loss continues from the signal that
    // was actually used, concealed or received.
    std::memcpy(dec.prevLpc, plcLpc, sizeof(float) * kLpcLen);
    std::memcpy(dec.prevResidual, plcResidual, sizeof(float) * blockl);
}

// Normalised cross-correlation of two equal stretches, for the lag search.
float CorrCoef(const float* target, const float* regressor, int len)
{
    float cross = 0.0f, energy = 0.0f;
    for (int i = 0; i < len; ++i) {
        cross += target[i] * regressor[i];
        energy += regressor[i] * regressor[i];
    }
    return cross > 0.0f && energy > 0.0f ? cross * cross / energy : 0.0f;
}

// Rejects values that the bit fields can hold but the decoder cannot use. start 0 would place the
// segment before the residual buffer. The 20 ms remainder codebook has 126 entries, so the 7-bit
// indexes 126 and 127 are out of range. The other codebook indexes need no test, as their 8 bits
// match 256 entries.
bool FrameValid(const Mode& m, const FrameParams& p)
{
    if (p.start < 1 || p.start > m.nsub - 1)
        return false;
    const int extraSize = CodebookSize(kStMemL, kStateLen - m.stateShortLen);
    for (int k = 0; k < kCbStages; ++k)
        if (p.extraCb[k] >= extraSize)
            return false;
    return true;
}

} // namespace

// Must succeed before iLBC_decode is called, which dereferences dec.mode. For a mode other than 20
// or 30 it returns false and leaves dec untouched.
bool initDecode(IlbcDecoderInst& dec, int mode, bool useEnhancer)
{
    const Mode* m = ModeOf(mode);
    if (!m)
        return false;
    dec = IlbcDecoderInst{};
    dec.mode = m;
    dec.useEnhancer = useEnhancer;
    // The first block interpolates its filters from a previous LSF vector, so one has to be in
    // place before any frame arrives.
    std::memcpy(dec.lsfDeqOld, kLsfMean, sizeof dec.lsfDeqOld);
    for (int i = 0; i < kNsubMax; ++i)
        dec.oldSyntDenum[i * kLpcLen] = 1.0f;
    dec.prevLpc[0] = 1.0f;
    for (float& p : dec.enhPeriod)
        p = 40.0f;
    return true;
}

// Decodes or conceals one block. Either way the block goes through the same synthesis and updates
// the same state, so a loss must also be passed in, as mode 0 or null bytes, to keep time.
// Otherwise mode does not select the frame length; that was fixed by initDecode.
void iLBC_decode(float* block, const std::uint8_t* bytes, IlbcDecoderInst& dec, int mode)
{
    const Mode& m = *dec.mode;
    FrameParams p;
    bool lost = mode == 0 || !bytes;
    if (!lost) {
        const int lastBit = Unpack(m, bytes, p);
        lost = lastBit != 0 || !FrameValid(m, p);
    }

    float syntDenum[kLpcLen * kNsubMax];
    float residual[kBlockMax] = {};
    float plcResidual[kBlockMax];
    float plcLpc[kLpcLen];
    if (!lost) {
        // Only stages 1 and 2 of the first codebook subframe travel in 7 bits, so entry 0 and
        // those from 3 on are left alone.
        for (int k = 1; k < kCbStages; ++k)
            p.cb[k] = ConvertIndexFromWire(p.cb[k]);
        float lsfDeq[kOrder * 2];
        LsfDequantize(lsfDeq, p.lsf, m.lpcN);
        LsfCheck(lsfDeq, m.lpcN);
        InterpolateLsf(syntDenum, lsfDeq, dec.lsfDeqOld, m, 1.0f);
        DecodeResidual(m, p, syntDenum, residual);
        // A good block is passed through only to be recorded as history. The filter kept is that
        // of the last subframe, the closest in time to a block that may go missing next.
        Conceal(plcResidual, plcLpc, false, residual, syntDenum + kLpcLen * (m.nsub - 1), dec.lastLag, dec);
        std::memcpy(residual, plcResidual, sizeof(float) * m.blockl);
    } else {
        const float one[kLpcLen] = {1.0f};
        Conceal(residual, plcLpc, true, residual, one, dec.lastLag, dec);
        for (int i = 0; i < m.nsub; ++i)
            std::memcpy(syntDenum + i * kLpcLen, plcLpc, sizeof plcLpc);
    }

    float data[kBlockMax];
    if (dec.useEnhancer) {
        // The returned lag is where Conceal centres its search if the next block is lost.
        dec.lastLag = EnhancerInterface(data, residual, dec);
        // the enhanced residual lags by one (20 ms) or two (30 ms) subframes
        const int delayed = m.ms == 20 ? 1 : 2;
        // In 20 ms mode subframe 0 uses the last filter of the previous block and subframe 1 the
        // first of this one; in 30 ms mode the first two subframes take old filters 4 and 5.
        for (int i = 0; i < m.nsub; ++i) {
            const float* a = i < delayed ? dec.oldSyntDenum + (i + m.nsub - delayed) * kLpcLen
                                         : syntDenum + (i - delayed) * kLpcLen;
            SynthesisFilter(data + i * kSubl, a, kSubl, dec.syntMem);
        }
    } else {
        int lag = 20;
        float maxcc = CorrCoef(residual + kBlockMax - 80, residual + kBlockMax - 80 - lag, 80);
        for (int ilag = 21; ilag < 120; ++ilag) {
            const float cc = CorrCoef(residual + kBlockMax - 80, residual + kBlockMax - 80 - ilag, 80);
            if (cc > maxcc) {
                maxcc = cc;
                lag = ilag;
            }
        }
        dec.lastLag = lag;
        std::memcpy(data, residual, sizeof(float) * m.blockl);
        for (int i = 0; i < m.nsub; ++i)
            SynthesisFilter(data + i * kSubl, syntDenum + i * kLpcLen, kSubl, dec.syntMem);
    }
    HighPass(data, m.blockl, block, dec.hpMem, kHpOutZero, kHpOutPole);
    // Has to follow synthesis, which still needs the previous block's filters for the delayed
    // subframes.
    std::memcpy(dec.oldSyntDenum, syntDenum, sizeof(float) * kLpcLen * m.nsub);
    // Set after the enhancer has run, so during that call the flag still describes the previous
    // block.
    dec.prevEnhPl = lost ? 1 : 0;
}
