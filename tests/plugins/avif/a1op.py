"""Names an operating point of the AV1 stream for an AVIF's primary item (an
essential a1op property added to its properties), for the AVIF tests:
  a1op.py IN.avif OP OUT.avif
The item's data must lie in the meta box's idat (as layered.avif's does),
whose offsets do not move as the meta box grows."""
import struct
import sys


def boxes(data):
    at = 0
    while at < len(data):
        size, kind = struct.unpack(">I4s", data[at : at + 8])
        yield kind, data[at + 8 : at + size]
        at += size


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def with_a1op(iprp, primary, op):
    parts = dict(boxes(iprp))
    ipco = parts[b"ipco"] + box(b"a1op", bytes([op]))
    index = len(list(boxes(ipco)))
    ipma = parts[b"ipma"]
    version, flags = ipma[0], int.from_bytes(ipma[1:4], "big")
    count = struct.unpack(">I", ipma[4:8])[0]
    out, at = bytearray(ipma[:8]), 8
    id_bytes, entry_bytes = (2 if version < 1 else 4), (2 if flags & 1 else 1)
    for _ in range(count):
        item = int.from_bytes(ipma[at : at + id_bytes], "big")
        n = ipma[at + id_bytes]
        entries = ipma[at + id_bytes + 1 : at + id_bytes + 1 + n * entry_bytes]
        at += id_bytes + 1 + n * entry_bytes
        if item == primary:
            n += 1
            entries += (0x8000 | index).to_bytes(2, "big") if flags & 1 else bytes([0x80 | index])
        out += item.to_bytes(id_bytes, "big") + bytes([n]) + entries
    return box(b"ipco", ipco) + box(b"ipma", bytes(out))


data = open(sys.argv[1], "rb").read()
op = int(sys.argv[2])
result = b""
for kind, body in boxes(data):
    if kind == b"meta":
        children = list(boxes(body[4:]))
        pitm = dict(children)[b"pitm"]
        primary = int.from_bytes(pitm[4:6] if pitm[0] == 0 else pitm[4:8], "big")
        body = body[:4] + b"".join(
            box(k, with_a1op(b, primary, op) if k == b"iprp" else b) for k, b in children
        )
    result += box(kind, body)
open(sys.argv[3], "wb").write(result)
