"""Reads an X window dump (xwd -root, TrueColor ZPixmap, 24 or 32 bits a pixel) and
answers pixels, so the Windows run's screenshot can be probed without an
image library; writes it as PNG for a person to look at.

    screenshot.py DUMP.xwd OUT.png [X,Y ...]   prints "X,Y R G B" per point
"""
import struct
import sys
import zlib


class Screenshot:
    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        header_size = struct.unpack(">I", data[:4])[0]
        fields = struct.unpack(">25I", data[:100])
        (_, version, pixmap_format, depth, self.width, self.height, _, byte_order, _, _, _, bits_per_pixel,
         self.bytes_per_line, _, red_mask, green_mask, blue_mask, _, _, ncolors) = fields[:20]
        if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32) or depth < 24:
            raise ValueError(f"{path}: not a 24-bit ZPixmap dump (format {pixmap_format}, {bits_per_pixel} bpp)")
        self.little = byte_order == 0
        self.bytes_per_pixel = bits_per_pixel // 8
        self.masks = (red_mask, green_mask, blue_mask)
        self.pixels = data[header_size + 12 * ncolors:]

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            raise ValueError(f"({x}, {y}) is outside the {self.width}x{self.height} screen")
        offset = y * self.bytes_per_line + self.bytes_per_pixel * x
        value = int.from_bytes(self.pixels[offset:offset + self.bytes_per_pixel], "little" if self.little else "big")
        return tuple((value & m) >> ((m & -m).bit_length() - 1) for m in self.masks)

    def save_png(self, path):
        rows = bytearray()
        for y in range(self.height):
            rows.append(0)
            for x in range(self.width):
                rows.extend(self.pixel(x, y))

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)))
            f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 6)))
            f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    shot = Screenshot(sys.argv[1])
    shot.save_png(sys.argv[2])
    for point in sys.argv[3:]:
        x, y = (int(v) for v in point.split(","))
        print(point, *shot.pixel(x, y))
