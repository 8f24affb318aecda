// The settings file reading (the whole file from the fuzz input, some keys
// read back) and the whole-number rule of its numbers.
#include "fuzz/FuzzSupport.h"

#include "platform/IniFile.h"
#include "platform/WholeNumber.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// On a memory file system when there is one: the target writes and reads the
// file for every input.
QString IniPath() {
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/tivrel-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/tivrel-fuzz-XXXXXX"));
    static const QString path = dir.filePath(QStringLiteral("fuzz.ini"));
    return path;
}

// Decimal texts the rule accepts read the same as a 64-bit reading of the text.
void CheckWholeNumber(const QString& AText) {
    int value = 0;
    if (!TryReadWholeNumber(AText, value))
        return;
    const QString t = AText.trimmed();
    if (t.contains(QLatin1Char('$')) || t.contains(QLatin1Char('x')) || t.contains(QLatin1Char('X')))
        return;
    bool ok = false;
    const qlonglong wide = t.toLongLong(&ok, 10);
    FUZZ_CHECK(ok);
    FUZZ_CHECK(wide == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QByteArray bytes = FuzzBytes(AData, ASize);
    {
        QFile file(IniPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(bytes);
    }
    const TIniFile ini(IniPath());
    const QString link =
        ini.ReadString(QStringLiteral("Main"), QStringLiteral("歌单地址"), QStringLiteral("<def>"));
    FUZZ_CHECK(link.size() <= TIniFile::MaxValueLength);
    const QString other = ini.ReadString(QStringLiteral("main"), QStringLiteral("key"), QString());
    FUZZ_CHECK(other.size() <= TIniFile::MaxValueLength);
    const int number = ini.ReadInteger(QStringLiteral("Main"), QStringLiteral("n"), -7);
    int direct = 0;
    const QString numberText = ini.ReadString(QStringLiteral("Main"), QStringLiteral("n"), QString());
    FUZZ_CHECK(number == (TryReadWholeNumber(numberText, direct) ? direct : -7));
    (void)ini.ReadBool(QStringLiteral("Other"), QStringLiteral("flag"), true);

    // The whole-number rule on every line of the input, and on the input.
    const QString text = QString::fromUtf8(bytes);
    CheckWholeNumber(text);
    for (const QString& line : text.split(QLatin1Char('\n')))
        CheckWholeNumber(line);

    // Every value reads back as written (line breaks become blanks).
    if (text.size() <= TIniFile::MaxValueLength && text.isValidUtf16()) {
        QString expected = text;
        expected.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        FUZZ_CHECK(IniDecodeValue(IniEncodeValue(text).toUtf8()) == expected);
    }
    return 0;
}
