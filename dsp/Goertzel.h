#pragma once
// Goertzel power |sum x[t] e^(-2 pi i f t)|^2 of n samples at the relative
// frequency f (cycles per sample), two frequencies per pass over the data.
void GoertzelPower2(const float* x, int n, float f1, float f2, float& power1, float& power2);
// Eight frequencies in one pass: eight independent recursions keep the
// processor busy where one or two would wait on each other.
void GoertzelPower8(const float* x, int n, const float* f, float* power);
