"""How well an icon stands out from the bar it sits on, measured on a screenshot.

    contrast.py SHOT X Y W H [INK]

SHOT is a PNG (8-bit RGB or RGBA, as desktops' screenshot tools write them) or a binary PPM. The box
X Y W H holds the icon with a margin of bar around it: the bar's colour is the most common colour on
the box's edge; the icon's ink is the mean of the pixels that lie at least half the furthest way from
the bar's contrast, so anti-aliased edges do not water it down. Prints the
contrast ratio of ink and bar as the web's accessibility guidelines define it, e.g. "12.98".

With INK (#RRGGBB), the box is first narrowed to the pixels near that colour, widened by 4 pixels of
bar: an icon drawn in a colour nothing else around it has, whose place nobody tells.
"""
import collections
import struct
import sys
import zlib

import ppm


def read_png(data):
    pos, width, height, kind, chunks = 8, 0, 0, 0, []
    while pos < len(data):
        length, name = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if name == b"IHDR":
            width, height, depth, kind = struct.unpack(">IIBB", body[:10])
            if depth != 8 or kind not in (2, 6) or body[12] != 0:
                sys.exit("contrast.py: only 8-bit RGB(A) PNGs without interlacing")
        elif name == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    step = 4 if kind == 6 else 3
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind_of_filter, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride if kind_of_filter else 0):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind_of_filter == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind_of_filter == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind_of_filter == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind_of_filter == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    return width, height, lambda x, y: tuple(rows[y][x * step:x * step + 3])


def read_ppm(data):
    width, height, pixels = ppm.read_ppm(data)
    return width, height, lambda x, y: tuple(pixels[(y * width + x) * 3:(y * width + x) * 3 + 3])


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    return read_png(data) if data.startswith(b"\x89PNG") else read_ppm(data)


def luminance(colour):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (linear(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    high, low = max(luminance(a), luminance(b)), min(luminance(a), luminance(b))
    return (high + 0.05) / (low + 0.05)


def main():
    shot, x, y, w, h = sys.argv[1], *map(int, sys.argv[2:6])
    width, height, pixel = read(shot)
    if len(sys.argv) > 6 and sys.argv[6].startswith("#"):
        ink = tuple(int(sys.argv[6][k:k + 2], 16) for k in (1, 3, 5))
        near = [(i, j) for j in range(y, y + h) for i in range(x, x + w)
                if sum(abs(a - b) for a, b in zip(pixel(i, j), ink)) < 30]
        if len(near) < 10:
            sys.exit("contrast.py: nothing drawn in %s there" % sys.argv[6])
        left, right = min(i for i, _ in near) - 4, max(i for i, _ in near) + 4
        top, bottom = min(j for _, j in near) - 4, max(j for _, j in near) + 4
        x, y, w, h = max(0, left), max(0, top), right - left + 1, bottom - top + 1
        if w > 56 or h > 56:
            sys.exit("contrast.py: %s drawn over more than an icon (%dx%d)" % (sys.argv[6], w, h))
    box = [(i, j) for j in range(y, min(y + h, height)) for i in range(x, min(x + w, width))]
    edge = [pixel(i, j) for i, j in box if i in (x, x + w - 1) or j in (y, y + h - 1)]
    bar = collections.Counter(edge).most_common(1)[0][0]
    far = max(ratio(pixel(i, j), bar) for i, j in box)
    ink = [pixel(i, j) for i, j in box if ratio(pixel(i, j), bar) >= 1 + (far - 1) / 2]
    mean = tuple(sum(c[k] for c in ink) / len(ink) for k in range(3))
    print("%.2f" % ratio(mean, bar))
    print("box %d %d %d %d, bar #%02x%02x%02x, ink #%02x%02x%02x" % (x, y, w, h, *bar, *map(round, mean)),
          file=sys.stderr)


main()
