#!/usr/bin/env python3
"""Writes a short MP3 of silence: real MPEG-1 Layer III frames, no encoder.

Each frame is a 4-byte header (no CRC) followed by zeroed side information and
zeroed main data. Zeroed side information means main_data_begin 0 and, for each
granule, part2_3_length 0 and big_values 0: no Huffman data at all, so every
granule decodes to zero samples. All frames are alike (mono, 48 kHz, 32 kbit/s,
96 bytes each, no padding needed at this rate), so the file may also be repeated
end to end to make a longer stream of the same kind.

    tests/data/make-silent-mp3.py [seconds] [output]

silence.mp3 beside this script was made with the defaults: 5 seconds, 209
frames, 20 064 bytes; a player shows it as 0:05.
"""
import math
import os
import sys

SAMPLE_RATE = 48000
BITRATE = 32000
SAMPLES_PER_FRAME = 1152

# Header: sync (11 bits), MPEG-1 (11), Layer III (01), no CRC (1): FF FB.
# Bitrate index 0001 (32 kbit/s), sample-rate index 01 (48 kHz), no padding,
# private 0: 0x14. Channel mode 11 (mono), mode extension 00, not copyrighted,
# copy, no emphasis: 0xC0.
HEADER = bytes([0xFF, 0xFB, 0x14, 0xC0])
FRAME_BYTES = 144 * BITRATE // SAMPLE_RATE  # 96
SIDE_INFO_BYTES = 17  # MPEG-1, one channel


def frame():
    body = bytes(SIDE_INFO_BYTES) + bytes(FRAME_BYTES - len(HEADER) - SIDE_INFO_BYTES)
    return HEADER + body


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 5.0
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "silence.mp3")
    frames = math.ceil(seconds * SAMPLE_RATE / SAMPLES_PER_FRAME)
    with open(out, "wb") as f:
        f.write(frame() * frames)
    print(f"{out}: {frames} frames, {frames * FRAME_BYTES} bytes, "
          f"{frames * SAMPLES_PER_FRAME / SAMPLE_RATE:.3f} s")


if __name__ == "__main__":
    main()
