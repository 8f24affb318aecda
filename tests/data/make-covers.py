#!/usr/bin/env python3
"""Writes the two small cover pictures of the tests, with nothing but the
Python standard library: cover.png and cover.jpg beside this script.

cover.png: 16 x 16, 8-bit RGB, a red-to-blue gradient (zlib-compressed rows).
cover.jpg: 8 x 8 baseline JPEG, one grey component: one Huffman table with a
single code for DC difference 0, one with a single code for end-of-block, so
the one block of the picture is coded in two bits (mid grey).

    tests/data/make-covers.py [folder]
"""
import os
import struct
import sys
import zlib


def png():
    width = height = 16
    rows = b""
    for y in range(height):
        rows += b"\x00"  # filter: none
        for x in range(width):
            rows += bytes([x * 16, 64, y * 16])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def jpeg():
    def segment(marker, data):
        return bytes([0xFF, marker]) + struct.pack(">H", len(data) + 2) + data

    app0 = b"JFIF\x00" + bytes([1, 1, 0]) + struct.pack(">HH", 1, 1) + bytes([0, 0])
    dqt = bytes([0x00]) + bytes([1] * 64)  # table 0, 8-bit, all ones
    sof0 = bytes([8]) + struct.pack(">HH", 8, 8) + bytes([1, 1, 0x11, 0])  # 8x8, one component
    # Counts of codes of length 1..16, then the symbols: a single code '0'.
    dc = bytes([0x00]) + bytes([1] + [0] * 15) + bytes([0x00])  # DC table 0: size 0
    ac = bytes([0x10]) + bytes([1] + [0] * 15) + bytes([0x00])  # AC table 0: end of block
    sos = bytes([1, 1, 0x00, 0, 63, 0])
    # DC '0', EOB '0', the rest of the byte padded with ones.
    scan = bytes([0x3F])
    return (b"\xFF\xD8" + segment(0xE0, app0) + segment(0xDB, dqt) + segment(0xC0, sof0) +
            segment(0xC4, dc) + segment(0xC4, ac) + segment(0xDA, sos) + scan + b"\xFF\xD9")


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, data in (("cover.png", png()), ("cover.jpg", jpeg())):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{name}: {len(data)} bytes")


if __name__ == "__main__":
    main()
