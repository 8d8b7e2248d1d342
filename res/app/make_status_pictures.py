#!/usr/bin/python3
"""Draws the presence pictures of the main window: make_status_pictures.py <folder>.

- status_icons.bmp (6 cells of 16x16, magenta transparent): the status bar's
  icons for the presence values 2..7 in that order;
- tray_base.bmp (16x16): the tray icon's base, the program's disc;
- tray_overlays.bmp (10 cells of 16x16): the tray icon's overlays, magenta
  (FF00FF) where the base shows through; cell 1 offline, 2 online, 4 away,
  5 not available, 6 busy, 9 appear offline.
"""
import os
import sys

from PIL import Image, ImageDraw

SS = 8
MAGENTA = (255, 0, 255)
TEAL = (14, 124, 134)

# presence -> (fill, mark)
STATUS = {
    2: ((150, 150, 150), None),
    3: ((46, 170, 80), None),
    4: ((240, 190, 30), "clock"),
    5: ((235, 120, 30), "cross"),
    6: ((210, 50, 50), "bar"),
    7: ((150, 150, 150), "ring"),
}
OVERLAY_CELL = {2: 1, 3: 2, 4: 4, 5: 5, 6: 6, 7: 9}


def badge(size, fill, mark, box):
    """A presence disc with its mark inside box (x0, y0, x1, y1) at SS scale."""
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = [v * SS for v in box]
    d.ellipse((x0, y0, x1, y1), fill=(255, 255, 255, 255))
    pad = SS
    inner = (x0 + pad, y0 + pad, x1 - pad, y1 - pad)
    if mark == "ring":
        d.ellipse(inner, fill=(255, 255, 255, 255), outline=fill + (255,), width=2 * SS)
    else:
        d.ellipse(inner, fill=fill + (255,))
    cx, cy = (inner[0] + inner[2]) / 2, (inner[1] + inner[3]) / 2
    r = (inner[2] - inner[0]) / 2
    white = (255, 255, 255, 255)
    if mark == "bar":
        d.rectangle((cx - r * 0.6, cy - r * 0.18, cx + r * 0.6, cy + r * 0.18), fill=white)
    elif mark == "clock":
        d.line((cx, cy - r * 0.6, cx, cy, cx + r * 0.45, cy), fill=white, width=max(SS, int(r * 0.25)))
    elif mark == "cross":
        w = max(SS, int(r * 0.25))
        d.line((cx - r * 0.45, cy - r * 0.45, cx + r * 0.45, cy + r * 0.45), fill=white, width=w)
        d.line((cx - r * 0.45, cy + r * 0.45, cx + r * 0.45, cy - r * 0.45), fill=white, width=w)
    return img.resize((size, size), Image.LANCZOS)


def on_magenta(img):
    """Flattens an RGBA picture onto magenta: half-covered pixels take the
    picture's colour, the rest stays transparent."""
    out = Image.new("RGB", img.size, MAGENTA)
    px, src = out.load(), img.load()
    for y in range(img.size[1]):
        for x in range(img.size[0]):
            r, g, b, a = src[x, y]
            if a >= 128:
                px[x, y] = (r, g, b)
    return out


def base_disc():
    img = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((SS, SS, 15 * SS, 15 * SS), fill=TEAL + (255,))
    d.arc((4 * SS, 4 * SS, 12 * SS, 12 * SS), 120, 330, fill=(255, 255, 255, 255), width=2 * SS)
    return img.resize((16, 16), Image.LANCZOS)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    icons = Image.new("RGB", (16 * 6, 16), MAGENTA)
    for status, (fill, mark) in STATUS.items():
        icons.paste(on_magenta(badge(16, fill, mark, (1, 1, 15, 15))), (16 * (status - 2), 0))
    icons.save(os.path.join(folder, "status_icons.bmp"))
    on_magenta(base_disc()).save(os.path.join(folder, "tray_base.bmp"))
    strip = Image.new("RGB", (16 * 10, 16), MAGENTA)
    for status, cell in OVERLAY_CELL.items():
        fill, mark = STATUS[status]
        # the overlay sits in the bottom right corner of the base
        strip.paste(on_magenta(badge(16, fill, mark, (7, 7, 16, 16))), (16 * cell, 0))
    strip.save(os.path.join(folder, "tray_overlays.bmp"))


if __name__ == "__main__":
    main()
