// Text and identifier utilities of TSimpleClass: time stamps, GUID texts,
// random names, ASCII lower-casing, escape decoders and script evaluation.
#include "net/uSimpleClass.h"
#include "net/uSimpleClassUtils.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Checks the text helpers of TSimpleClass, mostly by tables of inputs and expected texts run
// through one loop. Where a result can't be known beforehand (clock, GUIDs, random names), the
// tests check its form, its bounds or how many distinct values come out. The fixture gives every
// test its own S, while the tests needing a fixed time or a chosen time limit call the free
// functions in SimpleClassUtils directly. The two thread tests build a TSimpleClass inside each
// worker instead of sharing S, and read the results only after joining.
class UtilsTest : public ::testing::Test {
protected:
    TSimpleClass S;
};

// ---- GetTs -------------------------------------------------------------

struct TTsCase {
    qint64 Msecs;
    // 0 asks for milliseconds and 1 for whole seconds; the other values tried, 2 and -1, give an
    // empty text.
    int Flag;
    const char* Expected;
};

TEST(TsTextTest, FormatsMillisecondsAndSecondsSinceTheEpoch) {
    const qint64 newYear2020 =
        QDateTime(QDate(2020, 1, 1), QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    // Seconds are cut toward zero, not rounded down: -1500 ms gives -1, where a floor would give
    // -2. Likewise 999 ms past the new year still gives 1577836800.
    const TTsCase cases[] = {
        {newYear2020, 0, "1577836800000"},
        {newYear2020, 1, "1577836800"},
        {newYear2020 + 999, 1, "1577836800"}, // fraction dropped
        {0, 0, "0"},
        {0, 1, "0"},
        {-1500, 1, "-1"},
        {-86400000, 1, "-86400"},
        {-86400000, 0, "-86400000"},
        {newYear2020, 2, ""},
        {newYear2020, -1, ""},
    };
    for (const TTsCase& c : cases)
        EXPECT_EQ(SimpleClassUtils::TsText(c.Msecs, c.Flag), QString::fromLatin1(c.Expected))
            << c.Msecs << " flag " << c.Flag;
}

TEST_F(UtilsTest, GetTsReadsTheCurrentUtcClock) {
    // Reading the clock on both sides brackets the two calls, so the test needs no tolerance for
    // slow machines.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const QString ms = S.GetTs(0);
    const QString secs = S.GetTs(1);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // Thirteen digits without a leading zero fit millisecond stamps from 2001 to 2286; the ten
    // digits asked of the seconds below cover the same span. A mix-up of the two units fails here.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{12}$")).match(ms).hasMatch())
        << ms.toStdString();
    EXPECT_GE(ms.toLongLong(), before);
    EXPECT_LE(ms.toLongLong(), after);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[1-9][0-9]{9}$")).match(secs).hasMatch())
        << secs.toStdString();
    // The bounds are divided the same way as the value. With before = 1999 and a reading at 2000,
    // the result 2 lies above 1999 / 1000 = 1.
    EXPECT_GE(secs.toLongLong(), before / 1000);
    EXPECT_LE(secs.toLongLong(), after / 1000);
    EXPECT_EQ(S.GetTs(7), QString());
}

// ---- GetGuid -----------------------------------------------------------

TEST_F(UtilsTest, GetGuidGivesTheThreeFormsInUppercase) {
    const struct {
        int Type;
        // Anchored at both ends, so extra characters fail too. Only capital hex digits match: type
        // 0 has hyphens, type 1 adds braces, type 2 is the bare 32 digits.
        const char* Pattern;
    } cases[] = {
        {0, "^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"},
        {1, "^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"},
        {2, "^[0-9A-F]{32}$"},
    };
    for (const auto& c : cases) {
        const QString guid = S.GetGuid(c.Type);
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.Pattern)).match(guid).hasMatch())
            << "type " << c.Type << ": " << guid.toStdString();
    }
    EXPECT_EQ(S.GetGuid(3), QString());
}

