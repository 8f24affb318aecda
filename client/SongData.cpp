#include "client/SongData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>
#include <QUrl>

#include <cmath>

namespace {

// A whole number the service writes as a number or as a string of digits.
int WholeNumber(const QJsonValue& AValue) {
    if (AValue.isDouble()) {
        const double d = AValue.toDouble();
        // The bound keeps the cast inside the range of int: 3.9 becomes 3, while 3e9 becomes 0,
        // the same as no number.
        return std::isfinite(d) && std::fabs(d) < 2e9 ? int(d) : 0;
    }
    if (AValue.isString()) {
        bool ok = false;
        // The whole trimmed string must be a number: " 42 " gives 42, "42s" gives 0.
        const int n = AValue.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    return 0;
}

// Declared ahead because the object and array forms call each other to walk nested values.
bool NamesPlayUrl(const QJsonArray& AArray);

// Whether a "play_url" member with a text value lies anywhere in the object.
bool NamesPlayUrl(const QJsonObject& AObject) {
    for (auto it = AObject.begin(); it != AObject.end(); ++it) {
        // A "play_url" that is null or a number does not count, and the search goes on past it.
        if (it.key() == QLatin1String("play_url") && it.value().isString())
            return true;
        if ((it.value().isObject() && NamesPlayUrl(it.value().toObject())) ||
            (it.value().isArray() && NamesPlayUrl(it.value().toArray())))
            return true;
    }
    return false;
}

bool NamesPlayUrl(const QJsonArray& AArray) {
    for (const QJsonValue& value : AArray)
        if ((value.isObject() && NamesPlayUrl(value.toObject())) || (value.isArray() && NamesPlayUrl(value.toArray())))
            return true;
    return false;
}

// Booleans are handled first because WholeNumber gives 0 for them; otherwise any whole number but
// 0 counts as set, also as a string.
bool IsSet(const QJsonValue& AValue) {
    if (AValue.isBool())
        return AValue.toBool();
    return WholeNumber(AValue) != 0;
}

} // namespace

TSongInfo ReadSongData(int AHttpStatus, const QString& AAnswer) {
    TSongInfo info;
    info.Answered = true;
    info.HttpStatus = AHttpStatus;
    info.Brief = AnswerBrief(AAnswer);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(AAnswer.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || doc.isNull()) {
        info.Error = parseError.errorString();
        return info;
    }
    info.Readable = true;
    // An answer that names a play address anywhere has given its answer: the
    // address is the one at "data.play_url", and none when that is missing.
    info.HasPlayUrl = doc.isObject() ? NamesPlayUrl(doc.object()) : NamesPlayUrl(doc.array());
    // When the document is an array this object is empty, so the reads below find nothing and
    // leave empty values.
    const QJsonObject answer = doc.object();
    for (const char* name : {"errcode", "err_code", "error_code"}) {
        // A zero code does not end the search: with "errcode" 0 and "error_code" 1002 the result
        // is 1002.
        info.Code = WholeNumber(answer.value(QLatin1String(name)));
        if (info.Code != 0)
            break;
    }
    for (const char* name : {"error", "errmsg", "err_msg", "msg"}) {
        info.ErrorText = answer.value(QLatin1String(name)).toString().trimmed();
        if (!info.ErrorText.isEmpty())
            break;
    }
    // Without the member Status keeps its -1, which stays distinct from a "status" of 0.
    if (answer.contains(QLatin1String("status")))
        info.Status = WholeNumber(answer.value(QLatin1String("status")));
    const QJsonObject data = answer.value(QLatin1String("data")).toObject();
    info.Paid = WholeNumber(data.value(QLatin1String("privilege"))) == 10 ||
                info.ErrorText.contains(QStringLiteral("付费"));
    const QJsonValue playUrl = data.value(QLatin1String("play_url"));
    // An empty address is not listed, so HasPlayUrl true with empty PlayUrls means the service
    // answered but has no address.
    if (!playUrl.toString().isEmpty())
        info.PlayUrls.append(playUrl.toString());
    info.Preview = IsSet(data.value(QLatin1String("is_free_part")));
    const auto text = [&data](const char* AName) { return data.value(QLatin1String(AName)).toString().trimmed(); };
    info.Title = text("song_name");
    info.Artist = text("author_name");
    info.Album = text("album_name");
    info.CoverUrl = text("img");
    // Lyrics keep their outer blanks and line breaks, unlike the other texts; only lyrics made of
    // nothing but blanks are dropped.
    info.Lyrics = data.value(QLatin1String("lyrics")).toString();
    if (info.Lyrics.trimmed().isEmpty())
        info.Lyrics.clear();
    info.LengthMs = std::max(0, WholeNumber(data.value(QLatin1String("timelength"))));
    return info;
}

TSongInfo ReadSongInfoAnswer(int AHttpStatus, const QString& AAnswer) {
    TSongInfo info;
    info.Answered = true;
    info.HttpStatus = AHttpStatus;
    info.Brief = AnswerBrief(AAnswer);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(AAnswer.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        // Valid JSON that is an array has no parse error to quote, so it gets a text of its own.
        info.Error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                  : QStringLiteral("not a JSON object");
        return info;
    }
    info.Readable = true;
    const QJsonObject answer = doc.object();
    const auto text = [&answer](const char* AName) { return answer.value(QLatin1String(AName)).toString().trimmed(); };
    info.Status = answer.contains(QLatin1String("status")) ? WholeNumber(answer.value(QLatin1String("status"))) : -1;
    for (const char* name : {"errcode", "err_code", "error_code"}) {
        info.Code = WholeNumber(answer.value(QLatin1String(name)));
        if (info.Code != 0)
            break;
    }
    info.ErrorText = text("error");
    if (info.ErrorText.isEmpty())
        info.ErrorText = text("errmsg");
    // A song it will not give ends with its own words (Unavailable), not as
    // the first source's "paid".
    const QString url = text("url");
    // This looks at the type alone: an empty "url" string still sets HasPlayUrl, while PlayUrls
    // stays without it.
    info.HasPlayUrl = answer.value(QLatin1String("url")).isString();
    if (!url.isEmpty())
        info.PlayUrls.append(url);
    const QJsonValue backups = answer.value(QLatin1String("backup_url"));
    // A single value is wrapped in an array, so a lone string and a list take the same path. A
    // missing member yields one empty text, which is skipped, and an address already listed is not
    // added twice.
    for (const QJsonValue& backup : backups.isArray() ? backups.toArray() : QJsonArray{backups}) {
        const QString address = backup.toString().trimmed();
        if (!address.isEmpty() && !info.PlayUrls.contains(address))
            info.PlayUrls.append(address);
    }
    info.Title = text("songName");
    info.Artist = text("singerName");
    info.CoverUrl = text("album_img");
    if (info.CoverUrl.isEmpty())
        info.CoverUrl = text("imgUrl");
    info.CoverUrl.replace(QStringLiteral("{size}"), QStringLiteral("400"));
    const int seconds = WholeNumber(answer.value(QLatin1String("timeLength")));
    // This source gives seconds: 215 becomes 215000 ms. The upper bound keeps the product below
    // 2,000,000,000, which fits an int; a length outside the range becomes 0.
    info.LengthMs = seconds > 0 && seconds < 2000000 ? seconds * 1000 : 0;
    return info;
}

bool IsSignInRefusal(int ACode) {
    return ACode == 20010 || ACode == 30020;
}

QString Refusal(const TSongInfo& AInfo) {
    if (AInfo.Code == 30020 || AInfo.Code == 30022)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务要求安全验证（%1）")).arg(AInfo.Code);
    if (AInfo.Code == 20010)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "服务拒绝了这个请求（20010）"));
    return QString();
}

