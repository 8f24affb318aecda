#pragma once
// A long download run of the real window against the fake song service,
// shared by the soak test (tests/app/SoakTest.cpp, 200 songs) and the soak
// program (bench/soak.cpp, 2 000 songs). The service lists N songs and
// refuses or cuts some transfers:
//   - every RefuseEvery-th song's audio is refused with 404: the song fails
//     for good with its reason, after one try;
//   - every BusyEvery-th song's first audio answer is a 503: tried again after
//     a pause, then saved;
//   - every CutEvery-th song's first transfer is cut mid-body: tried again
//     after a pause, then saved.
// One "开始下载" must run to its end with no help: every song saved or failed
// with a reason, the save folder holding the saved songs' whole files and
// nothing else.
#include "app/Main.h"
#include "app/SongView.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/MpegFrames.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TSoakOptions {
    int Songs = 200;
    int AudioBytes = 64 * 1024;
    int RefuseEvery = 5; // song i with i % RefuseEvery == 1
    int BusyEvery = 10;  // song i with i % BusyEvery == 7
    int CutEvery = 20;   // song i with i % CutEvery == 3
    // (none of these fall on the same song for 5, 10 and 20)
    // Longest wait for the run to end, in ms.
    int RunTimeoutMs = 30 * 60 * 1000;
};

struct TSoakResult {
    bool Listed = false;
    bool Ended = false; // the run ended within RunTimeoutMs
    int RunEnds = 0;    // end lines in the pane
    QString EndLine;    // the last of them
    int Saved = 0;      // rows 下载完成
    int Failed = 0;     // rows 下载失败：<reason>
};

inline std::string SoakSongHash(int i) {
    return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper().toStdString();
}

