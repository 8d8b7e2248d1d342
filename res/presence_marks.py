"""The one drawing of each presence, shared by every picture that shows one:
the status bar's icons, the presence menu, the tray icon's overlays and the
contact list's overlays (res/app/make_status_pictures.py and
res/panes/make_contact_pictures.py import it).

A mark is a disc in the presence's colour with a white sign inside:
  2 offline         grey disc, a white cross
  3 online          green disc, a white tick
  4 away            amber disc, white clock hands
  5 not available   blue disc, a white crescent
  6 busy            red disc, a white bar
  7 appear offline  white disc in a grey ring (online, but shown as offline)
"""
from PIL import Image, ImageDraw

SS = 8  # supersampling

OFFLINE, ONLINE, AWAY, NOT_AVAILABLE, BUSY, APPEAR_OFFLINE = 2, 3, 4, 5, 6, 7
STATUSES = (OFFLINE, ONLINE, AWAY, NOT_AVAILABLE, BUSY, APPEAR_OFFLINE)

COLOURS = {
    OFFLINE: (128, 128, 128),
    ONLINE: (38, 160, 72),
    AWAY: (232, 160, 20),
    NOT_AVAILABLE: (45, 95, 205),
    BUSY: (210, 45, 45),
    APPEAR_OFFLINE: (128, 128, 128),
}


def mark(status, size, box=None):
    """An RGBA picture size x size with the presence's mark in box
    (x0, y0, x1, y1 in pixels; the whole picture when None)."""
    x0, y0, x1, y1 = box or (0, 0, size, size)
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    x0, y0, x1, y1 = x0 * SS, y0 * SS, x1 * SS - 1, y1 * SS - 1
    colour = COLOURS[status] + (255,)
    white = (255, 255, 255, 255)
    # a white rim keeps the mark apart from what lies under it
    d.ellipse((x0, y0, x1, y1), fill=white)
    rim = max(SS, (x1 - x0) // 14)
    inner = (x0 + rim, y0 + rim, x1 - rim, y1 - rim)
    if status == APPEAR_OFFLINE:
        d.ellipse(inner, fill=white, outline=colour, width=max(SS, (x1 - x0) // 6))
    else:
        d.ellipse(inner, fill=colour)
    cx, cy = (inner[0] + inner[2]) / 2, (inner[1] + inner[3]) / 2
    r = (inner[2] - inner[0]) / 2
    w = max(SS, int(r * 0.3))
    if status == ONLINE:
        d.line((cx - r * 0.5, cy, cx - r * 0.12, cy + r * 0.4, cx + r * 0.5, cy - r * 0.4), fill=white, width=w,
               joint="curve")
    elif status == AWAY:
        d.line((cx, cy - r * 0.6, cx, cy, cx + r * 0.45, cy + r * 0.2), fill=white, width=w, joint="curve")
    elif status == NOT_AVAILABLE:
        d.ellipse((cx - r * 0.55, cy - r * 0.55, cx + r * 0.55, cy + r * 0.55), fill=white)
        d.ellipse((cx - r * 0.25, cy - r * 0.75, cx + r * 0.75, cy + r * 0.3), fill=colour)
    elif status == BUSY:
        d.rectangle((cx - r * 0.6, cy - r * 0.17, cx + r * 0.6, cy + r * 0.17), fill=white)
    elif status == OFFLINE:
        k = r * 0.42
        d.line((cx - k, cy - k, cx + k, cy + k), fill=white, width=w)
        d.line((cx - k, cy + k, cx + k, cy - k), fill=white, width=w)
    return img.resize((size, size), Image.LANCZOS)


def on_key(img, key=(255, 0, 255), threshold=128):
    """Flattens an RGBA picture onto a key colour: pixels covered by at least
    threshold/255 take the picture's colour over white, the rest the key."""
    out = Image.new("RGB", img.size, key)
    px, src = out.load(), img.load()
    for y in range(img.size[1]):
        for x in range(img.size[0]):
            r, g, b, a = src[x, y]
            if a >= threshold:
                # the half-covered edge blends with the white rim, not the key
                t = a / 255.0
                px[x, y] = tuple(int(round(c * t + 255 * (1 - t))) for c in (r, g, b))
    return out
