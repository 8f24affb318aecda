/*
 * Builds the addresses of a playlist's page requests and turns each answer into a TListPage. Both
 * readers take the same path: AcceptedAnswer parses the text and turns away refusals, ReadSongs
 * walks the entries, and ListRecord makes a song of an entry's object. Ok is set as the last step,
 * so a page that is given up early keeps Ok false and carries an Error. Nothing but constant
 * tables is kept between calls.
 */
#include "client/SongList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace {

// A member that must be a whole number: its value, or ADefault when it is
// missing or no whole number.
int WholeMember(const QJsonObject& AObj, const QString& AName, int ADefault) {
    // JsonMemberText gives numbers and strings alike as text, so 300 and "300" both read as 300. A
    // missing member gives empty text, which toInt refuses, as it does "3.5" or a value beyond
    // int.
    bool ok = false;
    const int n = JsonMemberText(AObj, AName).trimmed().toInt(&ok, 10);
    return ok ? n : ADefault;
}

// A song of a list answer: its hash, its AName ("歌手 - 歌名"), its ALength
// in milliseconds, its higher qualities' hashes.
TSongRecord ListRecord(const QJsonObject& AObj, const QString& AName = QStringLiteral("name"),
                       const QString& ALength = QStringLiteral("timelen")) {
    TSongRecord rec;
    rec.Hash = JsonMemberText(AObj, QStringLiteral("hash")).trimmed();
    const QString name = JsonMemberText(AObj, AName);
    // Only the first separator splits: "A - B - C" gives singer "A" and song "B - C". The 3 below
    // is the separator's length; without a separator the singer stays empty.
    const qsizetype dash = name.indexOf(QLatin1String(" - "));
    if (dash >= 0) {
        rec.Singer = name.left(dash).trimmed();
        rec.SongName = name.mid(dash + 3).trimmed();
    } else {
        rec.SongName = name.trimmed();
    }
    rec.DurationMs = std::max(0, WholeMember(AObj, ALength, 0));
    rec.Duration = DurationText(rec.DurationMs);
    rec.HighHash = JsonMemberText(AObj, QStringLiteral("320hash")).trimmed();
    rec.LosslessHash = JsonMemberText(AObj, QStringLiteral("sqhash")).trimmed();
    return rec;
}

// An answer's JSON object with "status" 1 and "errcode" 0; none, with
// APage.Error saying why, otherwise.
std::optional<QJsonObject> AcceptedAnswer(const QString& AAnswer, TListPage& APage) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(AAnswer.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        APage.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表无法读取"));
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // A missing status reads as -1 and is refused, while a missing errcode reads as 0 and is no
    // obstacle.
    const int status = WholeMember(root, QStringLiteral("status"), -1);
    const int code = WholeMember(root, QStringLiteral("errcode"), 0);
    if (status != 1 || code != 0) {
        // A nonzero errcode is named even when the status is wrong too: status 0 with errcode
        // 20010 reports 20010.
        APage.Error = code != 0 ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表请求被拒绝（errcode %1）")).arg(code)
                                : QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表请求被拒绝（status %1）")).arg(status);
        return std::nullopt;
    }
    return root;
}

// Each song of AInfo read by ARead into APage; a record without a hash is
// counted as unreadable. False when AInfo is there but no array.
template <class F> bool ReadSongs(const QJsonValue& AInfo, TListPage& APage, F&& ARead) {
    // A missing or null member passes as a page without songs, since toArray then gives an empty
    // array. An object or text there fails before any song is added.
    if (!AInfo.isArray() && !AInfo.isUndefined() && !AInfo.isNull())
        return false;
    for (const QJsonValue& value : AInfo.toArray()) {
        // An entry that is no object becomes an empty record and so is counted as unreadable too,
        // which keeps Records() equal to the entries received.
        const TSongRecord rec = value.isObject() ? ARead(value.toObject()) : TSongRecord();
        if (rec.Hash.isEmpty())
            ++APage.Unreadable;
        else
            APage.Songs.append(rec);
    }
    return true;
}

} // namespace

TListPage ReadListPage(const QString& AAnswer) {
    TListPage page;
    const std::optional<QJsonObject> accepted = AcceptedAnswer(AAnswer, page);
    if (!accepted)
        return page;
    const QJsonObject& root = *accepted;
    const QJsonValue info = root.value(QStringLiteral("info"));
    // at(0) of an empty array gives an undefined value, so Name and ListVer then just stay empty.
    // They are read before the songs and stay filled even if the list below cannot be read.
    if (info.isArray() && info.toArray().at(0).isObject()) {
        const QJsonObject first = info.toArray().at(0).toObject();
        page.Name = JsonMemberText(first, QStringLiteral("name")).trimmed();
        page.ListVer = JsonMemberText(first, QStringLiteral("list_ver"));
    }
    const QJsonValue list = root.value(QStringLiteral("list"));
    if (!list.isObject()) {
        page.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表无法读取"));
        return page;
    }
    page.Count = WholeMember(list.toObject(), QStringLiteral("count"), -1);
    if (!ReadSongs(list.toObject().value(QStringLiteral("info")), page,
                   [](const QJsonObject& AObj) { return ListRecord(AObj); })) {
        page.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表无法读取"));
        return page;
    }
    page.Ok = true;
    return page;
}

