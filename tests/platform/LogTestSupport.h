#pragma once
// Helpers of the logger and pool tests: a log installed in a temporary folder
// standing in for the executable's folder, and readers for what it wrote.
#include "platform/AppPaths.h"
#include "platform/QLog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

inline qint64 OsThreadId() {
#ifdef __linux__
    return qint64(::syscall(SYS_gettid));
#else
    return 0;
#endif
}

inline QByteArray ReadBytes(const QString& APath) {
    QFile f(APath);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Decodes a log file's bytes: byte-order mark FF FE, then UTF-16LE.
inline QString DecodeLog(const QByteArray& ABytes) {
    if (ABytes.size() < 2 || uchar(ABytes[0]) != 0xFF || uchar(ABytes[1]) != 0xFE || ABytes.size() % 2 != 0) {
        ADD_FAILURE() << "not a UTF-16LE text with a byte-order mark: "
                      << ABytes.left(16).toHex().constData();
        return QString();
    }
    QString text;
    for (qsizetype i = 2; i + 1 < ABytes.size(); i += 2)
        text.append(QChar(char16_t(uchar(ABytes[i]) | (uchar(ABytes[i + 1]) << 8))));
    return text;
}

// The lines of a log text; every line must end in CR LF.
inline QStringList LogLines(const QString& AText) {
    if (!AText.isEmpty() && !AText.endsWith(QStringLiteral("\r\n")))
        ADD_FAILURE() << "log text does not end with CR LF";
    QStringList lines = AText.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (const QString& line : lines)
        if (line.contains(QLatin1Char('\n')) || line.contains(QLatin1Char('\r')))
            ADD_FAILURE() << "stray line break in: " << line.toStdString();
    return lines;
}

inline QByteArray Gunzip(const QByteArray& AData) {
    z_stream zs{};
    if (inflateInit2(&zs, 15 + 16) != Z_OK)
        return QByteArray();
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData.constData()));
    zs.avail_in = uInt(AData.size());
    char buf[65536];
    int rc = Z_OK;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buf, qsizetype(sizeof buf - zs.avail_out));
    } while (rc != Z_STREAM_END);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END)
        ADD_FAILURE() << "gzip data does not inflate";
    return out;
}

// A fresh temporary folder standing in for the executable's folder; the
// program file is "<folder>/tivrel", so the log is "<folder>/Logs/tivrel.log".
class TTempExeDir {
public:
    TTempExeDir() { SetExeFilePathForTests(FDir.path() + QStringLiteral("/tivrel")); }
    ~TTempExeDir() {
        TQLog::Instance().Shutdown();
        TQLog::Instance().SetClockForTests({});
        SetExeFilePathForTests(QString());
    }
    QString Path() const { return FDir.path(); }
    QString LogsDir() const { return FDir.path() + QStringLiteral("/Logs"); }
    QString PlainLog() const { return LogsDir() + QStringLiteral("/tivrel.log"); }

    static void Install(qint64 AMaxSize = 2097152, TQLogCreateMode AMode = lcmRename,
                        bool AOneFilePerDay = false) {
        auto writer = std::make_unique<TQLogFileWriter>();
        writer->MaxSize = AMaxSize;
        writer->CreateMode = AMode;
        writer->OneFilePerDay = AOneFilePerDay;
        TQLog::Instance().SetDefaultWriter(std::move(writer));
    }

private:
    QTemporaryDir FDir;
};
