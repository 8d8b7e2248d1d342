#!/usr/bin/env python3
"""Writes the arrival traces the jitter-buffer tests and the benchmark play.

Each trace is 10 s of 20 ms frames (500 packets) sent every 20 ms; a line
"p SEQ FRAME ARRIVAL" says that the packet numbered SEQ, carrying frame FRAME
of the sent signal, arrives ARRIVAL ms after the first frame was sent.
"expect NAME VALUE" lines are the limits the test holds the result to (for a
200 Hz tone of amplitude 6000, whose own largest step is 942 at 8000 Hz and
471 at 16000 Hz: a larger one is a click; delays include the 20 ms the
device is given as the speaker's minimum).
Deterministic: a fixed seed per trace. Run it from this folder.
"""
import random

FRAMES = 500
FRAME_MS = 20


def write(name, rate, packets, expect, comment):
    with open(name + ".trace", "w") as f:
        f.write("# %s\n# written by make_traces.py\n" % comment)
        f.write("name %s\nrate %d\nframe %d\n" % (name, rate, FRAME_MS))
        for key, value in expect.items():
            f.write("expect %s %s\n" % (key, value))
        for seq, frame, arrival in sorted(packets, key=lambda p: (p[2], p[1])):
            f.write("p %d %d %d\n" % (seq % 65536, frame, arrival))


def clean():
    return [(k, k, 40 + k * FRAME_MS) for k in range(FRAMES)]


def jitter(seed, spread, base=40):
    r = random.Random(seed)
    return [(k, k, base + k * FRAME_MS + int(r.uniform(0, spread))) for k in range(FRAMES)]


def lossy(seed, loss):
    r = random.Random(seed)
    return [(k, k, 40 + k * FRAME_MS + int(r.uniform(0, 10))) for k in range(FRAMES) if r.random() >= loss]


def reordered(seed):
    r = random.Random(seed)
    packets = []
    for k in range(FRAMES):
        arrival = 40 + k * FRAME_MS + int(r.uniform(0, 6))
        if k % 25 == 10:
            arrival += 30  # overtaken by the next one
        packets.append((k, k, arrival))
    return packets


def bursty(seed):
    # Every 2 s the network stalls for 240 ms and then delivers what it held
    # 1 ms apart; on top, short bursts of 2 to 4 packets lost together.
    r = random.Random(seed)
    packets = []
    k = 0
    lost_left = 0
    for k in range(FRAMES):
        send = k * FRAME_MS
        arrival = 40 + send + int(r.uniform(0, 8))
        phase = send % 2000
        if 1000 <= phase < 1240:
            arrival = 40 + (send - phase) + 1240 + (phase - 1000) // FRAME_MS
        if lost_left == 0 and r.random() < 0.02:
            lost_left = r.randint(2, 4)
        if lost_left:
            lost_left -= 1
            continue
        packets.append((k, k, arrival))
    return packets


def wrapping(seed):
    # Numbers start just below the 16-bit wrap; three packets are lost across it.
    r = random.Random(seed)
    first = 65536 - 200
    packets = []
    for k in range(FRAMES):
        seq = first + k
        if seq % 65536 in (65535, 0, 1):
            continue
        packets.append((seq, k, 40 + k * FRAME_MS + int(r.uniform(0, 15))))
    return packets


def gauss_jitter(seed, sigma, base=60):
    # Normally distributed delay: neighbours overtake each other often.
    r = random.Random(seed)
    return [(k, k, base + k * FRAME_MS + max(-base + 1, int(r.gauss(0, sigma)))) for k in range(FRAMES)]


def pareto_jitter(seed, shape, scale_ms, base=40):
    # Heavy-tailed delay: most packets come close to the base, a few very
    # late (the tail falls as a power of the delay, not exponentially).
    r = random.Random(seed)
    return [(k, k, base + k * FRAME_MS + int(scale_ms * (r.paretovariate(shape) - 1))) for k in range(FRAMES)]


def outage(seed):
    # The path fails for 1.2 s halfway and comes back with the same delay.
    r = random.Random(seed)
    return [(k, k, 40 + k * FRAME_MS + int(r.uniform(0, 10))) for k in range(FRAMES) if not 200 <= k < 260]


