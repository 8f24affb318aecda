#include "client/PlayUrl.h"

#include "platform/Exceptions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QUrl>

namespace {

const QRegularExpression& PlayUrlPattern() {
    static const QRegularExpression re(QStringLiteral("\"play_url\":\"(.*?)\""));
    return re;
}

} // namespace

bool HasPlayUrlMember(const QString& AAnswer) {
    return PlayUrlPattern().match(AAnswer).hasMatch();
}

bool FindPlayUrl(const QString& AAnswer, QString& APlayUrl) {
    if (!HasPlayUrlMember(AAnswer))
        return false;
    QJsonParseError parseError;
    const QJsonDocument answer = QJsonDocument::fromJson(AAnswer.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Exception(QStringLiteral("The song data answer is not valid JSON: %1 (at %2)")
                            .arg(parseError.errorString())
                            .arg(parseError.offset));
    APlayUrl =
        answer.object().value(QLatin1String("data")).toObject().value(QLatin1String("play_url")).toString();
    return true;
}

bool IsWebUrl(const QString& AUrl) {
    const QString scheme = QUrl(AUrl).scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
           scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}
