"""Draws the chat window's built-in display picture (shown when a user has
none): a head and shoulders on a soft background, as a 96 x 96 PNG.

Usage: make_chat_pictures.py <output folder>
"""
import os
import sys

from PIL import Image, ImageDraw


def default_picture(path):
    size = 96
    scale = 4  # drawn large, then reduced: smooth edges without anti-aliasing primitives
    big = size * scale
    image = Image.new("RGB", (big, big), (214, 226, 240))
    draw = ImageDraw.Draw(image)
    for y in range(big):
        shade = int(232 - 28 * y / big)
        draw.line([(0, y), (big, y)], fill=(shade - 14, shade - 6, shade + 8))
    figure = (120, 136, 160)
    draw.ellipse([big * 0.32, big * 0.16, big * 0.68, big * 0.55], fill=figure)
    draw.ellipse([big * 0.14, big * 0.58, big * 0.86, big * 1.25], fill=figure)
    image = image.resize((size, size), Image.LANCZOS)
    image.save(path, "PNG", optimize=True)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    default_picture(os.path.join(folder, "chat_default_picture.png"))


if __name__ == "__main__":
    main()
