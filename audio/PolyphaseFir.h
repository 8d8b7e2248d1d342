#pragma once
// A band-limited interpolator for 16-bit samples: a Kaiser-windowed sinc
// low-pass, designed once at Init and kept as a table of Phases() + 1
// fractional-delay filters of Taps() 16-bit taps each. The value between two
// input samples is the dot product with the phase at that fraction; between
// two phases of the table, the two products are interpolated linearly. A
// step that is a whole number of phases (an output rate L / M times the
// input's, with L dividing Phases()) keeps its positions on phases: one
// product each. The products are exact integer sums: the same with 128-bit
// vectors and, on a processor that has them, 256-bit ones.
//
// The pass band and the stop band's start are given; the stop band lies
// kStopDb down. The taps grow as the transition between the two narrows.
#include <cstdint>

#include "dsp/DspArray.h"

class CPolyphaseFir
{
public:
    static constexpr int kPhases = 192; // divisible by 1, 2, 3, 4 and 6
    static constexpr int kMostPhases = 1024;
    static constexpr double kStopDb = 60.0;

    // Pass band to passHz, stop band from stopHz (at most inputRate).
    bool Init(int inputRate, double passHz, double stopHz, int phases = kPhases);
    void Release();
    bool IsInit() const { return m_taps > 0; }
    int Taps() const { return m_taps; }
    int Phases() const { return m_phases; }
    // The phases that put every output of `outputRate` on a row: kPhases
    // when its L divides them, else L itself (441 for the 11025 Hz family).
    static int PhasesFor(int inputRate, int outputRate);

    // The band-limited value at x[Taps() / 2 - 1] + frac (0 <= frac < 1), in
    // input units; x points at the first of the Taps() samples it reads.
    double At(const int16_t* x, double frac) const;
    // The dot product with phase p of the table, in fixed point: the value is
    // OnPhase(x, p) * Scale().
    int32_t OnPhase(const int16_t* x, int p) const;
    double Scale() const { return m_scale; }
    int Shift() const { return m_shift; }

    // The values (as At gives them) at pos, pos + step, ... of s, while
    // pos + wait lies below last and the window inside s; pos is left at the
    // first position not made. rows: the step in phases when it is a whole
    // number of them (GridRows), else 0; from a position on a phase the run
    // then reads its rows in turn without the position arithmetic. zeros:
    // the positions only, every value 0. Returns how many values were written.
    int Run(const int16_t* s, int last, double& pos, double step, int rows, double wait, bool zeros,
            double* values) const;
    // step as a whole number of phases, or 0.
    int GridRows(double step) const;

private:
    int m_taps = 0;             // a multiple of 8
    int m_phases = 0;           // positions per input sample the table holds
    int m_shift = 0;            // the taps' fixed point: value * 2^shift
    double m_scale = 0;         // 2^-shift
    bool m_wide = false;        // the processor has 256-bit integer vectors
    CDspArray<int16_t> m_table; // (m_phases + 1) rows of m_taps, each row 16-byte aligned
};
