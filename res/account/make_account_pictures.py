#!/usr/bin/python3
"""Draws the pictures of the account dialogs.

  make_account_pictures.py <folder>   writes into <folder>:
    verify_<id>.png  the caller-ID verification wizard's pictures, by resource
                     id: 64 x 64 scenes (a desk phone or a mobile, with a mark
                     of how it goes) and 16 x 16 arrows and warning sign
    audio_logo.png   the audio wizard's emblem for its left band: a headset,
                     48 x 48, white on clear
    profile_<id>.png the own-profile editor's 16 x 16 icons, by resource id: an
                     envelope, a verified badge and an information sign
All with alpha; drawn large and scaled down so that edges are smooth.
"""
import os
import sys

from PIL import Image, ImageDraw

SS = 8  # drawn at SS times the size, then scaled down

PHONE_BODY = (70, 78, 92, 255)
PHONE_FACE = (108, 118, 134, 255)
KEY = (220, 226, 234, 255)
SCREEN = (150, 205, 240, 255)
WHITE = (255, 255, 255, 255)
GREEN = (46, 160, 67, 255)
GREY = (150, 150, 150, 255)
AMBER = (245, 180, 30, 255)
BLUE = (40, 110, 200, 255)
RED = (200, 50, 40, 255)
GOLD = (212, 160, 40, 255)
ENVELOPE = (250, 245, 225, 255)
BAG = (170, 120, 60, 255)


def canvas(size):
    return Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))


def finish(img, size):
    return img.resize((size, size), Image.LANCZOS)


def u(v):
    return int(v * SS)


def desk_phone(d, lift=0.0):
    """A desk telephone on the left of a 64 x 64 scene; lift raises the handset."""
    d.rounded_rectangle((u(6), u(30), u(48), u(58)), radius=u(6), fill=PHONE_BODY)
    d.rounded_rectangle((u(14), u(36), u(40), u(54)), radius=u(3), fill=PHONE_FACE)
    for row in range(3):
        for col in range(3):
            x, y = 17 + col * 8, 38 + row * 5.3
            d.rounded_rectangle((u(x), u(y), u(x + 5), u(y + 3.6)), radius=u(1), fill=KEY)
    top = 18 - lift
    d.rounded_rectangle((u(4), u(top), u(50), u(top + 9)), radius=u(4.5), fill=PHONE_BODY)
    d.ellipse((u(2), u(top - 1), u(14), u(top + 12)), fill=PHONE_BODY)
    d.ellipse((u(40), u(top - 1), u(52), u(top + 12)), fill=PHONE_BODY)
    d.rectangle((u(20), u(top + 9), u(34), u(30)), fill=PHONE_BODY)


def ring_marks(d, phase):
    """Sound arcs beside the handset; the two phases swing them apart."""
    spread = 2 if phase == 0 else 5
    for i in range(2):
        r = 6 + i * 5 + spread
        box = (u(27 - r), u(22 - r), u(27 + r), u(22 + r))
        d.arc(box, 200, 250, fill=AMBER, width=u(2.2))
        d.arc(box, 290, 340, fill=AMBER, width=u(2.2))


def mobile(d):
    """A mobile phone standing in the middle left of a 64 x 64 scene."""
    d.rounded_rectangle((u(12), u(4), u(40), u(60)), radius=u(6), fill=PHONE_BODY)
    d.rounded_rectangle((u(15), u(11), u(37), u(45)), radius=u(2), fill=SCREEN)
    d.rounded_rectangle((u(21), u(6.5), u(31), u(8.5)), radius=u(1), fill=PHONE_FACE)
    d.ellipse((u(23), u(48), u(29), u(54)), fill=PHONE_FACE)


def rosette(d):
    """A rosette with a tick: verified."""
    cx, cy = 50, 46
    d.polygon([(u(cx - 7), u(cy + 4)), (u(cx - 11), u(cy + 17)), (u(cx - 6), u(cy + 14)),
               (u(cx - 3), u(cy + 18)), (u(cx - 1), u(cy + 6))], fill=BLUE)
    d.polygon([(u(cx + 7), u(cy + 4)), (u(cx + 11), u(cy + 17)), (u(cx + 6), u(cy + 14)),
               (u(cx + 3), u(cy + 18)), (u(cx + 1), u(cy + 6))], fill=BLUE)
    d.ellipse((u(cx - 11), u(cy - 11), u(cx + 11), u(cy + 11)), fill=GOLD)
    d.ellipse((u(cx - 8), u(cy - 8), u(cx + 8), u(cy + 8)), fill=GREEN)
    d.line((u(cx - 4.5), u(cy), u(cx - 1), u(cy + 3.5)), fill=WHITE, width=u(2.4))
    d.line((u(cx - 1), u(cy + 3.5), u(cx + 5), u(cy - 3.5)), fill=WHITE, width=u(2.4))


def warning(d, cx, cy, r):
    """A red-rimmed amber triangle with an exclamation mark."""
    pts = [(u(cx), u(cy - r)), (u(cx + r * 1.05), u(cy + r * 0.85)), (u(cx - r * 1.05), u(cy + r * 0.85))]
    d.polygon(pts, fill=RED)
    k = 0.72
    inner = [(u(cx), u(cy - r * k)), (u(cx + r * k * 1.0), u(cy + r * k * 0.78)),
             (u(cx - r * k * 1.0), u(cy + r * k * 0.78))]
    d.polygon(inner, fill=AMBER)
    w = r * 0.16
    d.rounded_rectangle((u(cx - w), u(cy - r * 0.42), u(cx + w), u(cy + r * 0.25)), radius=u(w), fill=(40, 30, 20, 255))
    d.ellipse((u(cx - w * 1.1), u(cy + r * 0.38), u(cx + w * 1.1), u(cy + r * 0.6)), fill=(40, 30, 20, 255))