TEST_F(UtilsTest, GetGuidNeverRepeats) {
    // The three forms are taken in turn and stripped to their 32 digits. Without the stripping,
    // one GUID given in two forms would count as two different entries and a repeat would go
    // unseen.
    QSet<QString> seen;
    for (int i = 0; i < 1000; ++i)
        seen.insert(
            S.GetGuid(i % 3).remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-')));
    EXPECT_EQ(seen.size(), 1000);
}

// ---- GetRanonName_EN ---------------------------------------------------

const QRegularExpression NameForm(QStringLiteral("^[BCDFGHJKLMNPQRSTVWZ][a-z]{4,14}$"));

// NameForm takes one capital consonant and then 4 to 14 small letters, which makes the 5 to 15 in
// total. Random names may coincide by chance, so only more than 500 distinct ones out of 1000 are
// required.
TEST_F(UtilsTest, NamesHaveFiveToFifteenLettersAndACapitalConsonantFirst) {
    QSet<QString> distinct;
    for (int i = 0; i < 1000; ++i) {
        const QString name = S.GetRanonName_EN();
        ASSERT_TRUE(NameForm.match(name).hasMatch()) << name.toStdString();
        distinct.insert(name);
    }
    // Reseeded from a fine clock at every call: a fast loop still gets
    // different names, not one name a thousand times.
    EXPECT_GT(distinct.size(), 500);
}

TEST_F(UtilsTest, NamesCanBeMadeOnSeveralThreadsAtOnce) {
    constexpr int threads = 4;
    // Sized before the threads start, so the vector never reallocates while they run. Each worker
    // appends only to its own element, which is why no lock is needed.
    std::vector<QStringList> names(threads);
    std::vector<std::thread> workers;
    // The worker captures t by value; by reference it would see the loop counter change under it.
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&names, t] {
            TSimpleClass local;
            for (int i = 0; i < 300; ++i)
                names[t] << local.GetRanonName_EN();
        });
    // Joining comes before any check: it makes the workers' writes visible here, and destroying a
    // std::thread that is still joinable would end the program.
    for (std::thread& w : workers)
        w.join();
    for (const QStringList& list : names) {
        ASSERT_EQ(list.size(), 300);
        for (const QString& name : list)
            EXPECT_TRUE(NameForm.match(name).hasMatch()) << name.toStdString();
    }
}

// ---- LowerCaseAnsi -----------------------------------------------------

TEST_F(UtilsTest, LowerCaseAnsiTouchesOnlyAsciiCapitals) {
    EXPECT_EQ(S.LowerCaseAnsi("AbC-Z"), QByteArray("abc-z"));
    EXPECT_EQ(S.LowerCaseAnsi(QByteArray()), QByteArray());
    // Neighbours of A-Z and every byte from 128 up stay as they are.
    QByteArray high("@[`{");
    // The counter is an int because a char can't reach 256, and the loop would not end.
    for (int b = 128; b < 256; ++b)
        high.append(char(b));
    EXPECT_EQ(S.LowerCaseAnsi(high), high);
    // The explicit length keeps the zero byte and what follows it; without it the constructor
    // would stop at the zero and hold just "A".
    const QByteArray withZero("A\0B", 3);
    EXPECT_EQ(S.LowerCaseAnsi(withZero), QByteArray("a\0b", 3));
}

// ---- UnicodeToChinese / XToChinese ---------------------------------------

struct TEscapeCase {
    // The sources double the backslash, so the decoder gets the escape as plain characters, not a
    // character the C++ compiler has already decoded.
    QString Input;
    QString Expected;
};

TEST_F(UtilsTest, UnicodeToChineseDecodesFourDigitEscapes) {
    const TEscapeCase cases[] = {
        {QStringLiteral("a\\u4e2db"), QStringLiteral(u"a中b")},
        {QStringLiteral("\\u0041\\u0042"), QStringLiteral("AB")},
        {QStringLiteral("\\u4E2D\\u6587"), QStringLiteral(u"中文")},
        {QStringLiteral("\\ud83d\\ude00!"), QString::fromUtf8("\xF0\x9F\x98\x80!")}, // one character
        {QStringLiteral("\\u00410"), QStringLiteral("A0")},                          // four digits only
        {QStringLiteral("end\\u41"), QStringLiteral("endA")},                        // fewer at the end
        {QStringLiteral("no escape \\U0041 \\x41"), QStringLiteral("no escape \\U0041 \\x41")},
        {QString(), QString()},
    };
    for (const TEscapeCase& c : cases)
        EXPECT_EQ(S.UnicodeToChinese(c.Input), c.Expected) << c.Input.toStdString();
}

