#include "client/SongPage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRegularExpression>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

QString JsonMemberText(const QJsonObject& AObj, const QString& AName) {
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

namespace {

const QRegularExpression& RecordPattern() {
    static const QRegularExpression re(SongRecordPattern());
    return re;
}

// The record's values, or nothing when it does not read.
std::optional<TSongRecord> ReadRecord(QStringView AText) {
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(AText.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject obj = doc.object();

    bool ok = false;
    const int length = JsonMemberText(obj, QStringLiteral("timelength")).toInt(&ok, 10);
    if (!ok)
        return std::nullopt;

    TSongRecord rec;
    rec.SongName = JsonMemberText(obj, QStringLiteral("song_name"));
    rec.Singer = JsonMemberText(obj, QStringLiteral("author_name"));
    rec.Duration = DurationText(length);
    rec.Hash = JsonMemberText(obj, QStringLiteral("hash"));
    rec.DurationMs = length;
    rec.HighHash = JsonMemberText(obj, QStringLiteral("320hash")).trimmed();
    rec.LosslessHash = JsonMemberText(obj, QStringLiteral("sqhash")).trimmed();
    return rec;
}

// The text with every lone surrogate replaced by U+FFFD: valid UTF-16, every
// character where it was, and to the record pattern the same text.
QString WithoutLoneSurrogates(const QString& AText) {
    if (AText.isValidUtf16())
        return AText;
    QString out = AText;
    for (qsizetype i = 0; i < out.size(); ++i) {
        if (out[i].isHighSurrogate() && i + 1 < out.size() && out[i + 1].isLowSurrogate())
            ++i;
        else if (out[i].isSurrogate())
            out[i] = QChar::ReplacementCharacter;
    }
    return out;
}

const QString KRecordOpening = QStringLiteral("{\"hash\":\"");

// Finds, for every record opening of one line, the closing brace that
// balances it, in one pass over the line.
//
// Where strings begin and end depends on where the reading starts, so each
// opening is read from its own brace. The reading is a three-state machine
// (outside a string, inside one, just after a backslash inside one), so at
// any point the readings begun so far are in at most three states; two that
// reach the same state read the rest of the line alike and go on as one
// track. A track keeps a stack of the braces it has opened; when two merge,
// their stacks are laid over each other from the top, since every later
// closing brace closes the top of both. A level holds the openings whose
// brace it is. A track whose stack runs empty has nothing left to find and
// ends.
class TLineBraces {
public:
    // AClose[i]: where the opening at AOpenings[i] closes, or -1.
    void Run(QStringView APage, qsizetype AFrom, qsizetype AEnd, const std::vector<qsizetype>& AOpenings,
             size_t AFirst, size_t ALast, std::vector<qsizetype>& AClose) {
        size_t next = AFirst;
        for (qsizetype i = AFrom; i < AEnd; ++i) {
            if (FLive == 0) {
                if (next == ALast)
                    break;
                i = AOpenings[next];
            }
            const char16_t c = APage[i].unicode();
            std::optional<size_t> opening;
            if (next < ALast && AOpenings[next] == i) {
                opening = next++;
                if (TrackIn(Out) < 0)
                    FTracks[size_t(FLive++)].State = Out;
            } else if (c != u'{' && c != u'}' && c != u'"' && c != u'\\' && !FEscaped) {
                continue; // changes nothing
            }
            Step(c, i, opening, AClose);
        }
        for (int t = 0; t < FLive; ++t)
            FTracks[size_t(t)].Stack.clear();
        FLive = 0;
        FEscaped = false;
    }

private:
    enum TState { Out, In, Escaped };
    using TLevel = std::vector<size_t>; // indexes of openings
    using TStack = std::vector<TLevel>;
    struct TTrack {
        TState State = Out;
        TStack Stack;
    };

    int TrackIn(TState AState) const {
        for (int t = 0; t < FLive; ++t)
            if (FTracks[size_t(t)].State == AState)
                return t;
        return -1;
    }

    void Drop(int ATrack) {
        --FLive;
        std::swap(FTracks[size_t(ATrack)], FTracks[size_t(FLive)]);
        FTracks[size_t(FLive)].Stack.clear();
    }

    void Step(char16_t AChar, qsizetype APos, std::optional<size_t> AOpening, std::vector<qsizetype>& AClose) {
        // Braces count outside strings only.
        if (AChar == u'{' || AChar == u'}') {
            const int out = TrackIn(Out);
            if (out >= 0) {
                TStack& stack = FTracks[size_t(out)].Stack;
                if (AChar == u'{') {
                    stack.emplace_back();
                    if (AOpening)
                        stack.back().push_back(*AOpening);
                } else if (!stack.empty()) {
                    for (size_t opening : stack.back())
                        AClose[opening] = APos;
                    stack.pop_back();
                    if (stack.empty())
                        Drop(out);
                }
            }
        }
        // Only quotes and backslashes change a state, and any character ends
        // an escape.
        if (AChar != u'"' && AChar != u'\\' && !FEscaped)
            return;
        for (int t = 0; t < FLive; ++t) {
            TState& state = FTracks[size_t(t)].State;
            switch (state) {
            case Out:
                state = AChar == u'"' ? In : Out;
                break;
            case In:
                state = AChar == u'"' ? Out : AChar == u'\\' ? Escaped : In;
                break;
            case Escaped:
                state = In;
                break;
            }
        }
        for (int a = 0; a < FLive; ++a)
            for (int b = FLive - 1; b > a; --b)
                if (FTracks[size_t(a)].State == FTracks[size_t(b)].State) {
                    Merge(FTracks[size_t(a)].Stack, FTracks[size_t(b)].Stack);
                    Drop(b);
                }
        FEscaped = TrackIn(Escaped) >= 0;
    }

    // Lays AFrom over AInto from the top.
    static void Merge(TStack& AInto, TStack& AFrom) {
        if (AInto.size() < AFrom.size())
            std::swap(AInto, AFrom);
        const size_t offset = AInto.size() - AFrom.size();
        for (size_t k = 0; k < AFrom.size(); ++k) {
            TLevel& into = AInto[offset + k];
            TLevel& from = AFrom[k];
            if (into.size() < from.size())
                std::swap(into, from);
            into.insert(into.end(), from.begin(), from.end());
        }
    }

    std::array<TTrack, 3> FTracks;
    int FLive = 0; // the tracks going on are FTracks[0, FLive)
    bool FEscaped = false; // one of them is just after a backslash
};

} // namespace

const QString& SongRecordPattern() {
    static const QString pattern = QStringLiteral("\\{\"hash\":\"(.*?)\".*?\\}");
    return pattern;
}

QList<TRecordSpan> FindSongRecords(const QString& APage) {
    // Every opening of the page, and where each one's brace is balanced.
    std::vector<qsizetype> openings;
    for (qsizetype at = APage.indexOf(KRecordOpening); at >= 0; at = APage.indexOf(KRecordOpening, at + 1))
        openings.push_back(at);
    std::vector<qsizetype> close(openings.size(), -1);
    TLineBraces braces;
    for (size_t first = 0; first < openings.size();) {
        const qsizetype lineFeed = APage.indexOf(u'\n', openings[first]);
        const qsizetype lineEnd = lineFeed < 0 ? APage.size() : lineFeed;
        size_t last = first;
        while (last < openings.size() && openings[last] < lineEnd)
            ++last;
        braces.Run(APage, openings[first], lineEnd, openings, first, last, close);
        first = last;
    }

    // The records, one after another as the pattern finds them. Each search
    // starts where the last record ended; PCRE would check the whole page for
    // valid UTF-16 on every one, so it is checked once here.
    const QString subject = WithoutLoneSurrogates(APage);
    QList<TRecordSpan> spans;
    qsizetype from = 0;
    size_t index = 0;
    while (from < subject.size()) {
        const QRegularExpressionMatch m = RecordPattern().match(
            subject, from, QRegularExpression::NormalMatch, QRegularExpression::DontCheckSubjectStringMatchOption);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(0);
        while (openings[index] < start)
            ++index;
        if (close[index] >= 0) {
            spans.append(TRecordSpan{start, close[index] - start + 1});
            from = close[index] + 1;
        } else {
            spans.append(TRecordSpan{start, 0});
            from = m.capturedEnd(0);
        }
    }
    return spans;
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

int ReadSongPage(const QString& APage, const std::function<void(const TSongRecord&)>& AOnRecord) {
    int skipped = 0;
    for (const TRecordSpan& span : FindSongRecords(APage)) {
        const std::optional<TSongRecord> rec =
            span.Length > 0 ? ReadRecord(QStringView(APage).mid(span.Start, span.Length)) : std::nullopt;
        if (rec)
            AOnRecord(*rec);
        else
            ++skipped;
    }
    return skipped;
}

QList<TSongRecord> ReadSongPage(const QString& APage, int* ASkipped) {
    QList<TSongRecord> out;
    const int skipped = ReadSongPage(APage, [&out](const TSongRecord& ARec) { out.append(ARec); });
    if (ASkipped)
        *ASkipped = skipped;
    return out;
}
