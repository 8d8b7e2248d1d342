"""Writes the CSS colour keywords as Pillow publishes them, one C++ table row
each, so the colour-name test compares against a list it did not write."""
import sys

from PIL import ImageColor

rows = []
for name in sorted(ImageColor.colormap):
    r, g, b = ImageColor.getrgb(name)[:3]
    rows.append('{"%s", 0x%02X%02X%02X},' % (name, r, g, b))
with open(sys.argv[1], "w", encoding="ascii") as out:
    out.write("\n".join(rows) + "\n")
