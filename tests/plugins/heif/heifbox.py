"""Rewrites HEIF files box by box for the plug-in's tests, where heif-enc has
no option for what a case needs:

  heifbox.py dump IN
  heifbox.py property IN OUT KIND HEX
      IN with a property box of KIND and the payload HEX added to its primary
      image: irot 0N (N quarter turns anticlockwise), imir 0N (N 0: top to
      bottom, 1: left to right), colr 6e636c78... (nclx code points).
  heifbox.py pad IN OUT BYTES
      IN with a free box of BYTES before its meta box, as a writer that
      leaves room for the header's growth does.
  heifbox.py icc OUT
      An ICC profile (version 2, a matrix and three curves) of Adobe RGB's
      primaries and gamma, its colorants adapted to D50 as ICC wants them.
  heifbox.py grid OUT COLUMNS ROWS WIDTH HEIGHT TILE...
      A grid of WIDTH x HEIGHT from TILE files (heif-enc's, one image each, all
      the same size), in reading order.
"""
import struct
import sys


def u(b, at, n):
    return int.from_bytes(b[at:at + n], "big") if n else 0


def box(kind, payload, full=None):
    head = b"" if full is None else struct.pack(">I", full[0] << 24 | full[1])
    return struct.pack(">I", 8 + len(head) + len(payload)) + kind + head + payload


def children(b, at, end):
    out = []
    while at + 8 <= end:
        size = u(b, at, 4)
        out.append([b[at + 4:at + 8], b[at:at + size]])
        at += size
    return out


def sub(boxes, kind):
    return next(b for k, b in boxes if k == kind)


class File:
    def __init__(self, data):
        self.data = data
        self.top = children(data, 0, len(data))
        self.meta = sub(self.top, b"meta")
        self.boxes = children(self.meta, 12, len(self.meta))
        self.primary = u(sub(self.boxes, b"pitm"), 12, 2)
        iprp = sub(self.boxes, b"iprp")
        parts = children(iprp, 8, len(iprp))
        ipco = sub(parts, b"ipco")
        self.properties = [b for _, b in children(ipco, 8, len(ipco))]
        self.assoc = self.read_ipma(sub(parts, b"ipma"))
        self.iloc = self.read_iloc(sub(self.boxes, b"iloc"))
        self.brand = self.top[0][1][8:12]

    def items(self):
        """(id, kind, data, hidden) of every item."""
        iinf = sub(self.boxes, b"iinf")
        out = []
        for _, b in children(iinf, 14 if iinf[8] == 0 else 16, len(iinf)):
            item = u(b, 12, 2)
            out.append((item, b[16:20], self.item_data(item), bool(u(b, 9, 3) & 1)))
        return out

    def irefs(self):
        """(kind, from, [to...]) of every reference (16-bit ids)."""
        refs = [b for k, b in self.boxes if k == b"iref"]
        out = []
        for k, b in children(refs[0], 12, len(refs[0])) if refs else []:
            n = u(b, 10, 2)
            out.append((k, u(b, 8, 2), [u(b, 12 + 2 * i, 2) for i in range(n)]))
        return out

    @staticmethod
    def read_ipma(b):
        version, flags = b[8], u(b, 9, 3)
        at, out = 16, {}
        for _ in range(u(b, 12, 4)):
            item = u(b, at, 2 if version < 1 else 4)
            at += 2 if version < 1 else 4
            n = b[at]
            at += 1
            entries = []
            for _ in range(n):
                if flags & 1:
                    v = u(b, at, 2)
                    entries.append((v >> 15, v & 0x7FFF))
                    at += 2
                else:
                    entries.append((b[at] >> 7, b[at] & 0x7F))
                    at += 1
            out[item] = entries
        return out

    @staticmethod
    def read_iloc(b):
        version = b[8]
        sizes = u(b, 12, 2)
        off, length, base, index = sizes >> 12, sizes >> 8 & 15, sizes >> 4 & 15, sizes & 15
        at = 14
        count = u(b, at, 2 if version < 2 else 4)
        at += 2 if version < 2 else 4
        items = {}
        for _ in range(count):
            item = u(b, at, 2 if version < 2 else 4)
            at += 2 if version < 2 else 4
            method = 0
            if version in (1, 2):
                method = u(b, at, 2) & 15
                at += 2
            at += 2  # data reference
            base_offset = u(b, at, base)
            at += base
            extents = []
            for _ in range(u(b, at, 2)):
                at += 2 if not extents else 0
                if version in (1, 2) and index:
                    at += index
                extents.append((base_offset + u(b, at, off), u(b, at + off, length)))
                at += off + length
            if not extents:
                at += 2
            items[item] = (method, extents)
        return items

    def item_data(self, item):
        method, extents = self.iloc[item]
        if method == 1:
            idat = sub(self.boxes, b"idat")
            return b"".join(idat[8 + o:8 + o + n] for o, n in extents)
        return b"".join(self.data[o:o + n] for o, n in extents)

    def dump(self):
        for k, b in self.boxes:
            print(k.decode(), len(b))
        print("primary", self.primary)
        for i, p in enumerate(self.properties, 1):
            print("property", i, p[4:8].decode(), p[8:24].hex())
        print("ipma", self.assoc)
        print("iloc", self.iloc)


def ipma(assoc):
    out = struct.pack(">I", len(assoc))
    for item, entries in assoc:
        out += struct.pack(">HB", item, len(entries))
        out += bytes(essential << 7 | index for essential, index in entries)
    return box(b"ipma", out, (0, 0))


def infe(item, kind, hidden=False):
    return box(b"infe", struct.pack(">HH", item, 0) + kind + b"\0", (2, 1 if hidden else 0))


