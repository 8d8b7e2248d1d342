/*
 * Both factors are worked out in the constructor, so Process rewrites samples in place and carries
 * nothing from one frame to the next.
 */
#include "audio/SoftLimiter.h"

#include <cmath>

CSoftLimiter::CSoftLimiter(int knee, int ceiling)
    : m_knee(float(knee) / 32768.0f), m_ceiling(float(ceiling) / 32768.0f),
      m_slope(float(ceiling - knee) / float(32768 - knee))
{
}

void CSoftLimiter::Process(float* frame, int length) const
{
    for (int i = 0; i < length; ++i) {
        const float v = frame[i];
        const float a = std::fabs(v);
        if (a < m_knee) {
            continue;
        }
        // By default the slope is 700 / 5068, about 0.138.
        const float limited = a < 1.0f ? m_knee + m_slope * (a - m_knee) : m_ceiling;
        frame[i] = v < 0.0f ? -limited : limited;
    }
}
