#pragma once
// DC blocking filter y[n] = x[n] - x[n-1] + (1 - 190/R) y[n-1], its state
// carried from frame to frame (a corner near 30 Hz at every rate). Used on
// the captured frame and by the jitter buffer on every packet. The recursion
// runs four samples a step (y[n] from y[n-4]), so a frame waits on a quarter
// as many dependent multiplications; 16-bit frames go through it in vector
// registers, rounded to nearest. After a frame whose output has decayed
// far below the last bit the state is zero: silence never leaves it
// circling among subnormal numbers. One thread per instance.
#include <cstdint>

class CDcFilter
{
public:
    bool Init(int rate, int frameLength);
    void Release();
    bool IsInit() const { return m_n > 0; }

    // Float samples scaled to +-1.0, in place, any length.
    void Process(float* frame, int length);
    // 16-bit samples in place; frames longer than the Init length are left alone.
    void Process(int16_t* frame, int length) { Process(frame, frame, length); }
    // ... or from one buffer into another (in may be out); a frame longer
    // than the Init length is copied unfiltered.
    void Process(const int16_t* in, int16_t* out, int length);

private:
    // The 16-bit frame's whole steps of four in vector registers; how many
    // samples they took.
    int RunNarrow(const int16_t* in, int16_t* out, int length);

    int m_n = 0;
    bool m_wide = false; // the processor has 256-bit vectors and fused multiply-add
    float m_pole = 0.0f;
    float m_powers[5] = {}; // pole^0 .. pole^4
    float m_lastIn = 0.0f;  // x[n-1]
    float m_lastOut = 0.0f; // y[n-1]
};
