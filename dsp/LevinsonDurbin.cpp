/*
 * Grows the predictor one order per pass in double precision, each pass dividing by the residual
 * energy the last one left, and converts the coefficients to float at the end.
 */
#include "dsp/LevinsonDurbin.h"

#include <cmath>

namespace {
constexpr int kMaxOrder = 32;
}

float LevinsonDurbin(const float* r, int order, float* a, float* reflection)
{
    // Returns before anything is written, so a and reflection keep the caller's contents.
    if (order < 0 || order > kMaxOrder) {
        return 0.0f;
    }
    double lpc[kMaxOrder + 1] = {1.0};
    double previous[kMaxOrder + 1];
    for (int k = 0; k <= order; ++k) {
        a[k] = k == 0 ? 1.0f : 0.0f;
        if (reflection && k < order) {
            reflection[k] = 0.0f;
        }
    }
    double error = r[0];
    if (!(error > 0.0)) {
        return 0.0f;
    }
    for (int i = 1; i <= order; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j) {
            acc += lpc[j] * r[i - j];
        }
        const double k = -acc / error;
        // The negated test also stops on NaN.
        if (!(std::fabs(k) < 1.0)) {
            break;
        }
        for (int j = 0; j < i; ++j) {
            previous[j] = lpc[j];
        }
        for (int j = 1; j < i; ++j) {
            lpc[j] = previous[j] + k * previous[i - j];
        }
        lpc[i] = k;
        if (reflection) {
            reflection[i - 1] = float(k);
        }
        // r = {1, 0.5} gives k = -0.5 and leaves 0.75.
        error *= 1.0 - k * k;
    }
    for (int k = 0; k <= order; ++k) {
        a[k] = float(lpc[k]);
    }
    return error > 0.0 ? float(error) : 0.0f;
}
