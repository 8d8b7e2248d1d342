#!/usr/bin/python3
"""Draws the options dialog's page pictures.

  make_pictures.py <folder>   writes into <folder>:
    page_0.png ... page_7.png  24 x 24 pictures with alpha, one per page of
                 the options list, in the list's order (general, privacy,
                 notifications, sound devices, hot keys, connection, advanced,
                 call settings)
    small_<name>.png  the 16 x 16 pictures beside the pages' settings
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


def small(name, colour, glyph):
    n = 16 * SS
    img = Image.new("RGBA", (n, n), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((0, 0, n - 1, n - 1), fill=colour)
    w = "white"
    u = SS
    if glyph == "clock":
        d.ellipse((3 * u, 3 * u, 13 * u, 13 * u), outline=w, width=u + u // 2)
        d.line((8 * u, 8 * u, 8 * u, 5 * u), fill=w, width=u + u // 2)
        d.line((8 * u, 8 * u, 11 * u, 8 * u), fill=w, width=u + u // 2)
    elif glyph == "moon":
        d.ellipse((3 * u, 3 * u, 13 * u, 13 * u), fill=w)
        d.ellipse((6 * u, 1 * u, 15 * u, 10 * u), fill=colour)
    elif glyph == "person":
        d.ellipse((5 * u, 2 * u, 11 * u, 8 * u), fill=w)
        d.pieslice((3 * u, 8 * u, 13 * u, 18 * u), 180, 360, fill=w)
    elif glyph == "phone":
        d.arc((3 * u, 3 * u, 13 * u, 13 * u), 120, 330, fill=w, width=2 * u)
        d.ellipse((2 * u, 8 * u, 6 * u, 12 * u), fill=w)
        d.ellipse((8 * u, 2 * u, 12 * u, 6 * u), fill=w)
    elif glyph == "chat":
        d.rounded_rectangle((3 * u, 4 * u, 13 * u, 11 * u), radius=2 * u, fill=w)
        d.polygon([(5 * u, 10 * u), (5 * u, 14 * u), (9 * u, 10 * u)], fill=w)
    elif glyph == "check":
        d.line((4 * u, 8 * u, 7 * u, 11 * u), fill=w, width=2 * u)
        d.line((7 * u, 11 * u, 12 * u, 5 * u), fill=w, width=2 * u)
    elif glyph == "up":
        d.polygon([(8 * u, 3 * u), (13 * u, 9 * u), (3 * u, 9 * u)], fill=w)
        d.rectangle((6 * u, 9 * u, 10 * u, 13 * u), fill=w)
    elif glyph == "down":
        d.polygon([(8 * u, 13 * u), (13 * u, 7 * u), (3 * u, 7 * u)], fill=w)
        d.rectangle((6 * u, 3 * u, 10 * u, 7 * u), fill=w)
    elif glyph == "bang":
        d.rectangle((7 * u, 3 * u, 9 * u, 10 * u), fill=w)
        d.rectangle((7 * u, 11 * u, 9 * u, 13 * u), fill=w)
    elif glyph == "window":
        d.rectangle((3 * u, 4 * u, 13 * u, 12 * u), outline=w, width=u + u // 2)
        d.rectangle((3 * u, 4 * u, 13 * u, 6 * u), fill=w)
    elif glyph == "pin":
        d.ellipse((5 * u, 3 * u, 11 * u, 9 * u), fill=w)
        d.line((8 * u, 9 * u, 8 * u, 14 * u), fill=w, width=u + u // 2)
    elif glyph == "coin":
        d.ellipse((4 * u, 4 * u, 12 * u, 12 * u), outline=w, width=u + u // 2)
        d.line((8 * u, 6 * u, 8 * u, 10 * u), fill=w, width=u)
    return name, img


SMALL = [
    ("away", (230, 160, 30, 255), "clock"),
    ("not_available", (200, 80, 60, 255), "moon"),
    ("profile", (52, 110, 190, 255), "person"),
    ("calls", (40, 150, 110, 255), "phone"),
    ("chats", (52, 110, 190, 255), "chat"),
    ("online", (60, 170, 70, 255), "person"),
    ("calls_me", (40, 150, 110, 255), "phone"),
    ("authorizes", (120, 80, 170, 255), "check"),
    ("incoming", (40, 150, 110, 255), "down"),
    ("outgoing", (30, 130, 200, 255), "up"),
    ("error", (200, 60, 60, 255), "bang"),
    ("hide", (110, 110, 120, 255), "window"),
    ("on_top", (230, 140, 30, 255), "pin"),
    ("charge", (200, 150, 30, 255), "coin"),
]


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for i, draw in enumerate((general, privacy, notifications, sound, hotkeys, connection, advanced, calls)):
        img = canvas()
        draw(ImageDraw.Draw(img))
        img.resize((SIZE, SIZE), Image.LANCZOS).save(os.path.join(folder, "page_%d.png" % i))
    for name, colour, glyph in SMALL:
        _, img = small(name, colour, glyph)
        img.resize((16, 16), Image.LANCZOS).save(os.path.join(folder, "small_%s.png" % name))


if __name__ == "__main__":
    main()
