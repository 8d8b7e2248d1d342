#!/usr/bin/python3
"""Draws the call-history list's row icons (32 x 32, shown at 20 x 20).

  make_history_icons.py <folder>   writes history_<index>.png for the list's
  image table, by the index the history rows use:
    0, 1    a call received, made            (green arrow in, out)
    2, 3    missed, not answered             (orange)
    4, 5    busy here, busy there            (amber, with a bar)
    6, 7    failed in, out                   (red)
    8, 9    rejected here, there             (grey, with a cross)
    10, 11  offline message unread, read     (envelope, closed, open)
    12, 13  spare: a call in either direction
    14      phone-to-phone call              (two handsets)
    15      SMS received                     (speech bubble, arrow in)
    16      SMS waiting                      (bubble with a clock)
    17      SMS sent                         (bubble, arrow out)
    18      SMS delivered                    (bubble with a tick)
    19      SMS failed                       (bubble with a cross)
    20      spare: a bubble
    21      new voicemail                    (tape, with a dot)
    22      recording                        (tape)
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 32
SS = 4
BIG = SIZE * SS

GREEN = (46, 148, 72, 255)
BLUE = (40, 104, 176, 255)
ORANGE = (224, 128, 32, 255)
AMBER = (200, 150, 20, 255)
RED = (200, 48, 40, 255)
GREY = (120, 124, 130, 255)
INK = (52, 64, 80, 255)
PAPER = (250, 248, 240, 255)


def canvas():
    img = Image.new("RGBA", (BIG, BIG), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def s(*values):
    return [v * SS for v in values]


def arrow(d, colour, inbound):
    # a diagonal arrow: in points down-left, out up-right
    if inbound:
        d.line(s(25, 7, 9, 23), fill=colour, width=4 * SS)
        d.polygon(s(6, 26, 6, 13, 19, 26), fill=colour)
    else:
        d.line(s(7, 25, 23, 9), fill=colour, width=4 * SS)
        d.polygon(s(26, 6, 13, 6, 26, 19), fill=colour)


def call(colour, inbound, mark=None):
    img, d = canvas()
    arrow(d, colour, inbound)
    if mark == "bar":
        d.rectangle(s(18, 23, 30, 27), fill=colour)
    elif mark == "cross":
        d.line(s(19, 19, 29, 29), fill=RED, width=3 * SS)
        d.line(s(29, 19, 19, 29), fill=RED, width=3 * SS)
    return img


def envelope(opened):
    img, d = canvas()
    d.rectangle(s(3, 9, 29, 27), fill=PAPER, outline=INK, width=2 * SS)
    if opened:
        d.polygon(s(3, 9, 16, 2, 29, 9), fill=PAPER, outline=INK)
        d.line(s(3, 9, 16, 18, 29, 9), fill=INK, width=2 * SS)
    else:
        d.line(s(3, 9, 16, 19, 29, 9), fill=INK, width=2 * SS)
        d.ellipse(s(22, 2, 30, 10), fill=RED)
    return img


def bubble(mark=None, colour=BLUE):
    img, d = canvas()
    d.rounded_rectangle(s(2, 4, 30, 22), radius=5 * SS, fill=PAPER, outline=colour, width=2 * SS)
    d.polygon(s(8, 21, 8, 29, 15, 21), fill=colour)
    if mark == "in":
        arrow_small(d, GREEN, True)
    elif mark == "out":
        arrow_small(d, BLUE, False)
    elif mark == "clock":
        d.ellipse(s(10, 7, 22, 19), outline=INK, width=2 * SS)
        d.line(s(16, 13, 16, 9), fill=INK, width=2 * SS)
        d.line(s(16, 13, 19, 13), fill=INK, width=2 * SS)
    elif mark == "tick":
        d.line(s(9, 13, 14, 18, 23, 8), fill=GREEN, width=3 * SS)
    elif mark == "cross":
        d.line(s(11, 8, 21, 18), fill=RED, width=3 * SS)
        d.line(s(21, 8, 11, 18), fill=RED, width=3 * SS)
    return img


def arrow_small(d, colour, inbound):
    if inbound:
        d.line(s(21, 8, 12, 17), fill=colour, width=3 * SS)
        d.polygon(s(10, 19, 10, 12, 17, 19), fill=colour)
    else:
        d.line(s(11, 18, 20, 9), fill=colour, width=3 * SS)
        d.polygon(s(22, 7, 15, 7, 22, 14), fill=colour)


def handsets():
    img, d = canvas()
    for left, colour in ((2, BLUE), (16, GREEN)):
        d.rounded_rectangle(s(left, 6, left + 13, 26), radius=4 * SS, outline=colour, width=3 * SS)
        d.rectangle(s(left + 4, 12, left + 9, 20), fill=colour)
    return img


def tape(fresh):
    img, d = canvas()
    d.rounded_rectangle(s(2, 8, 30, 26), radius=3 * SS, fill=PAPER, outline=INK, width=2 * SS)
    for cx in (10, 22):
        d.ellipse(s(cx - 4, 13, cx + 4, 21), outline=INK, width=2 * SS)
    d.line(s(10, 21, 22, 21), fill=INK, width=2 * SS)
    if fresh:
        d.ellipse(s(22, 1, 31, 10), fill=RED)
    return img


ICONS = [
    lambda: call(GREEN, True), lambda: call(BLUE, False),
    lambda: call(ORANGE, True), lambda: call(ORANGE, False),
    lambda: call(AMBER, True, "bar"), lambda: call(AMBER, False, "bar"),
    lambda: call(RED, True), lambda: call(RED, False),
    lambda: call(GREY, True, "cross"), lambda: call(GREY, False, "cross"),
    lambda: envelope(False), lambda: envelope(True),
    lambda: call(GREY, True), lambda: call(GREY, False),
    handsets,
    lambda: bubble("in"), lambda: bubble("clock"), lambda: bubble("out"), lambda: bubble("tick"),
    lambda: bubble("cross", RED), lambda: bubble(),
    lambda: tape(True), lambda: tape(False),
]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for index, make in enumerate(ICONS):
        make().resize((SIZE, SIZE), Image.LANCZOS).save(os.path.join(folder, "history_%d.png" % index))


if __name__ == "__main__":
    main()
