#pragma once
// The fixed anti-aliasing low-pass designs, one per (source rate, target rate)
// pair, made offline by audio/design/pass_filters.py.

struct TPassFilterDesign
{
    int sourceRate;
    int targetRate;
    float taps[30]; // five sections of (b0, b1, b2, a0, a1, a2); the fifth first order
};

constexpr int kPassFilterDesignCount = 28;
extern const TPassFilterDesign kPassFilterDesigns[kPassFilterDesignCount];
