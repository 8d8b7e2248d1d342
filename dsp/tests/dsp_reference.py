#!/usr/bin/python3
"""Reference computations for the signal-processing tests (numpy, scipy).

Usage: dsp_reference.py MODE ARG... ; arrays are files of little-endian
float32 (suffix .f32) or float64 values; the result is printed one value per
line, complex values as "re im".
"""
import sys

import numpy as np
from scipy import linalg, signal


def load(path):
    return np.fromfile(path, dtype="<f4").astype(np.float64)


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    out = None
    if mode == "rfft":          # x, L -> full L-point spectrum
        x, L = load(args[0]), int(args[1])
        out = np.fft.fft(x, L)
    elif mode == "xcorr":       # x, y -> out[lag] = sum x[t] y[t+lag], lags 0..n-1
        x, y = load(args[0]), load(args[1])
        n = len(x)
        full = np.correlate(y, x, mode="full")  # index n-1+lag
        out = full[n - 1:n - 1 + n]
    elif mode == "lfilter":     # b, a, x
        out = signal.lfilter(load(args[0]), load(args[1]), load(args[2]))
    elif mode == "sosfilt":     # sos (6 per row), x
        out = signal.sosfilt(load(args[0]).reshape(-1, 6), load(args[1]))
    elif mode == "lpc":         # r -> a[0..p] of A(z) = 1 + sum a_k z^-k, then residual energy
        r = load(args[0])
        p = len(r) - 1
        coef = linalg.solve_toeplitz(r[:p], -r[1:p + 1])
        err = r[0] + np.dot(coef, r[1:p + 1])
        out = np.concatenate([[1.0], coef, [err]])
    elif mode == "goertzel":    # x, f -> |sum x e^-2pi i f t|^2
        x, f = load(args[0]), float(args[1])
        t = np.arange(len(x))
        out = [abs(np.sum(x * np.exp(-2j * np.pi * f * t))) ** 2]
    else:
        sys.exit("unknown mode " + mode)
    for v in np.atleast_1d(out):
        if np.iscomplexobj(v):
            print("%.12g %.12g" % (v.real, v.imag))
        else:
            print("%.12g" % v)


if __name__ == "__main__":
    main()
