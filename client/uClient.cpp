#include "client/uClient.h"

#include "client/SongPage.h"

#include <QRegularExpression>

QString FindShareLink(const QString& AText) {
    // A link ends at a blank, a quote or bracket, or the punctuation a share
    // message puts after it (Chinese full stops, commas, closing brackets).
    static const QRegularExpression link(
        QStringLiteral("https?://[^\\s<>\"'，。！？、；：（）【】《》「」『』]+"), QRegularExpression::CaseInsensitiveOption);
    QString found = link.match(AText).captured(0);
    while (!found.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(found.back()))
        found.chop(1);
    return found;
}

void TClient::GetOne(const QString& aurl) {
    ErrMsg = QStringLiteral("错误1");
    // However the fetch ends, the user gets exactly one message: the one that
    // ErrMsg holds at that moment.
    const auto fail = [this](const QString& ACause) {
        ErrMsg = QStringLiteral("歌单打开失败：") + ACause;
        throw EAbort();
    };
    try {
        if (aurl.trimmed().isEmpty())
            fail(QStringLiteral("链接为空"));
        const QString link = FindShareLink(aurl);
        if (link.isEmpty())
            fail(QStringLiteral("不是有效的链接"));
        temprs.reset();
        rs.clear();
        try {
            temprs = Fhttp->Get(link);
        } catch (const Exception& e) {
            fail(QStringLiteral("无法连接服务器（%1）").arg(e.Message()));
        }
        const int status = temprs->StatusCode();
        if (status != 200 && status != 203)
            fail(QStringLiteral("服务器返回 %1").arg(status));
        // A page that cannot be read (an unknown charset, damaged or oversized
        // compressed data) says so instead of "no song".
        try {
            rs = temprs->ContentAsString();
        } catch (const Exception& e) {
            fail(QStringLiteral("页面无法读取（%1）").arg(e.Message()));
        }
        QString hash;
        CheckExist(rs, SongRecordPattern(), hash, ErrMsg, QStringLiteral("歌单打开失败：页面中没有找到歌曲"));
        DoDspInfo(rs);
        // The count is of the songs the receiver lists: the records that read.
        // Counted after the hand-over, so that the first rows are not kept
        // waiting for it.
        int listed = 0;
        const int skipped = ReadSongPage(rs, [&listed](const TSongRecord&) { ++listed; });
        if (skipped > 0)
            DoDspMsg(QStringLiteral("有 %1 条歌曲记录无法读取，已跳过").arg(skipped));
        ErrMsg = QStringLiteral("总计曲目：%1 首").arg(listed);
    } catch (...) {
        DoDspMsg(ErrMsg);
        throw;
    }
    DoDspMsg(ErrMsg);
}
