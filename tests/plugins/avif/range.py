"""Sets the full-range flag of an AVIF's colr box of type nclx, in place:
  range.py FILE.avif full|limited
(the AV1 stream's own flag is left: the two then differ)."""
import sys

path, want = sys.argv[1], sys.argv[2]
data = bytearray(open(path, "rb").read())
at = data.index(b"colrnclx") + 8 + 6  # after the primaries, transfer and matrix
data[at] = (data[at] & 0x7F) | (0x80 if want == "full" else 0)
open(path, "wb").write(bytes(data))
