#!/usr/bin/env python3
"""Writes the tiny seed images of the image reader fuzzers into fuzz/corpus/.

Each seed is a few pixels of one variant the readers accept (or refuse with
a message): 8 and 16 bits, extra channels, byte orders, compression, tiles,
planes, interlacing, palettes. Run again after changing it; the seeds are
committed. The JPEG seeds are encoded by ImageMagick's convert (skipped when
it is missing); their metadata markers are added here. Seeds that fuzzing
found (tiff_reader/tiled-huge-tile-width.tif) are kept as found and not
written here.
"""
import os
import shutil
import struct
import subprocess
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 4, 3


def pixels(bits, channels):
    out = []
    for y in range(H):
        row = []
        for x in range(W):
            for c in range(channels):
                v = (x * 67 + y * 101 + c * 29) % 256
                row.append(v * 257 if bits == 16 else v)
        out.append(row)
    return out


def pack_row(row, bits, big_endian):
    if bits == 8:
        return bytes(row)
    return struct.pack((">" if big_endian else "<") + "H" * len(row), *row)


# PNG ---------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_palette(transparent=False):
    ihdr = struct.pack(">IIBBBBB", W, H, 8, 3, 0, 0, 0)
    plte = b"".join(bytes([i * 20, 255 - i * 20, (i * 77) % 256]) for i in range(12))
    extra = png_chunk(b"PLTE", plte)
    if transparent:
        extra += png_chunk(b"tRNS", bytes(range(0, 240, 20)))
    raw = b"".join(b"\0" + bytes((x + y * W) % 12 for x in range(W)) for y in range(H))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + png_chunk(b"IDAT", zlib.compress(raw))
            + png_chunk(b"IEND", b""))


def png(bits, channels, interlace=False, extra=b"", key=False, key_after_data=False):
    """key: a tRNS colour key (RGB only) equal to the first pixel's colour,
    before the image data, or after it where libpng no longer takes it."""
    colour_type = {3: 2, 4: 6}[channels]
    ihdr = struct.pack(">IIBBBBB", W, H, bits, colour_type, 0, 0, 1 if interlace else 0)
    rows = pixels(bits, channels)
    raw = b""
    if interlace:
        # Adam7 passes of a 4 x 3 image, filter type 0.
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
        for x0, y0, dx, dy in passes:
            for y in range(y0, H, dy):
                xs = list(range(x0, W, dx))
                if not xs:
                    continue
                row = []
                for x in xs:
                    row += rows[y][x * channels:(x + 1) * channels]
                raw += b"\0" + pack_row(row, bits, True)
    else:
        for row in rows:
            raw += b"\0" + pack_row(row, bits, True)
    trns = png_chunk(b"tRNS", struct.pack(">HHH", *rows[0][0:3])) if key or key_after_data else b""
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + extra + (b"" if key_after_data else trns)
            + png_chunk(b"IDAT", zlib.compress(raw)) + (trns if key_after_data else b"") + png_chunk(b"IEND", b""))


# PNM ---------------------------------------------------------------------

def pnm(bits):
    maxval = 65535 if bits == 16 else 255
    body = b"".join(pack_row(r, bits, True) for r in pixels(bits, 3))
    return b"P6\n# seed\n%d %d\n%d\n" % (W, H, maxval) + body


# JPEG --------------------------------------------------------------------

def jpeg_marker(code, payload):
    return bytes([0xFF, code]) + struct.pack(">H", len(payload) + 2) + payload


def jpeg(options, markers=b""):
    """convert's JPEG of the 8-bit seed pixels, markers put after its APP0."""
    encoded = subprocess.run(["convert", "ppm:-"] + options + ["jpg:-"], input=pnm(8), check=True,
                             stdout=subprocess.PIPE).stdout
    if not markers:
        return encoded
    at = 2
    if encoded[2:4] == b"\xff\xe0":
        at = 4 + struct.unpack(">H", encoded[4:6])[0]
    return encoded[:at] + markers + encoded[at:]


