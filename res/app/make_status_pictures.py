#!/usr/bin/python3
"""Draws the presence pictures of the main window: make_status_pictures.py <folder>.

- status_icons.bmp (6 cells of 16x16, magenta transparent): the status bar's
  and the presence menu's icons for the presence values 2..7 in that order;
- tray_base.bmp (16x16): the tray icon's base, the program's disc;
- tray_overlays.bmp (11 cells of 16x16): the tray icon's overlays, magenta
  (FF00FF) where the base shows through; cell 1 offline, 2 online, 4 away,
  5 not available, 6 busy, 9 appear offline, 10 a call (the tray blinks with
  it while calls run).

The presences look as res/presence_marks.py draws them, as in the contact list.
"""
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import presence_marks as marks  # noqa: E402

SS = 8
MAGENTA = (255, 0, 255)
TEAL = (14, 124, 134)
OVERLAY_CELL = {2: 1, 3: 2, 4: 4, 5: 5, 6: 6, 7: 9}
CALL_CELL = 10
CALL_RED = (225, 70, 40)


def base_disc():
    img = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((SS, SS, 15 * SS, 15 * SS), fill=TEAL + (255,))
    d.arc((4 * SS, 4 * SS, 12 * SS, 12 * SS), 120, 330, fill=(255, 255, 255, 255), width=2 * SS)
    return img.resize((16, 16), Image.LANCZOS)


def call_mark():
    # a handset on a red disc in the top left corner, clear of the presence
    img = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    d.ellipse((0, 0, 10 * SS, 10 * SS), fill=CALL_RED + (255,), outline=(255, 255, 255, 255), width=SS)
    d.arc((2 * SS, 2 * SS, 8 * SS, 8 * SS), 90, 270, fill=(255, 255, 255, 255), width=2 * SS)
    return img.resize((16, 16), Image.LANCZOS)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    icons = Image.new("RGB", (16 * 6, 16), MAGENTA)
    for status in marks.STATUSES:
        icons.paste(marks.on_key(marks.mark(status, 16, (1, 1, 15, 15))), (16 * (status - 2), 0))
    icons.save(os.path.join(folder, "status_icons.bmp"))
    marks.on_key(base_disc()).save(os.path.join(folder, "tray_base.bmp"))
    strip = Image.new("RGB", (16 * 11, 16), MAGENTA)
    for status, cell in OVERLAY_CELL.items():
        # the overlay sits in the bottom right corner of the base
        strip.paste(marks.on_key(marks.mark(status, 16, (6, 6, 16, 16))), (16 * cell, 0))
    strip.paste(marks.on_key(call_mark()), (16 * CALL_CELL, 0))
    strip.save(os.path.join(folder, "tray_overlays.bmp"))


if __name__ == "__main__":
    main()
