// The environment tests/CMakeLists.txt gives every test program reaches it
// whole: TIVREL_TEST_ENV_NAMES, set first, names every other variable set
// there (the sanitizers' options among them), and each of them must be set.
#include <QFileInfo>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(TestEnvironmentTest, EveryVariableOfTheHarnessArrives) {
    if (!qEnvironmentVariableIsSet("TIVREL_TEST_ENV_NAMES"))
        GTEST_SKIP() << "not run by ctest";
    const QStringList names =
        qEnvironmentVariable("TIVREL_TEST_ENV_NAMES").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    EXPECT_TRUE(names.contains(QStringLiteral("LSAN_OPTIONS"))) << names.join(QLatin1Char(' ')).toStdString();
    for (const QString& name : names)
        EXPECT_TRUE(qEnvironmentVariableIsSet(name.toLatin1().constData())) << name.toStdString();
    // The leak suppressions file is named by a path that exists.
    const QString lsan = qEnvironmentVariable("LSAN_OPTIONS");
    const QRegularExpressionMatch file = QRegularExpression(QStringLiteral("suppressions=([^:]+)")).match(lsan);
    ASSERT_TRUE(file.hasMatch()) << lsan.toStdString();
    EXPECT_TRUE(QFileInfo::exists(file.captured(1))) << file.captured(1).toStdString();
}

} // namespace
