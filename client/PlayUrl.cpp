/*
 * Answers questions about the raw text of a song-data answer: whether it names a play address and
 * which, whether it offers a preview, and whether the service is being asked too often. The calls
 * share no results; each works from the text anew. FindPlayUrl raises on text that is not JSON,
 * while the preview and flood checks read such text as an empty object and find nothing in it.
 */
#include "client/PlayUrl.h"

#include "platform/Exceptions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QVariant>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QRegularExpression& PlayUrlPattern() {
    static const QRegularExpression re(QStringLiteral("\"play_url\":\"(.*?)\""));
    return re;
}

QJsonObject AnswerObject(const QString& AAnswer) {
    return QJsonDocument::fromJson(AAnswer.toUtf8()).object();
}

} // namespace

bool HasPlayUrlMember(const QString& AAnswer) {
    return PlayUrlPattern().match(AAnswer).hasMatch();
}

bool FindPlayUrl(const QString& AAnswer, QString& APlayUrl) {
    // The text search comes before the parse, so an answer without the member gives false even
    // when it is not JSON. APlayUrl then keeps its old value.
    if (!HasPlayUrlMember(AAnswer))
        return false;
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(AAnswer.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Exception(QStringLiteral("The song data answer is not valid JSON: %1 (at %2)")
                            .arg(parseError.errorString())
                            .arg(parseError.offset));
    // A missing or wrongly typed step becomes an empty value here, so a "play_url" that lies
    // elsewhere in the answer gives true with an empty APlayUrl.
    APlayUrl =
        answer.object().value(QLatin1String("data")).toObject().value(QLatin1String("play_url")).toString();
    return true;
}

bool IsWebUrl(const QString& AUrl) {
    const QString scheme = QUrl(AUrl).scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool IsPreviewAnswer(const QString& AAnswer) {
    const QJsonValue part = AnswerObject(AAnswer).value(QLatin1String("data")).toObject().value(
        QLatin1String("is_free_part"));
    // Each conversion gives its default for another type: 1, "1" and true count, 2 or a missing
    // member does not.
    return part.toInt(0) == 1 || part.toString() == QLatin1String("1") || part.toBool(false);
}

QString FloodSignal(int AStatus, const QString& AAnswer) {
    if (AStatus == 429 || AStatus == 403)
        return QStringLiteral("HTTP %1").arg(AStatus);
    const QJsonObject answer = AnswerObject(AAnswer);
    for (const char* name : {"errcode", "err_code", "error_code"}) {
        // Through QVariant a code written as the string "1002" counts like the number.
        const int code = answer.value(QLatin1String(name)).toVariant().toInt();
        // 1002: "operating too frequently"; 20028: the address must be verified.
        if (code == 1002 || code == 20028)
            return QStringLiteral("错误码 %1").arg(code);
    }
    static const QRegularExpression words(QStringLiteral("frequen|verif|频繁|验证"),
                                          QRegularExpression::CaseInsensitiveOption);
    for (const char* name : {"error", "errmsg", "err_msg", "msg"}) {
        const QString text = answer.value(QLatin1String(name)).toString();
        if (words.match(text).hasMatch())
            return text.left(80);
    }
    return QString();
}
