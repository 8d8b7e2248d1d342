#!/usr/bin/python3
"""Independent float64 references of the echo canceller's blocks (numpy).

The short vectors inlined in StatFdafTest.cpp and DriftControlTest.cpp come
from here:

  echo_reference.py fdaf    the adaptive filter, P = 16, N = 4, 8 blocks
  echo_reference.py drift   the drift estimator, N = 8, 3 frames

The inputs are the formulas of the tests (TestReference / TestMicrophone /
TestEcho / TestError), written again below.
"""
import math
import sys

import numpy as np


def reference(t):
    return 0.5 * math.sin(0.7 * t) + 0.3 * math.sin(2.3 * t + 1.0)


def microphone(t):
    # the reference through a three-tap path, plus a little of its own
    def x(u):
        return reference(u) if u >= 0 else 0.0
    return 0.8 * x(t - 2) - 0.3 * x(t - 3) + 0.1 * x(t - 5) + 0.01 * math.sin(1.1 * t)


def fdaf(p=16, n=4, blocks=8, adapt=lambda b: b != 5):
    k = p // 2 + 1
    hist = np.zeros(p)
    err = np.zeros(p)
    w = np.zeros(k, complex)
    mu = np.zeros(k)
    delta = np.full(k, 0.1)
    w2 = np.zeros(k)
    events = 0
    outputs = []
    echoes = []
    for b in range(blocks):
        x = np.array([reference(b * n + i) for i in range(n)])
        d = np.array([microphone(b * n + i) for i in range(n)])
        hist = np.concatenate([hist[n:], x])
        X = np.fft.rfft(hist)
        y = np.fft.irfft(X * w, p)
        y[: p - n] = 0.0
        yhat = y[p - n:]
        err[p - n:] = d - yhat
        E = np.fft.rfft(err)
        e2 = np.abs(E) ** 2
        x2 = np.abs(X) ** 2
        growth = 0.22 if events < 175 else 0.01
        delta = delta * (1.0 - mu) + growth * w2
        mu = np.minimum(delta * x2 / (e2 + 0.01), 0.95)
        err = np.fft.irfft(E * (1.0 - mu), p)
        outputs += list(err[p - n:])
        echoes += list(yhat)
        if adapt(b):
            mask = x2 > 0.01
            w[mask] += mu[mask] * np.conj(X[mask]) * E[mask] / x2[mask]
            count = int(mask.sum())
            if count > 20:
                events += 1
            if count > 0:
                ir = np.fft.irfft(w, p)
                ir[p // 2:] = 0.0
                w = np.fft.rfft(ir)
                w2 = np.abs(w) ** 2
    ir = np.fft.irfft(w, p)[: p // 2]
    return outputs, echoes, ir


def drift(n=8, frames=3):
    def echo(t):
        return 0.3 * math.sin(0.9 * t)

    def error(t):
        return 0.05 * math.cos(0.9 * t) + 0.01 * math.sin(0.3 * t)

    y = np.zeros(n + 2)
    e = np.zeros(n + 1)
    gains = np.full(n + 1, 0.2)
    pe = pd = 0.0
    r = 1.0
    factors = []
    for f in range(frames):
        y = np.concatenate([y[n:n + 2], [echo(f * n + i) for i in range(n)]])
        e = np.concatenate([e[n:n + 1], [error(f * n + i) for i in range(n)]])
        gains[0] = gains[n]
        for i in range(n):
            d = y[i + 2] - y[i]
            g = d * e[i]
            d2 = max(d * d, 1.0e-6)
            e2 = e[i] ** 2
            pe = 0.01 * e2 + 0.99 * pe
            pd = 0.01 * d2 + 0.99 * pd
            kk = gains[i] / (gains[i] * pd + pe)
            a = pd * kk * 0.001
            gains[i + 1] = (1.0 - a) * gains[i] + a * 0.001
            r += 8.0e-7 * kk * g
        factors.append(r)
    return factors


def main():
    mode = sys.argv[1]
    if mode == "fdaf":
        outputs, echoes, ir = fdaf()
        print("output:", ", ".join(f"{v:.9g}" for v in outputs))
        print("echo:", ", ".join(f"{v:.9g}" for v in echoes))
        print("response:", ", ".join(f"{v:.9g}" for v in ir))
    elif mode == "drift":
        print("factors:", ", ".join(f"{v:.15g}" for v in drift()))
    else:
        sys.exit("unknown mode")


if __name__ == "__main__":
    main()
