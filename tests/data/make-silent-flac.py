#!/usr/bin/env python3
"""Writes a short FLAC of silence: the stream written byte by byte, no encoder.

The stream is "fLaC", one STREAMINFO block (the last metadata block) and
frames of a fixed 4096 samples (the last one shorter), mono, 16 bits, 44.1 kHz.
Each frame holds one CONSTANT subframe of value 0, which decodes to silence;
frame headers carry their CRC-8 and frames their CRC-16 as the format asks,
and STREAMINFO the MD5 of the decoded samples.

    tests/data/make-silent-flac.py [seconds] [output]

silence.flac beside this script was made with the defaults: 5 seconds,
220 500 samples in 54 frames, 638 bytes (`flac -t` passes it); a player shows it as 0:05.
"""
import hashlib
import os
import sys

SAMPLE_RATE = 44100
BLOCK = 4096
BITS = 16


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def utf8_number(n):
    # The frame number as FLAC's extended UTF-8 (one or two bytes suffice here).
    if n < 0x80:
        return bytes([n])
    assert n < 0x800
    return bytes([0xC0 | (n >> 6), 0x80 | (n & 0x3F)])


def frame(number, samples):
    # Sync 0xFFF8 (fixed block size); block size 4096 (code 12) or "16 bits
    # at the header's end" (code 7); 44.1 kHz (code 9); mono (0), 16 bits (4).
    code = 12 if samples == BLOCK else 7
    header = bytes([0xFF, 0xF8, (code << 4) | 9, (0 << 4) | (4 << 1)]) + utf8_number(number)
    if code == 7:
        header += (samples - 1).to_bytes(2, "big")
    header += bytes([crc8(header)])
    # Subframe: padding bit 0, type CONSTANT (000000), no wasted bits; then
    # the value in 16 bits.
    body = header + bytes([0x00]) + (0).to_bytes(2, "big")
    return body + crc16(body).to_bytes(2, "big")


def streaminfo(total):
    md5 = hashlib.md5(bytes(total * BITS // 8)).digest()
    # The 144 bits before the MD5, from the top: min and max block size (16
    # each), min and max frame size (24 each, 0: not known), sample rate (20),
    # channels - 1 (3), bits per sample - 1 (5), total samples (36).
    bits = (BLOCK << 128) | (BLOCK << 112)
    bits |= SAMPLE_RATE << 44
    bits |= (1 - 1) << 41
    bits |= (BITS - 1) << 36
    bits |= total
    info = bits.to_bytes(18, "big") + md5
    return info


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "silence.flac")
    total = int(round(seconds * SAMPLE_RATE))
    info = streaminfo(total)
    assert len(info) == 34
    data = b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info
    number = 0
    left = total
    while left > 0:
        n = min(BLOCK, left)
        data += frame(number, n)
        number += 1
        left -= n
    with open(out, "wb") as f:
        f.write(data)
    print(f"{out}: {seconds:g} s, {total} samples in {number} frames, {len(data)} bytes")


if __name__ == "__main__":
    main()
