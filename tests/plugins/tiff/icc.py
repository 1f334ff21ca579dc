#!/usr/bin/python3
# ICC profiles for the TIFF tests, written out byte by byte (no tool here makes
# them), and a TIFF whose first page is given one:
#   icc.py profile rgb|p3|adobe|grey|cmyk OUT.icc
#   icc.py embed IN.tif PROFILE.icc OUT.tif
# rgb: Adobe RGB (1998)'s primaries, D65, gamma 2.2; p3: Display P3 (DCI-P3's
# primaries, D65, sRGB's curve); adobe: Adobe RGB (1998), gamma 563/256;
# grey: gamma 1.8; cmyk: a
# made-up press whose cyan leans green (Lab by a plain subtractive model), so
# that its colours are not what plain ink arithmetic gives; an input profile,
# since one of a printer would need the way back from Lab too (Little CMS's
# black-point compensation asks for it).
import struct
import sys

D50 = (0.9642, 1.0, 0.8249)


def s15(v):
    return struct.pack('>i', int(round(v * 65536)))


def xyz_tag(x, y, z):
    return b'XYZ ' + bytes(4) + s15(x) + s15(y) + s15(z)


def gamma_tag(g):
    return b'curv' + bytes(4) + struct.pack('>IH', 1, int(round(g * 256))) + bytes(2)


def srgb_curve_tag():
    # Function 3: (aX + b)^g from d up, cX below it.
    params = (2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045)
    return b'para' + bytes(4) + struct.pack('>HH', 3, 0) + b''.join(s15(v) for v in params)


def desc_tag(text):
    a = text.encode() + b'\0'
    return b'desc' + bytes(4) + struct.pack('>I', len(a)) + a + bytes(4 + 4 + 2 + 1 + 67)


def profile(device_class, space, pcs, tags):
    body, table, at = b'', b'', 128 + 4 + 12 * len(tags)
    for sig, data in tags:
        while len(data) % 4:
            data += b'\0'
        table += sig + struct.pack('>II', at + len(body), len(data))
        body += data
    size = at + len(body)
    header = struct.pack('>I', size) + bytes(4) + bytes([2, 0x10, 0, 0]) + device_class + space + pcs
    header += struct.pack('>6H', 2026, 1, 1, 0, 0, 0) + b'acsp' + bytes(4 + 4 + 4 + 4 + 8) + struct.pack('>I', 0)
    header += s15(D50[0]) + s15(D50[1]) + s15(D50[2]) + bytes(4 + 16 + 28)
    assert len(header) == 128
    return header + struct.pack('>I', len(tags)) + table + body


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(3)) for j in range(3)] for i in range(3)]


