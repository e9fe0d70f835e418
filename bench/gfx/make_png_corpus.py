#!/usr/bin/env python3
"""Writes a varied, deterministic set of PNG files for checking a decoder
against a reference decoder (see compare_reference.sh).

Every colour type and bit depth, plain and Adam7, each filter type and an
adaptive mix, tRNS for grey / RGB / palette, short palettes, split and empty
IDAT chunks, ancillary chunks, sizes smaller than an Adam7 block.

usage: make_png_corpus.py OUTDIR
"""
import os
import struct
import sys
import zlib

ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
DEPTHS = {0: [1, 2, 4, 8, 16], 2: [8, 16], 3: [1, 2, 4, 8], 4: [8, 16], 6: [8, 16]}
SIZES = [(1, 1), (3, 2), (8, 8), (13, 11), (37, 5)]


class Rng:
    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF or 1

    def next(self):
        # xorshift32: the same sequence on every machine.
        s = self.s
        s ^= (s << 13) & 0xFFFFFFFF
        s ^= s >> 17
        s ^= (s << 5) & 0xFFFFFFFF
        self.s = s
        return s


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """samples: flat list of sample values for one scanline."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        group = samples[i:i + per]
        for j, v in enumerate(group):
            byte |= v << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_row(ftype, row, prev, bpp):
    out = bytearray(len(row))
    for i in range(len(row)):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][ftype]
        out[i] = (row[i] - pred) & 0xFF
    return bytes(out)


def scanlines(pixels, w, h, ctype, depth, interlace, filters):
    """pixels[y][x] is a tuple of samples. filters: callable(row_index) -> type."""
    ch = CHANNELS[ctype]
    bpp = max(1, ch * depth // 8)
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    raw = bytearray()
    n = 0
    for x0, y0, dx, dy in passes:
        pw = (w - x0 + dx - 1) // dx if w > x0 else 0
        ph = (h - y0 + dy - 1) // dy if h > y0 else 0
        if pw == 0 or ph == 0:
            continue
        prev = bytes((pw * ch * depth + 7) // 8)
        for j in range(ph):
            y = y0 + j * dy
            samples = []
            for i in range(pw):
                samples.extend(pixels[y][x0 + i * dx])
            row = pack_row(samples, depth)
            ftype = filters(n)
            raw.append(ftype)
            raw += filter_row(ftype, row, prev, bpp)
            prev = row
            n += 1
    return bytes(raw)


def make_pixels(w, h, ctype, depth, seed, max_index=None):
    rng = Rng(seed)
    ch = CHANNELS[ctype]
    top = (1 << depth) - 1 if max_index is None else max_index
    special16 = [0, 1, 127, 128, 129, 255, 256, 383, 384, 385, 32767, 32768, 65279, 65280, 65534, 65535]
    pixels = []
    for y in range(h):
        row = []
        for x in range(w):
            px = []
            for c in range(ch):
                r = rng.next()
                if depth == 16 and r % 3 == 0:
                    v = special16[(r >> 8) % len(special16)]
                elif (x + y + c) % 4 == 0:
                    v = ((x * 7 + y * 3 + c * 5) * top // max(1, w + h)) % (top + 1)  # gradient
                else:
                    v = (r >> 5) % (top + 1)
                px.append(v)
            row.append(tuple(px))
        pixels.append(row)
    return pixels


def write_png(path, w, h, ctype, depth, pixels, interlace=False, filters=lambda n: n % 5,
              plte=None, trns=None, idat_split=None, extra_before=(), extra_mid=(), extra_after=(),
              level=9):
    raw = scanlines(pixels, w, h, ctype, depth, interlace, filters)
    z = zlib.compress(raw, level)
    out = b"\x89PNG\r\n\x1a\n"
    out += chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, 1 if interlace else 0))
    for c in extra_before:
        out += c
    if plte is not None:
        out += chunk(b"PLTE", plte)
    if trns is not None:
        out += chunk(b"tRNS", trns)
    for c in extra_mid:
        out += c
    if idat_split:
        parts = [z[i:i + idat_split] for i in range(0, len(z), idat_split)]
        for i, p in enumerate(parts):
            out += chunk(b"IDAT", p)
            if i == 0:
                out += chunk(b"IDAT", b"")  # an empty IDAT in the middle
    else:
        out += chunk(b"IDAT", z)
    for c in extra_after:
        out += c
    out += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(out)


def palette_bytes(n, seed):
    rng = Rng(seed)
    return bytes(rng.next() & 0xFF for _ in range(3 * n))


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    seed = 1
    for ctype, depths in DEPTHS.items():
        for depth in depths:
            for (w, h) in SIZES:
                for interlace in (False, True):
                    seed += 1
                    name = "t%d_d%02d_%dx%d_%s" % (ctype, depth, w, h, "i" if interlace else "n")
                    plte = None
                    max_index = None
                    if ctype == 3:
                        n = min(1 << depth, 5 + depth * 20)  # some palettes shorter than 2^depth
                        plte = palette_bytes(n, seed)
                        max_index = n - 1
                    px = make_pixels(w, h, ctype, depth, seed, max_index)
                    write_png(os.path.join(outdir, name + ".png"), w, h, ctype, depth, px,
                              interlace=interlace, plte=plte)

    # One file per fixed filter type, RGBA 8 and grey 2, plain and interlaced.
    for ctype, depth in ((6, 8), (0, 2), (2, 16)):
        for ftype in range(5):
            for interlace in (False, True):
                seed += 1
                px = make_pixels(19, 17, ctype, depth, seed)
                write_png(os.path.join(outdir, "f%d_t%d_d%02d_%s.png" % (ftype, ctype, depth, "i" if interlace else "n")),
                          19, 17, ctype, depth, px, interlace=interlace, filters=lambda n, f=ftype: f)

    # tRNS colour keys: grey at every depth, RGB 8 and 16, with pixels that hit the key.
    for ctype, depth in ((0, 1), (0, 2), (0, 4), (0, 8), (0, 16), (2, 8), (2, 16)):
        for interlace in (False, True):
            seed += 1
            px = make_pixels(11, 9, ctype, depth, seed)
            key = px[1][2]
            for (x, y) in ((0, 0), (5, 3), (10, 8)):
                px[y][x] = key
            trns = b"".join(struct.pack(">H", v) for v in key)
            write_png(os.path.join(outdir, "k_t%d_d%02d_%s.png" % (ctype, depth, "i" if interlace else "n")),
                      11, 9, ctype, depth, px, interlace=interlace, trns=trns)

    # Palette alpha: tRNS shorter than the palette, full length, single entry.
    for depth in (1, 2, 4, 8):
        for tcount in (1, 3, 1 << depth):
            n = 1 << depth
            if tcount > n:
                continue
            seed += 1
            plte = palette_bytes(n, seed)
            rng = Rng(seed)
            trns = bytes(rng.next() & 0xFF for _ in range(tcount))
            px = make_pixels(12, 7, 3, depth, seed)
            write_png(os.path.join(outdir, "p_d%d_trns%d.png" % (depth, tcount)),
                      12, 7, 3, depth, px, plte=plte, trns=trns, interlace=(tcount == 3))

    # Split and empty IDAT chunks, ancillary chunks around them, low compression.
    seed += 1
    px = make_pixels(6, 5, 6, 16, seed)
    anc = [chunk(b"gAMA", struct.pack(">I", 45455)), chunk(b"tEXt", b"Comment\x00corpus")]
    write_png(os.path.join(outdir, "x_split1.png"), 6, 5, 6, 16, px, interlace=True, idat_split=1,
              extra_before=anc, extra_after=[chunk(b"tEXt", b"After\x00idat")], level=0)
    px = make_pixels(23, 19, 6, 16, seed)
    write_png(os.path.join(outdir, "x_split7.png"), 23, 19, 6, 16, px, idat_split=7)

    # A palette on an RGB picture is only a suggestion.
    seed += 1
    px = make_pixels(9, 9, 2, 8, seed)
    write_png(os.path.join(outdir, "x_rgb_plte.png"), 9, 9, 2, 8, px, plte=palette_bytes(4, seed))

    # Lenient cases, decoded the way libpng-based readers do: an index beyond
    # the palette is opaque black; malformed or misplaced tRNS is ignored; a
    # PLTE on a greyscale picture is ignored; bytes after IEND are ignored.
    seed += 1
    plte = palette_bytes(6, seed)
    edge = os.path.join(outdir, "e_%s.png")
    px = make_pixels(10, 6, 3, 4, seed)  # indices 0..15 against 6 entries
    write_png(edge % "oor_pal_index_beyond", 10, 6, 3, 4, px, plte=plte)
    px = make_pixels(10, 6, 3, 4, seed, max_index=5)
    write_png(edge % "pal_trns_too_long", 10, 6, 3, 4, px, plte=plte, trns=bytes(range(7)))
    write_png(edge % "pal_trns_before_plte", 10, 6, 3, 4, px, plte=plte,
              extra_before=[chunk(b"tRNS", b"\x10\x20")])
    write_png(edge % "pal_trns_twice", 10, 6, 3, 4, px, plte=plte, trns=b"\x00\x80",
              extra_mid=[chunk(b"tRNS", b"\xff\xff\x10")])
    px2 = make_pixels(10, 6, 3, 2, seed)
    write_png(edge % "pal_plte_beyond_depth_trns", 10, 6, 3, 2, px2, plte=plte, trns=bytes(5))
    write_png(edge % "pal_trns_after_idat", 10, 6, 3, 4, px, plte=plte,
              extra_after=[chunk(b"tRNS", b"\x00\x00\x00")])
    px = make_pixels(10, 6, 6, 8, seed)
    write_png(edge % "rgba_trns", 10, 6, 6, 8, px, trns=b"\x00\x01\x00\x02\x00\x03")
    px = make_pixels(10, 6, 0, 8, seed)
    write_png(edge % "grey_trns_bad_length", 10, 6, 0, 8, px, trns=struct.pack(">HH", px[0][0][0], 0))
    write_png(edge % "grey_trns_out_of_range", 10, 6, 0, 8, px, trns=struct.pack(">H", 256 + px[0][0][0]))
    write_png(edge % "grey_plte", 10, 6, 0, 8, px, plte=palette_bytes(3, seed))
    path = edge % "after_iend"
    write_png(path, 10, 6, 0, 8, px)
    with open(path, "ab") as f:
        f.write(b"garbage after the end \x00\xff" * 3)


if __name__ == "__main__":
    main()