TListPage ReadSpecialSongPage(const QString& AAnswer) {
    TListPage page;
    const std::optional<QJsonObject> accepted = AcceptedAnswer(AAnswer, page);
    if (!accepted)
        return page;
    const QJsonValue data = accepted->value(QStringLiteral("data"));
    if (!data.isObject()) {
        page.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表无法读取"));
        return page;
    }
    page.Count = WholeMember(data.toObject(), QStringLiteral("total"), -1);
    const auto read = [](const QJsonObject& AObj) {
        TSongRecord rec = ListRecord(AObj, QStringLiteral("filename"), QStringLiteral("duration"));
        rec.DurationMs *= 1000; // seconds
        // ListRecord has already formatted the raw seconds as if they were milliseconds, so the
        // text must be made again: 215 gave "0分0秒", 215000 gives "3分35秒".
        rec.Duration = DurationText(rec.DurationMs);
        return rec;
    };
    if (!ReadSongs(data.toObject().value(QStringLiteral("info")), page, read)) {
        page.Error = QStringLiteral(QT_TRANSLATE_NOOP("Message", "歌单列表无法读取"));
        return page;
    }
    page.Ok = true;
    return page;
}

QString SpecialSongPageUrl(const QString& ABase, const QString& AFinalUrl, const TPlaylistRef& ARef, int APage) {
    (void)AFinalUrl;
    QString base = ABase;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrlQuery query;
    // QUrlQuery leaves a bare "+" alone, which servers commonly read as a blank, so the id is
    // encoded first: "a+b" goes out as "a%2Bb".
    query.addQueryItem(QStringLiteral("specialid"), QString::fromLatin1(QUrl::toPercentEncoding(ARef.Id)));
    query.addQueryItem(QStringLiteral("page"), QString::number(APage));
    query.addQueryItem(QStringLiteral("pagesize"), QString::number(KLongListPageSize));
    return base + QStringLiteral("/api/v3/special/song?") + query.query(QUrl::FullyEncoded);
}

// ListRequestUrl sends this number as pagesize. SpecialSongPageUrl sends KLongListPageSize itself,
// so the two must be changed together.
int ListPageSizeOf(const TPlaylistRef& ARef) {
    return ARef.Kind == TPlaylistRef::TKind::Collection ? KListPageSize : KLongListPageSize;
}

QString ListRequestUrl(const QString& ABase, const QString& AFinalUrl, const TPlaylistRef& ARef, int APage) {
    static const QSet<QString> taken{QStringLiteral("_t"),    QStringLiteral("uid"),
                                     QStringLiteral("sign"),  QStringLiteral("global_collection_id"),
                                     QStringLiteral("listid"), QStringLiteral("type"),
                                     QStringLiteral("token"), QStringLiteral("share_type"),
                                     QStringLiteral("chain"), QStringLiteral("from")};
    // Names and values stay encoded all the way into the new query, so an escaped "&" inside a
    // value does not split it.
    const QUrlQuery from(QUrl(AFinalUrl).query(QUrl::FullyEncoded));
    QUrlQuery out;
    for (const auto& item : from.queryItems(QUrl::FullyEncoded))
        if (taken.contains(item.first))
            out.addQueryItem(item.first, item.second);
    // What the address carried wins: a value is added only when its name is not there yet, so ARef
    // never puts a second id beside the address's own.
    const auto add = [&out](const QString& AName, const QString& AValue) {
        if (!out.hasQueryItem(AName))
            out.addQueryItem(AName, QString::fromLatin1(QUrl::toPercentEncoding(AValue)));
    };
    if (ARef.Kind == TPlaylistRef::TKind::Collection) {
        add(QStringLiteral("global_collection_id"), ARef.Id);
    } else if (ARef.Kind == TPlaylistRef::TKind::Chain) {
        add(QStringLiteral("chain"), ARef.Id);
        add(QStringLiteral("json"), QStringLiteral("true"));
    }
    // The address's own page and pagesize are not in the taken set, so these are the only ones
    // sent.
    out.addQueryItem(QStringLiteral("page"), QString::number(APage));
    out.addQueryItem(QStringLiteral("pagesize"), QString::number(ListPageSizeOf(ARef)));
    QString base = ABase;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + QStringLiteral("/zlist/list?") + out.query(QUrl::FullyEncoded);
}

QString PageTitle(const QString& APage) {
    static const QRegularExpression title(QStringLiteral("<title[^>]*>([^<]*)</title>"),
                                          QRegularExpression::CaseInsensitiveOption);
    QString text = title.match(APage).captured(1);
    // The order matters: "&amp;" comes last, so "&amp;lt;" ends as the text "&lt;". Resolved
    // first, it would go on to become "<".
    static const QList<QPair<QString, QString>> references{
        {QStringLiteral("&lt;"), QStringLiteral("<")},    {QStringLiteral("&gt;"), QStringLiteral(">")},
        {QStringLiteral("&quot;"), QStringLiteral("\"")}, {QStringLiteral("&#39;"), QStringLiteral("'")},
        {QStringLiteral("&#x27;"), QStringLiteral("'")},  {QStringLiteral("&nbsp;"), QStringLiteral(" ")},
        {QStringLiteral("&amp;"), QStringLiteral("&")}};
    for (const auto& ref : references)
        text.replace(ref.first, ref.second, Qt::CaseInsensitive);
    return text.simplified();
}