inline std::string SoakSongName(int i) {
    return QStringLiteral("歌曲 %1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
}

// The audio of song i: its index in the first bytes, then a pattern of its own.
// MPEG frames of about ASize bytes, their contents seeded by the song.
inline std::string SoakAudio(int i, int ASize) {
    return MpegFramesOfSize(size_t(ASize), uint32_t(i) + 1);
}

inline bool SoakRefused(const TSoakOptions& AOpt, int i) {
    return AOpt.RefuseEvery > 0 && i % AOpt.RefuseEvery == 1;
}
inline bool SoakBusyFirst(const TSoakOptions& AOpt, int i) {
    return AOpt.BusyEvery > 0 && i % AOpt.BusyEvery == 7;
}
inline bool SoakCutFirst(const TSoakOptions& AOpt, int i) {
    return AOpt.CutEvery > 0 && i % AOpt.CutEvery == 3;
}
// Downloads song i needs: a second one after a passing failure.
inline int SoakDownloads(const TSoakOptions& AOpt, int i) {
    return SoakBusyFirst(AOpt, i) || SoakCutFirst(AOpt, i) ? 2 : 1;
}
inline int SoakFailedSongs(const TSoakOptions& AOpt) {
    int n = 0;
    for (int i = 0; i < AOpt.Songs; ++i)
        n += SoakRefused(AOpt, i);
    return n;
}

// The share page at /soak/page, the song data and the audio files, scripted
// as above, on ASvc.
inline std::unique_ptr<TFakeSongs> SoakServeRoutes(TFakeService& ASvc, const TSoakOptions& AOpt) {
    auto songs = std::make_unique<TFakeSongs>(ASvc);
    std::vector<TFakeSong> list;
    list.reserve(size_t(AOpt.Songs));
    for (int i = 0; i < AOpt.Songs; ++i) {
        const std::string hash = SoakSongHash(i);
        // Listed under 90 s, so that audio of any length is never taken
        // for a preview.
        list.push_back({hash, SoakSongName(i), "歌手", 30 + i % 59});
        if (SoakRefused(AOpt, i))
            songs->SetAudio(hash, TFakeSongs::TAudio::Status404);
        else if (SoakBusyFirst(AOpt, i))
            songs->SetAudio(hash, TFakeSongs::TAudio::Status503, 1);
        else if (SoakCutFirst(AOpt, i))
            songs->SetAudio(hash, TFakeSongs::TAudio::Cut, 1);
    }
    songs->ServePage("/soak/page", list);
    // Made when asked for: 2 000 songs' bytes need not be held.
    const int size = AOpt.AudioBytes;
    songs->SetAudioMaker(
        [size](const std::string& AHash) { return SoakAudio(int(std::stoll(AHash, nullptr, 16)), size); });
    return songs;
}

class TSoakDriver {
public:
    // AOnProgress: called on the UI thread while the run goes on, with the
    // number of rows 下载完成 so far.
    TSoakDriver(TForm_Main& AForm, TSoakOptions AOpt, std::function<void(int)> AOnProgress = {})
        : FForm(AForm), FOpt(AOpt), FOnProgress(std::move(AOnProgress)) {}

    // Lists the songs of APageUrl, then downloads them with one "开始下载".
    TSoakResult Run(const QString& APageUrl) {
        TSoakResult result;
        FForm.Edit_URL->setText(APageUrl);
        FForm.Button_Test->click();
        const QString listed = QStringLiteral("总计曲目：%1 首").arg(FOpt.Songs);
        result.Listed = QTest::qWaitFor(
            [&] { return FForm.RowCount() == FOpt.Songs && Pane().count(listed) == 1; }, 120000);
        if (!result.Listed)
            return result;

        FForm.Button_Download->click();
        result.Ended = WaitRunEnd();
        for (const QString& msg : Pane())
            if (IsRunEnd(msg)) {
                ++result.RunEnds;
                result.EndLine = msg;
            }
        for (int r = 0; r < FForm.RowCount(); ++r) {
            result.Saved += Remark(r) == QStringLiteral("下载完成");
            result.Failed += Remark(r).startsWith(QStringLiteral("下载失败："));
        }
        return result;
    }

    // The memo lines without their time.
    QStringList Pane() const {
        QStringList out;
        for (const QString& line : FForm.MemoLines())
            out << line.section(QStringLiteral("==>"), 1);
        return out;
    }

    QString Remark(int ARow) const {
        return FForm.RowTexts(ARow).value(5);
    }

    // What is wrong with the end state: each refused song 下载失败 with the
    // 404 as its reason and one pane line, every other song 下载完成; the save
    // folder holding exactly one whole file per saved song and the playlist
    // file listing them in list order, nothing else (no temporary file).
    QStringList EndStateProblems() const {
        QStringList problems;
        const QStringList pane = Pane();
        const QDir dir(FForm.SaveDir());
        QSet<QString> expected{QStringLiteral("歌单.m3u8")};
        QStringList inOrder;
        for (int i = 0; i < FOpt.Songs; ++i) {
            const QString name = QString::fromStdString(SoakSongName(i));
            const QString remark = Remark(i);
            if (SoakRefused(FOpt, i)) {
                const QString reason = remark.mid(5);
                if (!remark.startsWith(QStringLiteral("下载失败：")) || !reason.contains(QStringLiteral("HTTP 404")))
                    problems << QStringLiteral("row %1: remark %2").arg(i).arg(remark);
                else if (pane.count(QStringLiteral("下载失败：%1（%2）").arg(name, reason)) != 1)
                    problems << QStringLiteral("song %1: not once in the pane").arg(i);
                continue;
            }
            if (remark != QStringLiteral("下载完成")) {
                problems << QStringLiteral("row %1: remark %2").arg(i).arg(remark);
                continue;
            }
            const QString file = name + QStringLiteral(".mp3");
            expected.insert(file);
            inOrder << file;
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                problems << QStringLiteral("song %1: no file").arg(i);
            else if (AudioAfterTag(f.readAll()) != QByteArray::fromStdString(SoakAudio(i, FOpt.AudioBytes)))
                problems << QStringLiteral("song %1: wrong content (%2 bytes)").arg(i).arg(f.size());
        }
        QFile playlist(dir.filePath(QStringLiteral("歌单.m3u8")));
        QStringList listed;
        if (playlist.open(QIODevice::ReadOnly))
            for (const QString& line : QString::fromUtf8(playlist.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                if (!line.startsWith(QLatin1Char('#')))
                    listed << line;
        if (listed != inOrder)
            problems << QStringLiteral("playlist lists %1 of %2 saved songs").arg(listed.size()).arg(inOrder.size());
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            if (!expected.contains(name))
                problems << QStringLiteral("unexpected entry %1").arg(name);
        const int failures = int(std::count_if(pane.begin(), pane.end(), [](const QString& AMsg) {
            return AMsg.startsWith(QStringLiteral("下载失败："));
        }));
        if (failures != SoakFailedSongs(FOpt))
            problems << QStringLiteral("%1 failure lines in the pane").arg(failures);
        return problems;
    }

private:
    static bool IsRunEnd(const QString& AMsg) {
        return AMsg == QStringLiteral("全部下载完成") || AMsg.startsWith(QStringLiteral("下载结束："));
    }

    int RowsDone() const {
        int n = 0;
        for (int r = 0; r < FForm.RowCount(); ++r)
            n += Remark(r) == QStringLiteral("下载完成");
        return n;
    }

    // Until the group has run empty and the run's end was shown.
    bool WaitRunEnd() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOpt.RunTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            QTest::qWait(50);
            if (FOnProgress)
                FOnProgress(RowsDone());
            TQJobGroup* group = FForm.DownloadGroup();
            const QStringList pane = Pane();
            if (group && group->RunningCount() + group->WaitingCount() == 0 &&
                std::any_of(pane.begin(), pane.end(), IsRunEnd))
                return true;
        }
        return false;
    }

    TForm_Main& FForm;
    TSoakOptions FOpt;
    std::function<void(int)> FOnProgress;
};
