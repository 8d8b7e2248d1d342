#!/usr/bin/python3
"""Draws the pictures of the common controls that no skin supplies.

  make_pictures.py <folder>   writes into <folder>:
    busy.avi     the busy dialog's looping animation: a row of dots with one
                 bright dot running along it, uncompressed 24-bit frames (the
                 animation control plays only uncompressed or RLE clips)
    splash.bmp   the start-up picture: a rounded card on magenta (the key
                 colour cut out of the splash window's shape)
    info_warn.png, info_tip.png  the small pictures of the information pop-up
    quality_0.png ... quality_5.png  the call-quality signal bars, 40 x 21
    dial_1.png ... dial_3.png  the round gauge dials (270 degree scale)
"""
import math
import os
import struct
import sys

from PIL import Image, ImageDraw, ImageFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
MAGENTA = (255, 0, 255)
SS = 4


def chunk(tag, data):
    pad = b"\0" if len(data) % 2 else b""
    return tag + struct.pack("<I", len(data)) + data + pad


def riff_list(kind, items):
    body = kind + b"".join(items)
    return b"LIST" + struct.pack("<I", len(body)) + body


def busy_frames(width=160, height=16, dots=10):
    frames = []
    step = width // dots
    for active in range(dots):
        img = Image.new("RGB", (width * SS, height * SS), (255, 255, 255))
        d = ImageDraw.Draw(img)
        for i in range(dots):
            cx = (i * step + step // 2) * SS
            cy = height // 2 * SS
            dist = (active - i) % dots
            if dist == 0:
                colour, r = (14, 124, 134), 5
            elif dist == 1:
                colour, r = (98, 170, 176), 4
            elif dist == 2:
                colour, r = (170, 208, 211), 4
            else:
                colour, r = (206, 215, 224), 3
            d.ellipse((cx - r * SS, cy - r * SS, cx + r * SS, cy + r * SS), fill=colour)
        frames.append(img.resize((width, height), Image.LANCZOS))
    return frames


def write_avi(path, frames, ms_per_frame=100):
    w, h = frames[0].size
    stride = (w * 3 + 3) & ~3
    size = stride * h
    raw = []
    for f in frames:
        rows = []
        for y in range(h - 1, -1, -1):  # bottom-up DIB rows, BGR
            row = f.crop((0, y, w, y + 1)).tobytes("raw", "BGR")
            rows.append(row + b"\0" * (stride - w * 3))
        raw.append(b"".join(rows))
    avih = struct.pack("<IIIIIIIIII4I", ms_per_frame * 1000, size * 10, 0, 0x10, len(frames), 0, 1, size,
                       w, h, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, ms_per_frame * 1000, 1000000,
                       0, len(frames), size, 0xFFFFFFFF, 0, 0, 0, w, h)
    strf = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, size, 0, 0, 0, 0)
    hdrl = riff_list(b"hdrl", [chunk(b"avih", avih), riff_list(b"strl", [chunk(b"strh", strh),
                                                                        chunk(b"strf", strf)])])
    movi_items = [chunk(b"00db", r) for r in raw]
    movi = riff_list(b"movi", movi_items)
    idx = []
    offset = 4
    for item in movi_items:
        idx.append(struct.pack("<4sIII", b"00db", 0x10, offset, size))
        offset += len(item)
    body = b"AVI " + hdrl + movi + chunk(b"idx1", b"".join(idx))
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def splash(path, width=360, height=220):
    img = Image.new("RGB", (width * SS, height * SS), MAGENTA)
    d = ImageDraw.Draw(img)
    r = 22 * SS
    d.rounded_rectangle((0, 0, width * SS - 1, height * SS - 1), radius=r, fill=(9, 90, 99))
    d.rounded_rectangle((4 * SS, 4 * SS, width * SS - 4 * SS - 1, height * SS - 4 * SS - 1), radius=r - 4 * SS,
                        fill=(18, 140, 150))
    # a handset mark: two rounded ends joined by an arc
    cx, cy = 70 * SS, 112 * SS
    d.arc((cx - 36 * SS, cy - 36 * SS, cx + 36 * SS, cy + 36 * SS), 120, 330, fill=(255, 255, 255),
          width=9 * SS)
    for ang in ((cx - 30 * SS, cy + 10 * SS), (cx + 16 * SS, cy - 30 * SS)):
        d.ellipse((ang[0] - 9 * SS, ang[1] - 9 * SS, ang[0] + 9 * SS, ang[1] + 9 * SS), fill=(255, 255, 255))
    font = ImageFont.truetype(FONT, 40 * SS)
    d.text((124 * SS, 84 * SS), "Brivora", font=font, fill=(255, 255, 255))
    img = img.resize((width, height), Image.NEAREST)
    # keep the key colour exact at the cut corners: no blended magenta
    px = img.load()
    for y in range(height):
        for x in range(width):
            p = px[x, y]
            if p != MAGENTA and p[0] > 200 and p[2] > 200 and p[1] < 60:
                px[x, y] = MAGENTA
    img.save(path, "BMP")


