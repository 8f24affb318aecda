#include "client/SongPage.h"

#include "platform/Exceptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

const QRegularExpression& RecordPattern() {
    static const QRegularExpression re(SongRecordPattern());
    return re;
}

// A member's value as text: strings unquoted and unescaped, numbers in their
// decimal form, anything missing as the empty text.
QString MemberText(const QJsonObject& AObj, const QString& AName) {
    const QJsonValue v = AObj.value(AName);
    switch (v.type()) {
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Double: {
        const QVariant var = v.toVariant();
        if (var.typeId() == QMetaType::LongLong)
            return QString::number(var.toLongLong());
        const double d = v.toDouble();
        if (std::trunc(d) == d && std::fabs(d) < 9.0e15)
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

TSongRecord ReadRecord(const QString& AText) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(AText.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw Exception(QStringLiteral("不是有效的歌曲记录：%1").arg(err.errorString()));
    const QJsonObject obj = doc.object();

    const QString lengthText = MemberText(obj, QStringLiteral("timelength"));
    bool ok = false;
    const int length = lengthText.toInt(&ok, 10);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(lengthText));

    TSongRecord rec;
    rec.SongName = MemberText(obj, QStringLiteral("song_name"));
    rec.Singer = MemberText(obj, QStringLiteral("author_name"));
    rec.Duration = DurationText(length);
    rec.Hash = MemberText(obj, QStringLiteral("hash"));
    rec.DurationMs = length;
    return rec;
}

} // namespace

const QString& SongRecordPattern() {
    static const QString pattern = QStringLiteral("\\{\"hash\":\"(.*?)\".*?\\}");
    return pattern;
}

int CountSongRecords(const QString& APage) {
    int count = 0;
    for (auto it = RecordPattern().globalMatch(APage); it.hasNext(); it.next())
        ++count;
    return count;
}

QString DurationText(int AMilliseconds) {
    const int minutes = AMilliseconds / 60000;
    const int seconds = (AMilliseconds % 60000) / 1000;
    return QString::number(minutes) + QStringLiteral("分") + QString::number(seconds) + QStringLiteral("秒");
}

int DurationTextMs(const QString& AText) {
    static const QRegularExpression re(QStringLiteral("^(\\d{1,6})分(\\d{1,2})秒$"));
    const QRegularExpressionMatch m = re.match(AText);
    if (!m.hasMatch())
        return 0;
    const qint64 ms = (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 1000;
    return ms <= std::numeric_limits<int>::max() ? int(ms) : 0;
}

void ReadSongPage(const QString& APage, const std::function<void(const TSongRecord&)>& AOnRecord) {
    auto it = RecordPattern().globalMatch(APage);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        AOnRecord(ReadRecord(m.captured(0)));
    }
}

QList<TSongRecord> ReadSongPage(const QString& APage) {
    QList<TSongRecord> out;
    ReadSongPage(APage, [&out](const TSongRecord& ARec) { out.append(ARec); });
    return out;
}
