// The whole-number reading rule shared by the settings file and the controls.
#include "platform/WholeNumber.h"

#include "tests/platform/PrintCases.h"

#include <gtest/gtest.h>

#include <QString>

#include <climits>
#include <optional>

namespace {

// Runs one table of UTF-16 texts through both readers, TryReadWholeNumber and ReadWholeNumberDef.
// Each row pairs a text with the number expected from it, or with nullopt for a refusal. The
// parameterized test holds both functions against the same row, so they have to agree on what
// counts as a number.
struct TNumberCase {
    const char16_t* Text;
    std::optional<int> Expected; // nullopt: not a number
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// TNumberCase.
void PrintTo(const TNumberCase& ACase, std::ostream* AOut) {
    PrintCaseText(QString::fromUtf16(ACase.Text), AOut);
}

class WholeNumberTest : public ::testing::TestWithParam<TNumberCase> {};

TEST_P(WholeNumberTest, ReadsByTheRule) {
    const TNumberCase& c = GetParam();
    const QString text = QString::fromUtf16(c.Text);
    // No row expects 12345, so a refusal that wrote to the output, a zero for instance, would be
    // noticed.
    int value = 12345;
    const bool ok = TryReadWholeNumber(text, value);
    if (c.Expected) {
        ASSERT_TRUE(ok) << text.toStdString();
        EXPECT_EQ(value, *c.Expected) << text.toStdString();
    } else {
        EXPECT_FALSE(ok) << text.toStdString();
        EXPECT_EQ(value, 12345) << "left untouched";
    }
    // -99 is no row's number either: "$1F" must give 31 here and "1.0" must give -99.
    EXPECT_EQ(ReadWholeNumberDef(text, -99), c.Expected.value_or(-99));
}

// Hexadecimal digits are a 32-bit pattern: $FFFFFFFF is -1 and $80000000 is INT_MIN, while
// $100000000 needs a 33rd bit and is refused. Leading zeros don't count towards that size. Spaces
// and tabs may stand before a number, but nothing may follow it.
INSTANTIATE_TEST_SUITE_P(
    Rule, WholeNumberTest,
    ::testing::Values(
        // decimal
        TNumberCase{u"0", 0}, TNumberCase{u"12", 12}, TNumberCase{u"007", 7}, TNumberCase{u"+5", 5},
        TNumberCase{u"-5", -5}, TNumberCase{u" 7", 7}, TNumberCase{u"\t \t7", 7},
        TNumberCase{u"2147483647", INT_MAX}, TNumberCase{u"-2147483648", INT_MIN},
        TNumberCase{u"00000000000000000000000012", 12}, TNumberCase{u"2147483648", std::nullopt},
        TNumberCase{u"-2147483649", std::nullopt}, TNumberCase{u"99999999999999999999999", std::nullopt},
        // hexadecimal
        TNumberCase{u"$1F", 31}, TNumberCase{u"$1f", 31}, TNumberCase{u"0x1A", 26}, TNumberCase{u"0X1a", 26},
        TNumberCase{u"-$1F", -31}, TNumberCase{u" +0x10", 16}, TNumberCase{u"$FFFFFFFF", -1},
        TNumberCase{u"$7FFFFFFF", INT_MAX}, TNumberCase{u"$80000000", INT_MIN},
        TNumberCase{u"$000000000FF", 255}, TNumberCase{u"$100000000", std::nullopt},
        // not numbers
        TNumberCase{u"", std::nullopt}, TNumberCase{u" ", std::nullopt}, TNumberCase{u"+", std::nullopt},
        TNumberCase{u"-", std::nullopt}, TNumberCase{u"$", std::nullopt}, TNumberCase{u"0x", std::nullopt},
        TNumberCase{u"x1", std::nullopt}, TNumberCase{u"word", std::nullopt},
        TNumberCase{u"12 ", std::nullopt}, TNumberCase{u"1e3", std::nullopt},
        TNumberCase{u"1.0", std::nullopt}, TNumberCase{u"--1", std::nullopt},
        TNumberCase{u"+-1", std::nullopt}, TNumberCase{u"$-1", std::nullopt},
        TNumberCase{u"0x+1", std::nullopt}, TNumberCase{u"$1G", std::nullopt},
        TNumberCase{u"\u00A07", std::nullopt}, TNumberCase{u"\uFF17", std::nullopt}, // full-width 7
        TNumberCase{u"\u0663", std::nullopt},                                        // Arabic-Indic 3
        TNumberCase{u"\n7", std::nullopt}));

} // namespace
