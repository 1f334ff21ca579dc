"""Flat patches of known colours, for the test of a profile's precision:
  patches.py OUT.ppm OUT.colours
OUT.ppm is 8 x 2 patches of 16 x 16 pixels; OUT.colours names each patch's
centre and its colour ("X Y R G B", 0..255)."""
import sys

# Mid tones and shadows of many hues, all within sRGB's gamut.
COLOURS = [
    (200, 90, 70), (90, 170, 100), (70, 90, 190), (210, 190, 80),
    (30, 20, 15), (22, 40, 28), (100, 50, 120), (128, 128, 128),
    (230, 150, 170), (70, 110, 130), (160, 100, 50), (70, 70, 30),
    (12, 12, 30), (180, 210, 230), (100, 45, 45), (60, 30, 20),
]
SIDE, ACROSS = 16, 8
width, height = SIDE * ACROSS, SIDE * (len(COLOURS) // ACROSS)
rows = []
for y in range(height):
    row = bytearray()
    for x in range(width):
        row += bytes(COLOURS[(y // SIDE) * ACROSS + x // SIDE])
    rows.append(bytes(row))
with open(sys.argv[1], "wb") as f:
    f.write(b"P6\n%d %d\n255\n" % (width, height) + b"".join(rows))
with open(sys.argv[2], "w") as f:
    for i, (r, g, b) in enumerate(COLOURS):
        f.write("%d %d %d %d %d\n" % ((i % ACROSS) * SIDE + SIDE // 2, (i // ACROSS) * SIDE + SIDE // 2, r, g, b))
