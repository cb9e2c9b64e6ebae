#!/usr/bin/python3
"""Checks the committed artwork in resources/art/ byte by byte.

Run by hand after redrawing: /usr/bin/python3 resources/check_artwork.py [art folder]
It needs only the standard library. Exit status 0 when every check holds.
"""

import os
import struct
import sys
from collections import Counter, deque

ART = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "art")
GREY = (131, 131, 131)
KEY = (0, 0, 0)
SKIN_W, SKIN_H, SKIN_BYTES = 588, 329, 580412

# places of the main window's controls (x, y, width, height)
LIST = (25, 45, 550, 195)
HOT_SPOTS = {"build": (520, 255, 50, 46), "about": (520, 15, 19, 19), "quit": (545, 15, 19, 19)}
WHITE_LABELS = {
    "Use Folder:": (65, 245, 60, 15),
    "Include Sub Folders": (245, 245, 120, 15),
    "Encrypt Kelp": (245, 290, 90, 15),
    "0": (415, 285, 10, 15),
    "9": (495, 285, 10, 15),
    "Compress": (435, 285, 50, 15),
}
FIELDS = {"folder field": (65, 260, 300, 20), "folder button": (370, 260, 30, 22),
          "slider": (410, 260, 100, 20), "password": (65, 285, 165, 20)}
MIN_CONTRAST = 4.5  # white text on the skin, as a contrast ratio

HOT_SPOT_PICTURES = [  # (normal, hover, width, height)
    ("image3_build.bmp", "image7_build_lit.bmp", 50, 46),
    ("image4_about.bmp", "image9_about_lit.bmp", 19, 19),
    ("image5_quit.bmp", "image8_quit_lit.bmp", 19, 19),
]
ICONS = [("image2_folder.ico", 16), ("image6_program.ico", 32), ("program.ico", 32)]

results = []


def check(name, ok, detail=""):
    results.append(ok)
    print(("ok    " if ok else "FAIL  ") + name + (": " + detail if detail else ""))
    return ok


def readBmp24(path):
    """Parses a 24-bit BMP; gives (header fields, rows top-down as lists of RGB, raw bytes)."""
    data = open(path, "rb").read()
    magic, bfSize, r1, r2, offBits = struct.unpack_from("<2sIHHI", data, 0)
    (biSize, w, h, planes, bpp, comp, sizeImage, xppm, yppm, clrUsed, clrImportant) = struct.unpack_from(
        "<IiiHHIIiiII", data, 14
    )
    f = dict(magic=magic, bfSize=bfSize, reserved=(r1, r2), offBits=offBits, biSize=biSize, width=w,
             height=h, planes=planes, bpp=bpp, compression=comp, sizeImage=sizeImage, clrUsed=clrUsed,
             clrImportant=clrImportant, length=len(data))
    stride = (w * 3 + 3) // 4 * 4
    rows, pad_ok = [], True
    for r in range(abs(h)):
        start = offBits + r * stride
        line = data[start:start + stride]
        pad_ok &= all(b == 0 for b in line[w * 3:])
        rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(w)])
    if h > 0:
        rows.reverse()
    f["stride"], f["pad_ok"] = stride, pad_ok
    f["pixelEnd"] = offBits + stride * abs(h)
    return f, rows, data


def checkBmpHeader(name, f, w, h):
    check(f"{name}: 'BM', 14 + 40 byte headers, pixels at 54",
          f["magic"] == b"BM" and f["biSize"] == 40 and f["offBits"] == 54 and f["reserved"] == (0, 0))
    check(f"{name}: {w} x {h}, bottom-up, 24 bpp, uncompressed, one plane, no colour table",
          (f["width"], f["height"], f["bpp"], f["compression"], f["planes"], f["clrUsed"]) == (w, h, 24, 0, 1, 0),
          f"{f['width']} x {f['height']}, {f['bpp']} bpp, compression {f['compression']}, clrUsed {f['clrUsed']}")
    check(f"{name}: file-size field equals the byte size", f["bfSize"] == f["length"],
          f"field {f['bfSize']}, file {f['length']}")
    check(f"{name}: image-size field is the pixel array", f["sizeImage"] == f["stride"] * h,
          f"{f['sizeImage']}")
    check(f"{name}: row padding bytes are zero", f["pad_ok"])


