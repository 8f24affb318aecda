/*
 * Turns Qt values into the text GoogleTest puts on its output stream. Strings and byte arrays
 * share PrintEscaped, which builds the whole quoted text before writing it, while rectangles and
 * sizes go out as bare numbers.
 */
#include "tests/support/QtPrinters.h"

namespace {

// Quoted, with control characters, the quote and the backslash escaped.
void PrintEscaped(const QString& AText, std::ostream* AOut) {
    QString shown;
    shown.reserve(AText.size() + 2);
    shown += QLatin1Char('"');
    for (QChar c : AText) {
        const char16_t u = c.unicode();
        // The backslash is escaped too, so a typed backslash followed by n stays distinct from a
        // real line break; another control character such as U+0007 becomes \x07.
        if (u == u'"' || u == u'\\')
            shown += QLatin1Char('\\') + QString(c);
        else if (u == u'\n')
            shown += QStringLiteral("\\n");
        else if (u == u'\t')
            shown += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7F)
            shown += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    shown += QLatin1Char('"');
    *AOut << shown.toStdString();
}

} // namespace

void PrintTo(const QString& AText, std::ostream* AOut) {
    PrintEscaped(AText, AOut);
}

void PrintTo(const QByteArray& ABytes, std::ostream* AOut) {
    // Bytes that are not UTF-8 show as U+FFFD; the size tells them apart.
    *AOut << "QByteArray(" << ABytes.size() << ") ";
    PrintEscaped(QString::fromUtf8(ABytes), AOut);
}

// A rectangle 10 wide and 20 high at 3,4 prints as 3,4 10x20.
void PrintTo(const QRect& ARect, std::ostream* AOut) {
    *AOut << ARect.x() << "," << ARect.y() << " " << ARect.width() << "x" << ARect.height();
}

void PrintTo(const QSize& ASize, std::ostream* AOut) {
    *AOut << ASize.width() << "x" << ASize.height();
}