// Every escape becomes the character with that code: e4 b8 ad gives three characters, although the
// same bytes in UTF-8 would be one. A third digit is plain text, and a lone digit at the end
// counts as the whole value, so \x4 gives U+0004.
TEST_F(UtilsTest, XToChineseDecodesTwoDigitEscapesAsSingleCharacters) {
    const TEscapeCase cases[] = {
        {QStringLiteral("\\x41\\x42c"), QStringLiteral("ABc")},
        // A run of escapes is not read as UTF-8.
        {QStringLiteral("\\xe4\\xb8\\xad"), QStringLiteral(u"\u00e4\u00b8\u00ad")},
        {QStringLiteral("\\x414"), QStringLiteral("A4")},
        {QStringLiteral("\\xFF"), QString(QChar(0xFF))},
        {QStringLiteral("a\\x4"), QStringLiteral(u"a\u0004")},
        {QStringLiteral("plain \\u0041"), QStringLiteral("plain \\u0041")},
    };
    for (const TEscapeCase& c : cases)
        EXPECT_EQ(S.XToChinese(c.Input), c.Expected) << c.Input.toStdString();
}

TEST_F(UtilsTest, BadEscapesRaiseAConversionError) {
    const struct {
        QString Input;
        // Selects the decoder: true for UnicodeToChinese, false for XToChinese.
        bool Unicode;
    } cases[] = {
        {QStringLiteral("\\uZZZZ"), true},    {QStringLiteral("ok\\u"), true},
        {QStringLiteral("\\u12G4"), true},    {QStringLiteral("\\u-123"), true},
        {QStringLiteral("\\u4e2d\\u"), true}, {QStringLiteral("\\xZZ"), false},
        {QStringLiteral("tail\\x"), false},   {QStringLiteral("\\x+1"), false},
        {QStringLiteral("\\x4g"), false},
    };
    // The table covers escapes with no digits, with a wrong digit after good ones, and with a
    // sign, which a general number parser could accept. A good escape before the bad one does not
    // save the call.
    for (const auto& c : cases) {
        try {
            const QString result = c.Unicode ? S.UnicodeToChinese(c.Input) : S.XToChinese(c.Input);
            ADD_FAILURE() << c.Input.toStdString() << " gave " << result.toStdString();
        } catch (const EConvertError& e) {
            EXPECT_FALSE(e.Message().isEmpty());
        }
    }
    try {
        S.UnicodeToChinese(QStringLiteral("a\\uZZZZb"));
        ADD_FAILURE() << "no error";
    } catch (const EConvertError& e) {
        // The message has to quote the faulty escape itself, so that a user can find it in a long
        // text.
        EXPECT_TRUE(e.Message().contains(QStringLiteral("\\uZZZZ"))) << e.Message().toStdString();
    }
}

// ---- RunJs -------------------------------------------------------------