def info_pictures(folder):
    for name, colour, mark in (("info_warn.png", (214, 69, 69), "!"), ("info_tip.png", (14, 124, 134), "i")):
        img = Image.new("RGBA", (16 * SS, 16 * SS), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        d.ellipse((0, 0, 16 * SS - 1, 16 * SS - 1), fill=colour + (255,))
        font = ImageFont.truetype(FONT, 12 * SS)
        box = d.textbbox((0, 0), mark, font=font)
        d.text(((16 * SS - (box[2] - box[0])) / 2 - box[0], (16 * SS - (box[3] - box[1])) / 2 - box[1]), mark,
               font=font, fill=(255, 255, 255, 255))
        img.resize((16, 16), Image.LANCZOS).save(os.path.join(folder, name))


def quality_pictures(folder):
    lit = [(128, 128, 128), (200, 40, 40), (222, 120, 30), (222, 190, 30), (90, 170, 60), (30, 150, 60)]
    for level in range(6):
        img = Image.new("RGBA", (40 * SS, 21 * SS), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        for bar in range(5):
            x = (2 + bar * 8) * SS
            top = (21 - 4 - bar * 4) * SS
            on = level > 0 and bar < level
            colour = lit[level] if on else (190, 190, 190)
            if level == 0:
                colour = lit[0]
            d.rectangle((x, top, x + 6 * SS - 1, 21 * SS - 1), fill=colour + (255,), outline=(70, 70, 70, 255))
        img.resize((40, 21), Image.LANCZOS).save(os.path.join(folder, "quality_%d.png" % level))


def dial_pictures(folder, size=150):
    faces = [(236, 240, 244), (240, 238, 228), (232, 242, 236)]
    for n, face in enumerate(faces, 1):
        s = size * SS
        img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
        d = ImageDraw.Draw(img)
        d.ellipse((0, 0, s - 1, s - 1), fill=(60, 66, 74, 255))
        d.ellipse((4 * SS, 4 * SS, s - 4 * SS - 1, s - 4 * SS - 1), fill=face + (255,))
        c = s / 2
        for i in range(28):
            ang = math.radians(-225 + i * 10)
            outer = c - 10 * SS
            inner = outer - (10 if i % 3 == 0 else 5) * SS
            d.line((c + math.cos(ang) * inner, c + math.sin(ang) * inner, c + math.cos(ang) * outer,
                    c + math.sin(ang) * outer), fill=(40, 40, 40, 255), width=(3 if i % 3 == 0 else 1) * SS)
        d.ellipse((c - 6 * SS, c - 6 * SS, c + 6 * SS, c + 6 * SS), fill=(60, 66, 74, 255))
        img.resize((size, size), Image.LANCZOS).save(os.path.join(folder, "dial_%d.png" % n))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    write_avi(os.path.join(folder, "busy.avi"), busy_frames())
    splash(os.path.join(folder, "splash.bmp"))
    info_pictures(folder)
    quality_pictures(folder)
    dial_pictures(folder)


if __name__ == "__main__":
    main()
