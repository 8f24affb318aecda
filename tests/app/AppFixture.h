#pragma once
// Shared fixture of the window tests: the real TForm_Main offscreen, its
// executable's folder pointed at a temporary folder, the error box replaced by
// a recorder, and helpers that wait on conditions.
#include "app/BackgroundWork.h"
#include "app/ErrorBox.h"
#include "app/Main.h"
#include "app/SongView.h"
#include "app/StoredSettings.h"
#include "client/DownloadRun.h"
#include "client/uClient.h"
#include "platform/AppPaths.h"
#include "platform/QLog.h"
#include "platform/QWorker.h"
#include "tests/support/FakeServiceConfig.h"
#include "tests/support/FakeSongs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class TAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(FDir.isValid());
        // Memo lines and the running time in a fixed format (H:mm:ss).
        QLocale::setDefault(QLocale::c());
        // Windows open and close in every test; none ends the application.
        QApplication::setQuitOnLastWindowClosed(false);
        SetExeFilePathForTests(FDir.path() + QStringLiteral("/tivrel"));
        SetErrorBoxHook([this](const QString& AMsg) { FErrors.append(AMsg); });
    }

    void TearDown() override {
        FForm.reset();
        // Fetches are not waited for by the window; they must end before the
        // fake service and the folder go.
        EXPECT_TRUE(TQWorkers::Instance().WaitForIdle(60000));
        TQLog::Instance().Shutdown();
        SetErrorBoxHook({});
        SetExeFilePathForTests(QString());
    }

    TForm_Main& Open() {
        FForm = std::make_unique<TForm_Main>(FService);
        return *FForm;
    }

    // Closes and frees the window (FormDestroy runs in between).
    void CloseForm() {
        if (FForm)
            FForm->close();
        FForm.reset();
    }

    // Serves ASongs as the share page "/share" of ASongs' service, puts AUrl
    // (that page's address) in the link box of the window (opened first if
    // need be) and lists it: returns once every row is there.
    void ListPage(TFakeSongs& ASongsOf, const QString& AUrl, const std::vector<TFakeSong>& ASongs) {
        ASongsOf.ServePage("/share", ASongs);
        if (!FForm)
            Open();
        FForm->Edit_URL->setText(AUrl);
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == int(ASongs.size()); }));
    }

    static bool WaitFor(const std::function<bool()>& APred, int AMsecs = 60000) {
        return QTest::qWaitFor(APred, AMsecs);
    }

    // Runs AWork on a thread of its own, as a job would, keeping the UI thread
    // serving hand-overs until it has ended.
    static void RunOnJobThread(const std::function<void()>& AWork) {
        std::atomic<bool> done{false};
        std::thread t([&] {
            AWork();
            done = true;
        });
        const bool ended = QTest::qWaitFor([&] { return done.load(); }, 60000);
        t.join();
        EXPECT_TRUE(ended);
    }

    QString MemoLastLine() const {
        const QStringList lines = FForm->MemoLines();
        return lines.isEmpty() ? QString() : lines.last();
    }

    QString LogPath() const { return FDir.path() + QStringLiteral("/Logs/tivrel.log"); }

    QByteArray LogBytes() const {
        TQLog::Instance().Flush();
        QFile f(LogPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    }

    // The log file's lines (UTF-16LE after the byte-order mark).
    QStringList LogLines() const {
        const QByteArray bytes = LogBytes();
        if (bytes.size() < 2)
            return {};
        const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2),
                                                (bytes.size() - 2) / 2);
        return text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }

    QString Path(const QString& ARel) const { return FDir.path() + QLatin1Char('/') + ARel; }

    QTemporaryDir FDir;
    // The service the window is made with (Open).
    TServiceConfig FService;
    QStringList FErrors;
    std::unique_ptr<TForm_Main> FForm;
};