TSongInfo NoAnswer(const QString& AError) {
    TSongInfo info;
    // The message goes to Error, not to ErrorText, so a library message with "verify" in it is not
    // taken by FloodSignal for the service's own words.
    info.Error = AError;
    info.Brief = AnswerBrief(AError);
    return info;
}

QString FloodSignal(const TSongInfo& AInfo) {
    if (AInfo.HttpStatus == 429 || AInfo.HttpStatus == 403)
        return QStringLiteral("HTTP %1").arg(AInfo.HttpStatus);
    if (AInfo.Code == 1002 || AInfo.Code == 20028)
        return QStringLiteral(QT_TRANSLATE_NOOP("Message", "错误码 %1")).arg(AInfo.Code);
    static const QRegularExpression words(QStringLiteral("frequen|verif|频繁|验证"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (words.match(AInfo.ErrorText).hasMatch())
        return AInfo.ErrorText.left(80);
    return QString();
}

bool IsWebUrl(const QString& AUrl) {
    // A text without a scheme gives an empty one here and is refused, just like "file:".
    const QString scheme = QUrl(AUrl).scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

QString AnswerBrief(const QString& AText) {
    // Line breaks and runs of blanks become single blanks before the cut, so the result is one
    // line of at most 120 characters plus the ellipsis.
    QString text = AText.simplified();
    if (text.size() > 120)
        text = text.left(120) + QStringLiteral("…");
    return text;
}
