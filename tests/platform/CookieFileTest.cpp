// The user's own cookies read from a cookies file or a pasted header: what is
// taken, what is left out and counted, and a line that does not read.
#include "platform/CookieFile.h"

#include <gtest/gtest.h>

namespace {

const QStringList KServiceHosts{QStringLiteral("127.0.0.1")};

// name@domain, with the marks that differ from a plain cookie.
QStringList Shown(const QList<TCookie>& ACookies) {
    QStringList out;
    for (const TCookie& c : ACookies) {
        QString s = c.Name + QLatin1Char('=') + c.Value + QLatin1Char('@') + c.Domain + c.Path;
        if (c.HostOnly)
            s += QStringLiteral(" host");
        if (c.Secure)
            s += QStringLiteral(" secure");
        if (c.HttpOnly)
            s += QStringLiteral(" httponly");
        s += c.Expires.isValid() ? QStringLiteral(" until %1").arg(c.Expires.toSecsSinceEpoch()) : QStringLiteral(" session");
        out << s;
    }
    return out;
}

TEST(CookieFileTest, AFileGivesTheServicesCookiesAndCountsTheOthers) {
    const QString file = QStringLiteral(
        "# Netscape HTTP Cookie File\r\n"
        "# https://curl.se/docs/http-cookies.html\r\n"
        "\r\n"
        ".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid\tm1\r\n"
        "#HttpOnly_.kugou.com\tTRUE\t/\tTRUE\t1900000000\ttoken\tt1\r\n"
        "www.kugou.com\tFALSE\t/yy\tFALSE\t0\tdfid\td1\r\n"
        "KuGou.COM\tFALSE\t/\tFALSE\t0\tuserid\t42\r\n"
        "127.0.0.1\tFALSE\t/\tFALSE\t0\tmid\tx\r\n"
        ".example.com\tTRUE\t/\tFALSE\t0\tsid\tother\r\n"
        "notkugou.com\tFALSE\t/\tFALSE\t0\tsid\tother\r\n"
        "#HttpOnly_.kugou.com.evil.net\tTRUE\t/\tFALSE\t0\ttoken\tstolen\r\n"
        "   \n"
        ".kugou.com\tTRUE\t/\tFALSE\t0\tempty\t\n");
    const TCookiesRead read = ReadCookiesFile(file, KServiceHosts);
    EXPECT_TRUE(read.Ok()) << read.Error.toStdString();
    EXPECT_EQ(Shown(read.Cookies), (QStringList{
                                       QStringLiteral("kg_mid=m1@.kugou.com/ session"),
                                       QStringLiteral("token=t1@.kugou.com/ secure httponly until 1900000000"),
                                       QStringLiteral("dfid=d1@www.kugou.com/yy host session"),
                                       QStringLiteral("userid=42@kugou.com/ host session"),
                                       QStringLiteral("mid=x@127.0.0.1/ host session"),
                                       QStringLiteral("empty=@.kugou.com/ session"),
                                   }));
    EXPECT_EQ(read.Ignored, 3);
    EXPECT_EQ(read.IgnoredNote(), QStringLiteral("已忽略 3 个其他网站的 Cookie"));
    // Written out and read again, the same cookies.
    const TCookiesRead again = ReadCookiesText(CookiesText(read.Cookies), KServiceHosts);
    EXPECT_EQ(Shown(again.Cookies), Shown(read.Cookies));
    EXPECT_EQ(again.IgnoredNote(), QString());
}

TEST(CookieFileTest, ALineThatDoesNotReadIsNamedAndNothingIsTaken) {
    const QString good = QStringLiteral(".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid\tsecretvalue\n");
    struct TCase {
        const char* Line;
        const char* Why;
    };
    const TCase cases[] = {
        {".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid", "实有 6 个"},
        {".kugou.com TRUE / FALSE 0 kg_mid secretvalue", "实有 1 个"},
        {".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid\tsecretvalue\textra", "实有 8 个"},
        {".kugou.com\tyes\t/\tFALSE\t0\tkg_mid\tsecretvalue", "第 2 个字段"},
        {".kugou.com\tTRUE\tyy\tFALSE\t0\tkg_mid\tsecretvalue", "路径"},
        {".kugou.com\tTRUE\t/\t1\t0\tkg_mid\tsecretvalue", "第 4 个字段"},
        {".kugou.com\tTRUE\t/\tFALSE\tsoon\tkg_mid\tsecretvalue", "过期时间"},
        {".kugou.com\tTRUE\t/\tFALSE\t-5\tkg_mid\tsecretvalue", "过期时间"},
        {".kugou.com\tTRUE\t/\tFALSE\t0\t\tsecretvalue", "名称"},
        {".kugou.com\tTRUE\t/\tFALSE\t0\tk g\tsecretvalue", "名称"},
        {".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid\tsecret;value", "不允许的字符"},
        {".kugou.com\tTRUE\t/\tFALSE\t0\tkg_mid\tsecret\x01value", "不允许的字符"},
        {"\tTRUE\t/\tFALSE\t0\tkg_mid\tsecretvalue", "没有域名"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // The bad line is the third: after a good one and a comment.
        const TCookiesRead read =
            ReadCookiesFile(good + QStringLiteral("# a comment\n") + QString::fromUtf8(c.Line) + QLatin1Char('\n') + good,
                            KServiceHosts);
        EXPECT_FALSE(read.Ok());
        EXPECT_TRUE(read.Cookies.isEmpty());
        EXPECT_TRUE(read.Error.startsWith(QStringLiteral("Cookie 文件第 3 行无法读取（"))) << read.Error.toStdString();
        EXPECT_TRUE(read.Error.contains(QString::fromUtf8(c.Why))) << read.Error.toStdString();
        EXPECT_FALSE(read.Error.contains(QStringLiteral("secret"))) << read.Error.toStdString();
    }
    // A file with no cookie of the service takes nothing and says why.
    const TCookiesRead none = ReadCookiesFile(QStringLiteral(".example.com\tTRUE\t/\tFALSE\t0\ta\tb\n"), KServiceHosts);
    EXPECT_EQ(none.Error, QStringLiteral("Cookie 文件中没有酷狗的 Cookie（已忽略 1 个其他网站的 Cookie）：请在登录酷狗的浏览器中导出"));
    EXPECT_FALSE(ReadCookiesFile(QStringLiteral("# nothing\n\n"), KServiceHosts).Ok());
}

TEST(CookieFileTest, APastedHeaderIsTakenAsItIs) {
    struct TCase {
        const char* Text;
        QStringList Cookies; // empty: refused
        const char* Error;
    };
    const TCase cases[] = {
        {"Cookie: kg_mid=m1; token=t=1; userid=42", {"kg_mid=m1@/ session", "token=t=1@/ session", "userid=42@/ session"}, ""},
        {"  cookie:kg_mid=m1;;dfid=d1;  ", {"kg_mid=m1@/ session", "dfid=d1@/ session"}, ""},
        {"kg_mid=m1", {"kg_mid=m1@/ session"}, ""},
        {"kg_mid=m1; junk", {}, "粘贴的 Cookie 第 2 项无法读取"},
        {"=m1", {}, "粘贴的 Cookie 第 1 项无法读取"},
        {"kg_mid=m1\r\nX-Other: y", {}, "粘贴的 Cookie 第 1 项无法读取"},
        {"Cookie:", {}, "粘贴的内容中没有 Cookie"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        const TCookiesRead read = ReadCookieHeader(QString::fromUtf8(c.Text));
        EXPECT_EQ(Shown(read.Cookies), c.Cookies);
        EXPECT_EQ(read.Ok(), !c.Cookies.isEmpty());
        if (*c.Error)
            EXPECT_TRUE(read.Error.startsWith(QString::fromUtf8(c.Error))) << read.Error.toStdString();
        else
            EXPECT_EQ(read.Error, QString());
        EXPECT_EQ(read.Ignored, 0);
    }
    // Told apart from a file by its look, and written back as a header.
    const TCookiesRead header = ReadCookiesText(QStringLiteral("kg_mid=m1; dfid=d1\n"), KServiceHosts);
    EXPECT_EQ(Shown(header.Cookies), (QStringList{"kg_mid=m1@/ session", "dfid=d1@/ session"}));
    EXPECT_EQ(CookiesText(header.Cookies), QStringLiteral("Cookie: kg_mid=m1; dfid=d1"));
    EXPECT_EQ(ReadCookiesText(QStringLiteral(".kugou.com\tTRUE\t/\tFALSE\t0\ta\tb"), KServiceHosts).Cookies.size(), 1);
}

} // namespace
