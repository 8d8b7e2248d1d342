#!/usr/bin/python3
"""Assembles the country pickers' flag sheet from Debian's famfamfam-flag-png.

  make_flag_sheet.py <flag folder> <output png>

The sheet is a grid of 27 x 27 cells of 16 x 11 pixels (432 x 297): the flag
of the country with the lower-case two-letter code xy sits in column x - 'a'
and row y - 'a'; cells without a flag stay transparent. The last column and
row carry the letters A to Z as labels. The United Kingdom is filed under
"uk", as the program's country table names it; the package calls it "gb".
"""
import os
import string
import sys

from PIL import Image, ImageDraw

CELL_W, CELL_H, CELLS = 16, 11, 27


def main():
    folder, out = sys.argv[1], sys.argv[2]
    sheet = Image.new("RGBA", (CELL_W * CELLS, CELL_H * CELLS), (0, 0, 0, 0))
    placed = 0
    for name in sorted(os.listdir(folder)):
        code, ext = os.path.splitext(name)
        if ext != ".png" or len(code) != 2 or not code.isalpha():
            continue
        flag = Image.open(os.path.join(folder, name)).convert("RGBA")
        if flag.size != (CELL_W, CELL_H):
            flag = flag.resize((CELL_W, CELL_H))
        codes = [code] + (["uk"] if code == "gb" else [])
        for c in codes:
            col, row = ord(c[0]) - ord("a"), ord(c[1]) - ord("a")
            sheet.paste(flag, (col * CELL_W, row * CELL_H))
            placed += 1
    draw = ImageDraw.Draw(sheet)
    for i, letter in enumerate(string.ascii_uppercase):
        draw.text((26 * CELL_W + 4, i * CELL_H), letter, fill=(0, 0, 0, 255))
        draw.text((i * CELL_W + 4, 26 * CELL_H), letter, fill=(0, 0, 0, 255))
    if placed < 200:
        sys.exit("make_flag_sheet: only %d flags found in %s" % (placed, folder))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    sheet.save(out)


if __name__ == "__main__":
    main()
