#pragma once
// Readable names for the parameters of table-driven tests (here and in
// tests/settings), in the test output and in ctest's test names.
#include <QString>

#include <ostream>
#include <utility>

// A text as a case's name: its first 40 characters, control characters
// escaped so that a name stays on one line (failure messages print whole
// texts through tests/support/QtPrinters.h).
inline void PrintCaseText(const QString& AText, std::ostream* AOut) {
    QString shown;
    for (QChar c : AText.left(40))
        shown += c.unicode() < 0x20 ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                                    : QString(c);
    *AOut << '"' << shown.toStdString() << (AText.size() > 40 ? "...\"" : "\"");
}

// A text as a test's parameter, named by PrintCaseText (a QString parameter
// would be named by its whole text).
struct TCaseText {
    TCaseText(QString AText) : Text(std::move(AText)) {} // NOLINT: converts on purpose
    QString Text;
};
inline void PrintTo(const TCaseText& ACase, std::ostream* AOut) {
    PrintCaseText(ACase.Text, AOut);
}

// A case table whose rows carry a Name prints as that name; use after the
// row type, in the same namespace.
#define PRINT_CASE_BY_NAME(Type)                                                                             \
    [[maybe_unused]] void PrintTo(const Type& ACase, std::ostream* AOut) {                                   \
        *AOut << ACase.Name;                                                                                 \
    }
