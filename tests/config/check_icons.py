#!/usr/bin/python3
"""Checks the packaging icons: the .ico holds PNG images of 32, 16, 24, 48, 64 and 256 pixels
in that order, and the build's default window icon equals the first of them, decoded by Pillow
(independently of the build's own decoder)."""
import io
import struct
import sys

from PIL import Image

icons_dir, rgba_path = sys.argv[1], sys.argv[2]
with open(f"{icons_dir}/icon.ico", "rb") as f:
    ico = f.read()
reserved, kind, count = struct.unpack("<HHH", ico[:6])
assert (reserved, kind, count) == (0, 1, 6), (reserved, kind, count)
sizes, images = [], []
for i in range(count):
    w, h, _, _, planes, bpp, size, offset = struct.unpack("<BBBBHHII", ico[6 + 16 * i:22 + 16 * i])
    data = ico[offset:offset + size]
    assert data[:8] == b"\x89PNG\r\n\x1a\n", f"image {i} is not stored as PNG"
    assert bpp == 32, f"image {i} has {bpp} bits per pixel"
    image = Image.open(io.BytesIO(data))
    assert image.mode == "RGBA", f"image {i} is {image.mode}"
    sizes.append(image.size[0])
    images.append(image)
assert sizes == [32, 16, 24, 48, 64, 256], sizes

with open(rgba_path, "rb") as f:
    pixels = f.read()
assert len(pixels) == 4096, len(pixels)
assert pixels == images[0].tobytes(), "default window icon differs from the first .ico image"
with open(f"{icons_dir}/32x32.png", "rb") as f:
    assert Image.open(f).convert("RGBA").tobytes() == pixels, "32x32.png differs"
for corner in (0, 31, 31 * 32, 1023):
    assert pixels[corner * 4 + 3] == 0, f"corner {corner} is not transparent"
print("icons ok")
