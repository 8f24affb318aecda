/*
 * Tells from the first bytes of a device whether it holds FLAC or MPEG audio, without decoding any
 * sound. DeviceAudioKind tries the fixed FLAC header first, then DeviceHoldsMpegAudio, which steps
 * over leading ID3v2 tags and has FindMpegFrames look for two frames in a row. The header readers
 * work on plain bytes and keep no state. BodyBeginning serves the other case, giving a short
 * readable start of bytes to show to a person.
 */
#include "client/AudioCheck.h"

#include <QIODevice>

#include <algorithm>
#include <cstdint>

namespace {

// kbit/s by bitrate index; [0]: MPEG-1, [1]: MPEG-2 and 2.5; then the layer.
constexpr int Bitrates[2][3][16] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, -1},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, -1},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, -1}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, -1}},
};

// Rows are MPEG-1, 2 and 2.5, each at half the rates of the row before; columns follow the
// header's rate index.
constexpr int SampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Longer than any frame: Layer II at 384 kbit/s and 32 kHz has 1729 bytes.
constexpr qint64 FrameMax = 2048;

// Bitrate and length are left out because they may change from frame to frame, through variable
// bitrate or padding.
bool SameStream(const TMpegFrameHeader& A, const TMpegFrameHeader& B) {
    return A.Version == B.Version && A.Layer == B.Layer && A.SampleRate == B.SampleRate;
}

} // namespace

