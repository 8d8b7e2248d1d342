#!/usr/bin/python3
"""Makes the program's WAVE sounds: tones synthesised by sox, spoken texts by
espeak-ng (resampled by sox), each written as a plain PCM WAVE file (a 16-byte
fmt chunk) and listed in a resource script.

  make_sounds.py <folder>    writes <folder>/<id>.wav and <folder>/Sounds.rc

Three sounds carry a LIST chunk after their samples, as sounds saved by
editors often do, so the program's reader meets one in its own resources.
"""
import os
import struct
import subprocess
import sys
import tempfile

# Tones: sox effects after "-n" (a list: segments played one after another);
# every tone fades in and out so that a loop or a start clicks nowhere.
RING_BACK = "synth 2 sine 440 synth 2 sine mix 480 vol 0.5 fade t 0.02 2 0.02 pad 0 4"
RING = ("synth 0.05 sine 700 synth 0.05 sine mix 900 vol 0.6 fade t 0.004 0.05 0.004 "
        "repeat 19 pad 0 1.5")
BUSY = "synth 0.5 sine 480 synth 0.5 sine mix 620 vol 0.5 fade t 0.01 0.5 0.01 pad 0 0.5 repeat 2"
SILENCE = "synth %g sine 1 vol 0"
CONNECTED = ["synth 0.12 sine 1000 vol 0.4 fade t 0.01 0.12 0.02", SILENCE % 0.08,
             "synth 0.12 sine 1300 vol 0.4 fade t 0.01 0.12 0.02"]
KEY = "synth 0.08 sine 1209 synth 0.08 sine mix 697 vol 0.5 fade t 0.005 0.08 0.01"
CALL_WAITING = "synth 0.3 sine 440 vol 0.5 fade t 0.01 0.3 0.02 pad 0 0.2 repeat 1"
# The special-information tones: three rising notes, then a pause.
SIT = ["synth 0.33 sine %d vol 0.4 fade t 0.005 0.33 0.005" % f for f in (950, 1400, 1800)] + [SILENCE % 1.0]
ERROR_TONE = "synth 0.25 sine 620 vol 0.5 fade t 0.01 0.25 0.01 pad 0 0.25 repeat 3"
CHIME_LOW = "synth 0.4 pluck 523 vol 0.6 fade t 0 0.4 0.2"
CHIME_MID = "synth 0.4 pluck 659 vol 0.6 fade t 0 0.4 0.2"
CHIME_HIGH = "synth 0.4 pluck 784 vol 0.6 fade t 0 0.4 0.2"
# Two plucked notes, the first in the left channel and the second in the right.
MESSAGE = "synth 0.6 pluck 880 pluck 1175 delay 0 0.12 vol 0.6 fade t 0 0.6 0.25"

# (id, channels, rate, kind, source, LIST chunk)
SOUNDS = [
    (180, 1, 8000, "tone", RING_BACK, False),
    (181, 1, 11025, "tone", CHIME_LOW, False),
    (182, 1, 22050, "tone", CHIME_MID, False),
    (183, 1, 22050, "tone", BUSY, False),
    (184, 1, 11025, "tone", CHIME_HIGH, False),
    (185, 1, 44100, "tone", RING, False),
    (718, 1, 11025, "tone", CONNECTED, False),
    (832, 1, 11025, "tone", KEY, True),
    (834, 1, 11025, "speech", "Please wait while your call is connected.", True),
    (835, 1, 11025, "speech", "The call could not be completed.", True),
    (836, 1, 44100, "tone", CALL_WAITING, False),
    (873, 1, 44100, "speech",
     "Hello. I cannot take your call right now. Please leave a message after the tone.", False),
    (874, 1, 8000, "tone", SIT, False),
    (875, 1, 8000, "tone", ERROR_TONE, False),
    (945, 2, 44100, "tone", MESSAGE, False),
    (1035, 1, 8000, "speech", "This is the speaker test. If you can hear this clearly, your speaker works.",
     False),
]


def raw_samples(channels, rate, kind, source, work):
    fmt = ["-t", "raw", "-e", "signed", "-b", "16", "-c", str(channels), "-r", str(rate)]
    if kind == "tone":
        segments = source if isinstance(source, list) else [source]
        out = b"".join(subprocess.run(["sox", "-R", "-q", "-n"] + fmt + ["-"] + seg.split(), check=True,
                                      stdout=subprocess.PIPE).stdout for seg in segments)
    else:
        spoken = os.path.join(work, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en", "-s", "150", "-w", spoken, source], check=True)
        cmd = ["sox", "-R", "-q", spoken] + fmt + ["-", "norm", "-3", "pad", "0.1", "0.2"]
        out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    if not out:
        raise SystemExit("no samples for " + source)
    return out


def chunk(cid, payload):
    body = cid + struct.pack("<I", len(payload)) + payload
    return body + (b"\0" if len(payload) % 2 else b"")


def wave_image(channels, rate, samples, with_list):
    align = channels * 2
    fmt = struct.pack("<HHIIHH", 1, channels, rate, rate * align, align, 16)
    body = b"WAVE" + chunk(b"fmt ", fmt) + chunk(b"data", samples)
    if with_list:
        body += chunk(b"LIST", b"INFO" + chunk(b"ISFT", b"Brivora sounds\0"))
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = []
    with tempfile.TemporaryDirectory() as work:
        for sid, channels, rate, kind, source, with_list in SOUNDS:
            samples = raw_samples(channels, rate, kind, source, work)
            path = os.path.join(folder, "%d.wav" % sid)
            with open(path + ".tmp", "wb") as f:
                f.write(wave_image(channels, rate, samples, with_list))
            os.replace(path + ".tmp", path)
            lines.append('%d WAVE "%s"\n' % (sid, path))
    with open(os.path.join(folder, "Sounds.rc"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
