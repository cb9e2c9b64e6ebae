#!/usr/bin/python3
"""Draws Kelp Creator's artwork into resources/art/.

Everything is drawn here from scratch with PIL primitives; the only outside
input is the DejaVu font for the lettering. The file headers are written by
hand so the layout is exactly what the skin loader and the image loader read:

  skin.bmp        588 x 329, 24 bpp, bottom-up, 14 + 40 byte headers, no colour
                  table, pixel data followed by 2 zero bytes (file-size field =
                  byte size); pure black (0, 0, 0) marks what lies outside the
                  window's outline and appears nowhere inside it.
  imageN_*.bmp    the hot-spot pictures, 24 bpp, bottom-up, 54-byte headers, on
                  the (131, 131, 131) grey of the skin plates they sit on.
  image2_folder.ico, image6_program.ico, program.ico
                  one-picture icons, 16 colours (4 bpp) with their AND mask.

Needs Debian's python3-pil, python3-numpy and fonts-dejavu-core. Run it with
/usr/bin/python3 resources/draw_artwork.py; the build does not run it, it uses
the committed pictures. resources/check_artwork.py checks the results.
"""

import math
import os
import struct

import numpy as np
from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ART = os.path.join(HERE, "art")
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
FONT_BOOK = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"

SKIN_W, SKIN_H = 588, 329
PLATE_GREY = (131, 131, 131)
# The window's controls and hot-spots; the skin keeps these places clear.
LIST_RECT = (25, 45, 575, 240)
BUILD_RECT = (520, 255, 570, 301)
ABOUT_RECT = (520, 15, 539, 34)
QUIT_RECT = (545, 15, 564, 34)

SS = 4  # supersampling factor for the skin
TAB_RIGHT = 240  # right edge of the title tab
PLAQUE = (33, 6, TAB_RIGHT - 9, 32)  # sunken name plate in the title tab
KNOB_PLATE = (510, 8, 575, 40)
BUILD_PLATE = (514, 250, 576, 307)
LIST_WELL = (21, 41, 579, 244)  # sunken frame round the file list
PANEL = (21, 247, 579, 313)  # sunken panel behind the fields and labels


# ---------------------------------------------------------------- file writers


