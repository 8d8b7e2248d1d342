#pragma once
// Constant tables of iLBC (RFC 3951): filters, quantiser codebooks, the
// enhancer's fractional-delay filters.

namespace ilbc {

extern const float kHpInZero[3];  // input high-pass, numerator
extern const float kHpInPole[3];  // input high-pass, denominator
extern const float kHpOutZero[3]; // output high-pass
extern const float kHpOutPole[3];
extern const float kLowPass[7];      // anti-aliasing before the enhancer's 2:1 down-sampling
extern const float kStateSq3[8];     // start-state sample levels
extern const float kStateMaxLog[64]; // start-state scale, log10
extern const float kCbFilter[8];     // codebook memory expansion filter
extern const float kGainSq3[8];
extern const float kGainSq4[16];
extern const float kGainSq5[32];
extern const float kPolyphase[4][7]; // quarter-sample interpolators
extern const float kEnhancerPitchLocations[8];
extern const float kLsfMean[10];
extern const float kLagWindow[11];
// LSF split VQ: 64 x 3, 128 x 3, 128 x 4 values, one split after the other.
extern const float kLsfCodebook[1088];

} // namespace ilbc
