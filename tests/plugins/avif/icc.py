"""Writes a small RGB display profile (ICC v2: white, three primaries and a
curve each) for the AVIF tests:
  icc.py OUT.icc [p3]
by default wide-gamut primaries and gamma 1.8; with p3, Display P3 (its
primaries with sRGB's curve)."""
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


def srgb_curve():
    # A parametric curve of type 3: sRGB's exponent, scale, offset, linear slope and break.
    params = (2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    return b"para" + b"\0" * 4 + struct.pack(">HH", 3, 0) + b"".join(s15(p) for p in params)


if len(sys.argv) > 2 and sys.argv[2] == "p3":
    name, trc = b"norvadel Display P3", srgb_curve()
    # Display P3's primaries, adapted to D50.
    rgb = [(0.5151, 0.2412, -0.0011), (0.2920, 0.6922, 0.0419), (0.1571, 0.0666, 0.7841)]
else:
    name, trc = b"norvadel wide gamma 1.8", curve(1.8)
    # Adobe RGB's primaries, adapted to D50.
    rgb = [(0.6097, 0.3111, 0.0195), (0.2053, 0.6257, 0.0609), (0.1492, 0.0632, 0.7446)]
tags = [
    (b"desc", text(name)),
    (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
    (b"rXYZ", xyz(*rgb[0])),
    (b"gXYZ", xyz(*rgb[1])),
    (b"bXYZ", xyz(*rgb[2])),
    (b"rTRC", trc),
    (b"gTRC", trc),
    (b"bTRC", trc),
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
