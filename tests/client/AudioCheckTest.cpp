// The check that a received body is MPEG audio: frame headers, the two-frame
// rule, the ID3v2 tag before them, and how a body that is no audio is named.
#include "client/AudioCheck.h"
#include "tests/support/FakeService.h"
#include "tests/support/MpegFrames.h"

#include <QBuffer>
#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

// Feeds byte sequences to the audio check and compares its verdicts, from the smallest piece up:
// one frame header, a search for two matching frames, the tags before them, then a whole device,
// and last FLAC and the choice between the two formats. The inputs come from Bytes, from generated
// frames or from a FLAC file of the test data. The table-driven tests name the row at hand with
// SCOPED_TRACE, so a failure tells which input it concerns. No test depends on the result of
// another.
QByteArray Bytes(std::initializer_list<int> AValues) {
    QByteArray out;
    // The values come as ints because 0xFF in braces would be a narrowing conversion where char is
    // signed.
    for (int v : AValues)
        out.append(char(v));
    return out;
}

TEST(AudioCheckTest, FrameHeadersAndTheirLengths) {
    const struct {
        const char* Name;
        // The reader gets a bare pointer without a size, so a row must supply all four header
        // bytes.
        QByteArray Header;
        bool Valid;
        // Version 25 stands for MPEG-2.5. The zeros of the invalid rows are not compared.
        int Version, Layer, SampleRate, Length;
    } cases[] = {
        {"MPEG-1 Layer III 128 kbit/s 44.1 kHz", Bytes({0xFF, 0xFB, 0x90, 0x00}), true, 1, 3, 44100, 417},
        {"the same with padding", Bytes({0xFF, 0xFB, 0x92, 0x00}), true, 1, 3, 44100, 418},
        {"MPEG-1 Layer III 320 kbit/s 48 kHz", Bytes({0xFF, 0xFB, 0xE4, 0x44}), true, 1, 3, 48000, 960},
        {"MPEG-2 Layer III 64 kbit/s 22.05 kHz", Bytes({0xFF, 0xF3, 0x80, 0xC0}), true, 2, 3, 22050, 208},
        {"MPEG-2.5 Layer III 8 kbit/s 8 kHz", Bytes({0xFF, 0xE3, 0x18, 0xC0}), true, 25, 3, 8000, 72},
        {"MPEG-1 Layer II 384 kbit/s 32 kHz", Bytes({0xFF, 0xFD, 0xE8, 0x00}), true, 1, 2, 32000, 1728},
        {"MPEG-1 Layer I 32 kbit/s 44.1 kHz", Bytes({0xFF, 0xFF, 0x10, 0x00}), true, 1, 1, 44100, 32},
        {"no frame sync", Bytes({0xFF, 0x7B, 0x90, 0x00}), false, 0, 0, 0, 0},
        {"reserved version", Bytes({0xFF, 0xEB, 0x90, 0x00}), false, 0, 0, 0, 0},
        {"reserved layer", Bytes({0xFF, 0xF9, 0x90, 0x00}), false, 0, 0, 0, 0},
        {"free format", Bytes({0xFF, 0xFB, 0x00, 0x00}), false, 0, 0, 0, 0},
        {"bad bitrate", Bytes({0xFF, 0xFB, 0xF0, 0x00}), false, 0, 0, 0, 0},
        {"reserved sample rate", Bytes({0xFF, 0xFB, 0x9C, 0x00}), false, 0, 0, 0, 0},
        {"reserved emphasis", Bytes({0xFF, 0xFB, 0x90, 0x02}), false, 0, 0, 0, 0},
        {"HTML", QByteArray("<!DO"), false, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TMpegFrameHeader header;
        ASSERT_EQ(ReadMpegFrameHeader(reinterpret_cast<const uchar*>(c.Header.constData()), header), c.Valid);
        if (!c.Valid)
            continue;
        EXPECT_EQ(header.Version, c.Version);
        EXPECT_EQ(header.Layer, c.Layer);
        EXPECT_EQ(header.SampleRate, c.SampleRate);
        EXPECT_EQ(header.Length, c.Length);
    }
}

// The result is the offset of the first frame, or -1; the last argument limits the junk before it.
// So 100 junk bytes give 100 under the full allowance and -1 under 99.
TEST(AudioCheckTest, TwoFramesOfOneStreamWithinTheJunkAllowance) {
    const QByteArray frames = QByteArray::fromStdString(MpegFrames(1000));
    EXPECT_EQ(FindMpegFrames(frames, 0, AudioJunkMax), 0);
    EXPECT_EQ(FindMpegFrames(QByteArray(100, 'x') + frames, 0, AudioJunkMax), 100);
    EXPECT_EQ(FindMpegFrames(QByteArray(100, 'x') + frames, 0, 99), -1);
    // A lone header, or a second one of another sample rate, is no stream.
    EXPECT_EQ(FindMpegFrames(frames.left(MpegFrameBytes), 0, AudioJunkMax), -1);
    // Cut to two frames, so that no later pair of matching ones can be found instead.
    QByteArray otherRate = frames.left(2 * MpegFrameBytes);
    // This is the third byte of the second header, which holds bitrate and sample rate. The header
    // stays valid by itself, so only its mismatch with the first can refuse it.
    otherRate[MpegFrameBytes + 2] = char(0x14); // 8 kbit/s, 12 kHz
    EXPECT_EQ(FindMpegFrames(otherRate, 0, AudioJunkMax), -1);
}

TEST(AudioCheckTest, TheDeviceIsReadPastItsId3v2Tags) {
    const QByteArray frames = QByteArray::fromStdString(MpegFrames(1000));
    // The size field has seven bits to a byte and leaves out the 10-byte header: 01 00 is 128,
    // which makes the tag 138 bytes. The literal needs its explicit length because it holds zero
    // bytes.
    const QByteArray tag = QByteArray("ID3\x03\x00\x00\x00\x00\x01\x00", 10) + QByteArray(128, '\0');
    // Flag 0x10 announces a footer of 10 more bytes that the size does not count: 10 + 5 + 10 =
    // 25.
    const QByteArray footerTag = QByteArray("ID3\x04\x00\x10\x00\x00\x00\x05", 10) + QByteArray(5, '\0') +
                                 QByteArray("3DI\x04\x00\x10\x00\x00\x00\x05", 10);
    // The size bytes 08 00 00 mean 8 * 128 * 128 = 131072.
    const QByteArray largeTag = QByteArray("ID3\x03\x00\x00\x00\x08\x00\x00", 10) + QByteArray(131072, '\0');
    EXPECT_EQ(Id3v2TagSize(tag), 138);
    EXPECT_EQ(Id3v2TagSize(footerTag), 25);
    EXPECT_EQ(Id3v2TagSize(QByteArray("ID3\x03\x00\x00\x80\x00\x00\x00", 10)), 0); // no 7-bit size
    const struct {
        const char* Name;
        QByteArray Body;
        bool Audio;
    } cases[] = {
        {"frames", frames, true},
        {"a tag, then frames", tag + frames, true},
        {"a tag with a footer, then frames", footerTag + frames, true},
        // A tag larger than the allowance is no junk: what follows it counts.
        {"a large tag, then frames", largeTag + frames, true},
        // Past the allowance only when both tags are skipped.
        {"a tag, then a large one, then frames", tag + largeTag + frames, true},
        {"a tag alone", tag, false},
        {"nothing", QByteArray(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // QBuffer works on the array it is given, not on a copy, so body has to outlive the
        // device.
        QByteArray body = c.Body;
        QBuffer device(&body);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        EXPECT_EQ(DeviceHoldsMpegAudio(device), c.Audio);
    }
}

// A run of blanks and line breaks becomes one space, and the text stops after 40 characters. Valid
// UTF-8 keeps its Chinese letters. In the gzip row C3 9F alone would decode to a letter, yet the
// body as a whole is no UTF-8 and only its H remains.
TEST(AudioCheckTest, ABodyThatIsNoAudioIsNamedByItsPrintableBeginning) {
    EXPECT_EQ(BodyBeginning("<html>\r\n  <body>403 Forbidden</body></html>"),
              QStringLiteral("<html> <body>403 Forbidden</body></html>"));
    EXPECT_EQ(BodyBeginning(QByteArray(100, 'a')), QString(40, QLatin1Char('a')));
    EXPECT_EQ(BodyBeginning("{\"error\":\"链接已过期\"}"), QStringLiteral("{\"error\":\"链接已过期\"}"));
    // gzip bytes: only their ASCII letters.
    EXPECT_EQ(BodyBeginning(QByteArray("\x1f\x8b\x08\x00\xb7\xc3\x9fH\x00\x03", 10)), QStringLiteral("H"));
    EXPECT_EQ(BodyBeginning(QByteArray()), QString());
}

} // namespace

namespace {

QByteArray SilenceFlac() {
    QFile file(TestDataPath(QStringLiteral("silence.flac")));
    // ASSERT_TRUE cannot be used in a function that returns a value. If the file is missing, the
    // result is empty and the calling test fails on it.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// A FLAC body is told by "fLaC" and its STREAMINFO, whose total gives the
// length the preview check takes.
TEST(AudioCheckTest, FlacByItsStreamInfo) {
    const QByteArray flac = SilenceFlac();
    TFlacStreamInfo info;
    ASSERT_TRUE(ReadFlacStreamInfo(flac, info));
    EXPECT_EQ(info.SampleRate, 44100);
    EXPECT_EQ(info.Channels, 1);
    EXPECT_EQ(info.BitsPerSample, 16);
    EXPECT_EQ(info.TotalSamples, 220500);
    // 220500 samples at 44100 a second are 5 seconds.
    EXPECT_EQ(info.LengthMs(), 5000);
    const struct {
        const char* Name;
        // STREAMINFO follows "fLaC" and a 4-byte block header, so its fields start at byte 8. The
        // sample rate takes bytes 18, 19 and the upper half of 20; the lower half is already zero
        // for one channel of 16 bits, so the last row changes nothing but the rate.
        std::vector<std::pair<int, int>> Changes; // byte, its new value
    } bad[] = {
        {"no fLaC", {{0, 'F'}}},
        {"first block no STREAMINFO", {{4, 0x84}}},
        {"STREAMINFO of another length", {{7, 33}}},
        {"block size under 16", {{8, 0x00}, {9, 0x08}}},
        {"maximum block below the minimum", {{10, 0x0F}}},
        {"sample rate 0", {{18, 0x00}, {19, 0x00}, {20, 0x00}}},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each row keeps the changes from adding up.
        QByteArray bytes = flac;
        for (const auto& [at, value] : c.Changes)
            bytes[at] = char(value);
        TFlacStreamInfo none;
        EXPECT_FALSE(ReadFlacStreamInfo(bytes, none));
    }
    // The shortest readable beginning is 4 + 4 + 34 = 42 bytes; this is one less.
    EXPECT_FALSE(ReadFlacStreamInfo(flac.left(41), info));
    // The total unknown: no length.
    QByteArray unknown = flac;
    // The total has 36 bits: the lower half of byte 21 and bytes 22 to 25. The upper half of byte
    // 21 belongs to the bits per sample and must stay.
    for (int i = 21; i < 26; ++i)
        unknown[i] = char(i == 21 ? unknown[21] & 0xF0 : 0);
    ASSERT_TRUE(ReadFlacStreamInfo(unknown, info));
    EXPECT_EQ(info.LengthMs(), 0);
}

// The marker counts only at the very beginning, and only with a STREAMINFO after it: the page
// holds "fLaC" in its middle, the last row holds nothing else.
TEST(AudioCheckTest, TheKindOfAudioADeviceHolds) {
    const struct {
        const char* Name;
        QByteArray Bytes;
        TAudioKind Kind;
    } cases[] = {
        {"FLAC", SilenceFlac(), TAudioKind::Flac},
        {"MP3", QByteArray::fromStdString(MpegFrames(200)), TAudioKind::Mpeg},
        {"a page", QByteArray("<html><body>fLaC</body></html>"), TAudioKind::None},
        {"fLaC and nothing", QByteArray("fLaC"), TAudioKind::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QBuffer buffer;
        // The data has to be set before opening, as QBuffer ignores setData while it is open.
        buffer.setData(c.Bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        EXPECT_EQ(int(DeviceAudioKind(buffer)), int(c.Kind));
    }
}

} // namespace
