"""Draws the chat window's built-in display picture (shown when a user has
none): a head and shoulders on a soft background, as a 96 x 96 PNG; and the
chat history viewer's tool bar images: two 16 x 16 cells on magenta (the
transparent key), a circular arrow for Refresh and a red cross for Delete
History, as a 32 x 16 bitmap.

Usage: make_chat_pictures.py <output folder>
"""
import math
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


MAGENTA = (255, 0, 255)
CELL = 16


def refresh_cell(draw, scale):
    blue = (40, 104, 176, 255)
    # a ring turning clockwise, open at the upper right, the arrow head at its end
    cx, cy, radius, end = 7.5, 9.0, 5.0, math.radians(300)
    box = [(cx - radius) * scale, (cy - radius) * scale, (cx + radius) * scale, (cy + radius) * scale]
    draw.arc(box, start=20, end=300, fill=blue, width=2 * scale)
    tip_x, tip_y = cx + radius * math.cos(end), cy + radius * math.sin(end)
    ahead = (-math.sin(end), math.cos(end))  # the clockwise direction there
    across = (-ahead[1], ahead[0])
    head = [(tip_x + 4 * ahead[0], tip_y + 4 * ahead[1]),
            (tip_x + 3.5 * across[0] - ahead[0], tip_y + 3.5 * across[1] - ahead[1]),
            (tip_x - 3.5 * across[0] - ahead[0], tip_y - 3.5 * across[1] - ahead[1])]
    draw.polygon([(x * scale, y * scale) for x, y in head], fill=blue)


def delete_cell(draw, scale):
    red = (200, 48, 40, 255)
    draw.line([3 * scale, 3 * scale, 13 * scale, 13 * scale], fill=red, width=3 * scale)
    draw.line([13 * scale, 3 * scale, 3 * scale, 13 * scale], fill=red, width=3 * scale)


def history_tools(path):
    scale = 4
    cells = (refresh_cell, delete_cell)
    sheet = Image.new("RGB", (CELL * len(cells), CELL), MAGENTA)
    for i, paint in enumerate(cells):
        big = Image.new("RGBA", (CELL * scale, CELL * scale), (0, 0, 0, 0))
        paint(ImageDraw.Draw(big), scale)
        cell = big.resize((CELL, CELL), Image.LANCZOS)
        # hard edges against the key colour: half-covered pixels take the picture
        alpha = cell.split()[3].point(lambda a: 255 if a >= 96 else 0)
        sheet.paste(cell.convert("RGB"), (CELL * i, 0), alpha)
    sheet.save(path, "BMP")


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    default_picture(os.path.join(folder, "chat_default_picture.png"))
    history_tools(os.path.join(folder, "chat_history_tools.bmp"))


if __name__ == "__main__":
    main()