def bmp24Bytes(rgb, tail=0):
    """A 24-bit bottom-up BMP with 54-byte headers, followed by `tail` zero bytes."""
    h, w, _ = rgb.shape
    stride = (w * 3 + 3) // 4 * 4
    pad = b"\0" * (stride - w * 3)
    rows = [rgb[y, :, ::-1].astype(np.uint8).tobytes() + pad for y in range(h - 1, -1, -1)]
    pixels = b"".join(rows)
    size = 14 + 40 + len(pixels) + tail
    fileHeader = struct.pack("<2sIHHI", b"BM", size, 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return fileHeader + info + pixels + b"\0" * tail


def ico4Bytes(indices, palette, transparent):
    """A one-image icon file, 4 bits per pixel with a 16-entry palette and AND mask."""
    h, w = indices.shape
    assert len(palette) == 16 and w <= 255 and h <= 255
    xorStride = (w * 4 + 31) // 32 * 4
    andStride = (w + 31) // 32 * 4
    xorData = bytearray()
    andData = bytearray()
    for y in range(h - 1, -1, -1):
        row = bytearray(xorStride)
        for x in range(w):
            v = 0 if transparent[y, x] else int(indices[y, x]) & 15
            row[x // 2] |= v << 4 if x % 2 == 0 else v
        xorData += row
        bits = bytearray(andStride)
        for x in range(w):
            if transparent[y, x]:
                bits[x // 8] |= 0x80 >> (x % 8)
        andData += bits
    info = struct.pack(
        "<IiiHHIIiiII", 40, w, h * 2, 1, 4, 0, len(xorData) + len(andData), 0, 0, 0, 0
    )
    pal = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in palette)
    image = info + pal + bytes(xorData) + bytes(andData)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def save(name, data):
    with open(os.path.join(ART, name), "wb") as f:
        f.write(data)


# ---------------------------------------------------------------- drawing helpers


def shifted(mask, dx, dy):
    """mask moved by (dx, dy); what moves in from outside is False."""
    out = np.zeros_like(mask)
    h, w = mask.shape
    ys, yd = (slice(0, h - dy), slice(dy, h)) if dy >= 0 else (slice(-dy, h), slice(0, h + dy))
    xs, xd = (slice(0, w - dx), slice(dx, w)) if dx >= 0 else (slice(-dx, w), slice(0, w + dx))
    out[yd, xd] = mask[ys, xs]
    return out


def blend(img, where, colour, alpha):
    """Mixes `colour` into the float image `img` at the pixels `where`."""
    c = np.array(colour, dtype=np.float64)
    img[where] = img[where] * (1 - alpha) + c * alpha


def bevel(img, shape, depth, light, dark, sunken=False, strength=0.55):
    """Lights the top-left rim of `shape` and shades its bottom-right rim."""
    top, bottom = (dark, light) if sunken else (light, dark)
    for i in range(1, depth + 1):
        a = strength * (depth + 1 - i) / depth
        ring_tl = shape & ~shifted(shape, i, i) & shifted(shape, i - 1, i - 1)
        ring_br = shape & ~shifted(shape, -i, -i) & shifted(shape, 1 - i, 1 - i)
        blend(img, ring_tl & ~ring_br, top, a)
        blend(img, ring_br & ~ring_tl, bottom, a)
        # the two corners where the lit and the shaded rim meet get the mean of both
        mid = tuple((p + q) / 2 for p, q in zip(top, bottom))
        blend(img, ring_tl & ring_br, mid, a)


def rim(mask):
    """The pixels of `mask` that touch its outside."""
    return mask & ~(shifted(mask, 1, 0) & shifted(mask, -1, 0) & shifted(mask, 0, 1) & shifted(mask, 0, -1))


def rectMask(shape_hw, x0, y0, x1, y1):
    m = np.zeros(shape_hw, dtype=bool)
    m[y0:y1, x0:x1] = True
    return m


def gradientImage(w, h, stops, horizontal=False):
    """An RGB image running through the (t, colour) stops from top to bottom."""
    n = w if horizontal else h
    t = np.linspace(0.0, 1.0, n)
    ts = [s[0] for s in stops]
    chans = [np.interp(t, ts, [s[1][c] for s in stops]) for c in range(3)]
    line = np.stack(chans, axis=-1)
    arr = np.broadcast_to(line[None, :, :], (h, w, 3)) if horizontal else np.broadcast_to(
        line[:, None, :], (h, w, 3)
    )
    return Image.fromarray(np.ascontiguousarray(arr).round().astype(np.uint8), "RGB")


def paint(canvas, mask, fill):
    """Paints a solid colour or an image through an L mask onto canvas."""
    if isinstance(fill, tuple):
        fill = Image.new(canvas.mode, canvas.size, fill)
    canvas.paste(fill, (0, 0), mask)


def maskOf(size, draw_fn):
    m = Image.new("L", size, 0)
    draw_fn(ImageDraw.Draw(m))
    return m


def font(path, px):
    return ImageFont.truetype(path, px)


def lighten(c, f):
    return tuple(int(round(v + (255 - v) * f)) for v in c)


def darken(c, f):
    return tuple(int(round(v * (1 - f))) for v in c)


# ---------------------------------------------------------------- the skin


def s(v):
    return int(round(v * SS))


def sbox(x0, y0, x1, y1):
    """Pixel-edge box in skin pixels to an inclusive box in supersampled pixels."""
    return [s(x0), s(y0), s(x1) - 1, s(y1) - 1]


def skinOutline(d):
    """The window's outline: a rounded body with a title tab and a knob tab."""
    body_top = 34
    d.rounded_rectangle(sbox(0, body_top, SKIN_W, SKIN_H), radius=s(14), fill=255)
    # title tab, with concave fillets where it meets the body
    d.rounded_rectangle(sbox(24, 0, TAB_RIGHT, 50), radius=s(12), fill=255)
    d.rectangle(sbox(24, 20, TAB_RIGHT, 50), fill=255)
    for fx, cx in ((16, 16), (TAB_RIGHT, TAB_RIGHT + 8)):
        d.rectangle(sbox(fx, body_top - 8, fx + 8, body_top + 1), fill=255)
        d.ellipse(sbox(cx - 8, body_top - 16, cx + 8, body_top), fill=0)
    # knob tab, flush with the right edge
    d.rounded_rectangle(sbox(498, 0, SKIN_W, 60), radius=s(14), fill=255)
    d.rectangle(sbox(498, 20, SKIN_W, 60), fill=255)
    d.rectangle(sbox(490, body_top - 8, 498, body_top + 1), fill=255)
    d.ellipse(sbox(482, body_top - 16, 498, body_top), fill=0)


def kelpBlade(d, base, angle, length, width, fill, rib=None):
    """A kelp blade: a ribbon from `base` leaving at `angle` (degrees, 0 = up) and
    drifting upright towards its tip, widest a third of the way along."""
    steps = 18
    centre = [base]
    x, y = base
    for i in range(1, steps + 1):
        t = i / steps
        a = math.radians(angle * (1.0 - 0.75 * t))
        x += math.sin(a) * length / steps
        y -= math.cos(a) * length / steps
        centre.append((x, y))
    pts_l, pts_r = [], []
    for i, (px, py) in enumerate(centre):
        t = i / steps
        a = math.radians(angle * (1.0 - 0.75 * t))
        nx, ny = math.cos(a), math.sin(a)  # across the blade
        half = width * 0.5 * 1.9 * (t**0.55) * ((1.0 - t) ** 0.9)
        wob = 0.12 * width * math.sin(t * 13.0)  # ruffled edge
        pts_l.append((s(px + nx * (half + wob)), s(py + ny * (half + wob))))
        pts_r.append((s(px - nx * (half - wob)), s(py - ny * (half - wob))))
    d.polygon(pts_l + pts_r[::-1], fill=fill)
    if rib is not None:
        d.line([(s(px), s(py)) for px, py in centre[: steps * 4 // 5]], fill=rib, width=max(1, s(0.45)))


def kelpPlant(canvas, stalk, blades, floats, colours):
    """Draws a stalk (list of points), its blades and gas floats onto canvas."""
    blade_c, rib_c, stalk_c, float_c, float_hi = colours
    d = ImageDraw.Draw(canvas)
    d.line([(s(x), s(y)) for x, y in stalk], fill=stalk_c, width=s(1.6), joint="curve")
    for base, angle, length, width in blades:
        kelpBlade(d, base, angle, length, width, blade_c, rib_c)
    for (fx, fy), r in floats:
        d.ellipse([s(fx - r), s(fy - r), s(fx + r), s(fy + r)], fill=float_c)
        d.ellipse([s(fx - r * 0.6), s(fy - r * 0.7), s(fx), s(fy - r * 0.1)], fill=float_hi)


def wavyStalk(x0, y0, y1, amp, period, phase):
    pts = []
    y = y0
    while y >= y1:
        pts.append((x0 + amp * math.sin((y0 - y) / period + phase), y))
        y -= 2
    return pts


def drawSkinColour(size):
    w, h = size
    # sea-green body: light at the top, deep towards the bottom
    canvas = gradientImage(
        w,
        h,
        [(0.0, (64, 146, 122)), (0.11, (44, 118, 100)), (0.55, (26, 88, 78)), (1.0, (14, 56, 52))],
    )
    arr = np.asarray(canvas).astype(np.float64)
    xs = np.linspace(-1, 1, w)
    vign = 1.0 - 0.10 * xs**2
    arr *= vign[None, :, None]
    canvas = Image.fromarray(arr.round().astype(np.uint8), "RGB")

    # faint light shafts falling through the water
    shafts = Image.new("L", size, 0)
    sd = ImageDraw.Draw(shafts)
    for x, wd in ((300, 40), (380, 22), (440, 55), (150, 30)):
        sd.polygon(
            [(s(x), 0), (s(x + wd), 0), (s(x + wd - 90), s(SKIN_H)), (s(x - 90 - wd * 0.3), s(SKIN_H))],
            fill=14,
        )
    shafts = shafts.filter(ImageFilter.GaussianBlur(s(6)))
    paint(canvas, shafts, (190, 240, 220))

    d = ImageDraw.Draw(canvas)
    # title plaque in the tab
    plaque = maskOf(size, lambda m: m.rounded_rectangle(sbox(*PLAQUE), radius=s(8), fill=255))
    paint(canvas, plaque, gradientImage(w, h, [(0.0, (14, 52, 48)), (0.1, (20, 66, 60)), (1.0, (20, 66, 60))]))

    # kelp: a tall plant up the left border (the well and panel cover its overreach)
    kelp_dim = ((100, 110, 40), (66, 72, 24), (62, 76, 30), (150, 132, 48), (200, 186, 96))
    stalk = wavyStalk(11, 329, 50, 2.0, 16.0, 0.0)
    blades, floats = [], []
    for i, y in enumerate(range(306, 64, -19)):
        x = 11 + 2.0 * math.sin((329 - y) / 16.0)
        side = -1 if i % 2 else 1
        blades.append(((x, y), side * (22 + (i % 3) * 5), 28 + (i % 3) * 2, 7.0))
        floats.append(((x + side * 1.2, y + 1), 1.6))
    blades.append(((stalk[-1][0], stalk[-1][1] + 3), 3, 20, 6.0))
    kelpPlant(canvas, stalk, blades, floats, kelp_dim)

    # the well for the file list and the panel for the fields
    paint(canvas, maskOf(size, lambda m: m.rectangle(sbox(*LIST_WELL), fill=255)), (10, 34, 32))
    d.rectangle(sbox(*LIST_RECT), fill=(83, 0, 0))
    panel_grad = gradientImage(w, h, [(0.0, (10, 40, 38)), (0.74, (10, 40, 38)), (0.95, (7, 32, 31)), (1.0, (7, 32, 31))])
    paint(canvas, maskOf(size, lambda m: m.rounded_rectangle(sbox(*PANEL), radius=s(6), fill=255)), panel_grad)

    # metal plates for the hot-spots
    d.rounded_rectangle(sbox(*KNOB_PLATE), radius=s(5), fill=PLATE_GREY)
    d.rounded_rectangle(sbox(*BUILD_PLATE), radius=s(5), fill=PLATE_GREY)

    # a small kelp bed in the panel, left of the labels
    kelp_warm = ((138, 138, 46), (84, 82, 26), (80, 92, 34), (200, 172, 60), (244, 228, 136))
    for x0, top, ph, n in ((33, 256, 0.6, 3), (49, 268, 2.1, 2)):
        st = wavyStalk(x0, 311, top, 1.6, 8.0, ph)
        bl, fl = [], []
        for i, y in enumerate(range(302, top, -14)[:n]):
            xx = x0 + 1.6 * math.sin((313 - y) / 8.0 + ph)
            side = -1 if (i + x0) % 2 else 1
            bl.append(((xx, y), side * 34, 19, 6.5))
            fl.append(((xx + side, y + 1), 1.5))
        bl.append(((st[-1][0], st[-1][1] + 2), 6 if x0 == 33 else -8, 15, 5.5))
        kelpPlant(canvas, st, bl, fl, kelp_warm)

    # bubbles rising in the right-hand border of the panel area
    for bx, by, r in ((583.5, 226, 1.6), (582.8, 205, 1.1), (584, 188, 2.0), (583, 160, 1.2), (583.8, 120, 1.6)):
        d.ellipse([s(bx - r), s(by - r), s(bx + r), s(by + r)], outline=(120, 196, 176), width=s(0.5))

    # the program's name in the title plaque, with a small kelp emblem
    emblem = ((122, 150, 52), (70, 90, 26), (70, 96, 36), (214, 184, 64), (250, 236, 150))
    kelpPlant(
        canvas,
        wavyStalk(49, 30, 10, 1.4, 4.0, 0.4),
        [((48.5, 26), -34, 11, 4.5), ((49.6, 20), 30, 10, 4.2), ((49, 13), 4, 8, 3.6)],
        [((48.3, 23), 1.3)],
        emblem,
    )
    title_font = font(FONT_BOLD, s(21))
    tx, ty = s(62), s(6.2)
    shadow = maskOf(size, lambda m: m.text((tx + s(1), ty + s(1.2)), "Kelp Creator", font=title_font, fill=255))
    paint(canvas, shadow.filter(ImageFilter.GaussianBlur(s(0.6))), (4, 22, 20))
    kelp_w = d.textlength("Kelp ", font=title_font)
    kelp_m = maskOf(size, lambda m: m.text((tx, ty), "Kelp", font=title_font, fill=255))
    paint(canvas, kelp_m, gradientImage(w, h, [(0.0, (255, 240, 160)), (0.06, (236, 208, 96)), (0.1, (190, 160, 60)), (1.0, (190, 160, 60))]))
    creator_m = maskOf(size, lambda m: m.text((tx + kelp_w, ty), "Creator", font=title_font, fill=255))
    paint(canvas, creator_m, gradientImage(w, h, [(0.0, (255, 255, 255)), (0.06, (246, 252, 248)), (0.1, (200, 232, 220)), (1.0, (200, 232, 220))]))

    # tag line in the bottom strip
    tag_font = font(FONT_BOOK, s(9))
    d.text((s(300), s(315.5)), "Secure Resource Packer", font=tag_font, fill=(150, 204, 184), anchor="mt")
    return canvas


def downsampleMask(mask_img):
    small = mask_img.resize((mask_img.width // SS, mask_img.height // SS), Image.BOX)
    return np.asarray(small) >= 128


def drawSkin():
    size = (SKIN_W * SS, SKIN_H * SS)
    shape = downsampleMask(maskOf(size, skinOutline))
    colour = drawSkinColour(size)
    img = np.asarray(colour.resize((SKIN_W, SKIN_H), Image.LANCZOS)).astype(np.float64)
    hw = shape.shape

    # raised rim along the window's edge, with a dark outline
    bevel(img, shape, 3, (168, 228, 206), (6, 30, 28), strength=0.6)
    blend(img, rim(shape), (8, 34, 31), 0.85)

    def roundMask(box, radius):
        return downsampleMask(maskOf(size, lambda m: m.rounded_rectangle(sbox(*box), radius=s(radius), fill=255)))

    # sunken plaque, sunken list well, sunken panel, raised plates
    bevel(img, roundMask(PLAQUE, 8), 2, (120, 196, 170), (4, 24, 22), sunken=True)
    well = rectMask(hw, *LIST_WELL)
    bevel(img, well, 4, (130, 204, 180), (4, 22, 20), sunken=True, strength=0.8)
    bevel(img, roundMask(PANEL, 6), 3, (110, 190, 166), (3, 20, 18), sunken=True, strength=0.75)
    for plate in (KNOB_PLATE, BUILD_PLATE):
        pm = roundMask(plate, 5)
        bevel(img, pm, 3, (236, 236, 236), (52, 52, 52), strength=0.75)
        blend(img, rim(pm), (30, 44, 42), 0.7)

    out = np.clip(img.round(), 0, 255).astype(np.uint8)
    # the hot-spot pictures sit on exactly this grey, so they blend in
    for x0, y0, x1, y1 in (BUILD_RECT, ABOUT_RECT, QUIT_RECT):
        out[y0:y1, x0:x1] = PLATE_GREY
    # pure black is the key colour: only outside the outline
    inside_black = shape & (out.sum(axis=2) == 0)
    out[inside_black] = (1, 3, 3)
    out[~shape] = 0
    return out


# ---------------------------------------------------------------- hot-spot pictures


def onGrey(layer, w, h, glow=None, clip=None):
    """Downsamples an RGBA drawing and lays it on the plate grey, with an optional glow."""
    small = layer.resize((w, h), Image.LANCZOS)
    base = Image.new("RGBA", (w, h), PLATE_GREY + (255,))
    if glow is not None:
        colour, grow, blur, strength = glow
        alpha = layer.getchannel("A").filter(ImageFilter.MaxFilter(grow))
        alpha = alpha.filter(ImageFilter.GaussianBlur(blur)).resize((w, h), Image.LANCZOS)
        alpha = alpha.point(lambda v: min(255, int(v * strength)))
        if clip is not None:
            alpha = Image.composite(alpha, Image.new("L", (w, h), 0), clip)
        base.paste(Image.new("RGBA", (w, h), colour + (255,)), (0, 0), alpha)
    base.alpha_composite(small)
    return np.asarray(base.convert("RGB"))


def drawKnob(colour, glyph, glyph_colour, lit):
    n = 8
    size = 19 * n
    layer = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    c = 9.5 * n

    def circle(r, dx=0.0, dy=0.0):
        return [c + (dx - r) * n, c + (dy - r) * n, c + (dx + r) * n, c + (dy + r) * n]

    # soft shadow under the knob
    shadow = Image.new("L", (size, size), 0)
    ImageDraw.Draw(shadow).ellipse(circle(8.4, 0.5, 0.8), fill=150)
    shadow = shadow.filter(ImageFilter.GaussianBlur(n * 0.7))
    layer.paste(Image.new("RGBA", (size, size), (40, 40, 40, 255)), (0, 0), shadow)

    d = ImageDraw.Draw(layer)
    d.ellipse(circle(8.6), fill=darken(colour, 0.62) + (255,))
    # dome: radial shading from a light at the upper left
    yy, xx = np.mgrid[0:size, 0:size].astype(np.float64)
    r_in = 7.5 * n
    dist = np.hypot(xx - c, yy - c)
    hx, hy = c - 2.6 * n, c - 3.0 * n
    t = np.clip(np.hypot(xx - hx, yy - hy) / (11.5 * n), 0, 1)
    hi = np.array(lighten(colour, 0.55 if lit else 0.35), dtype=np.float64)
    lo = np.array(darken(colour, 0.35), dtype=np.float64)
    dome = hi[None, None, :] * (1 - t[..., None]) + lo[None, None, :] * t[..., None]
    dome_a = np.clip((r_in - dist) / (0.8 * n) + 0.5, 0, 1) * 255
    dome_img = Image.fromarray(np.dstack([dome, dome_a]).round().astype(np.uint8), "RGBA")
    layer.alpha_composite(dome_img)

    d = ImageDraw.Draw(layer)
    g = glyph_colour + (255,)
    emboss = (lighten(colour, 0.5) if sum(glyph_colour) < 300 else darken(colour, 0.55)) + (150,)
    for offset, col in ((0.55, emboss), (0.0, g)):
        o = offset * n
        if glyph == "info":
            d.ellipse([c - 1.25 * n, c - 5.3 * n + o, c + 1.25 * n, c - 2.8 * n + o], fill=col)
            d.rounded_rectangle(
                [c - 1.1 * n, c - 1.8 * n + o, c + 1.1 * n, c + 4.9 * n + o], radius=0.4 * n, fill=col
            )
        else:
            k = 3.3 * n
            wdt = int(2.1 * n)
            d.line([(c - k, c - k + o), (c + k, c + k + o)], fill=col, width=wdt)
            d.line([(c - k, c + k + o), (c + k, c - k + o)], fill=col, width=wdt)
    # specular highlight
    shine = Image.new("L", (size, size), 0)
    ImageDraw.Draw(shine).ellipse(circle(2.2, -3.4, -3.9), fill=200 if lit else 120)
    shine = shine.filter(ImageFilter.GaussianBlur(n * 0.9))
    layer.paste(Image.new("RGBA", (size, size), (255, 255, 255, 255)), (0, 0), shine)
    glow = (colour, 1 + 2 * int(1.0 * n), n * 0.8, 0.9) if lit else None
    # the glow stays a ring inside the picture, so no square edge shows on the plate
    clip = maskOf((size, size), lambda m: m.ellipse(circle(9.5), fill=255)).filter(ImageFilter.GaussianBlur(n * 0.6))
    return onGrey(layer, 19, 19, glow, clip.resize((19, 19), Image.LANCZOS))


def drawClamp(lit):
    """The build picture: a stack of pages squeezed in a C-clamp."""
    n = 8
    w, h = 50 * n, 46 * n
    layer = Image.new("RGBA", (w, h), (0, 0, 0, 0))

    def b(x0, y0, x1, y1):
        return [x0 * n, y0 * n, x1 * n, y1 * n]

    def solid(colour):
        return Image.new("RGBA", (w, h), colour[:3] + (255,))

    def outlined(mask, fill, grow=1.0):
        layer.paste(solid(OUTLINE), (0, 0), mask.filter(ImageFilter.MaxFilter(int(grow * n) | 1)))
        layer.paste(fill if isinstance(fill, Image.Image) else solid(fill), (0, 0), mask)

    OUTLINE = (18, 34, 34)
    boost = 0.25 if lit else 0.0
    # pages: two sheets under the top one, which has lines of text and a turned corner
    page_hi = lighten((234, 240, 236), boost)
    page_lo = lighten((196, 208, 204), boost)
    for off, col in ((1.6, page_lo), (0.8, page_lo), (0.0, page_hi)):
        pm = maskOf((w, h), lambda m: m.polygon(
            [(13 * n, (22.2 + off) * n), ((40.5 + off) * n, (22.2 + off) * n), ((44.6 + off) * n, (26 + off) * n),
             ((44.6 + off) * n, (34.6 + off * 0.2) * n), (13 * n, (34.6 + off * 0.2) * n)], fill=255))
        outlined(pm, col, 0.9)
    d = ImageDraw.Draw(layer)
    d.polygon([(40.5 * n, 22.6 * n), (40.5 * n, 26.2 * n), (44.2 * n, 26.2 * n)], fill=page_lo + (255,))
    d.line([(40.5 * n, 22.6 * n), (40.5 * n, 26.2 * n), (44.2 * n, 26.2 * n)], fill=OUTLINE + (255,), width=int(0.6 * n))
    ink = lighten((58, 112, 100), boost) + (255,)
    for y, x0, x1 in ((25.0, 15.5, 38.6), (27.6, 15.5, 42.6), (30.0, 15.5, 42.6), (32.4, 15.5, 33.0)):
        d.line([(x0 * n, y * n), (x1 * n, y * n)], fill=ink, width=int(1.0 * n))
    # the C frame, painted sea green, opening to the right
    fm = maskOf((w, h), lambda m: (
        m.rounded_rectangle(b(4, 7, 36, 14), radius=3.2 * n, fill=255),
        m.rounded_rectangle(b(4, 35, 36, 42), radius=3.2 * n, fill=255),
        m.rounded_rectangle(b(4, 7, 13, 42), radius=3.2 * n, fill=255)))
    frame = gradientImage(w, h, [(0.0, lighten((74, 196, 156), boost)), (0.4, lighten((40, 150, 118), boost)),
                                 (0.8, lighten((22, 104, 84), boost)), (1.0, lighten((22, 104, 84), boost))], horizontal=True)
    outlined(fm, frame.convert("RGBA"), 1.2)
    shine = maskOf((w, h), lambda m: (
        m.line([(7 * n, 8.3 * n), (34 * n, 8.3 * n)], fill=160, width=int(0.9 * n)),
        m.line([(5.3 * n, 10 * n), (5.3 * n, 39 * n)], fill=120, width=int(0.9 * n)),
        m.line([(14.5 * n, 36.3 * n), (34 * n, 36.3 * n)], fill=110, width=int(0.8 * n))))
    layer.paste(solid((232, 255, 246)), (0, 0), shine)
    # steel screw through the upper arm, with a T handle on top and a pad below
    steel = gradientImage(w, h, [(0.0, lighten((110, 118, 128), boost)), (0.5, lighten((216, 222, 228), boost)),
                                 (1.0, lighten((110, 118, 128), boost))], horizontal=True)
    screw = maskOf((w, h), lambda m: m.rectangle(b(26.4, 4, 30.6, 20), fill=255))
    outlined(screw, steel.convert("RGBA"))
    d = ImageDraw.Draw(layer)
    for y in (5.4, 15.6, 17.6):  # thread, visible above and below the arm
        d.line([(26.6 * n, y * n), (30.4 * n, (y - 0.9) * n)], fill=(70, 76, 84, 255), width=int(0.55 * n))
    bar = maskOf((w, h), lambda m: m.rounded_rectangle(b(18.5, 3, 38.5, 6), radius=1.4 * n, fill=255))
    outlined(bar, steel.convert("RGBA"))
    pad = maskOf((w, h), lambda m: m.rounded_rectangle(b(21.5, 19.2, 35.5, 22.4), radius=0.9 * n, fill=255))
    outlined(pad, steel.convert("RGBA"))
    glow = ((255, 255, 255), 1 + 2 * int(1.4 * n), n * 1.3, 1.7) if lit else None
    # the glow goes round the outside only, not into the jaw's small gaps
    outside = maskOf((w, h), lambda m: (m.rectangle([0, 0, w, h], fill=255), m.rectangle(b(13, 14, 26.4, 22.2), fill=0)))
    return onGrey(layer, 50, 46, glow, outside.filter(ImageFilter.GaussianBlur(n * 0.5)).resize((50, 46), Image.LANCZOS))


# ---------------------------------------------------------------- icons


def iconFolder():
    """16 x 16: a folder with a magnifying glass, drawn pixel by pixel."""
    pal = [
        (0, 0, 0), (74, 52, 8), (178, 126, 30), (228, 180, 62),
        (252, 222, 128), (255, 255, 255), (40, 46, 56), (120, 128, 136),
        (200, 206, 212), (176, 226, 240), (84, 160, 196), (92, 46, 14),
        (168, 100, 40), (30, 120, 96), (120, 204, 176), (255, 248, 210),
    ]
    keys = {".": 0, "o": 1, "d": 2, "m": 3, "l": 4, "w": 5, "k": 6, "g": 7,
            "s": 8, "b": 9, "B": 10, "h": 11, "H": 12}
    rows = [
        "................",
        ".oooo...........",
        "ollllo..........",
        "olmmmmoooooooo..",
        "olllllllllllmo..",
        "olmmmmmmmmmmmo..",
        "olmmmmmmkkkmmo..",
        "olmmmmmkswbkmo..",
        "olmmmmksbbbBko..",
        "olmmmmkbbbBBko..",
        "olmmmmkbbBBBko..",
        "olmmmmmkBBBkgo..",
        "odddddddkkkgho..",
        "ooooooooooooHh..",
        ".............Hh.",
        "..............Hh",
    ]
    idx = np.array([[keys[c] for c in row] for row in rows], dtype=np.uint8)
    return idx, pal, idx == 0


def iconProgram():
    """32 x 32: the program's picture, a document stack in a C-clamp."""
    pal = [
        (0, 0, 0), (16, 40, 38), (22, 102, 82), (44, 156, 122),
        (126, 214, 182), (92, 100, 110), (164, 170, 178), (226, 230, 234),
        (255, 255, 255), (206, 214, 210), (70, 120, 110), (150, 132, 48),
        (214, 186, 72), (96, 112, 36), (140, 150, 56), (60, 70, 80),
    ]
    im = Image.new("P", (32, 32), 0)
    d = ImageDraw.Draw(im)
    # pages: a sheet peeking out under the top one, which has a turned corner
    d.rectangle([12, 16, 30, 26], fill=1)
    d.rectangle([13, 17, 29, 25], fill=9)
    d.rectangle([10, 14, 28, 24], fill=1)
    d.rectangle([11, 15, 27, 23], fill=8)
    d.point([(26, 14), (27, 14), (28, 14), (27, 15), (28, 15), (28, 16)], fill=0)
    d.point([(25, 14), (26, 15), (27, 16), (28, 17)], fill=1)
    d.point([(25, 15), (25, 16), (26, 16)], fill=9)
    d.point([(24, 15), (24, 16), (24, 17), (25, 17), (26, 17), (27, 17)], fill=10)
    d.point([(29, 16)], fill=1)
    for y, x1 in ((19, 26), (21, 26), (23, 23)):
        d.line([(19, y), (x1, y)], fill=10)
    # kelp sprig printed on the top page
    d.line([(15, 23), (15, 17)], fill=13)
    d.point([(14, 19), (16, 18), (14, 21), (16, 20), (15, 16)], fill=14)
    # C frame
    for box in ([2, 3, 23, 8], [2, 24, 23, 29], [2, 3, 8, 29]):
        d.rectangle(box, fill=1)
    for box in ([3, 4, 22, 7], [3, 25, 22, 28], [3, 4, 7, 28]):
        d.rectangle(box, fill=3)
    d.line([(3, 4), (22, 4)], fill=4)
    d.line([(3, 4), (3, 27)], fill=4)
    d.line([(8, 25), (22, 25)], fill=4)
    d.line([(4, 28), (22, 28)], fill=2)
    d.line([(7, 8), (7, 24)], fill=2)
    d.line([(8, 7), (22, 7)], fill=2)
    for p in ((2, 3), (2, 29), (23, 3), (23, 29)):
        d.point([p], fill=0)
    # screw, T handle and pad
    d.rectangle([16, 0, 20, 13], fill=1)
    d.rectangle([17, 1, 19, 12], fill=6)
    d.line([(18, 1), (18, 12)], fill=7)
    for y in (5, 7, 10):
        d.point([(17, y), (19, y - 1)], fill=5)
    d.rectangle([11, 0, 25, 2], fill=1)
    d.line([(12, 1), (24, 1)], fill=7)
    d.point([(11, 0), (25, 0)], fill=0)
    d.rectangle([13, 12, 23, 14], fill=1)
    d.line([(14, 13), (22, 13)], fill=6)
    idx = np.asarray(im)
    return idx, pal, idx == 0


# ---------------------------------------------------------------- main


def main():
    os.makedirs(ART, exist_ok=True)
    save("skin.bmp", bmp24Bytes(drawSkin(), tail=2))

    olive, yellow = (126, 124, 52), (250, 214, 40)
    red_dull, red = (132, 46, 40), (236, 38, 28)
    save("image3_build.bmp", bmp24Bytes(drawClamp(lit=False)))
    save("image7_build_lit.bmp", bmp24Bytes(drawClamp(lit=True)))
    save("image4_about.bmp", bmp24Bytes(drawKnob(olive, "info", (48, 46, 14), lit=False)))
    save("image9_about_lit.bmp", bmp24Bytes(drawKnob(yellow, "info", (92, 58, 0), lit=True)))
    save("image5_quit.bmp", bmp24Bytes(drawKnob(red_dull, "cross", (226, 206, 200), lit=False)))
    save("image8_quit_lit.bmp", bmp24Bytes(drawKnob(red, "cross", (255, 255, 255), lit=True)))

    save("image2_folder.ico", ico4Bytes(*iconFolder()))
    program = ico4Bytes(*iconProgram())
    save("image6_program.ico", program)
    save("program.ico", program)


if __name__ == "__main__":
    main()
