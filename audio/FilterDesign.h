#pragma once
// Low-pass designs for the capture converter, computed in double precision
// at Init (nothing here runs per frame):
//
// - an equiripple low-pass by Parks and McClellan's exchange algorithm;
// - a half-band filter for halving a rate, whose every second tap is zero,
//   as a Kaiser-windowed sinc (Kaiser's estimates of the window's shape and
//   length for a stop band a given depth down and a given transition);
// - the minimum-phase filter with a given filter's magnitude, by the real
//   cepstrum (Oppenheim and Schafer): its delay in the pass band is a
//   fraction of a millisecond where the linear-phase filter's is half its
//   length, which for a sharp band edge is many milliseconds;
// - its values between the taps (fractional delays), by band-limited
//   interpolation through the spectrum, for a converter whose output falls
//   between input samples.
#include <vector>

namespace filter_design {

// The shortest odd-length low-pass (Parks-McClellan's exchange algorithm)
// whose pass band to passHz stays within passDb of unity and whose stop band
// from stopHz lies stopDb down: equal ripple in each band, shorter than a
// window design of the same edges by a third when the pass band may ripple a
// tenth of a dB. Empty when the exchange does not settle.
std::vector<double> EquirippleLowPass(double rate, double passHz, double stopHz, double passDb,
                                      double stopDb);

// A half-band low-pass for halving `rate`: flat to passHz, stopDb down from
// rate / 2 - passHz. Length 4k + 3 (the outermost taps are not zero); the
// pass band's ripple stays at or below unity.
std::vector<double> HalfBand(double rate, double passHz, double stopDb);

// The minimum-phase filter of the same length whose magnitude is h's.
std::vector<double> MinimumPhase(const std::vector<double>& h);

// Rows of a polyphase bank for fractions p / phases, p = 0 .. phases - 1: row
// p holds g(stride · (p / phases + j - lead)) for j = 0 .. taps - 1, where g
// is the band-limited continuation of h (g(n) = h[n]): a filter designed at
// stride times the rate the rows run at. lead row samples before h's first
// tap are kept for what the continuation rings there.
std::vector<std::vector<double>> FractionalRows(const std::vector<double>& h, int phases, int lead, int taps,
                                                int stride = 1);

// The largest gain of h over 0 .. passShare of half its rate.
double PeakPassGain(const std::vector<double>& h, double passShare);

} // namespace filter_design
