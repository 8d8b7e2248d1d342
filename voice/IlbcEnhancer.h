#pragma once
// The iLBC decoder's pitch enhancer (RFC 3951, 4.6): smooths each 80-sample
// block of the decoded residual towards its pitch-synchronous neighbours in
// the past and the future, which delays the output by 40 (20 ms mode) or 80
// samples (30 ms mode).
#include "voice/Ilbc.h"

namespace ilbc {

// Appends one block of residual to the enhancer's history and writes one
// block of enhanced, delayed residual; returns the last pitch lag found.
int EnhancerInterface(float* out, const float* in, IlbcDecoderInst& dec);

} // namespace ilbc
