#!/usr/bin/python3
"""Draws the contact list's pictures.

  make_contact_pictures.py <folder>   writes into <folder>:
    face_phone.png (a phone), face_yellow.png, face_grey.png,
    face_green.png (grey with a green handset: callable)  16 x 16
    ov_online.png, ov_away.png, ov_na.png, ov_busy.png   16 x 16 overlays: the
        presence marks of res/presence_marks.py, as the status bar shows them
    ov_sip.png, ov_special.png, ov_ring.png, ov_test.png   16 x 16 overlays
    phone_mark.png (6 x 12), card.png, card_warn.png (16 x 16), sms.png (19 x 13)
    number_kinds.bmp   6 cells of 16 x 16 on magenta: globe, fax, home, mobile, VoIP, office
    group_glyphs.bmp   4 cells: collapsed, collapsed hot, expanded, expanded hot
    pane_images.bmp    16 cells; 11 speed dial, 14 SMS, 15 chat
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import presence_marks as marks  # noqa: E402

MAGENTA = (255, 0, 255)
SS = 4
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def canvas(w, h, bg=(0, 0, 0, 0)):
    img = Image.new("RGBA", (w * SS, h * SS), bg)
    return img, ImageDraw.Draw(img)


def done(img, w, h):
    return img.resize((w, h), Image.LANCZOS)


def face(colour):
    img, d = canvas(16, 16)
    d.ellipse([1 * SS, 1 * SS, 15 * SS - 1, 15 * SS - 1], fill=colour, outline=(60, 60, 60, 255), width=SS)
    d.ellipse([5 * SS, 5 * SS, 7 * SS, 7 * SS], fill=(40, 40, 40, 255))
    d.ellipse([9 * SS, 5 * SS, 11 * SS, 7 * SS], fill=(40, 40, 40, 255))
    d.arc([4 * SS, 6 * SS, 12 * SS, 12 * SS], 20, 160, fill=(40, 40, 40, 255), width=SS)
    return done(img, 16, 16)


def overlay(draw):
    img, d = canvas(16, 16)
    draw(d, 8 * SS, 8 * SS, 16 * SS - 1, 16 * SS - 1)
    return done(img, 16, 16)


def presence(status):
    """The presence's mark in the lower right corner, as the status bar shows it."""
    return marks.mark(status, 16, (6, 6, 16, 16))


def handset_face():
    """A phone, not a person: the picture of a phone contact."""
    img, d = canvas(16, 16)
    d.rounded_rectangle([1 * SS, 1 * SS, 15 * SS - 1, 15 * SS - 1], radius=3 * SS, fill=(230, 236, 240, 255),
                        outline=(110, 120, 130, 255), width=SS)
    d.arc([3 * SS, 3 * SS, 13 * SS, 13 * SS], 100, 260, fill=(60, 70, 80, 255), width=int(2.2 * SS))
    d.rounded_rectangle([4 * SS, 2.5 * SS, 7.5 * SS, 5.5 * SS], radius=SS, fill=(60, 70, 80, 255))
    d.rounded_rectangle([4 * SS, 10.5 * SS, 7.5 * SS, 13.5 * SS], radius=SS, fill=(60, 70, 80, 255))
    return done(img, 16, 16)


def callable_face():
    """A person who is not online but can be called on a number: the grey
    face with a small green handset."""
    img = face((170, 170, 170, 255)).copy()
    mark, d = canvas(16, 16)
    d.ellipse([7 * SS, 7 * SS, 16 * SS - 1, 16 * SS - 1], fill=(255, 255, 255, 255))
    d.ellipse([8 * SS, 8 * SS, 15 * SS - 1, 15 * SS - 1], fill=(38, 160, 72, 255))
    d.arc([9.2 * SS, 9.2 * SS, 13.8 * SS, 13.8 * SS], 100, 260, fill=(255, 255, 255, 255), width=int(1.4 * SS))
    img.alpha_composite(done(mark, 16, 16))
    return img


def letters(text, colour):
    """A band across the picture's lower half with the letters, fitted to
    the band's width so that every letter shows."""
    def draw(d, l, t, r, b):
        left, top = 0, t + 1 * SS
        size = 6 * SS
        font = ImageFont.truetype(FONT, size)
        while size > 3 * SS and d.textlength(text, font=font) > r - left - SS:
            size -= SS // 2
            font = ImageFont.truetype(FONT, size)
        d.rounded_rectangle([left, top, r, b], radius=SS, fill=colour)
        width = d.textlength(text, font=font)
        bbox = d.textbbox((0, 0), text, font=font)
        d.text(((left + r - width) / 2, (top + b - (bbox[3] - bbox[1])) / 2 - bbox[1]), text, font=font,
               fill=(255, 255, 255, 255))
    return draw


def exclamation(d, l, t, r, b):
    d.ellipse([l, t, r, b], fill=(40, 80, 220, 255))
    d.rectangle([l + 3.4 * SS, t + 1.5 * SS, l + 4.6 * SS, t + 5 * SS], fill=(255, 255, 255, 255))
    d.rectangle([l + 3.4 * SS, t + 6 * SS, l + 4.6 * SS, t + 7 * SS], fill=(255, 255, 255, 255))


def ring(d, l, t, r, b):
    d.ellipse([l + SS, t + SS, r - SS, b - SS], outline=(0, 0, 0, 255), width=2 * SS)


