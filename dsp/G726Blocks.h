#pragma once
// ITU-T G.726 ADPCM, one sample at a time, at 16 and 32 kbit/s with 14-bit
// uniform PCM on the linear side (the caller shifts 16-bit samples by 2).
//
// The encoder and the decoder each keep the standard's adaptive state
// (scale factor, adaptation speed, sixth-order zero and second-order pole
// predictor, tone and transition detectors); it carries from call to call
// until the next Init. Codes go one per byte, in the low bits. A state is used
// by one thread at a time.
#include <cstdint>

namespace dsp {

// Rate codes of the G.726 primitives.
constexpr int kG726Rate16 = 17; // 2-bit codes
constexpr int kG726Rate32 = 23; // 4-bit codes

struct G726Quantizer;

// The memories of one G.726 coder (the standard's names in the comments).
struct G726State
{
    const G726Quantizer* quantizer = nullptr;
    int yl = 0;     // YL: slow (locked) scale factor, Q6 of yu
    int yu = 0;     // YU: fast (unlocked) scale factor
    int dms = 0;    // DMS: short-term average of F(I)
    int dml = 0;    // DML: long-term average of F(I)
    int ap = 0;     // AP: speed control
    int a[2] = {};  // A1, A2: pole predictor coefficients
    int b[6] = {};  // B1..B6: zero predictor coefficients
    int pk[2] = {}; // PK1, PK2: signs of past partial reconstructions
    int dq[6] = {}; // DQ1..DQ6: past quantised differences, floating format
    int sr[2] = {}; // SR1, SR2: past reconstructed signals, floating format
    int td = 0;     // TD: tone detected
};

struct G726EncoderState
{
    G726State state;
};

struct G726DecoderState
{
    G726State state;
};

// Set up a state for rate code 17 or 23; any other code is refused (false).
bool ippsEncodeInit_G726_16s8u(G726EncoderState* state, int rate);
bool ippsDecodeInit_G726_8u16s(G726DecoderState* state, int rate);

// len 14-bit samples in, len codes out. False for a state not set up.
bool ippsEncode_G726_16s8u(G726EncoderState* state, const std::int16_t* src, std::uint8_t* dst, int len);
// len codes in (only the code's bits are read), len 14-bit samples out,
// saturated to -8192..8191. False for a state not set up.
bool ippsDecode_G726_8u16s(G726DecoderState* state, const std::uint8_t* src, std::int16_t* dst, int len);

} // namespace dsp
