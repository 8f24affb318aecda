// What the window and the command line set up alike: which proxy a choice
// gives, when its password is asked for, and a run's options of the choices.
#include "app/RunSetup.h"

#include <gtest/gtest.h>

namespace {

struct TProxyCase {
    const char* Name;
    TProxyChoice Choice;
    bool PasswordAnswers; // the password source has one
    bool Ok;
    bool PasswordAsked;
    const char* Error;     // part of the reason; "" none
    TProxySettings Proxy;  // what comes out when Ok
};
void PrintTo(const TProxyCase& ACase, std::ostream* AOut) {
    *AOut << ACase.Name;
}

class DecideProxyTest : public ::testing::TestWithParam<TProxyCase> {};

TEST_P(DecideProxyTest, GivesTheProxyAndAsksThePasswordOnlyWhenNeeded) {
    const TProxyCase& c = GetParam();
    bool asked = false;
    TProxySettings proxy;
    proxy.Host = QStringLiteral("left-over");
    QString error = QStringLiteral("left-over");
    const bool ok = DecideProxy(
        c.Choice,
        [&asked, &c](QString& APassword) {
            asked = true;
            APassword = QStringLiteral("pw");
            return c.PasswordAnswers;
        },
        proxy, error);
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(asked, c.PasswordAsked);
    if (*c.Error)
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.Error))) << error.toStdString();
    else
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    const TProxySettings& want = ok ? c.Proxy : TProxySettings();
    EXPECT_EQ(proxy.Host, want.Host);
    EXPECT_EQ(proxy.Port, want.Port);
    EXPECT_EQ(proxy.Scheme, want.Scheme);
    EXPECT_EQ(proxy.UserName, want.UserName);
    EXPECT_EQ(proxy.Password, want.Password);
}

const TProxySettings KNone;
const TProxySettings KOpen{QStringLiteral("proxy.example"), 3128, QStringLiteral("http"), QString(), QString()};
const TProxySettings KLogin{QStringLiteral("proxy.example"), 3128, QStringLiteral("http"), QStringLiteral("ann"),
                            QStringLiteral("pw")};

INSTANTIATE_TEST_SUITE_P(
    Choices, DecideProxyTest,
    ::testing::Values(
        TProxyCase{"NoHostNoProxyNoPassword", {QString(), 0, QStringLiteral("ann")}, true, true, false, "", KNone},
        TProxyCase{"BlankHostIsNone", {QStringLiteral("  "), 3128, QString()}, true, true, false, "", KNone},
        TProxyCase{"HostWithoutLogin", {QStringLiteral(" proxy.example "), 3128, QString()}, true, true, false, "", KOpen},
        TProxyCase{"BlankUserIsNoLogin", {QStringLiteral("proxy.example"), 3128, QStringLiteral(" ")}, true, true, false, "", KOpen},
        TProxyCase{"LoginTakesThePassword", {QStringLiteral("proxy.example"), 3128, QStringLiteral(" ann ")}, true, true, true, "", KLogin},
        TProxyCase{"NoPasswordNoProxy", {QStringLiteral("proxy.example"), 3128, QStringLiteral("ann")}, false, false, true, "", KNone},
        TProxyCase{"BadHostBeforeThePassword", {QStringLiteral("http://proxy.example"), 3128, QStringLiteral("ann")}, true, false, false, "不是有效的主机名", KNone},
        TProxyCase{"PortZero", {QStringLiteral("proxy.example"), 0, QStringLiteral("ann")}, true, false, false, "端口 0 无效", KNone},
        TProxyCase{"PortTooHigh", {QStringLiteral("proxy.example"), 65536, QString()}, true, false, false, "端口 65536 无效", KNone}));

// The save folder: the chosen one, cleaned, or the default when none is.
TEST(RunSetup, SaveDirIsTheChosenOneElseTheDefault) {
    EXPECT_EQ(ChosenSaveDir(QString(), QStringLiteral("/d")), QStringLiteral("/d"));
    EXPECT_EQ(ChosenSaveDir(QStringLiteral("  "), QStringLiteral("/d")), QStringLiteral("/d"));
    EXPECT_EQ(ChosenSaveDir(QStringLiteral(" /m/x/../songs/ "), QStringLiteral("/d")), QStringLiteral("/m/songs"));
}

// The list's name reaches the run only when a playlist file is wanted.
TEST(RunSetup, RunOptionsNameThePlaylistOnlyWhenOneIsSaved) {
    TRunChoices choices;
    choices.SaveDir = QStringLiteral("/m/songs");
    choices.Jobs = 3;
    choices.NamePattern = 1;
    TProxySettings proxy = KOpen;
    TServiceConfig service;
    service.Addresses[QStringLiteral("song-data")] = QStringLiteral("https://127.0.0.1:1");
    TRunOptions options = RunOptionsOf(choices, proxy, service, QStringLiteral("晚安"));
    EXPECT_EQ(options.SaveDir, QStringLiteral("/m/songs"));
    EXPECT_EQ(options.MaxJobs, 3);
    EXPECT_EQ(options.Pattern, TNamePattern::SingerSongName);
    EXPECT_EQ(options.PlaylistName, QStringLiteral("晚安"));
    EXPECT_EQ(options.Proxy.Host, KOpen.Host);
    EXPECT_EQ(options.Service.Addresses, service.Addresses);
    choices.SavePlaylist = false;
    EXPECT_TRUE(RunOptionsOf(choices, proxy, service, QStringLiteral("晚安")).PlaylistName.isEmpty());
}

} // namespace

namespace {

// The speed both faces show: the first reading gives it whole, later ones
// move it by 30 %, readings closer than 200 ms to the last leave it.
TEST(RunSpeed, SmoothedOverReadingsAtLeast200MsApart) {
    struct TReading {
        qint64 Bytes;
        qint64 AtMs;
        double Expected; // bytes per second after it
    };
    const TReading readings[] = {
        {0, 0, 0},           // the start: nothing yet
        {5000, 100, 0},      // too soon after the start
        {100000, 500, 200000}, // 100 000 bytes in 0.5 s
        {110000, 600, 200000}, // too soon
        {250000, 1000, 0.7 * 200000 + 0.3 * 300000}, // 150 000 bytes since 500 ms
        {250000, 2000, 0.7 * 230000}, // nothing came
    };
    TRunSpeed speed;
    for (const TReading& r : readings) {
        speed.Read(r.Bytes, r.AtMs);
        EXPECT_DOUBLE_EQ(speed.BytesPerSecond(), r.Expected) << "at " << r.AtMs << " ms";
    }
}

} // namespace