// AData must have 4 readable bytes. Example: FF FB 90 00 is MPEG-1 Layer III with bitrate index 9
// (128 kbit/s) at 44100 Hz, so its length is 144 * 128000 / 44100 = 417 bytes, header included.
bool ReadMpegFrameHeader(const uchar* AData, TMpegFrameHeader& AHeader) {
    if (AData[0] != 0xFF || (AData[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (AData[1] >> 3) & 3;
    const int layerBits = (AData[1] >> 1) & 3;
    const int bitrateIndex = AData[2] >> 4;
    const int rateIndex = (AData[2] >> 2) & 3;
    const int padding = (AData[2] >> 1) & 1;
    // Values the standard reserves. Refusing them here also keeps the table lookups below in
    // range: rate index 3 or layer bits 0 would point past a row.
    if (versionBits == 1 || layerBits == 0 || rateIndex == 3 || (AData[3] & 3) == 2)
        return false;
    // 25 stands for MPEG-2.5.
    const int version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    const int layer = 4 - layerBits;
    const int kbps = Bitrates[version == 1 ? 0 : 1][layer - 1][bitrateIndex];
    if (kbps <= 0) // free format (0) or bad (-1)
        return false;
    const int rate = SampleRates[version == 1 ? 0 : version == 2 ? 1 : 2][rateIndex];
    const int bitrate = kbps * 1000;
    int length = 0;
    if (layer == 1)
        length = (12 * bitrate / rate + padding) * 4;
    else if (layer == 3 && version != 1)
        length = 72 * bitrate / rate + padding;
    else
        length = 144 * bitrate / rate + padding;
    AHeader.Version = version;
    AHeader.Layer = layer;
    AHeader.SampleRate = rate;
    AHeader.Length = length;
    return length > 4;
}

// Returns the offset of the first frame that is directly followed by another of the same stream,
// or -1. A lone header proves little, as its few fixed bits also turn up in other data; the second
// must sit exactly where the first one's length says. Offsets up to and including AFrom + AJunkMax
// are tried.
qint64 FindMpegFrames(const QByteArray& ABytes, qint64 AFrom, qint64 AJunkMax) {
    const auto* bytes = reinterpret_cast<const uchar*>(ABytes.constData());
    const qint64 size = ABytes.size();
    // Leaves 4 bytes to read at each offset; with fewer than 4 bytes in all, last is negative and
    // the loop does not run.
    const qint64 last = std::min(AFrom + AJunkMax, size - 4);
    for (qint64 at = std::max<qint64>(AFrom, 0); at <= last; ++at) {
        TMpegFrameHeader first;
        if (bytes[at] != 0xFF || !ReadMpegFrameHeader(bytes + at, first))
            continue;
        const qint64 next = at + first.Length;
        TMpegFrameHeader second;
        if (next + 4 <= size && ReadMpegFrameHeader(bytes + next, second) && SameStream(first, second))
            return at;
    }
    return -1;
}

// Whole size of the tag, its 10-byte header included, or 0 when there is none. Size bytes 00 00 02
// 01 mean 2 * 128 + 1 = 257, so the result is 267, or 277 with a version 4 footer.
qint64 Id3v2TagSize(const QByteArray& AHead) {
    if (AHead.size() < 10 || !AHead.startsWith("ID3"))
        return 0;
    const auto* b = reinterpret_cast<const uchar*>(AHead.constData());
    // Version 2 to 4; the size is four 7-bit bytes.
    if (b[3] == 0xFF || b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80))
        return 0;
    const qint64 body = (qint64(b[6]) << 21) | (qint64(b[7]) << 14) | (qint64(b[8]) << 7) | qint64(b[9]);
    const bool footer = b[3] == 4 && (b[5] & 0x10);
    return 10 + body + (footer ? 10 : 0);
}

bool DeviceHoldsMpegAudio(QIODevice& ADevice) {
    if (!ADevice.seek(0))
        return false;
    qint64 start = 0;
    // Tags may follow each other (a tag, then another one a tool added).
    for (int tags = 0; tags < 4; ++tags) {
        const QByteArray head = ADevice.read(10);
        const qint64 size = Id3v2TagSize(head);
        if (size == 0)
            break;
        start += size;
        if (!ADevice.seek(start))
            return false;
    }
    // Reading the 10 bytes of a possible tag moved the position, so go back to where the audio
    // should begin.
    if (!ADevice.seek(start))
        return false;
    // Enough for a frame of FrameMax bytes at the last offset tried, plus the 4 header bytes of
    // the one after it.
    const QByteArray window = ADevice.read(AudioJunkMax + FrameMax + 4);
    return FindMpegFrames(window, 0, AudioJunkMax) >= 0;
}

// 441000 samples at 44100 Hz give 10000 ms. Longer than an int can hold is cut to INT32_MAX; a
// rate of 0 gives 0 instead of a division by zero.
int TFlacStreamInfo::LengthMs() const {
    return SampleRate > 0 ? int(std::min<qint64>(TotalSamples * 1000 / SampleRate, INT32_MAX)) : 0;
}

// AInfo is filled only on success.
bool ReadFlacStreamInfo(const QByteArray& AHead, TFlacStreamInfo& AInfo) {
    // "fLaC", a block header (last-block flag and type 0, length 34 in three
    // bytes), the 34 bytes.
    if (AHead.size() < 4 + 4 + 34 || !AHead.startsWith("fLaC"))
        return false;
    const auto* b = reinterpret_cast<const uchar*>(AHead.constData());
    if ((b[4] & 0x7F) != 0 || b[5] != 0 || b[6] != 0 || b[7] != 34)
        return false;
    const uchar* i = b + 8;
    const int minBlock = (i[0] << 8) | i[1];
    const int maxBlock = (i[2] << 8) | i[3];
    // The fields cross byte borders: 20 bits of rate, 3 of channels less one, 5 of sample bits
    // less one, 36 of sample count. Bytes 0A C4 42 F0 give 0x0AC44 = 44100 Hz, 2 channels and 16
    // bits.
    const int rate = (i[10] << 12) | (i[11] << 4) | (i[12] >> 4);
    if (minBlock < 16 || maxBlock < minBlock || rate == 0)
        return false;
    AInfo.SampleRate = rate;
    AInfo.Channels = ((i[12] >> 1) & 7) + 1;
    AInfo.BitsPerSample = (((i[12] & 1) << 4) | (i[13] >> 4)) + 1;
    AInfo.TotalSamples = (qint64(i[13] & 0x0F) << 32) | (qint64(i[14]) << 24) | (qint64(i[15]) << 16) |
                         (qint64(i[16]) << 8) | qint64(i[17]);
    return true;
}

TAudioKind DeviceAudioKind(QIODevice& ADevice) {
    if (!ADevice.seek(0))
        return TAudioKind::None;
    TFlacStreamInfo info;
    if (ReadFlacStreamInfo(ADevice.read(42), info))
        return TAudioKind::Flac;
    // The 42 bytes already read do not matter, as the MPEG check seeks to 0 itself.
    return DeviceHoldsMpegAudio(ADevice) ? TAudioKind::Mpeg : TAudioKind::None;
}

QString BodyBeginning(const QByteArray& AHead) {
    // Text as text; bytes that are no UTF-8 show only their printable ASCII.
    const QByteArray head = AHead.left(400);
    // The last bytes may be a character cut in two.
    bool binary = true;
    // A UTF-8 character has at most 4 bytes, so a cut one leaves at most 3 at the end. With 3-byte
    // characters, 400 bytes hold 133 and 1 byte over, and the text passes at cut 1.
    for (qsizetype cut = 0; cut < 4 && cut <= head.size() && binary; ++cut)
        binary = !head.left(head.size() - cut).isValidUtf8();
    const QString text = QString::fromUtf8(head);
    QString out;
    for (const QChar c : text) {
        if (out.size() >= 40)
            break;
        // A run of white space becomes one space, and none is put at the start, so line breaks and
        // indents do not use up the 40 places.
        if (c.isSpace()) {
            if (!out.isEmpty() && !out.endsWith(QLatin1Char(' ')))
                out += QLatin1Char(' ');
            continue;
        }
        if (binary && c.unicode() > 0x7E)
            continue;
        // Also drops the replacement characters that fromUtf8 puts in for a cut or invalid
        // sequence.
        if (c.isPrint() && c != QChar::ReplacementCharacter)
            out += c;
    }
    return out.trimmed();
}
