// The window's time texts: the long time format and the running time.
#include "app/TimeText.h"

#include <gtest/gtest.h>

namespace {

struct TFormatCase {
    const char* Locale;
    const char* Expected;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const TFormatCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Locale;
}

class LongTimeFormatTest : public ::testing::TestWithParam<TFormatCase> {};

// Time-zone parts go, hours lose their leading zero, the rest stays as the
// locale has it.
TEST_P(LongTimeFormatTest, DropsTimeZoneAndLeadingHourZero) {
    EXPECT_EQ(LongTimeFormat(QLocale(QString::fromUtf8(GetParam().Locale))),
              QString::fromUtf8(GetParam().Expected));
}

// en_US keeps its 12-hour h and AP marker, and ja_JP keeps the characters between its fields, so a
// rewrite to one fixed pattern would fail.
INSTANTIATE_TEST_SUITE_P(Locales, LongTimeFormatTest,
                         ::testing::Values(TFormatCase{"C", "H:mm:ss"}, TFormatCase{"zh_CN", "H:mm:ss"},
                                           TFormatCase{"en_US", "h:mm:ss AP"},
                                           TFormatCase{"de_DE", "H:mm:ss"},
                                           TFormatCase{"ja_JP", "H時mm分ss秒"}));

// The C locale is passed in, so the result does not depend on the machine's settings. Midnight
// keeps a single 0 for the hour.
TEST(LongTimeText, HoursWithoutLeadingZero) {
    EXPECT_EQ(LongTimeText(QTime(9, 5, 3), QLocale::c()), "9:05:03");
    EXPECT_EQ(LongTimeText(QTime(23, 59, 59), QLocale::c()), "23:59:59");
    EXPECT_EQ(LongTimeText(QTime(0, 0, 0), QLocale::c()), "0:00:00");
}

struct TRunCase {
    const char* Name;
    // May be negative, for a clock that now reads earlier than the start.
    qint64 Msecs; // now - start
    const char* Expected;
};
void PrintTo(const TRunCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Msecs << " ms";
}

class RunningTimeTest : public ::testing::TestWithParam<TRunCase> {
protected:
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

// A duration reads the same whatever the user's locale: never a time of day
// with AM/PM, never the locale's digits.
TEST_P(RunningTimeTest, DaysThenHoursMinutesSecondsInEveryLocale) {
    const QDateTime start(QDate(2024, 3, 1), QTime(10, 0, 0));
    for (const char* locale : {"C", "en_US", "zh_CN", "ar_EG", "ja_JP"}) {
        SCOPED_TRACE(locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
        EXPECT_EQ(RunningTimeText(start, start.addMSecs(GetParam().Msecs)), QString::fromUtf8(GetParam().Expected));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Spans, RunningTimeTest,
    ::testing::Values(TRunCase{"Start", 0, "0天0:00:00"}, TRunCase{"OneSecond", 1000, "0天0:00:01"},
                      TRunCase{"NoonHours", (12 * 3600 + 3) * 1000LL, "0天12:00:03"},
                      TRunCase{"DayAndMore", (26 * 3600 + 3 * 60 + 4) * 1000LL, "1天2:03:04"},
                      TRunCase{"JustUnderADay", 24 * 3600 * 1000LL - 1, "0天23:59:59"},
                      TRunCase{"OneDay", 24 * 3600 * 1000LL, "1天0:00:00"},
                      TRunCase{"TenDays", (10 * 24 * 3600 + 5) * 1000LL, "10天0:00:05"},
                      // a clock set back: the distance counts
                      TRunCase{"ClockSetBack", -(25 * 3600) * 1000LL, "1天1:00:00"}),
    [](const auto& AInfo) { return std::string(AInfo.param.Name); });

} // namespace