def inverse(m):
    (a, b, c), (d, e, f), (g, h, i) = m
    det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g)
    return [[(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det],
            [(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det],
            [(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det]]


def rgb_profile(name='wide test RGB', prim=((0.64, 0.33), (0.21, 0.71), (0.15, 0.06)), curve=gamma_tag(2.2)):
    white = (0.3127, 0.3290)
    cols = [[x / y, 1.0, (1 - x - y) / y] for x, y in prim]
    m = [[cols[j][i] for j in range(3)] for i in range(3)]
    w = [white[0] / white[1], 1.0, (1 - white[0] - white[1]) / white[1]]
    s = [sum(inverse(m)[i][k] * w[k] for k in range(3)) for i in range(3)]
    m = [[m[i][j] * s[j] for j in range(3)] for i in range(3)]
    # Bradford from D65 to the connection space's D50.
    brad = [[0.8951, 0.2664, -0.1614], [-0.7502, 1.7135, 0.0367], [0.0389, -0.0685, 1.0296]]
    src = [sum(brad[i][k] * w[k] for k in range(3)) for i in range(3)]
    dst = [sum(brad[i][k] * D50[k] for k in range(3)) for i in range(3)]
    scale = [[dst[i] / src[i] if i == j else 0 for j in range(3)] for i in range(3)]
    m = mul(inverse(brad), mul(scale, mul(brad, m)))
    tags = [(b'desc', desc_tag(name)), (b'wtpt', xyz_tag(*D50))]
    for c, sig in enumerate((b'rXYZ', b'gXYZ', b'bXYZ')):
        tags.append((sig, xyz_tag(m[0][c], m[1][c], m[2][c])))
    for sig in (b'rTRC', b'gTRC', b'bTRC'):
        tags.append((sig, curve))
    return profile(b'mntr', b'RGB ', b'XYZ ', tags)


def grey_profile():
    tags = [(b'desc', desc_tag('grey 1.8')), (b'wtpt', xyz_tag(*D50)), (b'kTRC', gamma_tag(1.8))]
    return profile(b'mntr', b'GRAY', b'XYZ ', tags)


def lab(x, y, z):
    f = [t ** (1 / 3) if t > (6 / 29) ** 3 else t / (3 * (6 / 29) ** 2) + 4 / 29
         for t in (x / D50[0], y / D50[1], z / D50[2])]
    return 116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2])


def cmyk_profile():
    grid = 9
    clut = b''
    for i in range(grid ** 4):
        c, m, y, k = ((i // grid ** (3 - n)) % grid / (grid - 1) for n in range(4))
        r, g, b = (1 - c) * (1 - k), (1 - 0.3 * c) * (1 - m) * (1 - k), (1 - y) * (1 - k)
        L, a, bb = lab(0.4361 * r + 0.3851 * g + 0.1431 * b, 0.2225 * r + 0.7169 * g + 0.0606 * b,
                       0.0139 * r + 0.0971 * g + 0.7141 * b)
        # Version 2's 16-bit Lab.
        clut += struct.pack('>3H', round(L * 65280 / 100), round((a + 128) * 256), round((bb + 128) * 256))
    identity = b''.join(s15(1.0 if i == j else 0.0) for i in range(3) for j in range(3))
    linear = struct.pack('>2H', 0, 65535)
    lut = b'mft2' + bytes(4) + bytes([4, 3, grid, 0]) + identity + struct.pack('>2H', 2, 2)
    lut += linear * 4 + clut + linear * 3
    tags = [(b'desc', desc_tag('test press')), (b'wtpt', xyz_tag(*D50)), (b'A2B0', lut)]
    return profile(b'scnr', b'CMYK', b'Lab ', tags)


def embed(tif, icc):
    # A copy of the first directory with the profile's tag added, after the
    # file's bytes; the header points at it.
    assert tif[:4] == b'II*\0', 'little-endian classic TIFF only'
    first = struct.unpack('<I', tif[4:8])[0]
    n = struct.unpack('<H', tif[first:first + 2])[0]
    entries = [tif[first + 2 + 12 * i:first + 14 + 12 * i] for i in range(n)]
    following = tif[first + 2 + 12 * n:first + 6 + 12 * n]
    out = tif + bytes(len(tif) % 2)
    at = len(out)
    out += icc + bytes(len(icc) % 2)
    entries = [e for e in entries if struct.unpack('<H', e[:2])[0] != 34675]
    entries.append(struct.pack('<HHII', 34675, 7, len(icc), at))
    entries.sort(key=lambda e: struct.unpack('<H', e[:2])[0])
    ifd = len(out)
    out += struct.pack('<H', len(entries)) + b''.join(entries) + following
    return out[:4] + struct.pack('<I', ifd) + out[8:]


if __name__ == '__main__':
    if sys.argv[1] == 'profile':
        make = {
            'rgb': rgb_profile,
            'p3': lambda: rgb_profile('Display P3', ((0.680, 0.320), (0.265, 0.690), (0.150, 0.060)), srgb_curve_tag()),
            'adobe': lambda: rgb_profile('Adobe RGB (1998)', curve=gamma_tag(563 / 256)),
            'grey': grey_profile,
            'cmyk': cmyk_profile,
        }[sys.argv[2]]
        open(sys.argv[3], 'wb').write(make())
    else:
        tif, icc = open(sys.argv[2], 'rb').read(), open(sys.argv[3], 'rb').read()
        open(sys.argv[4], 'wb').write(embed(tif, icc))
