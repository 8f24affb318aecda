// Failure messages print Qt's texts as text (tests/support/QtPrinters.h).
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace {

// Checks, through googletest's PrintToString, how QString, QByteArray and QStringList values
// appear in assertion messages, then provokes failing comparisons to see that both operands reach
// the message.
TEST(QtPrintersTest, TextsPrintAsUtf8WithControlCharactersEscaped) {
    struct TCase {
        QString Text;
        std::string Printed;
    } cases[] = {
        {QStringLiteral("歌曲下载失败"), "\"歌曲下载失败\""},
        {QString(), "\"\""},
        {QStringLiteral("a\"b\\c"), "\"a\\\"b\\\\c\""},
        {QStringLiteral("一\n二\t三\x7F\x01"), "\"一\\n二\\t三\\x7f\\x01\""},
        {QStringLiteral("😀"), "\"\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(::testing::PrintToString(c.Text), c.Printed);
    // The count is of bytes, not characters: 名 takes three in UTF-8.
    EXPECT_EQ(::testing::PrintToString(QByteArray("名")), "QByteArray(3) \"名\"");
    EXPECT_EQ(::testing::PrintToString(QStringList{QStringLiteral("甲"), QStringLiteral("乙")}),
              "{ \"甲\", \"乙\" }");
}

TEST(QtPrintersTest, AFailedComparisonShowsBothTexts) {
    // The macro wants exactly one non-fatal failure containing the given text, so each operand
    // needs its own run.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("已保存"), QStringLiteral("失败")), "\"已保存\"");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(QStringLiteral("已保存"), QStringLiteral("失败")), "\"失败\"");
}

} // namespace