TEST_F(UtilsTest, RunJsEvaluatesTheExpressionAfterTheStatements) {
    // Code runs first, then Var is evaluated in the same globals, so Var may be any expression and
    // not just a name. Null and undefined results give the empty text as well, so a caller can't
    // tell them from an error.
    const struct {
        QString Code;
        QString Var;
        QString Expected;
    } cases[] = {
        {QStringLiteral("var a = 1 + 2;"), QStringLiteral("a"), QStringLiteral("3")},
        {QStringLiteral("var s = 'x' + 'y';"), QStringLiteral("s"), QStringLiteral("xy")},
        {QStringLiteral("function f(n) { return n * 2; } var r = f(21);"), QStringLiteral("r"),
         QStringLiteral("42")},
        {QString(), QStringLiteral("[1, 2].join('-')"), QStringLiteral("1-2")},
        {QStringLiteral("var t = true;"), QStringLiteral("t"), QStringLiteral("true")},
        {QStringLiteral("var u = '\\u4e2d';"), QStringLiteral("u"), QStringLiteral(u"中")},
        // Failures of every kind give the empty text.
        {QStringLiteral("var a = ;"), QStringLiteral("a"), QString()},
        {QStringLiteral("var a = 1;"), QStringLiteral("a +"), QString()},
        {QStringLiteral("throw new Error('boom');"), QStringLiteral("1"), QString()},
        {QStringLiteral("throw 'plain';"), QStringLiteral("1"), QString()},
        {QStringLiteral("var a = 1;"), QStringLiteral("(function () { throw undefined; })()"), QString()},
        {QStringLiteral("var a = 1;"), QStringLiteral("(function () { throw 'x'; })()"), QString()},
        {QStringLiteral("var a = 1;"), QStringLiteral("missing"), QString()},
        {QStringLiteral("var n = null;"), QStringLiteral("n"), QString()},
        {QStringLiteral("var v;"), QStringLiteral("v"), QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(S.RunJs(c.Code, c.Var), c.Expected) << c.Code.toStdString() << " / " << c.Var.toStdString();
}

TEST_F(UtilsTest, RunJsCarriesNothingOverBetweenCalls) {
    // 5 + 7 = 12 proves that both the variable and the replaced Math.max took effect in this call.
    // Otherwise the two checks below would pass without showing anything.
    EXPECT_EQ(S.RunJs(QStringLiteral("var kept = 5; Math.max = function () { return 7; };"),
                      QStringLiteral("kept + Math.max(1, 2)")),
              QStringLiteral("12"));
    EXPECT_EQ(S.RunJs(QString(), QStringLiteral("typeof kept")), QStringLiteral("undefined"));
    EXPECT_EQ(S.RunJs(QString(), QStringLiteral("Math.max(1, 2)")), QStringLiteral("2"));
}

TEST_F(UtilsTest, RunJsOffersNoFileNetworkOrHostObjects) {
    // typeof on an undeclared name gives "undefined" instead of throwing, which keeps a missing
    // object apart from a failed script, whose result would be empty.
    for (const char* name : {"XMLHttpRequest", "require", "Qt", "fetch", "console"})
        EXPECT_EQ(S.RunJs(QString(), QStringLiteral("typeof %1").arg(QLatin1String(name))),
                  QStringLiteral("undefined"))
            << name;
}

TEST(RunJsLimitTest, EndlessScriptsAreInterrupted) {
    // The loop sits in the statements here and in the expression below, so the limit has to cover
    // both stages. A result of "1" would mean the expression was still evaluated after the
    // interruption.
    EXPECT_EQ(SimpleClassUtils::RunJsWithin(QStringLiteral("while (true) {}"), QStringLiteral("1"), 200),
              QString());
    EXPECT_EQ(SimpleClassUtils::RunJsWithin(QStringLiteral("var a = 1;"),
                                            QStringLiteral("(function () { for (;;) {} })()"), 200),
              QString());
    // A script that ends in time is not cut short, and the call does not wait
    // for the limit to run out (a long limit here would show as a hang).
    EXPECT_EQ(SimpleClassUtils::RunJsWithin(QStringLiteral("var a = 2;"), QStringLiteral("a"), 120000),
              QStringLiteral("2"));
}

TEST_F(UtilsTest, RunJsWorksOnSeveralThreadsAtOnce) {
    constexpr int threads = 4;
    std::vector<QString> results(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&results, t] {
            TSimpleClass local;
            for (int i = 0; i < 5; ++i)
                results[t] += local.RunJs(QStringLiteral("var a = %1 * 10;").arg(t), QStringLiteral("a"));
        });
    for (std::thread& w : workers)
        w.join();
    // Thread 3 must end with "30" five times, 3030303030; a value leaking from another thread's
    // script would break the pattern.
    for (int t = 0; t < threads; ++t)
        EXPECT_EQ(results[t], QString::number(t * 10).repeated(5));
}

} // namespace