def assemble(brand, primary, items, properties, assoc, irefs, pad=0):
    """items: (id, kind, data, hidden) stored in mdat, in order."""
    ftyp = box(b"ftyp", brand + b"\0\0\0\0" + b"mif1" + brand)
    iprp = box(b"iprp", box(b"ipco", b"".join(properties)) + ipma(assoc))
    iinf = box(b"iinf", struct.pack(">H", len(items)) + b"".join(infe(i, k, h) for i, k, _, h in items), (0, 0))
    iref = box(b"iref", b"".join(
        box(kind, struct.pack(">HH", src, len(dst)) + b"".join(struct.pack(">H", d) for d in dst))
        for kind, src, dst in irefs), (0, 0))
    hdlr = box(b"hdlr", b"\0" * 4 + b"pict" + b"\0" * 13, (0, 0))
    pitm = box(b"pitm", struct.pack(">H", primary), (0, 0))

    def iloc(at):
        out = struct.pack(">HH", 0x4400, len(items))
        for i, _, data, _ in items:
            out += struct.pack(">HHHII", i, 0, 1, at, len(data))
            at += len(data)
        return box(b"iloc", out, (0, 0))

    def meta(at):
        return box(b"meta", hdlr + pitm + iloc(at) + iinf + (iref if irefs else b"") + iprp, (0, 0))

    free = box(b"free", b"\0" * pad) if pad else b""
    head = len(ftyp) + len(free) + len(meta(0)) + 8
    return ftyp + free + meta(head) + box(b"mdat", b"".join(d for _, _, d, _ in items))


def add_property(f, kind, payload):
    """All of f, its primary image given one more property, essential."""
    props = f.properties + [box(kind, payload)]
    assoc = [(i, e + [(1, len(props))] if i == f.primary else e) for i, e in f.assoc.items()]
    return assemble(f.brand, f.primary, f.items(), props, assoc, f.irefs())


def grid(columns, rows, width, height, tiles):
    """A grid of the coded image of each file (their own primary being a grid of one tile or the image).
    The tiles share the properties they have alike (as phones write them: one of each)."""
    props, items, assoc = [], [], []
    for n, t in enumerate(tiles, 1):
        item, _, data, _ = next(i for i in t.items() if i[1] == b"hvc1")
        entries = []
        for essential, index in t.assoc[item]:
            p = t.properties[index - 1]
            if p not in props:
                props.append(p)
            entries.append((essential, props.index(p) + 1))
        assoc.append((n, entries))
        items.append((n, b"hvc1", data, True))
    gid = len(tiles) + 1
    props.append(box(b"ispe", struct.pack(">II", width, height), (0, 0)))
    assoc.append((gid, [(0, len(props))]))
    big = width > 0xFFFF or height > 0xFFFF
    data = struct.pack(">BBBB", 0, 1 if big else 0, rows - 1, columns - 1)
    data += struct.pack(">II" if big else ">HH", width, height)
    items.append((gid, b"grid", data, False))
    return assemble(b"heic", gid, items, props, assoc, [(b"dimg", gid, list(range(1, len(tiles) + 1)))])


def s15(v):
    return struct.pack(">i", round(v * 65536))


def icc():
    def xyz(x, y, z):
        return b"XYZ " + b"\0" * 4 + s15(x) + s15(y) + s15(z)
    text = b"Adobe RGB (1998) primaries, gamma 563/256"
    desc = b"desc" + b"\0" * 4 + struct.pack(">I", len(text) + 1) + text + b"\0" + b"\0" * 8 + b"\0" * 3 + b"\0" * 67
    curve = b"curv" + b"\0" * 4 + struct.pack(">IH", 1, 563) + b"\0\0"
    tags = [(b"desc", desc), (b"cprt", b"text" + b"\0" * 4 + b"none\0"), (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
            (b"rXYZ", xyz(0.6097, 0.3111, 0.0195)), (b"gXYZ", xyz(0.2053, 0.6257, 0.0609)),
            (b"bXYZ", xyz(0.1492, 0.0632, 0.7446)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    at = 128 + 4 + 12 * len(tags)
    table, data = struct.pack(">I", len(tags)), b""
    for sig, body in tags:
        body += b"\0" * (-len(body) % 4)
        table += sig + struct.pack(">II", at + len(data), len(body))
        data += body
    size = at + len(data)
    header = struct.pack(">I", size) + b"\0" * 4 + struct.pack(">I", 0x02100000) + b"mntrRGB XYZ "
    header += b"\0" * 12 + b"acsp" + b"\0" * 24 + struct.pack(">I", 0) + s15(0.9642) + s15(1.0) + s15(0.8249)
    header += b"\0" * (128 - len(header))
    return header + table + data


def main(argv):
    read = lambda p: File(open(p, "rb").read())
    if argv[1] == "dump":
        read(argv[2]).dump()
        return
    if argv[1] == "property":
        out = add_property(read(argv[2]), argv[4].encode(), bytes.fromhex(argv[5]))
        open(argv[3], "wb").write(out)
        return
    if argv[1] == "icc":
        open(argv[2], "wb").write(icc())
        return
    if argv[1] == "pad":
        f = read(argv[2])
        out = assemble(f.brand, f.primary, f.items(), f.properties, list(f.assoc.items()), f.irefs(), int(argv[4]))
        open(argv[3], "wb").write(out)
        return
    if argv[1] == "grid":
        columns, rows, width, height = map(int, argv[3:7])
        open(argv[2], "wb").write(grid(columns, rows, width, height, [read(p) for p in argv[7:]]))
        return
    raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
