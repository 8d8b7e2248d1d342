#pragma once
// Tells, block by block while an adaptive echo filter adapts, whether the
// echo path changed under it. Two signs:
//   - the estimate no longer matches the echo: cancelling it adds echo, so the
//     error carries more power than the microphone (near-end speech never
//     causes that): the owner drops its weights and learns anew;
//   - the room moved and keeps part of the old path: the old estimate still
//     cancels some of the echo and the error stays below the microphone, but
//     the reference explains a share of the error's power (near-end speech
//     has none of it), from cross-spectra over the path's first few tens of
//     milliseconds (the direct sound and early reflections): the owner
//     restarts its fast adaptation from the weights as they are.
// Only a settled filter is watched: while the fast adaptation runs it
// follows any change by itself.
//
// The owner's thread only; memory taken at Init.
#include <complex>

#include "dsp/DspArray.h"

using Complex32 = std::complex<float>;

class CEchoPathWatch
{
public:
    // Powers smoothed with this weight of the new frame; the error above the
    // microphone by this margin for this many adapting frames: the estimate
    // adds echo.
    static constexpr float kPathSmoothing = 0.3f;
    static constexpr float kPathMargin = 1.05f;
    static constexpr int kPathFrames = 3;
    // Cross-spectra smoothed with this weight of the new frame. Above the
    // share given at Init (kMovedShare unless the owner's transforms need
    // another), with the error within kMovedErleDb of the microphone, for
    // kMovedFrames adapting frames in a row: the room moved.
    static constexpr float kMovedSmoothing = 0.2f;
    static constexpr float kMovedShare = 0.3f;
    static constexpr float kMovedErleDb = 10.0f;
    static constexpr int kMovedFrames = 5;
    // Both signs look for a change from an estimate that had matched the
    // echo: they are armed once the error has been this far below the
    // microphone since the last (re)start. Until then an error the reference
    // explains, or even one above the microphone, is a filter still
    // converging (slowed by clock drift on a first call), and restarting it
    // there only set it back.
    static constexpr float kArmErleDb = 20.0f;

    enum class EAction
    {
        None,
        Relearn, // the estimate adds echo: drop the weights
        Restart, // the room moved: adapt fast again from the weights as they are
    };

    // bins per spectrum; floor: a bin whose smoothed reference power is not
    // above it explains nothing.
    bool Init(int bins, float floor, float movedShare = kMovedShare);
    void Release();
    void Clear();

    // The share of the error's power the reference explains, this block: x
    // the spectrum of the newest reference samples, e that of the block's
    // error behind zeros (their cross-spectrum is the correlation at the lags
    // the zeros leave), both of `bins` bins.
    float ExplainedShare(const Complex32* x, const Complex32* e);

    // One adapting block: the microphone's and the error's power (before any
    // post-filter), whether the filter has settled, and the explained share
    // when it has.
    EAction Step(float micPower, float errorPower, bool settled, float share);

private:
    int m_bins = 0;
    float m_floor = 0.0f;
    float m_movedShare = kMovedShare;
    float m_micPower = 0.0f;
    float m_errorPower = 0.0f;
    int m_pathFrames = 0;
    int m_movedFrames = 0;
    bool m_armed = false;       // the estimate has matched the echo (kArmErleDb)
    CDspArray<Complex32> m_sex; // smoothed E conj(X)
    CDspArray<float> m_sxx;     // smoothed |X|^2
    CDspArray<float> m_see;     // smoothed |E|^2
};
