#!/usr/bin/python3
"""Makes the program's skins: every picture drawn here from gradients and
simple shapes, the text in fonts Wine has (DejaVu), skin.xml written beside
them, each skin packed with the zip tool.

  make_skins.py <folder>    writes <folder>/builtin.zip ("Harbour", the
                            built-in skin) and <folder>/nightfall.zip

Harbour is light, teal and white with its view tabs in a row; Nightfall is
dark, plum and amber with its tabs in a column at the left. Both carry the
same element ids, so either one skins every window.
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

FONT_DIR = "/usr/share/fonts/truetype/dejavu"
SS = 4  # supersampling of shapes

HARBOUR = dict(
    name="Harbour",
    body=(243, 246, 249), body2=(233, 238, 243), ink=(31, 41, 51), muted=(98, 113, 128),
    accent=(14, 124, 134), accent_dark=(9, 88, 96), accent_light=(205, 234, 236),
    header_top=(18, 140, 150), header_bottom=(9, 90, 99), header_ink=(255, 255, 255),
    surface=(255, 255, 255), surface_edge=(206, 215, 224),
    go=(46, 158, 91), stop=(214, 69, 69), radius=10, tabs="row",
    level=("#2e9e5b", "#f0a030", "#d64545"), list2=(246, 249, 251), list_ink=(0, 0, 0),
)
NIGHTFALL = dict(
    name="Nightfall",
    body=(30, 31, 46), body2=(38, 39, 58), ink=(234, 230, 242), muted=(160, 152, 184),
    accent=(242, 140, 40), accent_dark=(196, 104, 18), accent_light=(74, 56, 48),
    header_top=(88, 40, 110), header_bottom=(44, 24, 64), header_ink=(255, 214, 160),
    surface=(46, 47, 70), surface_edge=(76, 74, 108),
    go=(64, 190, 140), stop=(230, 90, 110), radius=4, tabs="column",
    level=("#40be8c", "#f28c28", "#e65a6e"), list2=(40, 41, 62), list_ink=(234, 230, 242),
)

W, H = 340, 560  # the main view


def font(size, bold=False):
    return ImageFont.truetype(os.path.join(FONT_DIR, "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"), size)


def hexc(c):
    return "#%02x%02x%02x" % tuple(c[:3])


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def gradient(w, h, top, bottom):
    t = np.linspace(0.0, 1.0, h)[:, None, None]
    a = np.array(top, dtype=float)[None, None, :]
    b = np.array(bottom, dtype=float)[None, None, :]
    rows = a + (b - a) * t
    return Image.fromarray(np.repeat(rows, w, axis=1).round().astype(np.uint8), "RGB")


def rounded(w, h, radius, fill_top, fill_bottom=None, edge=None, inset=False):
    """An RGBA rounded rectangle, anti-aliased, filled with a vertical gradient."""
    big = Image.new("L", (w * SS, h * SS), 0)
    ImageDraw.Draw(big).rounded_rectangle((0, 0, w * SS - 1, h * SS - 1), radius * SS, fill=255)
    mask = big.resize((w, h), Image.LANCZOS)
    body = gradient(w, h, fill_top, fill_bottom or fill_top).convert("RGBA")
    if inset:  # a pressed face: a shade along the top edge
        shade = gradient(w, h, (0, 0, 0), (0, 0, 0)).convert("L").point(lambda v: 0)
        arr = np.zeros((h, w), dtype=np.uint8)
        arr[: max(2, h // 8)] = 60
        shade = Image.fromarray(arr, "L")
        body = Image.composite(Image.new("RGBA", (w, h), (0, 0, 0, 255)), body, shade)
    if edge:
        ring = Image.new("L", (w * SS, h * SS), 0)
        d = ImageDraw.Draw(ring)
        d.rounded_rectangle((0, 0, w * SS - 1, h * SS - 1), radius * SS, outline=255, width=SS)
        ring = ring.resize((w, h), Image.LANCZOS)
        body = Image.composite(Image.new("RGBA", (w, h), tuple(edge) + (255,)), body, ring)
    body.putalpha(mask)
    return body


# --- icons: white or coloured shapes on a transparent square, drawn large and scaled down

def icon(kind, size, color):
    s = size * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    c = tuple(color) + (255,)
    u = s / 24.0  # a 24-unit grid

    def box(x0, y0, x1, y1):
        return [x0 * u, y0 * u, x1 * u, y1 * u]

    lw = int(2.2 * u)
    if kind == "home":
        d.polygon([(12 * u, 3 * u), (22 * u, 12 * u), (2 * u, 12 * u)], fill=c)
        d.rectangle(box(5, 11, 19, 21), fill=c)
        d.rectangle(box(10, 14, 14, 21), fill=(0, 0, 0, 0))
    elif kind == "person":
        d.ellipse(box(8, 3, 16, 11), fill=c)
        d.pieslice(box(4, 13, 20, 29), 180, 360, fill=c)
    elif kind == "people":
        d.ellipse(box(4, 5, 11, 12), fill=c)
        d.pieslice(box(1, 14, 14, 27), 180, 360, fill=c)
        d.ellipse(box(13, 3, 20, 10), fill=c)
        d.pieslice(box(10, 12, 23, 25), 180, 360, fill=c)
    elif kind == "grid":
        for r in range(3):
            for q in range(3):
                d.ellipse(box(4 + q * 6.5, 3 + r * 6.5, 8.5 + q * 6.5, 7.5 + r * 6.5), fill=c)
        d.ellipse(box(10.5, 22.5 - 1, 15, 26 - 1), fill=c)
    elif kind == "handset":
        d.arc(box(3, 3, 21, 21), 100, 260, fill=c, width=int(4.2 * u))
        d.rounded_rectangle(box(5, 2, 11, 8), 2 * u, fill=c)
        d.rounded_rectangle(box(5, 16, 11, 22), 2 * u, fill=c)
        img = img.rotate(-40, resample=Image.BICUBIC, center=(s / 2, s / 2))
        d = ImageDraw.Draw(img)
    elif kind == "hangup":
        d.arc(box(2, 8, 22, 28), 200, 340, fill=c, width=int(4.2 * u))
        d.rounded_rectangle(box(2, 12, 8, 17), 2 * u, fill=c)
        d.rounded_rectangle(box(16, 12, 22, 17), 2 * u, fill=c)
    elif kind == "envelope":
        d.rounded_rectangle(box(2, 5, 22, 19), 2 * u, outline=c, width=lw)
        d.line([(3 * u, 6 * u), (12 * u, 13 * u), (21 * u, 6 * u)], fill=c, width=lw)
    elif kind == "clock":
        d.ellipse(box(2, 2, 22, 22), outline=c, width=lw)
        d.line([(12 * u, 12 * u), (12 * u, 6 * u)], fill=c, width=lw)
        d.line([(12 * u, 12 * u), (16.5 * u, 14.5 * u)], fill=c, width=lw)
    elif kind == "waves":
        d.ellipse(box(9.5, 9.5, 14.5, 14.5), fill=c)
        for r in (6, 10):
            d.arc(box(12 - r, 12 - r, 12 + r, 12 + r), -50, 50, fill=c, width=lw)
            d.arc(box(12 - r, 12 - r, 12 + r, 12 + r), 130, 230, fill=c, width=lw)
    elif kind == "close":
        d.line([(6 * u, 6 * u), (18 * u, 18 * u)], fill=c, width=lw)
        d.line([(18 * u, 6 * u), (6 * u, 18 * u)], fill=c, width=lw)
    elif kind == "minimize":
        d.line([(6 * u, 16 * u), (18 * u, 16 * u)], fill=c, width=lw)
    elif kind == "maximize":
        d.rectangle(box(6, 6, 18, 18), outline=c, width=lw)
    elif kind == "plus":
        d.ellipse(box(3, 5, 11, 13), fill=c)
        d.pieslice(box(0, 15, 14, 29), 180, 360, fill=c)
        d.line([(18 * u, 6 * u), (18 * u, 16 * u)], fill=c, width=lw)
        d.line([(13 * u, 11 * u), (23 * u, 11 * u)], fill=c, width=lw)
    elif kind == "chat":
        d.rounded_rectangle(box(2, 3, 22, 16), 4 * u, fill=c)
        d.polygon([(6 * u, 15 * u), (12 * u, 15 * u), (5 * u, 21 * u)], fill=c)
    elif kind == "speaker":
        d.polygon([(3 * u, 9 * u), (8 * u, 9 * u), (14 * u, 4 * u), (14 * u, 20 * u), (8 * u, 15 * u),
                   (3 * u, 15 * u)], fill=c)
        d.arc(box(12, 7, 20, 17), -60, 60, fill=c, width=lw)
    elif kind == "search":
        d.ellipse(box(3, 3, 15, 15), outline=c, width=lw)
        d.line([(14 * u, 14 * u), (21 * u, 21 * u)], fill=c, width=int(3 * u))
    elif kind == "gear":
        for a in range(0, 360, 45):
            g = Image.new("RGBA", (s, s), (0, 0, 0, 0))
            ImageDraw.Draw(g).rectangle(box(10.5, 1.5, 13.5, 6), fill=c)
            img.alpha_composite(g.rotate(a, center=(s / 2, s / 2)))
        d = ImageDraw.Draw(img)
        d.ellipse(box(5, 5, 19, 19), fill=c)
        d.ellipse(box(9.5, 9.5, 14.5, 14.5), fill=(0, 0, 0, 0))
    elif kind == "refresh":
        d.arc(box(4, 4, 20, 20), 30, 320, fill=c, width=lw)
        d.polygon([(20 * u, 2 * u), (21 * u, 10 * u), (14 * u, 8 * u)], fill=c)
    elif kind == "size":
        d.line([(4 * u, 4 * u), (10 * u, 10 * u)], fill=c, width=lw)
        d.polygon([(3 * u, 3 * u), (10 * u, 3 * u), (3 * u, 10 * u)], fill=c)
        d.line([(20 * u, 20 * u), (14 * u, 14 * u)], fill=c, width=lw)
        d.polygon([(21 * u, 21 * u), (14 * u, 21 * u), (21 * u, 14 * u)], fill=c)
    elif kind == "book":
        d.rounded_rectangle(box(4, 3, 20, 21), 2 * u, outline=c, width=lw)
        d.line([(8 * u, 3 * u), (8 * u, 21 * u)], fill=c, width=lw)
    elif kind == "moon":
        d.ellipse(box(3, 3, 21, 21), fill=c)
        d.ellipse(box(8, 1, 24, 17), fill=(0, 0, 0, 0))
    else:
        raise ValueError(kind)
    return img.resize((size, size), Image.LANCZOS)


def with_icon(base, ic, x=None, y=None):
    out = base.copy()
    x = (out.width - ic.width) // 2 if x is None else x
    y = (out.height - ic.height) // 2 if y is None else y
    out.alpha_composite(ic, (x, y))
    return out


def grey(img, lighten=0.45):
    arr = np.asarray(img.convert("RGBA")).astype(float)
    lum = arr[..., 0] * 0.299 + arr[..., 1] * 0.587 + arr[..., 2] * 0.114
    lum = lum + (255 - lum) * lighten
    out = arr.copy()
    out[..., 0] = out[..., 1] = out[..., 2] = lum
    return Image.fromarray(out.round().clip(0, 255).astype(np.uint8), "RGBA")


class Skin:
    def __init__(self, theme, folder):
        self.t = theme
        self.folder = folder
        self.files = []

    def save(self, name, img):
        path = os.path.join(self.folder, name)
        if name.endswith(".bmp"):
            img.convert("RGB").save(path)
        else:
            img.save(path, optimize=True)
        self.files.append(name)
        return name

    def button(self, name, w, h, top, bottom, edge=None, ic=None, ic_color=None, ic_size=None, ic_x=None):
        """The three faces of a button: normal, pressed, disabled."""
        t = self.t
        normal = rounded(w, h, min(t["radius"], h // 2), top, bottom, edge)
        pressed = rounded(w, h, min(t["radius"], h // 2), mix(top, (0, 0, 0), 0.18), mix(bottom, (0, 0, 0), 0.18),
                          edge, inset=True)
        if ic:
            size = ic_size or int(min(w, h) * 0.6)
            glyph = icon(ic, size, ic_color)
            normal = with_icon(normal, glyph, ic_x)
            pressed = with_icon(pressed, glyph, ic_x if ic_x is None else ic_x)
        return (self.save(name + ".png", normal), self.save(name + "_down.png", pressed),
                self.save(name + "_off.png", grey(normal)))


def element(tag, **attrs):
    parts = ['%s="%s"' % (k.replace("_", "."), v) for k, v in attrs.items()]
    return "<%s %s/>" % (tag, " ".join(parts))


def button_xml(eid, faces, **attrs):
    return element("Button", id=eid, bitmap=faces[0], pressed=faces[1], disabled=faces[2], **attrs)


def make(theme, folder):
    t = theme
    sk = Skin(t, folder)
    dark = t["name"] == "Nightfall"
    xml = ['<?xml version="1.0" encoding="windows-1252"?>',
           '<!-- %s: made by res/skins/make_skins.py -->' % t["name"],
           '<Skin version="2" name="%s">' % t["name"]]

    # backgrounds: a soft diagonal weave tiled over the body, the header band as an image
    tile = np.zeros((24, 24, 3), dtype=float)
    tile[:, :] = t["body"]
    for i in range(24):
        for j in range(24):
            if (i + j) % 12 == 0:
                tile[i, j] = mix(t["body"], t["body2"], 1.0)
    sk.save("weave.bmp", Image.fromarray(tile.astype(np.uint8), "RGB"))
    header_h = 64 if not dark else 56
    sk.save("header.png", gradient(W, header_h, t["header_top"], t["header_bottom"]))
    # the logo: a ring with a wave through it, and the name
    logo = Image.new("RGBA", (150 * SS, 36 * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(logo)
    d.ellipse((2 * SS, 2 * SS, 34 * SS, 34 * SS), outline=tuple(t["header_ink"]) + (255,), width=3 * SS)
    d.arc((9 * SS, 9 * SS, 27 * SS, 27 * SS), 200, 340, fill=tuple(t["header_ink"]) + (255,), width=3 * SS)
    d.arc((9 * SS, 13 * SS, 27 * SS, 31 * SS), 20, 160, fill=tuple(t["header_ink"]) + (255,), width=3 * SS)
    d.text((42 * SS, 4 * SS), "Brivora", font=font(22 * SS, bold=True), fill=tuple(t["header_ink"]) + (255,))
    sk.save("logo.png", logo.resize((150, 36), Image.LANCZOS))

    # the band beside the getting-started pages: the header's colours, the
    # ring of the logo near its foot (the network test draws its star at the top)
    band = gradient(112, 480, t["header_top"], t["header_bottom"]).convert("RGBA")
    ring = Image.new("RGBA", (64 * SS, 64 * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(ring)
    ink = tuple(t["header_ink"]) + (255,)
    d.ellipse((4 * SS, 4 * SS, 60 * SS, 60 * SS), outline=ink, width=5 * SS)
    d.arc((16 * SS, 16 * SS, 48 * SS, 48 * SS), 200, 340, fill=ink, width=5 * SS)
    d.arc((16 * SS, 23 * SS, 48 * SS, 55 * SS), 20, 160, fill=ink, width=5 * SS)
    band.alpha_composite(ring.resize((64, 64), Image.LANCZOS), (24, 480 - 100))
    sk.save("GettingStarted.png", band.convert("RGB"))

    # the offline page's picture
    sk.save("offline.png", icon("moon", 64, t["muted"]))

    # a dark skin names its text colour: the menu bar and status bar take the
    # view's background and that text instead of the system's light look
    own_text = ' textcolor="%s"' % hexc(t["ink"]) if dark else ""
    xml.append('<View id="MainView" width="%d" height="%d" caption="no" bkmode="tile" '
               'bitmap="weave.bmp" bkColor="%s"%s>' % (W, H, hexc(t["body"]), own_text))
    xml.append(element("Image", id="header", left="0", top="0", width="W", bitmap="header.png",
                       anchor="left,right,top"))
    xml.append(element("Image", id="logo", left="14", top=str((header_h - 36) // 2), bitmap="logo.png",
                       hyperlink="https://www.brivora.example/", anchor="left,top"))
    xml.append(element("OfflineImage", id="offline.picture", bitmap="offline.png", width="64", height="64"))

    # window buttons and the toolbar in the header
    # the lower header leaves less room: smaller window buttons above the toolbar
    bs, y = (24, 8) if not dark else (20, 3)
    step = bs + 4
    face = (mix(t["header_top"], (255, 255, 255), 0.15), mix(t["header_top"], (255, 255, 255), 0.05))
    hb = sk.button("hdr_close", bs, bs, *face, ic="close", ic_color=t["header_ink"], ic_size=bs - 8)
    hm = sk.button("hdr_min", bs, bs, *face, ic="minimize", ic_color=t["header_ink"], ic_size=bs - 8)
    hx = sk.button("hdr_max", bs, bs, *face, ic="maximize", ic_color=t["header_ink"], ic_size=bs - 8)
    xml.append(button_xml("close", hb, left="R-%d" % (8 + bs), top=str(y), anchor="right,top", cursor="hand"))
    xml.append(button_xml("maximize", hx, left="R-%d" % (8 + bs + step), top=str(y), anchor="right,top"))
    xml.append(button_xml("minimize", hm, left="R-%d" % (8 + bs + 2 * step), top=str(y), anchor="right,top"))
    tools = [("Profile", "person"), ("AddContact", "plus"), ("Chat", "chat"), ("Search", "search"),
             ("options", "gear")]
    for i, (eid, ic) in enumerate(tools):
        faces = sk.button("tool_" + eid.lower(), 26, 26, mix(t["header_bottom"], (255, 255, 255), 0.12),
                          t["header_bottom"], ic=ic, ic_color=t["header_ink"], ic_size=16)
        xml.append(button_xml(eid, faces, left="R-%d" % (170 - i * 30 + (0 if not dark else 0)),
                              top=str(header_h - 30), anchor="right,top", cursor="hand"))

    # credit line under the header, centred by the dialog
    by = header_h + 8
    buy = sk.button("buy", 60, 22, t["accent"], t["accent_dark"])
    xml.append(element("text", id="credits", left="10", top=str(by + 4), width="110", height="16",
                       bkcolor=hexc(t["body"]), textcolor=hexc(t["ink"])))
    xml.append(element("text", id="freedays", left="130", top=str(by + 4), width="90", height="16",
                       bkcolor=hexc(t["body"]), textcolor=hexc(t["muted"])))
    # the credit line sizes the button to its text and margin: 60 pixels with "Buy"
    xml.append(button_xml("buycredit", buy, left="230", top=str(by), text="Buy", textlocation="cc", htm="38",
                          textcolor="#ffffff", textcolorhover=hexc(t["accent_light"]), fontname="DejaVu Sans",
                          fontsize="11", cursor="hand"))

    # the view tabs
    tabs = [("show.start", "home"), ("show.contacts", "people"), ("show.dialpad", "grid"),
            ("show.directcall", "handset"), ("show.sms", "envelope"), ("show.calllist", "clock"),
            ("show.activecalls", "waves")]
    tab_w, tab_h = (42, 38) if not dark else (40, 40)
    for i, (eid, ic) in enumerate(tabs):
        normal = rounded(tab_w, tab_h, t["radius"], t["surface"], t["body2"], t["surface_edge"])
        latched = rounded(tab_w, tab_h, t["radius"], t["accent"], t["accent_dark"])
        faces = (sk.save("tab_%d.png" % i, with_icon(normal, icon(ic, 22, t["accent"] if not dark else t["muted"]))),
                 sk.save("tab_%d_down.png" % i, with_icon(latched, icon(ic, 22, (255, 255, 255)))),
                 sk.save("tab_%d_off.png" % i, grey(with_icon(normal, icon(ic, 22, t["muted"])))))
        if t["tabs"] == "row":
            pos = dict(left=str(10 + i * 46), top=str(by + 32), anchor="left,top")
        else:
            pos = dict(left="8", top=str(by + 34 + i * 46), anchor="left,top")
        xml.append(button_xml(eid, faces, cursor="hand", **pos))

    # where the panes lie: a pane's height counts from the whole client area,
    # so it leaves room for the main window's status bar as well
    bar = 22
    if t["tabs"] == "row":
        pane = dict(left="0", top=str(by + 78), width="W", height="H-%d" % (by + 78 + 130 + bar))
    else:
        pane = dict(left="56", top=str(by + 32), width="W-56", height="H-%d" % (by + 32 + 130 + bar))

    # the call area at the bottom
    call = sk.button("call", 128, 44, mix(t["go"], (255, 255, 255), 0.12), t["go"], ic="handset",
                     ic_color=(255, 255, 255), ic_size=24, ic_x=14)
    hang = sk.button("hangup", 128, 44, mix(t["stop"], (255, 255, 255), 0.12), t["stop"], ic="hangup",
                     ic_color=(255, 255, 255), ic_size=24, ic_x=14)
    text_attrs = dict(textlocation="lc", htm="50", textcolor="#ffffff", fontname="DejaVu Sans", fontsize="13",
                      cursor="hand")
    xml.append(element("ComboBox", id="infocombo", left="12", top="B-122", width="W-24", height="24",
                       bkcolor1=hexc(t["surface"]), textcolor=hexc(t["ink"]), bordercolor=hexc(t["surface_edge"]),
                       anchor="left,right,bottom"))
    xml.append(button_xml("offhook", call, left="C-136", top="B-90", text="Call", anchor="bottom,left,centerx",
                          **text_attrs))
    xml.append(button_xml("onhook", hang, left="C+8", top="B-90", text="Hang up", anchor="bottom,left,centerx",
                          **text_attrs))
    dcall = sk.button("dcall", 100, 30, mix(t["go"], (255, 255, 255), 0.12), t["go"], ic="handset",
                      ic_color=(255, 255, 255), ic_size=18, ic_x=8)
    xml.append(button_xml("offhook.directcall", dcall, left="-200", top="-200", text="Call", textlocation="lc",
                          htm="34", textcolor="#ffffff"))
    spk = sk.button("speaker", 28, 28, t["surface"], t["body2"], t["surface_edge"], ic="speaker",
                    ic_color=t["muted"], ic_size=18)
    xml.append(button_xml("SpeakerPhone", spk, left="12", top="B-38", anchor="left,bottom"))
    xml.append(element("Slider", id="volume", left="44", top="B-38", width="W-140", height="28",
                       bkcolor1=hexc(t["body"]), orientation="LR", anchor="left,right,bottom"))
    xml.append(element("Slider", id="recording", left="-200", top="-200", width="10", height="10"))
    upd = sk.button("update", 28, 28, t["surface"], t["body2"], t["surface_edge"], ic="refresh", ic_color=t["muted"],
                    ic_size=18)
    size = sk.button("size", 28, 28, t["surface"], t["body2"], t["surface_edge"], ic="size", ic_color=t["muted"],
                     ic_size=16)
    xml.append(button_xml("liveupdate", upd, left="R-86", top="B-38", anchor="right,bottom"))
    xml.append(button_xml("button.size", size, left="R-48", top="B-38", anchor="right,bottom", smallx="300",
                          largex="460", autohide="no"))
    for i, eid in enumerate(("link.addcredits", "link.todo", "link.changes")):
        xml.append(element("Hyperlink", id=eid, left="-300", top="-300", width="10", height="10"))
    xml.append(element("text", id="credits.colors", left="-1", top="-1"))

    # the panes
    lbl = dict(textcolor=hexc(t["ink"]), bkcolor1=hexc(t["body"]), fontname="DejaVu Sans", fontsize="11")
    title = dict(textcolor=hexc(t["accent"]), bkcolor1=hexc(t["body"]), fontname="DejaVu Sans", fontsize="15")
    field = dict(textcolor=hexc(t["ink"]), bkcolor1=hexc(t["surface"]), fontname="DejaVu Sans", fontsize="12",
                 border="yes")
    changing = dict(textcolor=hexc(t["ink"])) if dark else {}

    def view(vid, body, **extra):
        xml.append('<View id="%s" %s bkColor="%s" anchor="left,right,top,bottom">'
                   % (vid, " ".join('%s="%s"' % kv for kv in {**pane, **extra}.items()), hexc(t["body"])))
        xml.extend(body)
        xml.append("</View>")

    hero = Image.new("RGBA", (96, 96), (0, 0, 0, 0))
    hero.alpha_composite(rounded(96, 96, 48, t["accent_light"], t["accent_light"]))
    hero.alpha_composite(icon("handset", 56, t["accent"]), (20, 20))
    sk.save("hero.png", hero)
    view("Start", [
        element("static", id="start.title", left="16", top="8", width="W-32", height="24", **title),
        element("Image", id="start.hero", left="C-48", top="44", bitmap="hero.png", anchor="centerx,top"),
        element("static", id="start.account", left="16", top="150", width="W-32", height="36", **lbl),
        element("Hyperlink", id="start.link", left="16", top="190", width="W-32", height="18",
                **(dict(textcolor=hexc(t["header_ink"])) if dark else {})),
        element("List", id="start.recent", left="12", top="214", width="W-24", height="H-284",
                bkcolor1=hexc(t["surface"]), bkcolor2=hexc(t["list2"]), textcolor1=hexc(t["ink"]),
                textcolor2=hexc(t["ink"]), selectedbkcolor=hexc(t["accent"]), selectedtextcolor="#ffffff",
                itemheight="40", fontname="DejaVu Sans", fontsize="12", anchor="left,right,top,bottom"),
        element("Browser", id="banner", left="0", top="B-60", width="W", height="60", anchor="left,right,bottom"),
    ])
    view("contacts", [
        element("EditBox", id="contacts.search", left="12", top="8", width="W-24", height="24",
                anchor="left,right,top", **field),
        element("List", id="contactlist", role="ContactList", left="12", top="40", width="W-24", height="H-48",
                bkcolor1=hexc(t["surface"]), bkcolor2=hexc(t["list2"]), textcolor1=hexc(t["ink"]),
                textcolor2=hexc(t["ink"]), selectedbkcolor=hexc(t["accent"]), selectedtextcolor="#ffffff",
                itemheight="26", anchor="left,right,top,bottom"),
    ])
    key = rounded(72, 44, t["radius"], t["surface"], t["body2"], t["surface_edge"])
    key_down = rounded(72, 44, t["radius"], t["accent_light"], t["accent_light"], t["accent"], inset=True)
    kf = (sk.save("key.png", key), sk.save("key_down.png", key_down), sk.save("key_off.png", grey(key)))
    keys = [("numpad.1", "1"), ("numpad.2", "2"), ("numpad.3", "3"), ("numpad.4", "4"), ("numpad.5", "5"),
            ("numpad.6", "6"), ("numpad.7", "7"), ("numpad.8", "8"), ("numpad.9", "9"),
            ("numpad.asterisk", "*"), ("numpad.0", "0"), ("numpad.hash", "#")]
    body = [element("static", id="numpad.info", left="16", top="6", width="W-32", height="44", **lbl)]
    for i, (eid, label) in enumerate(keys):
        r, q = divmod(i, 3)
        offset = q * 80 - 116
        body.append(button_xml(eid, kf, left="C%+d" % offset, top=str(56 + r * 50), text=label,
                               textlocation="cc", textcolor=hexc(t["ink"]), textcolorpressed=hexc(t["accent_dark"]),
                               textcolorhover=hexc(t["accent"]), fontname="DejaVu Sans", fontsize="18",
                               anchor="centerx,top"))
    view("numpad", body)
    book = sk.button("phonebook", 28, 24, t["surface"], t["body2"], t["surface_edge"], ic="book",
                     ic_color=t["muted"], ic_size=16)
    wide = sk.button("wide", 120, 32, t["accent"], t["accent_dark"])
    view("DirectCall", [
        element("static", id="directcall.info", left="16", top="8", width="W-32", height="46", **lbl),
        element("static", id="directcall.st_anr", left="16", top="60", width="W-32", height="18", **lbl),
        element("comboboxv2", id="directcall.cb_callerid", left="16", top="80", width="W-32", height="24",
                anchor="left,right,top", **field),
        element("static", id="directcall.st_bnr", left="16", top="114", width="W-32", height="18", **lbl),
        element("TextBox", id="directcall.tb_bnr", left="16", top="134", width="W-60", height="24",
                anchor="left,right,top", **field),
        button_xml("directcall.phonebook", book, left="R-40", top="134", anchor="right,top"),
        button_xml("directcall.call", wide, left="C-60", top="174", text="Call both", textlocation="cc",
                   textcolor="#ffffff", fontname="DejaVu Sans", fontsize="12", anchor="centerx,top"),
    ])
    view("Sms", [
        element("static", id="sms.st_callerid", left="16", top="6", width="100", height="18", **lbl),
        element("comboboxv2", id="sms.cb_callerid", left="120", top="4", width="W-136", height="24",
                anchor="left,right,top", **field),
        element("static", id="sms.st_recipient", left="16", top="36", width="100", height="18", **lbl),
        element("TextBox", id="sms.tb_recipient", left="120", top="34", width="W-168", height="24",
                anchor="left,right,top", **field),
        button_xml("sms.add", book, left="R-42", top="34", anchor="right,top"),
        element("static", id="sms.st_text", left="16", top="66", width="100", height="18", **lbl),
        # a changing label keeps the dialog's font; a dark skin names its colour
        element("staticv2", id="sms.st_charsleft", left="R-120", top="66", width="104", height="18",
                anchor="right,top", **changing),
        element("TextBox", id="sms.tb_text", left="16", top="86", width="W-32",
                height="H-176" if not dark else "H-198", anchor="left,right,top,bottom", **field),
        element("static", id="sms.st_timetosend", left="16", top="B-82", width="110", height="18",
                anchor="left,bottom", **lbl),
        element("radio", id="sms.rb_now", left="16", top="B-60", width="18", height="18", anchor="left,bottom", **lbl),
        element("static", id="sms.st_now", left="36", top="B-60", width="50", height="18", anchor="left,bottom", **lbl),
        element("radio", id="sms.rb_later", left="90", top="B-60", width="18", height="18", anchor="left,bottom",
                **lbl),
        element("static", id="sms.st_later", left="110", top="B-60", width="50", height="18", anchor="left,bottom",
                **lbl),
        element("datetime", id="sms.dt_date", left="16", top="B-36", width="110", height="24", anchor="left,bottom",
                **field),
        element("datetime", id="sms.dt_time", left="132", top="B-36", width="80", height="24", anchor="left,bottom",
                **field),
        button_xml("sms.send", sk.button("send", 90, 30, t["accent"], t["accent_dark"], ic="envelope",
                                         ic_color=(255, 255, 255), ic_size=18, ic_x=8),
                   # the narrow pane has it on the row of Now and Later, clear of the pickers
                   left="R-106", top="B-40" if not dark else "B-70", text="Send", textlocation="lc", htm="36",
                   textcolor="#ffffff", fontname="DejaVu Sans", fontsize="12", anchor="right,bottom"),
        # the date and time to the second take a line's width: beside "Time to send:" in the
        # wide pane, on a line of their own above it in the narrow one
        element("staticv2", id="sms.st_currenttime", left="110" if not dark else "16",
                top="B-82" if not dark else "B-104", width="W-126" if not dark else "W-32", height="18",
                anchor="left,right,bottom", **changing),
    ])
    view("CallList", [
        element("List", id="calllist1", left="12", top="8", width="W-24", height="H-16",
                bkcolor=hexc(t["surface"]), textcolor=hexc(t["list_ink"]), anchor="left,right,top,bottom"),
    ])
    view("ActiveCalls", [
        element("List", id="ActiveCallList", left="12", top="8", width="W-24", height="H-84",
                bkcolor1=hexc(t["surface"]), textcolor=hexc(t["list_ink"]), anchor="left,right,top,bottom"),
        element("static", id="activecalls.mic", left="16", top="B-68", width="70", height="18", anchor="left,bottom",
                **lbl),
        element("Progress", id="MicLevel", left="90", top="B-66", width="W-106", height="12",
                bkcolor1=hexc(t["body2"]), color1=t["level"][0], color2=t["level"][1], color3=t["level"][2],
                orientation="LR", anchor="left,right,bottom"),
        element("static", id="activecalls.spk", left="16", top="B-46", width="70", height="18",
                anchor="left,bottom", **lbl),
        element("Progress", id="SpeakerLevel", left="90", top="B-44", width="W-106", height="12",
                bkcolor1=hexc(t["body2"]), color1=t["level"][0], color2=t["level"][1], color3=t["level"][2],
                orientation="LR", anchor="left,right,bottom"),
        element("Slider", id="ActiveCalls.Volume", left="16", top="B-26", width="W-32", height="24",
                bkcolor1=hexc(t["body"]), orientation="LR", anchor="left,right,bottom"),
    ])
    xml.append("</View>")

    # the tray pop-ups
    popup = gradient(240, 110, t["surface"], t["body2"])
    sk.save("popup.bmp", popup)
    xml.append('<View id="TaskBarWnd.View" width="240" height="110">')
    xml.append(element("ctrl", id="TaskBarWnd", bitmap="popup.bmp", bkcolor=hexc(t["surface"])))
    # the pop-up buttons' pictures: 24 pixels on magenta, which the pop-up keys out
    for eid, name, colour, ic in (("TaskBarWnd.Answer", "popup_answer.bmp", t["go"], "handset"),
                                  ("TaskBarWnd.Hangup", "popup_hangup.bmp", t["stop"], "hangup"),
                                  ("TaskBarWnd.Call", "popup_call.bmp", t["go"], "handset")):
        disc = Image.new("RGBA", (24 * SS, 24 * SS), (0, 0, 0, 0))
        ImageDraw.Draw(disc).ellipse((0, 0, 24 * SS - 1, 24 * SS - 1), fill=tuple(colour) + (255,))
        disc = disc.resize((24, 24), Image.LANCZOS)
        disc.alpha_composite(icon(ic, 16, (255, 255, 255)), (4, 4))
        keyed = Image.new("RGB", (24, 24), (255, 0, 255))
        keyed.paste(disc.convert("RGB"), (0, 0), disc.split()[3].point(lambda a: 255 if a >= 128 else 0))
        sk.save(name, keyed)
        xml.append(element("ctrl", id=eid, bitmap=name))
    xml.append("</View>")
    xml.append("</Skin>")
    with open(os.path.join(folder, "skin.xml"), "w", encoding="cp1252") as f:
        f.write("\n".join(xml) + "\n")
    sk.files.append("skin.xml")
    return sk.files


def main(out):
    os.makedirs(out, exist_ok=True)
    for theme, archive, sub in ((HARBOUR, "builtin.zip", ""), (NIGHTFALL, "nightfall.zip", "Nightfall/")):
        work = tempfile.mkdtemp(prefix="skin-")
        try:
            folder = os.path.join(work, sub) if sub else work
            os.makedirs(folder, exist_ok=True)
            files = make(theme, folder)
            target = os.path.join(out, archive)
            if os.path.exists(target):
                os.remove(target)
            # -X: no extra attributes, so the archive depends on the pictures alone
            subprocess.run(["zip", "-q", "-X", "-9", target] + [sub + f for f in sorted(set(files))], cwd=work,
                           check=True)
        finally:
            shutil.rmtree(work)
    with open(os.path.join(out, "skins.stamp"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main(sys.argv[1])
