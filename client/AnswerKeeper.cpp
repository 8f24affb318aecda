/*
 * Collects answers that could not be used, then writes them out as text files for a report. Keep
 * builds a masked copy of an answer and appends it to a list bounded by a count and a byte total;
 * an answer that does not fit is only counted. WriteTo turns the list into one file per answer
 * plus an index. The list, its byte total and the left-out count share one mutex, which Keep, the
 * two counters and WriteTo each take, so threads may mix these calls.
 */
#include "client/AnswerKeeper.h"

#include "platform/Exceptions.h"
#include "platform/Masking.h"

#include <QDir>
#include <QSaveFile>
#include <QUrl>

// Decoded text is encoded again as UTF-8; if decoding throws an Exception, the undecoded bytes are
// returned. A null answer gives an empty array.
QByteArray ReportBody(const IHTTPResponse& AAnswer) {
    if (!AAnswer)
        return {};
    try {
        return AAnswer->ContentAsString().toUtf8();
    } catch (const Exception&) {
        return AAnswer->ContentBytes();
    }
}

namespace {

// Every value of the user's cookies in AText masked (values too short to be
// told from other text are no secret of their own).
QByteArray MaskSignIn(QByteArray AText, const QList<TCookie>& ASignIn) {
    for (const TCookie& c : ASignIn) {
        const QByteArray value = c.Value.toUtf8();
        if (value.size() >= 4)
            AText.replace(value, QByteArrayLiteral("***"));
    }
    return AText;
}

// Goes through UTF-8 so that text and bytes share one replacement rule, including its minimum of 4
// bytes.
QString MaskSignIn(const QString& AText, const QList<TCookie>& ASignIn) {
    return QString::fromUtf8(MaskSignIn(AText.toUtf8(), ASignIn));
}

// Numbers start at 1 with three digits, so names sort in list order: index 0 gives answer-001.txt,
// index 499 gives answer-500.txt.
QString FileNameOf(int AIndex) {
    return QStringLiteral("answer-%1.txt").arg(AIndex + 1, 3, 10, QLatin1Char('0'));
}

// QSaveFile writes to a temporary file and puts it in place at commit, so a failed write leaves an
// earlier file at APath as it was.
bool WriteFile(const QString& APath, const QByteArray& ABytes, QString& AError) {
    QSaveFile file(APath);
    if (file.open(QIODevice::WriteOnly) && file.write(ABytes) == ABytes.size() && file.commit())
        return true;
    AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法写入 %1（%2）")).arg(QDir::toNativeSeparators(APath), file.errorString());
    return false;
}

} // namespace

void TAnswerKeeper::Keep(const QString& AWhat, const QString& AWhy, const QString& AUrl, const IHTTPResponse& AAnswer,
                         const QByteArray& ABody, const QList<TCookie>& ASignIn) {
    TAnswer answer;
    answer.At = QDateTime::currentDateTime();
    answer.What = AWhat;
    answer.Why = MaskSignIn(AWhy, ASignIn);
    answer.Url = MaskSignIn(MaskedUrl(QUrl(AUrl), true), ASignIn);
    // Without an answer Status stays 0, which WriteTo shows as 没有回答.
    if (AAnswer) {
        answer.Status = AAnswer->StatusCode();
        answer.StatusText = AAnswer->StatusText();
        answer.Headers = MaskedHeaders(AAnswer->Headers());
        for (TNetHeader& h : answer.Headers)
            h.second = MaskSignIn(h.second, ASignIn);
    }
    answer.BodySize = ABody.size();
    answer.Body = MaskSignIn(ABody.left(KBodyBytes), ASignIn);
    qint64 size = answer.Body.size() + answer.Url.size() + answer.Why.size();
    for (const TNetHeader& h : answer.Headers)
        size += h.first.size() + h.second.size();
    // Masking is done by now, so other threads wait only for the limit check and the append.
    std::lock_guard<std::mutex> lock(FLock);
    // A refused answer leaves FBytes unchanged, so a smaller one that comes later may still fit.
    if (FAnswers.size() >= KMostAnswers || FBytes + size > KMostBytes) {
        ++FLeftOut;
        return;
    }
    FBytes += size;
    FAnswers.append(std::move(answer));
}

int TAnswerKeeper::Kept() const {
    std::lock_guard<std::mutex> lock(FLock);
    return int(FAnswers.size());
}

int TAnswerKeeper::LeftOut() const {
    std::lock_guard<std::mutex> lock(FLock);
    return FLeftOut;
}

bool TAnswerKeeper::WriteTo(const QString& ADir, QString& AError) const {
    // Held until the last file is written: the list cannot change between the answer files and the
    // index, and Keep waits meanwhile.
    std::lock_guard<std::mutex> lock(FLock);
    if (!QDir().mkpath(ADir)) {
        AError = QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法创建文件夹 %1")).arg(QDir::toNativeSeparators(ADir));
        return false;
    }
    const QDir dir(ADir);
    QString index = QStringLiteral("服务无法使用的回答：%1 个").arg(FAnswers.size());
    if (FLeftOut > 0)
        index += QStringLiteral("；另有 %1 个超过上限（%2 个、%3 MiB）未保存")
                     .arg(FLeftOut)
                     .arg(KMostAnswers)
                     .arg(KMostBytes >> 20);
    index += QStringLiteral("\n登录信息、令牌、签名和标识已遮盖为 ***。\n\n");
    for (int i = 0; i < FAnswers.size(); ++i) {
        const TAnswer& a = FAnswers[i];
        const QString status = a.Status > 0 ? QString::number(a.Status) : QStringLiteral("没有回答");
        index += FileNameOf(i) + QLatin1Char('\t') + a.At.toString(Qt::ISODateWithMs) + QLatin1Char('\t') + a.What +
                 QLatin1Char('\t') + status + QLatin1Char('\t') + a.Why + QLatin1Char('\t') + a.Url + QLatin1Char('\n');
        // One arg call with all six texts fills the places in a single pass; chained calls would
        // take a "%2" inside an address for a place to fill.
        QString head = QStringLiteral("请求：%1 %2\n时间：%3\n原因：%4\n状态：%5 %6\n")
                           .arg(a.What, a.Url, a.At.toString(Qt::ISODateWithMs), a.Why, status, a.StatusText);
        for (const TNetHeader& h : a.Headers)
            head += h.first + QStringLiteral(": ") + h.second + QLatin1Char('\n');
        head += a.BodySize > a.Body.size()
                    ? QStringLiteral("\n（回答共 %1 字节，以下为前 %2 字节）\n").arg(a.BodySize).arg(a.Body.size())
                    : QStringLiteral("\n");
        if (!WriteFile(dir.filePath(FileNameOf(i)), head.toUtf8() + a.Body, AError))
            return false;
    }
    // The index goes last, so it is written only once every answer file it lists has been.
    return WriteFile(dir.filePath(QStringLiteral("index.txt")), index.toUtf8(), AError);
}
