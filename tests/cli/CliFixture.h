#pragma once
// The command-line face as a process: the test copy of the program
// (tivrel_test_face) run with no display variables against the fake service
// of the test, its files kept in a temporary folder.
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <string>
#include <vector>

struct TRunResult {
    int Code = -1;
    QString Out;
    QString Err;
};

inline QString Q(const std::string& AText) {
    return QString::fromStdString(AText);
}

class CliFixture : public ::testing::Test {
protected:
    TFakeService Svc;
    TFakeSongs Songs{Svc};
    QTemporaryDir Tmp;
    const std::vector<TFakeSong> List{{"aaa1", "歌一", "甲", 200}, {"bbb2", "Song Two", "乙", 65},
                                      {"ccc3", "Song Three", "丙", 7}};

    void SetUp() override {
        ASSERT_TRUE(Tmp.isValid());
        Songs.ServePage("/share/list", List);
        // Lyrics for one song: a .lrc file beside it when asked for.
        Songs.SetSongFields("aaa1", {"", "", "", "", "[ti:歌一]\n[00:01.00]第一句\n", 200000});
    }
    QString Link() const { return Svc.Url(QStringLiteral("/share/list")); }
    // Added to the next runs' environment.
    QProcessEnvironment ExtraEnv;
    QString Path(const QString& AName) const { return Tmp.filePath(AName); }
    // The settings file of the test copy under --data-dir.
    QString IniPath() const { return Path(QFileInfo(QStringLiteral(TIVREL_TEST_FACE)).fileName() + ".ini"); }

    // A clean environment: no display, HOME in the temp folder.
    QProcessEnvironment Environment() const {
        QProcessEnvironment env;
        env.insert(QStringLiteral("HOME"), Tmp.path());
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(QString::fromLatin1(name), qEnvironmentVariable(name));
        env.insert(QStringLiteral("TIVREL_TEST_CA_FILE"), TestDataPath(QStringLiteral("ca.pem")));
        env.insert(QStringLiteral("TIVREL_TEST_API_BASE"), Svc.BaseUrl());
        env.insert(QStringLiteral("TIVREL_TEST_SHORT_PAUSES"), QStringLiteral("1"));
        env.insert(ExtraEnv);
        return env;
    }
    void Prepare(QProcess& AProc, const QStringList& AArgs) {
        AProc.setProcessEnvironment(Environment());
        AProc.setWorkingDirectory(Tmp.path());
        AProc.start(QStringLiteral(TIVREL_TEST_FACE),
                    AArgs + QStringList{QStringLiteral("--data-dir"), Tmp.path()});
    }
    TRunResult Finish(QProcess& AProc) {
        TRunResult result;
        EXPECT_TRUE(AProc.waitForFinished(120000)) << "the program did not end";
        EXPECT_EQ(AProc.exitStatus(), QProcess::NormalExit);
        result.Code = AProc.exitCode();
        result.Out = QString::fromUtf8(AProc.readAllStandardOutput());
        result.Err = QString::fromUtf8(AProc.readAllStandardError());
        return result;
    }
    TRunResult Run(const QStringList& AArgs) {
        QProcess proc;
        Prepare(proc, AArgs);
        return Finish(proc);
    }
    QStringList FilesIn(const QString& ADir) const {
        QStringList files = QDir(Path(ADir)).entryList(QDir::Files | QDir::Hidden);
        files.sort();
        return files;
    }
};