def exif_orientation(value):
    block = b"MM\0\x2a\0\0\0\x08" + b"\0\x01" + b"\x01\x12\0\x03\0\0\0\x01" + struct.pack(">H", value) + b"\0\0" + b"\0\0\0\0"
    return jpeg_marker(0xE1, b"Exif\0\0" + block)


# TIFF --------------------------------------------------------------------

def tiff(bits, channels, big_endian=False, compression=1, predictor=1, tiled=False, planar=False,
         palette=False, size=(W, H), tile_size=(16, 16), blocks=None):
    e = ">" if big_endian else "<"
    rows = pixels(bits, channels)
    if palette:
        rows = [[(x + y * W) % 12 for x in range(W)] for y in range(H)]
    if blocks is not None:
        pass  # the data as given, whatever the tags claim
    elif planar:
        planes = []
        for c in range(channels):
            planes.append(b"".join(pack_row(r[c::channels], bits, big_endian) for r in rows))
        blocks = planes
    elif tiled:
        tw = th = 16
        bps = bits // 8
        tile = bytearray(tw * th * channels * bps)
        for y in range(H):
            line = pack_row(rows[y], bits, big_endian)
            tile[y * tw * channels * bps: y * tw * channels * bps + len(line)] = line
        blocks = [bytes(tile)]
    else:
        blocks = [b"".join(pack_row(r, bits, big_endian) for r in rows)]
    if compression == 8:
        blocks = [zlib.compress(b) for b in blocks]
    entries = []

    def add(tag, kind, values):
        entries.append((tag, kind, values))

    def short_or_long(value):
        return 4 if value > 65535 else 3

    add(256, short_or_long(size[0]), [size[0]])
    add(257, short_or_long(size[1]), [size[1]])
    add(258, 3, [bits] * channels)
    add(259, 3, [compression])
    add(262, 3, [3 if palette else 2])
    add(277, 3, [channels])
    if palette:
        colours = 1 << bits
        add(320, 3, [(i * 5000) % 65536 for i in range(colours)] + [(i * 3000) % 65536 for i in range(colours)]
            + [65535 - (i * 7000) % 65536 for i in range(colours)])
    add(284, 3, [2 if planar else 1])
    if predictor != 1:
        add(317, 3, [predictor])
    if channels == 4:
        add(338, 3, [2])
    if tiled:
        add(322, short_or_long(tile_size[0]), [tile_size[0]])
        add(323, short_or_long(tile_size[1]), [tile_size[1]])
    else:
        add(278, short_or_long(size[1]), [size[1]])
    entries.sort()
    # Layout: header, data blocks, out-of-line values, IFD.
    data = bytearray(8)
    offsets = []
    for b in blocks:
        offsets.append(len(data))
        data += b
        if len(data) % 2:
            data += b"\0"
    pos_tag, count_tag = (324, 325) if tiled else (273, 279)
    entries.append((pos_tag, 4, offsets))
    entries.append((count_tag, 4, [len(b) for b in blocks]))
    entries.sort()
    sizes = {3: 2, 4: 4}
    extra = {}
    for tag, kind, values in entries:
        if sizes[kind] * len(values) > 4:
            extra[tag] = len(data)
            data += struct.pack(e + {3: "H", 4: "I"}[kind] * len(values), *values)
    ifd = len(data)
    data += struct.pack(e + "H", len(entries))
    for tag, kind, values in entries:
        data += struct.pack(e + "HHI", tag, kind, len(values))
        if tag in extra:
            data += struct.pack(e + "I", extra[tag])
        else:
            v = struct.pack(e + {3: "H", 4: "I"}[kind] * len(values), *values)
            data += v + b"\0" * (4 - len(v))
    data += struct.pack(e + "I", 0)
    data[0:8] = (b"MM" if big_endian else b"II") + struct.pack(e + "HI", 42, ifd)
    return bytes(data)