def card(warn):
    img, d = canvas(16, 16)
    d.rectangle([1 * SS, 3 * SS, 15 * SS - 1, 13 * SS - 1], fill=(250, 240, 200, 255), outline=(120, 100, 60, 255), width=SS)
    d.ellipse([3 * SS, 5 * SS, 6 * SS, 8 * SS], fill=(120, 100, 60, 255))
    for y in (6, 9):
        d.line([8 * SS, y * SS, 13 * SS, y * SS], fill=(120, 100, 60, 255), width=SS)
    if warn:
        exclamation(d, 8 * SS, 8 * SS, 16 * SS - 1, 16 * SS - 1)
    return done(img, 16, 16)


def phone_mark():
    img, d = canvas(6, 12)
    d.rounded_rectangle([0, 0, 6 * SS - 1, 12 * SS - 1], radius=SS, fill=(50, 50, 50, 255))
    d.rectangle([1 * SS, 2 * SS, 5 * SS - 1, 7 * SS], fill=(150, 200, 255, 255))
    return done(img, 6, 12)


def sms():
    img, d = canvas(19, 13)
    d.rectangle([0, 0, 19 * SS - 1, 13 * SS - 1], fill=(255, 255, 255, 255), outline=(30, 90, 200, 255), width=SS)
    d.line([0, 0, 9.5 * SS, 7 * SS, 19 * SS - 1, 0], fill=(30, 90, 200, 255), width=SS)
    return done(img, 19, 13)


def strip(cells, path):
    sheet = Image.new("RGB", (16 * len(cells), 16), MAGENTA)
    for i, draw in enumerate(cells):
        img, d = canvas(16, 16)
        if draw:
            draw(d)
        cell = done(img, 16, 16)
        # hard edges against the key colour: half-covered pixels take the picture
        alpha = cell.split()[3].point(lambda a: 255 if a >= 96 else 0)
        sheet.paste(cell.convert("RGB"), (16 * i, 0), alpha)
    sheet.save(path)


def globe(d):
    d.ellipse([1 * SS, 1 * SS, 15 * SS, 15 * SS], fill=(60, 140, 220, 255), outline=(20, 60, 120, 255), width=SS)
    d.line([8 * SS, 1 * SS, 8 * SS, 15 * SS], fill=(20, 60, 120, 255), width=SS)
    d.line([1 * SS, 8 * SS, 15 * SS, 8 * SS], fill=(20, 60, 120, 255), width=SS)


def letter_cell(text, colour):
    def draw(d):
        font = ImageFont.truetype(FONT, 10 * SS)
        d.rounded_rectangle([1 * SS, 2 * SS, 15 * SS, 14 * SS], radius=2 * SS, fill=colour)
        d.text((3.5 * SS, 1.5 * SS), text, font=font, fill=(255, 255, 255, 255))
    return draw


def arrow(expanded, hot):
    colour = (30, 90, 200, 255) if hot else (80, 80, 80, 255)
    def draw(d):
        if expanded:
            d.polygon([(3 * SS, 5 * SS), (13 * SS, 5 * SS), (8 * SS, 11 * SS)], fill=colour)
        else:
            d.polygon([(5 * SS, 3 * SS), (11 * SS, 8 * SS), (5 * SS, 13 * SS)], fill=colour)
    return draw


def chat(d):
    d.rounded_rectangle([1 * SS, 2 * SS, 15 * SS, 11 * SS], radius=3 * SS, fill=(255, 200, 40, 255), outline=(150, 100, 0, 255), width=SS)
    d.polygon([(4 * SS, 10 * SS), (4 * SS, 15 * SS), (8 * SS, 10 * SS)], fill=(255, 200, 40, 255))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    handset_face().save(os.path.join(out, "face_phone.png"))
    face((250, 220, 40, 255)).save(os.path.join(out, "face_yellow.png"))
    face((170, 170, 170, 255)).save(os.path.join(out, "face_grey.png"))
    callable_face().save(os.path.join(out, "face_green.png"))
    presence(marks.ONLINE).save(os.path.join(out, "ov_online.png"))
    presence(marks.AWAY).save(os.path.join(out, "ov_away.png"))
    presence(marks.NOT_AVAILABLE).save(os.path.join(out, "ov_na.png"))
    presence(marks.BUSY).save(os.path.join(out, "ov_busy.png"))
    overlay(letters("SIP", (90, 40, 160, 255))).save(os.path.join(out, "ov_sip.png"))
    overlay(exclamation).save(os.path.join(out, "ov_special.png"))
    overlay(ring).save(os.path.join(out, "ov_ring.png"))
    overlay(letters("TEST", (200, 60, 0, 255))).save(os.path.join(out, "ov_test.png"))
    phone_mark().save(os.path.join(out, "phone_mark.png"))
    card(False).save(os.path.join(out, "card.png"))
    card(True).save(os.path.join(out, "card_warn.png"))
    sms().save(os.path.join(out, "sms.png"))
    strip([globe, letter_cell("F", (120, 120, 120, 255)), letter_cell("H", (40, 140, 40, 255)),
           letter_cell("M", (30, 90, 200, 255)), letter_cell("V", (150, 60, 160, 255)),
           letter_cell("O", (200, 110, 20, 255))], os.path.join(out, "number_kinds.bmp"))
    strip([arrow(False, False), arrow(False, True), arrow(True, False), arrow(True, True)],
          os.path.join(out, "group_glyphs.bmp"))
    pane = [None] * 16
    pane[11] = letter_cell("#", (90, 90, 90, 255))
    pane[14] = letter_cell("S", (30, 90, 200, 255))
    pane[15] = chat
    strip(pane, os.path.join(out, "pane_images.bmp"))


if __name__ == "__main__":
    main()
