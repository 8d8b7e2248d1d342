#!/usr/bin/env python3
"""Compares a window capture with its reference for a Windows test under Wine.

Wine starts Linux programs but gives the Windows side nothing to wait on, so
the answer goes through a file: "<exit code> <different pixels>" on the first
line, ImageMagick's message after it. The file appears whole (written aside,
then renamed), so the test can poll for it.
"""
import argparse
import os
import subprocess
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--result", required=True)
    ap.add_argument("--fuzz", type=float, default=2.0, help="colour distance in percent below which pixels match")
    ap.add_argument("--ignore", action="append", default=[],
                    help="left,top,right,bottom of a region left out of both pictures")
    ap.add_argument("capture")
    ap.add_argument("reference")
    ap.add_argument("diff")
    a = ap.parse_args()
    blanked = []
    try:
        # compare looks for the smaller picture inside the larger: sizes first
        sizes = [subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True,
                                timeout=60).stdout.strip() for path in (a.capture, a.reference)]
        if sizes[0] != sizes[1]:
            code, text = 2, f"-1 sizes differ: capture {sizes[0]}, reference {sizes[1]}"
        else:
            if a.ignore:
                # what moves on its own (a live call's quality bars) is blanked alike in both
                draw = []
                for region in a.ignore:
                    left, top, right, bottom = (int(v) for v in region.split(","))
                    draw += ["-draw", f"rectangle {left},{top} {right - 1},{bottom - 1}"]
                for path in (a.capture, a.reference):
                    fd, out = tempfile.mkstemp(suffix=".png")
                    os.close(fd)
                    subprocess.run(["convert", path, "-fill", "gray50", *draw, out], check=True, timeout=60)
                    blanked.append(out)
                a.capture, a.reference = blanked
            r = subprocess.run(["compare", "-metric", "AE", "-fuzz", f"{a.fuzz}%", a.capture, a.reference, a.diff],
                               capture_output=True, text=True, timeout=60)
            code, text = r.returncode, r.stderr.strip()
            if code == 1:
                # where they differ, for a run whose pictures are not at hand
                box = subprocess.run(["convert", a.capture, a.reference, "-compose", "Difference", "-composite",
                                      "-colorspace", "gray", "-threshold", f"{a.fuzz}%", "-format", "%@", "info:"],
                                     capture_output=True, text=True, timeout=60).stdout.strip()
                text += f" within {box} (width x height + left + top)"
    except (OSError, subprocess.SubprocessError) as e:
        code, text = 99, str(e)
    for path in blanked:
        os.remove(path)
    try:
        # AE is printed as a count, sometimes in exponent form
        count = int(float(text.split()[0]))
    except (ValueError, IndexError):
        count = -1
    tmp = a.result + ".part"
    with open(tmp, "w") as f:
        f.write(f"{code} {count}\n{text}\n")
    os.replace(tmp, a.result)


if __name__ == "__main__":
    main()