def information(d):
    cx, cy = 50, 48
    d.ellipse((u(cx - 11), u(cy - 11), u(cx + 11), u(cy + 11)), fill=BLUE)
    d.ellipse((u(cx - 2), u(cy - 7.5), u(cx + 2), u(cy - 3.5)), fill=WHITE)
    d.rounded_rectangle((u(cx - 2), u(cy - 1.5), u(cx + 2), u(cy + 7.5)), radius=u(1), fill=WHITE)


def envelope(d):
    box = (u(33), u(36), u(61), u(56))
    d.rectangle(box, fill=ENVELOPE, outline=(140, 120, 80, 255), width=u(1.2))
    d.line((u(33), u(36), u(47), u(47)), fill=(140, 120, 80, 255), width=u(1.4))
    d.line((u(61), u(36), u(47), u(47)), fill=(140, 120, 80, 255), width=u(1.4))


def money_bag(d):
    d.ellipse((u(34), u(36), u(62), u(62)), fill=BAG)
    d.polygon([(u(42), u(38)), (u(54), u(38)), (u(58), u(30)), (u(38), u(30))], fill=BAG)
    d.line((u(40), u(38), u(56), u(38)), fill=(110, 75, 35, 255), width=u(1.6))
    # a coin's mark on the bag
    d.ellipse((u(42), u(43), u(54), u(55)), outline=GOLD, width=u(1.8))
    d.line((u(48), u(45), u(48), u(53)), fill=GOLD, width=u(1.4))


def arrow(colour):
    img = canvas(16)
    d = ImageDraw.Draw(img)
    d.rectangle((u(1.5), u(6), u(8.5), u(10)), fill=colour)
    d.polygon([(u(8), u(2.5)), (u(14.5), u(8)), (u(8), u(13.5))], fill=colour)
    return finish(img, 16)


def small_warning():
    img = canvas(16)
    warning(ImageDraw.Draw(img), 8, 8.6, 7.4)
    return finish(img, 16)


def icon(draw):
    img = canvas(16)
    draw(ImageDraw.Draw(img))
    return finish(img, 16)


def small_envelope(d):
    rim = (115, 95, 55, 255)
    d.rounded_rectangle((u(1), u(3.5), u(15), u(12.5)), radius=u(1), fill=ENVELOPE, outline=rim, width=u(1.2))
    d.line((u(1.5), u(4), u(8), u(9)), fill=rim, width=u(1.2))
    d.line((u(14.5), u(4), u(8), u(9)), fill=rim, width=u(1.2))


def verified_badge(d):
    d.ellipse((u(1), u(1), u(15), u(15)), fill=GREEN)
    d.line((u(4.4), u(8.2), u(7), u(10.8)), fill=WHITE, width=u(1.9))
    d.line((u(7), u(10.8), u(11.8), u(5.4)), fill=WHITE, width=u(1.9))


def information_sign(d):
    d.ellipse((u(1), u(1), u(15), u(15)), fill=BLUE)
    d.ellipse((u(7), u(3.4), u(9), u(5.4)), fill=WHITE)
    d.rounded_rectangle((u(7), u(6.6), u(9), u(12.4)), radius=u(0.6), fill=WHITE)


def scene(*parts):
    img = canvas(64)
    d = ImageDraw.Draw(img)
    for part in parts:
        part(d)
    return finish(img, 64)


def headset():
    img = canvas(48)
    d = ImageDraw.Draw(img)
    d.arc((u(8), u(6), u(40), u(40)), 180, 360, fill=WHITE, width=u(3.5))
    d.rounded_rectangle((u(5), u(20), u(14), u(34)), radius=u(3), fill=WHITE)
    d.rounded_rectangle((u(34), u(20), u(43), u(34)), radius=u(3), fill=WHITE)
    d.arc((u(10), u(18), u(38), u(44)), 30, 100, fill=WHITE, width=u(2.2))
    d.ellipse((u(18), u(38.5), u(25), u(45.5)), fill=WHITE)
    return finish(img, 48)


def pictures():
    return {
        1083: arrow(GREY),
        1084: arrow(GREEN),
        1085: scene(mobile, money_bag),
        1087: scene(desk_phone),
        1088: scene(desk_phone, rosette),
        1089: scene(lambda d: desk_phone(d, 2.5), lambda d: ring_marks(d, 0)),
        1090: scene(lambda d: desk_phone(d, 4.5), lambda d: ring_marks(d, 1)),
        1091: scene(mobile),
        1092: scene(mobile, envelope),
        1093: scene(mobile, rosette),
        1094: small_warning(),
        1095: scene(desk_phone, lambda d: warning(d, 50, 46, 12)),
        1100: scene(mobile, lambda d: warning(d, 50, 46, 12)),
        1259: scene(mobile, information),
    }


def profile_icons():
    return {
        986: icon(small_envelope),
        999: icon(verified_badge),
        1011: icon(information_sign),
    }


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for number, img in pictures().items():
        img.save(os.path.join(folder, "verify_%d.png" % number))
    for number, img in profile_icons().items():
        img.save(os.path.join(folder, "profile_%d.png" % number))
    headset().save(os.path.join(folder, "audio_logo.png"))


if __name__ == "__main__":
    main()
