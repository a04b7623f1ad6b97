"""A small PCX reader and writer for the tests, written apart from the
programs' own codec (the one Python writer of fixture pictures: the other
Python tests import it from here), plus helpers that run the built programs
headless."""

import os
import struct
import subprocess

HEADER_SIZE = 128
TRAILER_SIZE = 769


class Pcx:
    """A decoded PCX file: header fields, rows of plane bytes and the trailer."""

    def __init__(self, header, rows, marker, palette):
        self.header = header
        self.rows = rows          # rows[y] is the decoded line of all planes, bytes_per_line each
        self.marker = marker      # byte at file length - 769, or None
        self.palette = palette    # 768 bytes behind the marker, or None

    @property
    def width(self):
        return self.header["xmax"] - self.header["xmin"] + 1

    @property
    def height(self):
        return self.header["ymax"] - self.header["ymin"] + 1

    def indices(self):
        """The 8-bit colour indices as rows of `width` values (one-plane pictures)."""
        return [row[: self.width] for row in self.rows]


def parse_header(data):
    fields = struct.unpack_from("<BBBBHHHHHH48sBBHH", data, 0)
    names = ["manufacturer", "version", "encoding", "bits_per_pixel", "xmin", "ymin", "xmax", "ymax",
             "hres", "vres", "ega_palette", "reserved", "planes", "bytes_per_line", "palette_info"]
    return dict(zip(names, fields))


def read(path):
    with open(path, "rb") as file:
        data = file.read()
    header = parse_header(data)
    line = header["bytes_per_line"] * header["planes"]
    height = header["ymax"] - header["ymin"] + 1
    decoded = bytearray()
    at = HEADER_SIZE
    while len(decoded) < line * height and at < len(data):
        byte = data[at]
        at += 1
        if byte >= 0xC0 and at < len(data):
            decoded += bytes([data[at]]) * (byte & 0x3F)
            at += 1
        else:
            decoded.append(byte)
    rows = [bytes(decoded[y * line:(y + 1) * line]) for y in range(height)]
    marker = data[-TRAILER_SIZE] if len(data) >= HEADER_SIZE + TRAILER_SIZE else None
    palette = data[-TRAILER_SIZE + 1:] if marker is not None else None
    return Pcx(header, rows, marker, palette)


def encode_row(row):
    out = bytearray()
    x = 0
    while x < len(row):
        run = 1
        while x + run < len(row) and run < 63 and row[x + run] == row[x]:
            run += 1
        if run == 1 and row[x] < 0xC0:
            out.append(row[x])
        else:
            out += bytes([0xC0 | run, row[x]])
        x += run
    return bytes(out)


def header(width, height, version=5, bits=8, planes=1, bytes_per_line=None):
    """A 128-byte header, run-length encoded, with the size also in the resolution fields."""
    return struct.pack("<BBBBHHHHHH48sBBHH58s", 10, version, 1, bits, 0, 0, width - 1, height - 1,
                       width, height, bytes(48), 0, planes, bytes_per_line or width, 1, bytes(58))


def pairs(values):
    """Each byte as its own count-and-value pair."""
    return b"".join(bytes([0xC1, value]) for value in values)


def write(path, rows, palette, marker=12, version=5, bytes_per_line=None):
    """Writes an 8-bit, one-plane PCX of the given rows of indices and 768 palette bytes."""
    height = len(rows)
    width = len(rows[0])
    bytes_per_line = bytes_per_line or width
    body = b"".join(encode_row(bytes(row) + bytes(bytes_per_line - width)) for row in rows)
    with open(path, "wb") as file:
        file.write(header(width, height, version, bytes_per_line=bytes_per_line) + body + bytes([marker]) +
                   bytes(palette))


def gray_ramp():
    return bytes(v for i in range(256) for v in (i, i, i))


def read_ppm(path_or_bytes):
    """Reads a binary PPM (P6) or PGM (P5) with maxval 255: (width, height, channels, pixel bytes)."""
    if isinstance(path_or_bytes, (bytes, bytearray)):
        data = bytes(path_or_bytes)
    else:
        with open(path_or_bytes, "rb") as file:
            data = file.read()
    tokens = []
    at = 0
    while len(tokens) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        tokens.append(data[start:at])
    magic, width, height, maxval = tokens[0], int(tokens[1]), int(tokens[2]), int(tokens[3])
    assert maxval == 255, f"maxval {maxval}"
    channels = {b"P6": 3, b"P5": 1}[magic]
    pixels = data[at + 1: at + 1 + width * height * channels]
    return width, height, channels, pixels


def write_pgm(path, rows):
    with open(path, "wb") as file:
        file.write(b"P5\n%d %d\n255\n" % (len(rows[0]), len(rows)) + b"".join(bytes(r) for r in rows))


def run_program(build, program, kernel, picture, *options, environment=None):
    """Runs floatmix or fixedmix headless with standard input at its end, with `environment`'s
    settings added to the test's own."""
    env = dict(os.environ, CONVOLVER_DISPLAY="none", **(environment or {}))
    return subprocess.run([os.path.join(build, program), kernel, picture, *options], env=env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)


def messages(completed):
    """The program's failure messages: the line before the closing screen when it holds any."""
    first = completed.stdout.decode("utf-8", "replace").split("\n")[0]
    return first if first.startswith("Could Not") else ""


def gray_picture(width=320, height=200):
    """A generated gray picture that uses every level 0..255: rows of gray values."""
    return [[(5 * x + 3 * y) % 256 for x in range(width)] for y in range(height)]


def coloured_palette():
    """256 distinct colours, each component a multiple of 4 (exact in a 6-bit colour table)."""
    return bytes(v for i in range(256) for v in ((i % 64) * 4, (i // 64) * 84, (i * 37 % 64) * 4))


def framed(rows):
    """What an identity-kernel run leaves on the Screen: the rows inside a one-pixel frame of 0."""
    height, width = len(rows), len(rows[0])
    return [[rows[y][x] if 0 < x < width - 1 and 0 < y < height - 1 else 0 for x in range(width)]
            for y in range(height)]


def six_bit(palette):
    """A palette as the 6-bit colour table gives it back: each value's two low bits cleared."""
    return bytes(v & 0xFC for v in palette)


def colours_through(rows, palette):
    """RGB bytes of rows of indices looked up in a 768-byte palette."""
    return b"".join(palette[3 * i:3 * i + 3] for row in rows for i in row)


def identity_kernel(source_dir, program):
    return os.path.join(source_dir, "kernels", program, "identity.txt")
