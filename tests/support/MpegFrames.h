#pragma once
// Audio as tests serve it: MPEG-2.5 Layer III frames (8 kbit/s, 8 kHz mono,
// 72 bytes and 72 ms each: a song of minutes in a few hundred KB) whose
// contents follow a seed, so that every song's bytes differ and a length
// check sees the length asked for.
#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <string>

constexpr int MpegFrameBytes = 72;
constexpr int MpegFrameMs = 72;

// AMilliseconds of frames, rounded up (two frames at least).
inline std::string MpegFrames(int AMilliseconds, uint32_t ASeed = 1) {
    const int frames = std::max(2, (AMilliseconds + MpegFrameMs - 1) / MpegFrameMs);
    std::string out(size_t(frames) * MpegFrameBytes, '\0');
    uint32_t x = ASeed * 2654435761u + 1;
    for (int f = 0; f < frames; ++f) {
        char* frame = &out[size_t(f) * MpegFrameBytes];
        frame[0] = char(0xFF);
        frame[1] = char(0xE3); // MPEG-2.5, Layer III, no CRC
        frame[2] = char(0x18); // 8 kbit/s, 8000 Hz, no padding
        frame[3] = char(0xC0); // mono
        // The side information (9 bytes) stays zero; the rest carries the
        // seed's pattern.
        for (int i = 4 + 9; i < MpegFrameBytes; ++i) {
            x = x * 1664525u + 1013904223u;
            frame[i] = char(x >> 24);
        }
    }
    return out;
}

// At least ABytes of frames.
inline std::string MpegFramesOfSize(size_t ABytes, uint32_t ASeed = 1) {
    return MpegFrames(int((ABytes + MpegFrameBytes - 1) / MpegFrameBytes) * MpegFrameMs, ASeed);
}

// The audio of a saved file: what follows the ID3v2 tag that tags put first.
inline QByteArray AudioAfterTag(const QByteArray& AFile) {
    if (AFile.size() < 10 || !AFile.startsWith("ID3"))
        return AFile;
    const auto* b = reinterpret_cast<const unsigned char*>(AFile.constData());
    const qsizetype size = 10 + ((qsizetype(b[6]) << 21) | (qsizetype(b[7]) << 14) | (qsizetype(b[8]) << 7) | b[9]);
    return AFile.mid(size);
}
