#pragma once
// Soft limiter of the captured frame: below the knee samples pass, above it
// the slope flattens so that full scale maps to the ceiling, and anything at
// or beyond full scale is held at the ceiling. Float frames scaled to +-1.0.
class CSoftLimiter
{
public:
    // Knee and ceiling in 16-bit units (27700 and 28400 in the capture chain).
    CSoftLimiter(int knee = 27700, int ceiling = 28400);

    void Process(float* frame, int length) const;

private:
    float m_knee;
    float m_ceiling;
    float m_slope;
};
