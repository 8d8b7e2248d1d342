#!/usr/bin/python3
"""Draws the application icon: make_icon.py <file.ico>. A teal disc with a
white handset-like arc, at the sizes Windows asks for (16 to 48 pixels)."""
import sys

from PIL import Image, ImageDraw

SS = 8


def draw(size):
    big = size * SS
    img = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((SS, SS, big - SS, big - SS), fill=(14, 124, 134, 255))
    w = max(2, size // 8) * SS
    d.arc((big * 0.25, big * 0.25, big * 0.75, big * 0.75), 120, 330, fill=(255, 255, 255, 255), width=w)
    return img.resize((size, size), Image.LANCZOS)


def main():
    sizes = [16, 24, 32, 48]
    images = [draw(s) for s in sizes]
    images[-1].save(sys.argv[1], format="ICO", sizes=[(s, s) for s in sizes], append_images=images[:-1])


if __name__ == "__main__":
    main()