def luminance(c):
    def lin(v):
        v /= 255.0
        return v / 12.92 if v <= 0.04045 else ((v + 0.055) / 1.055) ** 2.4

    r, g, b = (lin(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def pixelsIn(rows, rect):
    x, y, w, h = rect
    return [rows[yy][xx] for yy in range(y, y + h) for xx in range(x, x + w)]


def checkSkin():
    path = os.path.join(ART, "skin.bmp")
    f, rows, data = readBmp24(path)
    checkBmpHeader("skin.bmp", f, SKIN_W, SKIN_H)
    check("skin.bmp: 580,412 bytes, 329 rows of 1,764 bytes", f["length"] == SKIN_BYTES and f["stride"] == 1764,
          f"{f['length']} bytes")
    tail = data[f["pixelEnd"]:]
    check("skin.bmp: 2 zero bytes after the pixel rows", tail == b"\0\0", repr(tail))

    # every pure black pixel must be reachable from the border through pure black:
    # then the key colour marks only the outside and none is left inside the shape
    black = [[p == KEY for p in row] for row in rows]
    seen = [[False] * SKIN_W for _ in range(SKIN_H)]
    todo = deque()
    for x in range(SKIN_W):
        for y in (0, SKIN_H - 1):
            if black[y][x] and not seen[y][x]:
                seen[y][x] = True
                todo.append((x, y))
    for y in range(SKIN_H):
        for x in (0, SKIN_W - 1):
            if black[y][x] and not seen[y][x]:
                seen[y][x] = True
                todo.append((x, y))
    while todo:
        x, y = todo.popleft()
        for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if 0 <= nx < SKIN_W and 0 <= ny < SKIN_H and black[ny][nx] and not seen[ny][nx]:
                seen[ny][nx] = True
                todo.append((nx, ny))
    stray = sum(black[y][x] and not seen[y][x] for y in range(SKIN_H) for x in range(SKIN_W))
    check("skin.bmp: no pure black inside the shape (all key pixels connect to the border)", stray == 0,
          f"{stray} stray black pixels")

    # the inside is one piece
    inside = [[not b for b in row] for row in black]
    start = (SKIN_W // 2, SKIN_H // 2)
    comp = {start}
    todo = deque([start])
    while todo:
        x, y = todo.popleft()
        for nx, ny in ((x + 1, y), (x - 1, y), (x, y + 1), (x, y - 1)):
            if 0 <= nx < SKIN_W and 0 <= ny < SKIN_H and inside[ny][nx] and (nx, ny) not in comp:
                comp.add((nx, ny))
                todo.append((nx, ny))
    total_inside = sum(map(sum, inside))
    check("skin.bmp: the shape is one connected piece", len(comp) == total_inside,
          f"{len(comp)} of {total_inside} pixels")

    corners = [rows[0][0], rows[0][SKIN_W - 1], rows[SKIN_H - 1][0], rows[SKIN_H - 1][SKIN_W - 1]]
    check("skin.bmp: rounded corners (the four corner pixels are key)", all(c == KEY for c in corners))
    top_black = sum(black[0])
    check("skin.bmp: shaped top edge (row 0 mostly outside, tabs inside)", 0 < top_black < SKIN_W,
          f"{top_black} of {SKIN_W} key pixels in row 0")

    places = {"list": LIST, **HOT_SPOTS, **WHITE_LABELS, **FIELDS}
    for label, rect in places.items():
        n = sum(p == KEY for p in pixelsIn(rows, rect))
        check(f"skin.bmp: no key colour under '{label}' {rect}", n == 0, f"{n} key pixels" if n else "")
    for label, rect in HOT_SPOTS.items():
        px = pixelsIn(rows, rect)
        check(f"skin.bmp: hot-spot '{label}' place is (131, 131, 131)", all(p == GREY for p in px),
              f"{sum(p != GREY for p in px)} other pixels")
    for label, rect in WHITE_LABELS.items():
        worst = max(luminance(p) for p in pixelsIn(rows, rect))
        ratio = 1.05 / (worst + 0.05)
        check(f"skin.bmp: white text readable on '{label}'", ratio >= MIN_CONTRAST, f"worst contrast {ratio:.1f}:1")

    # the cut-out runs the resource tool will derive from the key colour
    runs, rows_with = 0, 0
    most = 0
    for row in black:
        n = sum(1 for x in range(SKIN_W) if row[x] and (x == 0 or not row[x - 1]))
        runs += n
        rows_with += n > 0
        most = max(most, n)
    print(f"info  skin.bmp: {runs} cut-out runs on {rows_with} rows, at most {most} in a row, "
          f"{SKIN_W * SKIN_H - total_inside} key pixels; row 0 runs: {rowRuns(black[0])}, "
          f"row {SKIN_H - 1} runs: {rowRuns(black[SKIN_H - 1])}")


def rowRuns(row):
    out, x = [], 0
    while x < len(row):
        if row[x]:
            x0 = x
            while x < len(row) and row[x]:
                x += 1
            out.append((x0, x))
        else:
            x += 1
    return out


def checkHotSpotPictures():
    for normal, hover, w, h in HOT_SPOT_PICTURES:
        means = []
        for name in (normal, hover):
            f, rows, data = readBmp24(os.path.join(ART, name))
            checkBmpHeader(name, f, w, h)
            check(f"{name}: nothing after the pixel rows", len(data) == f["pixelEnd"])
            corners = [rows[0][0], rows[0][w - 1], rows[h - 1][0], rows[h - 1][w - 1]]
            check(f"{name}: background (131, 131, 131) at the corners", all(c == GREY for c in corners),
                  str(corners))
            px = [p for row in rows for p in row]
            common, count = Counter(px).most_common(1)[0]
            check(f"{name}: (131, 131, 131) is its most common colour", common == GREY,
                  f"{count} of {len(px)} pixels")
            drawn = [p for p in px if p != GREY]
            means.append(sum(luminance(p) for p in drawn) / len(drawn))
        check(f"{hover}: the lit picture is brighter than {normal}", means[1] > means[0] * 1.15,
              f"mean luminance {means[0]:.3f} -> {means[1]:.3f}")


def checkIcons():
    blobs = {}
    for name, size in ICONS:
        data = open(os.path.join(ART, name), "rb").read()
        blobs[name] = data
        reserved, kind, count = struct.unpack_from("<HHH", data, 0)
        bw, bh, colours, res2, planes, bitcount, nbytes, offset = struct.unpack_from("<BBBBHHII", data, 6)
        check(f"{name}: icon directory with one {size} x {size}, 16-colour entry",
              (reserved, kind, count, bw, bh, colours, res2, planes, bitcount) == (0, 1, 1, size, size, 16, 0, 1, 4))
        check(f"{name}: entry covers the rest of the file", offset == 22 and offset + nbytes == len(data),
              f"offset {offset}, {nbytes} bytes, file {len(data)}")
        (biSize, w, h, pl, bpp, comp, sizeImage, _, _, clrUsed, _) = struct.unpack_from("<IiiHHIIiiII", data, offset)
        xor_stride = (size * 4 + 31) // 32 * 4
        and_stride = (size + 31) // 32 * 4
        want = 40 + 16 * 4 + size * (xor_stride + and_stride)
        check(f"{name}: 40-byte header, height doubled, 4 bpp, 16-entry palette, XOR and AND maps",
              (biSize, w, h, pl, bpp, comp, clrUsed) == (40, size, 2 * size, 1, 4, 0, 0) and nbytes == want
              and sizeImage == size * (xor_stride + and_stride),
              f"{nbytes} bytes, expected {want}")
        pal_at = offset + 40
        palette = [struct.unpack_from("BBBB", data, pal_at + 4 * i) for i in range(16)]
        check(f"{name}: palette entries have a zero fourth byte", all(p[3] == 0 for p in palette))
        xor_at = pal_at + 64
        and_at = xor_at + size * xor_stride
        transparent = opaque = bad = 0
        used = set()
        for r in range(size):
            for x in range(size):
                byte = data[xor_at + r * xor_stride + x // 2]
                idx = byte >> 4 if x % 2 == 0 else byte & 15
                clear = data[and_at + r * and_stride + x // 8] & (0x80 >> (x % 8))
                if clear:
                    transparent += 1
                    bad += idx != 0
                else:
                    opaque += 1
                    used.add(idx)
        check(f"{name}: transparent pixels are black in the colour map", bad == 0, f"{bad} not black")
        check(f"{name}: a real picture (opaque and transparent pixels, several colours)",
              opaque > size * size // 4 and transparent > 0 and len(used) >= 6,
              f"{opaque} opaque, {transparent} transparent, {len(used)} colours")
    check("program.ico: the same picture as image 6", blobs["program.ico"] == blobs["image6_program.ico"])


def main():
    checkSkin()
    checkHotSpotPictures()
    checkIcons()
    failed = results.count(False)
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
