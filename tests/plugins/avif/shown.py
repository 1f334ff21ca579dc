"""What a picture decoded by avifdec looks like, for the AVIF tests:
  shown.py FRAME.y4m MATRIX ALPHA|- TRANSFORMS OUT.rgba [OUT.rgb16]
FRAME.y4m is avifdec's raw YUV, MATRIX the matrix coefficients avifdec
reports; the YUV is converted to RGB in floating point as libavif's reference
path does (chroma upsampled bilinearly, 9-3-3-1); ALPHA holds the alpha
avifdec made, 8 bits a pixel. TRANSFORMS is a comma-separated list of rot90 (a quarter anticlockwise),
flip (top and bottom exchanged), flop (left and right) and crop:X:Y:W:H (the
rectangle of W x H from X, Y), or "-". OUT holds a
line "WIDTH HEIGHT", then 8-bit RGBA rows from the top; OUT.rgb16, when
named, the same untransformed rows as 16-bit R, G, B samples (little-endian),
for pictures whose colour is converted from more than 8 bits."""
import struct
import sys

KR_KB = {1: (0.2126, 0.0722), 4: (0.30, 0.11), 7: (0.212, 0.087), 9: (0.2627, 0.0593), 10: (0.2627, 0.0593)}


def read_y4m(path):
    data = open(path, "rb").read()
    eol = data.index(b"\n")
    fields = data[:eol].decode().split()
    w = int(next(f[1:] for f in fields if f[0] == "W"))
    h = int(next(f[1:] for f in fields if f[0] == "H"))
    c = next((f[1:] for f in fields if f[0] == "C"), "420jpeg")
    full = "XCOLORRANGE=LIMITED" not in fields
    depth = 10 if "p10" in c else 12 if "p12" in c else 8
    sx, sy = (1, 1) if c.startswith("420") else (1, 0) if c.startswith("422") else (0, 0)
    grey = c.startswith("mono")
    at = data.index(b"FRAME\n", eol) + 6
    size = 2 if depth > 8 else 1

    def plane(pw, ph):
        nonlocal at
        n = pw * ph
        raw = data[at : at + n * size]
        at += n * size
        vals = list(raw) if size == 1 else [raw[i] | raw[i + 1] << 8 for i in range(0, len(raw), 2)]
        return [vals[r * pw : (r + 1) * pw] for r in range(ph)]

    y = plane(w, h)
    cw, ch = (w + sx) >> sx, (h + sy) >> sy
    u = v = None
    if not grey:
        u, v = plane(cw, ch), plane(cw, ch)
    return w, h, depth, full, sx, sy, y, u, v


def upsampled(p, i, j, sx, sy, w, h):
    ci, cj = i >> sx, j >> sy
    if not sx and not sy:
        return p[cj][ci]
    adj_i = ci if i == 0 or (i == w - 1 and i % 2) or not sx else ci + 1 if i % 2 else ci - 1
    adj_j = cj if j == 0 or (j == h - 1 and j % 2) or not sy else cj + 1 if j % 2 else cj - 1
    return (9 * p[cj][ci] + 3 * p[cj][adj_i] + 3 * p[adj_j][ci] + p[adj_j][adj_i]) / 16


def main():
    frame, matrix, alpha_path, transforms, out = sys.argv[1:6]
    out16 = sys.argv[6] if len(sys.argv) > 6 else None
    samples = bytearray()
    w, h, depth, full, sx, sy, y, u, v = read_y4m(frame)
    matrix = int(matrix)
    kr, kb = KR_KB.get(matrix, (0.299, 0.114))
    kg = 1 - kr - kb
    up = depth - 8
    top = (1 << depth) - 1
    identity = matrix == 0 and u is not None
    bias_y, range_y = (0, top) if full else (16 << up, 219 << up)
    bias_uv, range_uv = (bias_y, range_y) if identity else (1 << (depth - 1), top if full else 224 << up)
    alpha = open(alpha_path, "rb").read() if alpha_path != "-" else None
    rows = []

    def level(x):
        return int(0.5 + min(max(x, 0.0), 1.0) * 255)

    for j in range(h):
        row = []
        for i in range(w):
            yy = (y[j][i] - bias_y) / range_y
            if u is None:
                r = g = b = yy
            else:
                cb = (upsampled(u, i, j, sx, sy, w, h) - bias_uv) / range_uv
                cr = (upsampled(v, i, j, sx, sy, w, h) - bias_uv) / range_uv
                if identity:
                    r, g, b = cr, yy, cb
                else:
                    r = yy + 2 * (1 - kr) * cr
                    b = yy + 2 * (1 - kb) * cb
                    g = yy - 2 * (kr * (1 - kr) * cr + kb * (1 - kb) * cb) / kg
            row.append(bytes((level(r), level(g), level(b), alpha[j * w + i] if alpha else 255)))
            for c in (r, g, b):
                samples += struct.pack("<H", int(0.5 + min(max(c, 0.0), 1.0) * 65535))
        rows.append(row)
    for t in transforms.split(",") if transforms != "-" else []:
        if t == "rot90":  # a quarter anticlockwise: the last column becomes the first row
            rows = [[rows[j][i] for j in range(len(rows))] for i in reversed(range(len(rows[0])))]
        elif t == "flip":
            rows = rows[::-1]
        elif t == "flop":
            rows = [r[::-1] for r in rows]
        elif t.startswith("crop:"):
            x, y, cw, ch = (int(n) for n in t.split(":")[1:])
            rows = [r[x : x + cw] for r in rows[y : y + ch]]
    with open(out, "wb") as f:
        f.write(b"%d %d\n" % (len(rows[0]), len(rows)))
        f.write(b"".join(b"".join(r) for r in rows))
    if out16:
        open(out16, "wb").write(bytes(samples))


main()
