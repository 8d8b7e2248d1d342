#!/usr/bin/python3
"""Draws the import dialog's pictures.

  make_import_pictures.py <folder>   writes into the folder:
    import_<id>.ico   16 x 16 icons of the list page (its group icons and the
                      list's item images), by resource number:
        777  a user of the service          (green figure)
        793  already in the contact list    (grey figure with a tick)
        794  not using the service: invite  (envelope)
        799  a messenger friend             (blue speech bubble)
        800  a messenger friend's phone     (blue handset)
        814  an address-book entry          (address card)
        841  a phone contact                (teal handset)
        940  a mobile number                (mobile phone)
    import_messenger.png, import_outlook.png   96 x 96 pictures of the
                      information page (the messenger's and the address
                      book's access, each with a shield: allowing is safe)
    ImportPictures.rc  the resource script that names them
The icons are written as 32-bit BMP icons with an AND mask, which every
Windows version (and Wine) loads.
"""
import os
import struct
import sys

from PIL import Image, ImageDraw

SS = 8  # supersampling

GREEN = (46, 150, 70, 255)
GREY = (128, 132, 138, 255)
BLUE = (36, 112, 196, 255)
TEAL = (24, 134, 150, 255)
ORANGE = (214, 128, 36, 255)
INK = (50, 60, 76, 255)
PAPER = (252, 250, 242, 255)
WHITE = (255, 255, 255, 255)
TICK = (30, 160, 60, 255)


def canvas(size):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    return img, ImageDraw.Draw(img)


def s(*values):
    return [v * SS for v in values]


def figure(d, colour):
    d.ellipse(s(5, 1, 11, 7), fill=colour)
    d.pieslice(s(2, 8, 14, 20), 180, 360, fill=colour)


def handset(d, colour):
    # a receiver lying on its back: a thick arc with an ear and a mouth piece
    d.arc(s(3, 3, 27, 27), 180, 270, fill=colour, width=4 * SS)
    d.rounded_rectangle(s(1, 11, 7, 16), radius=2 * SS, fill=colour)
    d.rounded_rectangle(s(11, 1, 16, 7), radius=2 * SS, fill=colour)


def tick(d, colour, offset=(0, 0)):
    ox, oy = offset
    d.line(s(ox + 0, oy + 3, ox + 2, oy + 5, ox + 6, oy + 0), fill=colour, width=2 * SS)


def icon(number):
    img, d = canvas(16)
    if number == 777:
        figure(d, GREEN)
    elif number == 793:
        figure(d, GREY)
        d.ellipse(s(8, 8, 16, 16), fill=WHITE)
        tick(d, TICK, (9, 9))
    elif number == 794:
        d.rectangle(s(1, 3, 15, 13), fill=PAPER, outline=INK, width=SS)
        d.line(s(1, 3, 8, 9, 15, 3), fill=INK, width=SS)
    elif number == 799:
        d.rounded_rectangle(s(1, 1, 15, 11), radius=4 * SS, fill=BLUE)
        d.polygon(s(4, 10, 4, 15, 9, 10), fill=BLUE)
        for x in (4, 7, 10):
            d.ellipse(s(x, 5, x + 2, 7), fill=WHITE)
    elif number == 800:
        handset(d, BLUE)
    elif number == 814:
        d.rounded_rectangle(s(1, 2, 15, 14), radius=2 * SS, fill=ORANGE)
        d.rectangle(s(3, 4, 13, 12), fill=PAPER)
        d.ellipse(s(4, 5, 7, 8), fill=ORANGE)
        d.pieslice(s(3, 8, 8, 13), 180, 360, fill=ORANGE)
        for y in (6, 9):
            d.line(s(9, y, 12, y), fill=INK, width=SS)
    elif number == 841:
        handset(d, TEAL)
    elif number == 940:
        d.rounded_rectangle(s(4, 0, 12, 16), radius=2 * SS, fill=INK)
        d.rectangle(s(5, 2, 11, 11), fill=(150, 200, 230, 255))
        d.ellipse(s(7, 12, 9, 14), fill=WHITE)
    return img.resize((16, 16), Image.LANCZOS)


def write_ico(img, path):
    width, height = img.size
    pixels = img.load()
    xor = bytearray()
    mask = bytearray()
    row_bytes = ((width + 31) // 32) * 4
    for y in range(height - 1, -1, -1):
        bits = bytearray(row_bytes)
        for x in range(width):
            r, g, b, a = pixels[x, y]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", width, height, 0, 0, 1, 32, len(image), 6 + 16)
    with open(path, "wb") as out:
        out.write(directory + entry + image)


def shield(d, x, y, w):
    h = w * 1.2
    d.polygon([(x * SS, y * SS), ((x + w) * SS, y * SS), ((x + w) * SS, (y + h * 0.45) * SS),
               ((x + w / 2) * SS, (y + h) * SS), (x * SS, (y + h * 0.45) * SS)], fill=GREEN)
    d.line([((x + w * 0.22) * SS, (y + h * 0.45) * SS), ((x + w * 0.42) * SS, (y + h * 0.65) * SS),
            ((x + w * 0.78) * SS, (y + h * 0.25) * SS)], fill=WHITE, width=int(w * 0.12 * SS))


def messenger_picture():
    img, d = canvas(96)
    d.rounded_rectangle(s(4, 10, 62, 50), radius=14 * SS, fill=BLUE)
    d.polygon(s(14, 48, 12, 64, 30, 48), fill=BLUE)
    for x in (18, 30, 42):
        d.ellipse(s(x, 26, x + 7, 33), fill=WHITE)
    d.rounded_rectangle(s(34, 44, 80, 74), radius=11 * SS, fill=(120, 170, 225, 255))
    d.polygon(s(66, 72, 72, 84, 58, 72), fill=(120, 170, 225, 255))
    shield(d, 62, 46, 30)
    return img.resize((96, 96), Image.LANCZOS)


def outlook_picture():
    img, d = canvas(96)
    d.rounded_rectangle(s(10, 8, 62, 80), radius=5 * SS, fill=ORANGE)
    d.rectangle(s(16, 12, 60, 76), fill=PAPER)
    for y in (18, 32, 46, 60):
        d.rectangle(s(6, y, 14, y + 4), fill=INK)
    d.ellipse(s(24, 20, 38, 34), fill=ORANGE)
    d.pieslice(s(19, 36, 43, 60), 180, 360, fill=ORANGE)
    for y in (54, 62, 70):
        d.line(s(22, y, 54, y), fill=GREY, width=2 * SS)
    shield(d, 60, 46, 30)
    return img.resize((96, 96), Image.LANCZOS)


ICONS = (777, 793, 794, 799, 800, 814, 841, 940)


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    lines = ["// Made by res/contacts/make_import_pictures.py\n"]
    for number in ICONS:
        name = "import_%d.ico" % number
        write_ico(icon(number), os.path.join(folder, name))
        lines.append('%d ICON "%s"\n' % (number, name))
    messenger_picture().save(os.path.join(folder, "import_messenger.png"))
    outlook_picture().save(os.path.join(folder, "import_outlook.png"))
    lines.append('997 PNG "import_messenger.png"\n')
    lines.append('995 PNG "import_outlook.png"\n')
    with open(os.path.join(folder, "ImportPictures.rc"), "w") as out:
        out.writelines(lines)


if __name__ == "__main__":
    main()