def spike(seed, start_ms, held_ms, apart_ms):
    # Steady arrivals; the packets sent in [start, start + held) are held by
    # the network and then delivered together, apart_ms after each other,
    # behind the last one held: one delay spike of held_ms.
    r = random.Random(seed)
    packets = []
    release = 40 + start_ms + held_ms
    for k in range(FRAMES):
        send = k * FRAME_MS
        arrival = 40 + send + int(r.uniform(0, 6))
        if start_ms <= send < start_ms + held_ms:
            arrival = release + (send - start_ms) // FRAME_MS * apart_ms
        packets.append((k, k, arrival))
    return packets


def skewed(seed, ppm):
    # The sender's clock runs ppm parts per million fast (positive) or slow.
    r = random.Random(seed)
    period = FRAME_MS * (1.0 - ppm * 1e-6)
    return [(k, k, 40 + int(k * period + r.uniform(0, 10))) for k in range(FRAMES)]


TRACES = [
    ("clean", 8000, clean(), "steady arrivals 40 ms after sending",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 65, "concealed": 0.01}),
    ("jitter40", 8000, jitter(1, 40), "arrival delay 40..80 ms, uniform",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 85, "concealed": 0.03}),
    ("jitter40_16k", 16000, jitter(2, 40), "as jitter40 at 16000 Hz",
     {"gap_ms": 0, "max_step": 500, "delay_ms": 90, "concealed": 0.03}),
    ("loss5", 8000, lossy(3, 0.05), "5 % of the packets lost at random, little jitter",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 95, "concealed": 0.16}),
    ("reordered", 8000, reordered(4), "every 25th packet overtaken by its successor",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 95, "concealed": 0.01}),
    ("bursty", 8000, bursty(5), "240 ms stalls every 2 s released in a burst, and lost runs of 2 to 4",
     {"gap_ms": 20, "max_step": 1000, "delay_ms": 125, "concealed": 0.2}),
    ("wrap", 8000, wrapping(6), "numbers wrap from 65535 to 0 with three lost across the wrap",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 75, "concealed": 0.03}),
    ("jitter20_overtake", 8000, gauss_jitter(7, 20), "delay 60 ms with a standard deviation of 20 ms; packets overtake",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 110, "concealed": 0.06}),
    ("pareto", 8000, pareto_jitter(14, 2.0, 10),
     "delay 40 ms plus a Pareto part (shape 2, scale 10 ms): one packet in a hundred 85 ms late or more",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 140, "concealed": 0.05}),
    ("outage", 8000, outage(8), "a 1.2 s outage halfway, little jitter",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 75, "concealed": 0.15}),
    ("skew_fast", 8000, skewed(9, 5000), "the sender's clock 0.5 % fast",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 75, "concealed": 0.02}),
    ("skew_slow", 8000, skewed(10, -5000), "the sender's clock 0.5 % slow",
     {"gap_ms": 0, "max_step": 1000, "delay_ms": 65, "concealed": 0.02}),
    # After the spike the buffer is back within recover_ms of the delay it had
    # settled to before, recover_s after the last held packet arrived.
    ("spike300", 8000, spike(11, 3000, 300, 1), "one 300 ms delay spike at 3 s, the held packets 1 ms apart",
     {"gap_ms": 20, "max_step": 1000, "delay_ms": 80, "concealed": 0.05, "spike_ms": 3000, "held_ms": 300,
      "recover_s": 0.5, "recover_ms": 50, "missing": 0.003}),
    ("spike1s", 8000, spike(12, 3000, 1000, 1), "a whole second held at 3 s and delivered at once, 1 ms apart",
     {"gap_ms": 20, "max_step": 1000, "delay_ms": 130, "concealed": 0.15, "spike_ms": 3000, "held_ms": 1000,
      "recover_s": 1.5, "recover_ms": 50, "missing": 0.1}),
    ("spike300_16k", 16000, spike(13, 4000, 300, 1), "as spike300 at 16000 Hz, at 4 s",
     {"gap_ms": 20, "max_step": 500, "delay_ms": 80, "concealed": 0.05, "spike_ms": 4000, "held_ms": 300,
      "recover_s": 0.5, "recover_ms": 50, "missing": 0.003}),
]

if __name__ == "__main__":
    for name, rate, packets, comment, expect in TRACES:
        write(name, rate, packets, expect, comment)
