#pragma once
// Whether a received body is audio (MPEG, or FLAC for lossless songs), before
// it may be saved as a song: an address that has expired answers 200 with an
// HTML page, a JSON error or nothing much, and none of that may take a song's
// name.
#include <QByteArray>
#include <QString>

class QIODevice;

// Up to this many bytes may come before the first frame (after any ID3v2
// tag): some files carry padding or junk there.
constexpr qint64 AudioJunkMax = 64 * 1024;

// One MPEG audio frame header, as read from four bytes.
struct TMpegFrameHeader {
    int Version = 0;    // 1: MPEG-1, 2: MPEG-2, 25: MPEG-2.5
    int Layer = 0;      // 1, 2 or 3
    int SampleRate = 0; // Hz
    int Length = 0;     // the whole frame's bytes, header included
};

// Reads a frame header at AData (4 bytes at least). False for anything that
// is no valid header: no frame sync, a reserved version, layer, sample rate or
// emphasis, a free-format or bad bitrate.
bool ReadMpegFrameHeader(const uchar* AData, TMpegFrameHeader& AHeader);

// The offset of the first MPEG audio frame in ABytes from AFrom on, within
// AJunkMax bytes: a valid header followed, exactly one frame length later, by
// another of the same version, layer and sample rate. -1 when there is none.
qint64 FindMpegFrames(const QByteArray& ABytes, qint64 AFrom, qint64 AJunkMax);

// The size of the ID3v2 tag at the start of AHead (header, footer included),
// 0 when it does not begin with one.
qint64 Id3v2TagSize(const QByteArray& AHead);

// Whether the device, read from its start, holds MPEG audio: after an optional
// ID3v2 tag, frames within AudioJunkMax bytes (FindMpegFrames). The device's
// position is left anywhere.
bool DeviceHoldsMpegAudio(QIODevice& ADevice);

// A FLAC stream's STREAMINFO block, the part of it this program reads.
struct TFlacStreamInfo {
    int SampleRate = 0;     // Hz
    int Channels = 0;       // 1 to 8
    int BitsPerSample = 0;  // 4 to 32
    qint64 TotalSamples = 0; // per channel; 0: not known
    // The stream's length in ms; 0 when the total is not known.
    int LengthMs() const;
};

// Whether AHead (the body's first 42 bytes at least) begins a FLAC stream:
// "fLaC", then the first metadata block, a STREAMINFO of 34 bytes with
// block sizes of 16 samples or more (the maximum not below the minimum) and
// a sample rate above 0. AInfo gets what it says.
bool ReadFlacStreamInfo(const QByteArray& AHead, TFlacStreamInfo& AInfo);

// What kind of audio the device holds, read from its start (its position is
// left anywhere).
enum class TAudioKind { None, Mpeg, Flac };
TAudioKind DeviceAudioKind(QIODevice& ADevice);

// How a body that is no audio is named for the user: up to 40 printable
// characters of its beginning.
QString BodyBeginning(const QByteArray& AHead);
