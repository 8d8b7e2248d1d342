#pragma once
// Levinson-Durbin recursion on an autocorrelation r[0..order]: linear
// prediction coefficients a[0..order] with a[0] = 1 for the inverse filter
// A(z) = 1 + sum a[k] z^-k (the sign convention of ITU-T G.729), so 1/A(z) is
// the synthesis filter. Returns the prediction residual energy; 0 when r[0] is
// not positive. Should a reflection coefficient reach magnitude 1 (an
// unstable model), the recursion stops there, keeping the lower-order model
// and zeroing the higher coefficients, as G.729 keeps its previous filter.
float LevinsonDurbin(const float* r, int order, float* a, float* reflection = nullptr);
