#!/usr/bin/python3
"""Draws the call panes' own pictures.

  make_call_pictures.py <folder>   writes into <folder>:
    call_handset.png  a card's picture until the other party's display
                      picture is known: a telephone handset, 96 x 96
    call_held.png     the badge on the picture of a held call: a pause
                      sign, 24 x 24
"""
import os
import sys

from PIL import Image, ImageDraw

SS = 4


def handset(path, size=96):
    big = size * SS
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((2 * SS, 2 * SS, big - 2 * SS, big - 2 * SS), fill=(222, 234, 240, 255),
              outline=(120, 150, 170, 255), width=2 * SS)
    colour = (38, 84, 112, 255)
    # the handle: a thick arc from ear to mouth
    d.arc((22 * SS, 20 * SS, 74 * SS, 76 * SS), 110, 250, fill=colour, width=11 * SS)
    # ear and mouth pieces
    d.rounded_rectangle((28 * SS, 14 * SS, 50 * SS, 30 * SS), radius=5 * SS, fill=colour)
    d.rounded_rectangle((28 * SS, 66 * SS, 50 * SS, 82 * SS), radius=5 * SS, fill=colour)
    img.resize((size, size), Image.LANCZOS).save(path)


def held_badge(path, size=24):
    big = size * SS
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((SS, SS, big - SS, big - SS), fill=(214, 120, 24, 255))
    for left in (7, 14):
        d.rectangle((left * SS, 6 * SS, (left + 3) * SS, 18 * SS), fill=(255, 255, 255, 255))
    img.resize((size, size), Image.LANCZOS).save(path)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    handset(os.path.join(folder, "call_handset.png"))
    held_badge(os.path.join(folder, "call_held.png"))


if __name__ == "__main__":
    main()
