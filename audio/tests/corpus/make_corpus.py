#!/usr/bin/python3
"""Makes the echo-canceller test corpus (the files are generated, never committed).

Speech comes from espeak-ng (one voice for the far end, another for the near
end), background noise from sox, clock drift from sox resampling; rooms are
impulse responses synthesised as exponentially decaying noise behind a
direct path. Each scenario is a folder holding

  far.wav       the far-end signal sent to the speaker (the echo reference)
  mic.wav       what the microphone records: echo + near end + noise
  echo.wav      the echo alone, near.wav the near end alone, noise.wav the noise
  scenario.txt  key=value lines: rate, drift, tail_ms, delay_ms, the
                segments (far single talk, double talk) in seconds

  make_corpus.py OUT [--size small|large] [--seed N]

small: the CI set (a few scenarios of 20 to 40 s); large: every room, drift
and rate combination, 40 s each; bench: the benchmark's set (rooms, drift of
0.05 and 0.1 %, double talk, echo path changes, a noisy room, at both rates,
40 s each). A folder whose READY file names the size asked for and this
script's version is left as it is.

Echo path changes come in two kinds: a new room unlike the old one (change_),
and the same room moved (change_moved_): the new path 3 dB louder with a
second direct path 4 ms later, still correlated 0.6 with the old one, so that
cancelling with the old estimate leaves less than the microphone holds.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import fftconvolve

# A set made by an older script is made again.
VERSION = 4

FAR_VOICE = "en-us"
NEAR_VOICE = "en-gb-x-rp+f2"

# Sentences of our own; any speech does.
FAR_TEXT = [
    "The morning train leaves the station at seven, so please be there a little early.",
    "We moved the meeting to Thursday because half of the team is travelling this week.",
    "Could you send me the figures for the last quarter before the end of the day?",
    "The weather on the coast has been mild, with a light wind from the west.",
    "I will call the supplier again tomorrow and ask when the parts can be delivered.",
    "Remember to switch off the lights and lock the back door when you leave.",
    "The new kitchen needs another coat of paint before the cupboards go in.",
    "Our flight was delayed by two hours, but the hotel kept the room for us.",
]
NEAR_TEXT = [
    "Yes, I can hear you, go on please.",
    "That sounds fine to me, let us do it on Friday then.",
    "Sorry, could you repeat the last number?",
    "I think the blue one is better, it fits the wall.",
    "No problem at all, I will write it down right away.",
    "We should ask Peter, he knows the building well.",
]


def run(args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def read(path):
    rate, x = wavfile.read(path)
    return rate, x.astype(np.float64) / 32768.0


def write(path, rate, x):
    y = np.clip(np.round(x * 32768.0), -32768, 32767).astype(np.int16)
    wavfile.write(path, rate, y)


def speech(work, voice, text, rate, index):
    raw = os.path.join(work, f"s{index}_raw.wav")
    out = os.path.join(work, f"s{index}.wav")
    run(["espeak-ng", "-v", voice, "-s", "155", "-w", raw, text])
    run(["sox", "-R", raw, "-r", str(rate), "-b", "16", out, "rate", "-v"])
    return read(out)[1]


def talk(work, voice, texts, rate, seconds, pause, rng, tag):
    """Utterances with pauses until the length is reached."""
    parts = []
    total = 0
    i = 0
    while total < seconds * rate:
        s = speech(work, voice, texts[i % len(texts)], rate, f"{tag}{i}")
        s = s / (np.sqrt(np.mean(s[np.abs(s) > 1e-3] ** 2)) + 1e-12) * 10 ** (-20 / 20)  # -20 dBFS active
        gap = np.zeros(int(rate * pause * (0.6 + 0.8 * rng.random())))
        parts += [s, gap]
        total += len(s) + len(gap)
        i += 1
    return np.concatenate(parts)[: seconds * rate]


def room(rate, tail_ms, delay_ms, gain_db, rng):
    """Direct path after delay_ms (the acoustic path; the devices' latency is the
    simulation's), then noise decaying 60 dB over tail_ms."""
    delay = int(rate * delay_ms / 1000)
    length = int(rate * tail_ms / 1000 * 1.2)
    t = np.arange(length) / rate
    decay = np.exp(-6.9078 * t / (tail_ms / 1000.0))
    h = rng.standard_normal(length) * decay * 0.35
    h[0] = 1.0
    h = np.concatenate([np.zeros(delay), h])
    h *= 10 ** (gain_db / 20) / np.sqrt(np.sum(h**2))
    return h


def moved(old, fresh, rho, gain_db):
    """A room whose response is correlated rho with the old one: the old
    path and a fresh one mixed, at gain_db of energy."""
    n = max(len(old), len(fresh))
    a = np.concatenate([old, np.zeros(n - len(old))])
    b = np.concatenate([fresh, np.zeros(n - len(fresh))])
    a /= np.sqrt(np.sum(a**2))
    b -= a * np.dot(a, b)  # the part of the fresh path the old one lacks
    b /= np.sqrt(np.sum(b**2))
    h = rho * a + np.sqrt(1 - rho**2) * b
    return h * 10 ** (gain_db / 20)


def noise(work, rate, seconds, level_db, seed, tag):
    path = os.path.join(work, f"noise_{tag}.wav")
    run(["sox", "-R", "-n", "-r", str(rate), "-b", "16", "-c", "1", path, "synth", str(seconds),
         "pinknoise", "vol", "0.5"])
    x = read(path)[1]
    rng = np.random.default_rng(seed)
    x = np.roll(x, int(rng.integers(0, len(x))))
    return x / (np.sqrt(np.mean(x**2)) + 1e-12) * 10 ** (level_db / 20)


def drifted(work, rate, x, drift, tag):
    """x as a speaker whose clock runs 1 + drift times the microphone's plays it."""
    if drift == 0:
        return x
    src = os.path.join(work, f"d_{tag}_in.wav")
    dst = os.path.join(work, f"d_{tag}_out.wav")
    write(src, rate, x)
    run(["sox", "-R", src, "-b", "16", dst, "speed", repr(1.0 + drift), "rate", "-v", str(rate)])
    return read(dst)[1]


def fit(x, n):
    return np.concatenate([x, np.zeros(max(0, n - len(x)))])[:n]


def scenario(out, name, rate, seconds, rooms, drift, near_span, noise_db, rng, work, far_active=True):
    """rooms: [(start_s, tail_ms, delay_ms, gain_db)], a fifth value rho makes
    the room the one before moved (see moved()); near_span: (start, end) or None."""
    n = seconds * rate
    far = talk(work, FAR_VOICE, FAR_TEXT, rate, seconds, 0.5, rng, "f") if far_active else np.zeros(n)
    sounded = fit(drifted(work, rate, far, drift, name), n)
    echo = np.zeros(n)
    responses = []
    for (_, tail, delay, gain, *rho) in rooms:
        h = room(rate, tail, delay, gain, rng)
        responses.append(moved(responses[-1], h, rho[0], gain) if rho else h)
    for i, (start, *_rest) in enumerate(rooms):
        end = rooms[i + 1][0] if i + 1 < len(rooms) else seconds
        full = fftconvolve(sounded, responses[i])[:n]
        a, b = int(start * rate), int(end * rate)
        echo[a:b] = full[a:b]
    near = np.zeros(n)
    if near_span:
        a, b = int(near_span[0] * rate), int(near_span[1] * rate)
        voice = talk(work, NEAR_VOICE, NEAR_TEXT, rate, seconds, 0.3, rng, "n")
        local = room(rate, 60, 1, 0.0, rng)  # the talker's own short room
        near[a:b] = fftconvolve(voice, local)[: b - a] * 10 ** (-2 / 20)
    bg = noise(work, rate, seconds, noise_db, int(rng.integers(1 << 30)), name)
    mic = echo + near + bg
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    for file, x in (("far", far), ("mic", mic), ("echo", echo), ("near", near), ("noise", bg)):
        write(os.path.join(folder, file + ".wav"), rate, x)
    with open(os.path.join(folder, "scenario.txt"), "w") as f:
        f.write(f"rate={rate}\nseconds={seconds}\ndrift={drift!r}\n")
        f.write(f"tail_ms={rooms[0][1]}\ndelay_ms={rooms[0][2]}\nnoise_db={noise_db}\n")
        f.write(f"path_change={rooms[1][0] if len(rooms) > 1 else 0}\n")
        f.write(f"far_active={1 if far_active else 0}\n")
        if near_span:
            f.write(f"near_start={near_span[0]}\nnear_end={near_span[1]}\n")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("out")
    p.add_argument("--size", choices=["small", "large", "bench"], default="small")
    p.add_argument("--seed", type=int, default=20261213)
    a = p.parse_args()
    rng = np.random.default_rng(a.seed)
    os.makedirs(a.out, exist_ok=True)
    ready = os.path.join(a.out, "READY")
    made = f"{a.size} {VERSION}"
    if os.path.exists(ready) and open(ready).read().strip() == made:
        return 0
    quiet = -75  # dBFS: the echo cancellation is measured, not the noise
    with tempfile.TemporaryDirectory() as work:
        if a.size == "small":
            s = 20
            scenario(a.out, "st_room100_16k", 16000, s, [(0, 100, 2, -6)], 0.0, None, quiet, rng, work)
            scenario(a.out, "st_room250_16k", 16000, s, [(0, 250, 3, -6)], 0.0, None, quiet, rng, work)
            scenario(a.out, "st_room50_8k", 8000, s, [(0, 50, 1, -6)], 0.0, None, quiet, rng, work)
            # Clock drift on a first call (no device record), at both rates.
            for name, rate, drift in (("st_drift1000_16k", 16000, 0.001), ("st_driftm1000_8k", 8000, -0.001),
                                      ("st_drift500_16k", 16000, 0.0005), ("st_drift500_8k", 8000, 0.0005)):
                scenario(a.out, name, rate, s, [(0, 150, 2, -6)], drift, None, quiet, rng, work)
            scenario(a.out, "change_16k", 16000, 30, [(0, 100, 2, -6), (15, 200, 4, -4)], 0.0, None, quiet,
                     rng, work)
            scenario(a.out, "dt_16k", 16000, 30, [(0, 150, 2, -6)], 0.0, (12, 26), quiet, rng, work)
            scenario(a.out, "noise_16k", 16000, s, [(0, 150, 2, -6)], 0.0, None, -62, rng, work)
            # Added later, behind the others, so that their files stay as they were.
            scenario(a.out, "change_moved_16k", 16000, 30, [(0, 100, 2, -6), (15, 100, 6, -3, 0.6)], 0.0,
                     None, quiet, rng, work)
            scenario(a.out, "change_moved_8k", 8000, 30, [(0, 100, 2, -6), (15, 100, 6, -3, 0.6)], 0.0,
                     None, quiet, rng, work)
            scenario(a.out, "noisy_room_16k", 16000, s, [(0, 150, 2, -6)], 0.0, None, -50, rng, work)
        elif a.size == "bench":
            s = 40
            for rate in (8000, 16000):
                k = rate // 1000
                for tail in (100, 250):
                    scenario(a.out, f"st_room{tail}_drift0_{k}k", rate, s, [(0, tail, 2, -6)], 0.0, None, quiet,
                             rng, work)
                for drift in (0.0005, 0.001):
                    scenario(a.out, f"st_room150_drift{int(drift * 1e6)}_{k}k", rate, s, [(0, 150, 2, -6)],
                             drift, None, quiet, rng, work)
                scenario(a.out, f"dt_drift0_{k}k", rate, s, [(0, 150, 2, -6)], 0.0, (15, 35), quiet, rng, work)
                scenario(a.out, f"change_{k}k", rate, s, [(0, 100, 2, -6), (20, 200, 4, -4)], 0.0, None, quiet,
                         rng, work)
            for rate in (8000, 16000):  # added later, behind the others
                k = rate // 1000
                scenario(a.out, f"change_moved_{k}k", rate, s, [(0, 100, 2, -6), (20, 100, 6, -3, 0.6)], 0.0,
                         None, quiet, rng, work)
                scenario(a.out, f"noisy_room_{k}k", rate, s, [(0, 150, 2, -6)], 0.0, None, -50, rng, work)
        else:
            s = 40
            for rate in (8000, 16000):
                k = rate // 1000
                for tail in (50, 100, 150, 200, 250):
                    for drift in (0.0, 0.0005, -0.0005, 0.001, -0.001):
                        name = f"st_room{tail}_drift{int(round(drift * 1e6))}_{k}k"
                        scenario(a.out, name, rate, s, [(0, tail, 1 + tail // 100, -6)], drift, None, quiet,
                                 rng, work)
                for drift in (0.0, 0.0005, 0.001):
                    scenario(a.out, f"dt_drift{int(drift * 1e6)}_{k}k", rate, s, [(0, 150, 2, -6)], drift,
                             (15, 35), quiet, rng, work)
                scenario(a.out, f"change_{k}k", rate, s, [(0, 100, 2, -6), (20, 200, 4, -4)], 0.0, None, quiet,
                         rng, work)
                scenario(a.out, f"noise_{k}k", rate, s, [(0, 150, 2, -6)], 0.0, None, -62, rng, work)
    with open(ready, "w") as f:
        f.write(made + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