def write(folder, name, content):
    with open(os.path.join(HERE, "corpus", folder, name), "wb") as f:
        f.write(content)


def main():
    phys = png_chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1))
    text = png_chunk(b"tEXt", b"Description\0seed image")
    write("png_reader", "rgb8.png", png(8, 3))
    write("png_reader", "rgb16.png", png(16, 3))
    write("png_reader", "rgba8-metadata.png", png(8, 4, extra=phys + text))
    write("png_reader", "rgb8-interlaced.png", png(8, 3, interlace=True))
    write("png_reader", "rgba16-interlaced.png", png(16, 4, interlace=True))
    write("pnm_reader", "rgb8.ppm", pnm(8))
    write("pnm_reader", "rgb16.ppm", pnm(16))
    write("tiff_reader", "rgb8-le.tif", tiff(8, 3))
    write("tiff_reader", "rgb16-be.tif", tiff(16, 3, big_endian=True))
    write("tiff_reader", "rgba8-deflate-predictor.tif", tiff(8, 4, compression=8, predictor=2))
    write("tiff_reader", "rgb16-tiled.tif", tiff(16, 3, tiled=True))
    write("tiff_reader", "rgb8-planar.tif", tiff(8, 3, planar=True))
    write("tiff_reader", "rgb8-packbits-declared.tif", tiff(8, 3, compression=32773))
    write("tiff_reader", "palette8.tif", tiff(8, 1, palette=True))
    for folder in ("png_reader", "stdin_readers"):
        write(folder, "rgb8-colour-key.png", png(8, 3, key=True))
        write(folder, "rgb16-colour-key.png", png(16, 3, key=True))
        write(folder, "rgb8-colour-key-interlaced.png", png(8, 3, interlace=True, key=True))
        write(folder, "rgb16-colour-key-interlaced.png", png(16, 3, interlace=True, key=True))
        write(folder, "rgb8-colour-key-after-data.png", png(8, 3, key_after_data=True))
        write(folder, "rgb16-colour-key-after-data-interlaced.png", png(16, 3, interlace=True, key_after_data=True))
    write("png_reader", "palette.png", png_palette())
    write("png_reader", "palette-transparent.png", png_palette(transparent=True))
    if shutil.which("convert"):
        os.makedirs(os.path.join(HERE, "corpus", "jpeg_reader"), exist_ok=True)
        comment = jpeg_marker(0xFE, b"seed image")
        icc = jpeg_marker(0xE2, b"ICC_PROFILE\0\x01\x01" + bytes(128))
        write("jpeg_reader", "baseline.jpg", jpeg(["-quality", "90"]))
        write("jpeg_reader", "progressive-metadata.jpg",
              jpeg(["-quality", "80", "-interlace", "JPEG", "-density", "300", "-units", "PixelsPerInch"],
                   exif_orientation(6) + comment + icc))
        write("jpeg_reader", "subsampled.jpg", jpeg(["-quality", "75", "-sampling-factor", "2x2"]))
        write("jpeg_reader", "grey.jpg", jpeg(["-colorspace", "Gray"]))
        write("jpeg_reader", "cmyk.jpg", jpeg(["-colorspace", "CMYK"]))
    # Tiles far wider than a narrow image, with data for a sliver of one:
    # refused before any buffer for the tile is obtained.
    write("tiff_reader", "tiled-tile-wider-than-image.tif",
          tiff(16, 3, tiled=True, size=(4, 1700), tile_size=(65520, 2048), blocks=[bytes(1536)]))
    # The widest and tallest image accepted in one strip, with data for a
    # sliver of its first row: refused on reading that row, whose buffer is
    # all that may be obtained for it.
    write("tiff_reader", "strip-of-the-largest-image.tif",
          tiff(16, 3, size=(1 << 20, 1 << 20), blocks=[bytes(64)]))


if __name__ == "__main__":
    main()
