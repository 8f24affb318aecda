// The playlist page reader of the listing: where each record lies (the
// pattern, then the brace that balances the record's opening one outside
// strings), the JSON of each record, the duration text. Nothing may raise.
// Where the records lie is checked against a plain reading of each record
// from its own brace, which takes longer on some pages but is easy to trust.
#include "fuzz/FuzzSupport.h"

#include "client/SongPage.h"

#include <QRegularExpression>

namespace {

QList<TRecordSpan> PlainSpans(const QString& APage) {
    const QRegularExpression pattern(SongRecordPattern());
    QList<TRecordSpan> spans;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = pattern.match(APage, from);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedStart(0);
        qsizetype close = -1;
        int depth = 0;
        bool inString = false;
        bool escaped = false;
        for (qsizetype i = start; i < APage.size() && APage[i] != u'\n'; ++i) {
            const QChar c = APage[i];
            if (inString) {
                if (escaped)
                    escaped = false;
                else if (c == u'\\')
                    escaped = true;
                else if (c == u'"')
                    inString = false;
            } else if (c == u'"') {
                inString = true;
            } else if (c == u'{') {
                ++depth;
            } else if (c == u'}' && --depth == 0) {
                close = i;
                break;
            }
        }
        if (close >= 0) {
            spans.append(TRecordSpan{start, close - start + 1});
            from = close + 1;
        } else {
            spans.append(TRecordSpan{start, 0});
            from = m.capturedEnd(0);
        }
    }
    return spans;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* AData, size_t ASize) {
    const QString page = FuzzText(AData, ASize);
    const QList<TRecordSpan> spans = FindSongRecords(page);
    const QList<TRecordSpan> plain = PlainSpans(page);
    FUZZ_CHECK(spans.size() == plain.size());
    for (qsizetype i = 0; i < spans.size(); ++i)
        FUZZ_CHECK(spans[i].Start == plain[i].Start && spans[i].Length == plain[i].Length);

    int listed = 0;
    const int skipped = ReadSongPage(page, [&listed](const TSongRecord& ARec) {
        ++listed;
        FUZZ_CHECK(ARec.Duration.contains(QStringLiteral("分")));
        FUZZ_CHECK(ARec.Duration.endsWith(QStringLiteral("秒")));
    });
    // Every record is either listed or skipped, and each begins with its own
    // {"hash":" in the page.
    FUZZ_CHECK(listed + skipped == spans.size());
    FUZZ_CHECK(spans.size() <= page.count(QStringLiteral("{\"hash\":\"")));
    return 0;
}
