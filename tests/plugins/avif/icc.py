"""Writes a small RGB display profile (ICC v2: white, three primaries and a
gamma curve each), wide-gamut primaries and gamma 1.8, for the AVIF tests:
  icc.py OUT.icc"""
import struct
import sys


def s15(v):
    return struct.pack(">i", round(v * 65536))


def xyz(x, y, z):
    return b"XYZ " + b"\0" * 4 + s15(x) + s15(y) + s15(z)


def curve(gamma):
    return b"curv" + b"\0" * 4 + struct.pack(">I", 1) + struct.pack(">H", round(gamma * 256)) + b"\0\0"


def text(t):
    return b"desc" + b"\0" * 4 + struct.pack(">I", len(t) + 1) + t + b"\0" + b"\0" * 12 + b"\0" * 67


tags = [
    (b"desc", text(b"norvadel wide gamma 1.8")),
    (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
    # Adobe RGB's primaries, adapted to D50.
    (b"rXYZ", xyz(0.6097, 0.3111, 0.0195)),
    (b"gXYZ", xyz(0.2053, 0.6257, 0.0609)),
    (b"bXYZ", xyz(0.1492, 0.0632, 0.7446)),
    (b"rTRC", curve(1.8)),
    (b"gTRC", curve(1.8)),
    (b"bTRC", curve(1.8)),
]
table = struct.pack(">I", len(tags))
body = b""
at = 128 + 4 + 12 * len(tags)
for sig, data in tags:
    while len(data) % 4:
        data += b"\0"
    table += sig + struct.pack(">II", at + len(body), len(data))
    body += data
size = 128 + len(table) + len(body)
header = struct.pack(">I", size) + b"lcms" + bytes((2, 0x10, 0, 0)) + b"mntrRGB XYZ " + b"\0" * 12
header += b"acsp" + b"\0" * 28 + s15(0.9642) + s15(1.0) + s15(0.8249) + b"\0" * 48
assert len(header) == 128
open(sys.argv[1], "wb").write(header + table + body)
