#!/usr/bin/python3
"""Draws the options dialog's page pictures.

  make_pictures.py <folder>   writes page_0.png ... page_7.png into <folder>:
    24 x 24 pictures with alpha, one per page of the options list, in the
    list's order (general, privacy, notifications, sound devices, hot keys,
    connection, advanced, call settings)
"""
import os
import sys

from PIL import Image, ImageDraw

SIZE = 24
SS = 4
S = SIZE * SS


def canvas():
    return Image.new("RGBA", (S, S), (0, 0, 0, 0))


def box(d, colour):
    d.rounded_rectangle((1 * SS, 1 * SS, 23 * SS - 1, 23 * SS - 1), radius=5 * SS, fill=colour)


def general(d):
    box(d, (52, 110, 190, 255))
    d.ellipse((7 * SS, 7 * SS, 17 * SS, 17 * SS), outline="white", width=2 * SS)
    for x, y in ((12, 4), (12, 20), (4, 12), (20, 12)):
        d.ellipse(((x - 2) * SS, (y - 2) * SS, (x + 2) * SS, (y + 2) * SS), fill="white")


def privacy(d):
    box(d, (90, 90, 100, 255))
    d.rectangle((7 * SS, 11 * SS, 17 * SS, 19 * SS), fill=(250, 210, 60, 255))
    d.arc((8 * SS, 5 * SS, 16 * SS, 15 * SS), 180, 360, fill="white", width=2 * SS)


def notifications(d):
    box(d, (230, 140, 30, 255))
    d.polygon([(12 * SS, 4 * SS), (18 * SS, 16 * SS), (6 * SS, 16 * SS)], fill="white")
    d.ellipse((10 * SS, 16 * SS, 14 * SS, 20 * SS), fill="white")


def sound(d):
    box(d, (40, 150, 110, 255))
    d.polygon([(5 * SS, 10 * SS), (9 * SS, 10 * SS), (14 * SS, 5 * SS), (14 * SS, 19 * SS), (9 * SS, 14 * SS),
               (5 * SS, 14 * SS)], fill="white")
    d.arc((12 * SS, 7 * SS, 20 * SS, 17 * SS), 300, 60, fill="white", width=2 * SS)


def hotkeys(d):
    box(d, (120, 80, 170, 255))
    d.rounded_rectangle((4 * SS, 7 * SS, 20 * SS, 17 * SS), radius=2 * SS, outline="white", width=2 * SS)
    for x in (7, 11, 15):
        d.rectangle((x * SS, 10 * SS, (x + 2) * SS, 12 * SS), fill="white")


def connection(d):
    box(d, (30, 130, 200, 255))
    for i, h in enumerate((4, 7, 10, 13)):
        x = 5 + i * 4
        d.rectangle((x * SS, (19 - h) * SS, (x + 2) * SS, 19 * SS), fill="white")


def advanced(d):
    box(d, (110, 110, 120, 255))
    d.line((6 * SS, 18 * SS, 16 * SS, 8 * SS), fill="white", width=3 * SS)
    d.ellipse((14 * SS, 4 * SS, 20 * SS, 10 * SS), outline="white", width=2 * SS)


def calls(d):
    box(d, (200, 60, 60, 255))
    d.arc((5 * SS, 5 * SS, 19 * SS, 19 * SS), 120, 330, fill="white", width=3 * SS)
    d.ellipse((4 * SS, 13 * SS, 9 * SS, 18 * SS), fill="white")
    d.ellipse((13 * SS, 4 * SS, 18 * SS, 9 * SS), fill="white")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for i, draw in enumerate((general, privacy, notifications, sound, hotkeys, connection, advanced, calls)):
        img = canvas()
        draw(ImageDraw.Draw(img))
        img.resize((SIZE, SIZE), Image.LANCZOS).save(os.path.join(folder, "page_%d.png" % i))


if __name__ == "__main__":
    main()
