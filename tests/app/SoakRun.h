#pragma once
// A long download run of the real window against the fake service, shared by
// the soak test (tests/app/SoakTest.cpp, 200 songs) and the soak program
// (bench/soak.cpp, 2 000 songs). The service lists N songs; every
// FailFirstEvery-th song's first audio answer is a 404 (Download reports
// 下载失败 and the window queues the song again), every DropEvery-th song's
// first audio transfer is cut off mid-body (Download raises, the job ends with
// a logged error and the row keeps its remark). When a run has ended, the rows
// not yet 下载完成 are downloaded again one by one through the context menu's
// "下载", as a user would, until all are done.
#include "app/Main.h"
#include "tests/support/FakeService.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

struct TSoakOptions {
    int Songs = 200;
    int AudioBytes = 64 * 1024;
    int FailFirstEvery = 5; // song i with i % FailFirstEvery == 1
    int DropEvery = 20;     // song i with i % DropEvery == 3 (never one of the above for 5 and 20)
    int MaxRounds = 5;
    // Longest wait for one run to end, in ms.
    int RunTimeoutMs = 30 * 60 * 1000;
};

// What the service saw; filled by its handlers (any thread).
struct TSoakServerCounts {
    std::mutex Lock;
    std::map<int, int> AudioTries; // song -> audio requests
    int Answers404 = 0;
    int Dropped = 0;
    int SongData = 0;
};

struct TSoakResult {
    bool Listed = false;
    int Rounds = 0;               // 1: the first "开始下载" was enough
    bool Ended = true;            // every run ended within RunTimeoutMs
    int Completed = 0;            // rows 下载完成 at the end
    QList<int> LeftAfterFirstRun; // rows not 下载完成 when the first run ended
};

inline std::string SoakSongHash(int i) {
    return QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')).toUpper().toStdString();
}

inline std::string SoakSongName(int i) {
    return QStringLiteral("歌曲 %1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
}

// The audio of song i: its index in the first bytes, then a pattern of its own.
inline std::string SoakAudio(int i, int ASize) {
    std::string bytes(size_t(ASize), '\0');
    for (size_t k = 0; k < bytes.size(); ++k)
        bytes[k] = char((k * 31 + size_t(i) * 7 + k / 253) & 0xFF);
    const std::string head = "SONG" + std::to_string(i) + ";";
    bytes.replace(0, std::min(head.size(), bytes.size()), head.substr(0, bytes.size()));
    return bytes;
}

inline bool SoakFailsFirst(const TSoakOptions& AOpt, int i) {
    return AOpt.FailFirstEvery > 0 && i % AOpt.FailFirstEvery == 1;
}

inline bool SoakDropsFirst(const TSoakOptions& AOpt, int i) {
    return AOpt.DropEvery > 0 && i % AOpt.DropEvery == 3;
}

// Registers the share page (/soak/page), the song-data API (/yy/index.php) and
// the audio files (/soak/audio/<hash>.mp3) on ASvc.
inline std::shared_ptr<TSoakServerCounts> SoakServeRoutes(TFakeService& ASvc, const TSoakOptions& AOpt) {
    auto counts = std::make_shared<TSoakServerCounts>();
    std::string page = "<script>var data=[\n";
    for (int i = 0; i < AOpt.Songs; ++i)
        page += "{\"hash\":\"" + SoakSongHash(i) + "\",\"song_name\":\"" + SoakSongName(i) +
                "\",\"author_name\":\"歌手\",\"timelength\":" + std::to_string(180000 + i) + "},\n";
    ASvc.ServeText("/soak/page", page + "];</script>");

    const std::string base = ASvc.BaseUrl().toStdString();
    ASvc.Server().Get("/yy/index.php", [base, counts](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard<std::mutex> lock(counts->Lock);
            ++counts->SongData;
        }
        const std::string hash = req.get_param_value("hash");
        res.set_content(R"({"status":1,"err_code":0,"data":{"hash":")" + hash + R"(","play_url":")" + base +
                            "/soak/audio/" + hash + R"(.mp3"}})",
                        "application/json");
    });
    ASvc.Server().Get(R"(/soak/audio/([0-9A-F]{32})\.mp3)",
                      [AOpt, counts](const httplib::Request& req, httplib::Response& res) {
                          const int i = int(std::stoll(req.matches[1].str(), nullptr, 16));
                          int tries = 0;
                          {
                              std::lock_guard<std::mutex> lock(counts->Lock);
                              tries = ++counts->AudioTries[i];
                              if (tries == 1 && SoakFailsFirst(AOpt, i))
                                  ++counts->Answers404;
                              if (tries == 1 && SoakDropsFirst(AOpt, i))
                                  ++counts->Dropped;
                          }
                          if (tries == 1 && SoakFailsFirst(AOpt, i)) {
                              res.status = 404;
                              res.set_content("not found", "text/plain");
                              return;
                          }
                          auto audio = std::make_shared<std::string>(SoakAudio(i, AOpt.AudioBytes));
                          if (tries == 1 && SoakDropsFirst(AOpt, i)) {
                              // Half the body, then the connection is closed.
                              const size_t cut = audio->size() / 2;
                              res.set_content_provider(
                                  audio->size(), "application/octet-stream",
                                  [audio, cut](size_t AOffset, size_t ALength, httplib::DataSink& ASink) {
                                      if (AOffset >= cut)
                                          return false;
                                      ASink.write(audio->data() + AOffset, std::min(ALength, cut - AOffset));
                                      return true;
                                  });
                              return;
                          }
                          res.set_content(*audio, "application/octet-stream");
                      });
    return counts;
}

class TSoakDriver {
public:
    // AOnProgress: called on the UI thread while runs go on, with the number of
    // rows 下载完成 so far.
    TSoakDriver(TForm_Main& AForm, TSoakOptions AOpt, std::function<void(int)> AOnProgress = {})
        : FForm(AForm), FOpt(AOpt), FOnProgress(std::move(AOnProgress)) {}

    // Lists the songs of APageUrl, then downloads them in rounds.
    TSoakResult Run(const QString& APageUrl) {
        TSoakResult result;
        FForm.Edit_URL->setText(APageUrl);
        FForm.Button_Test->click();
        const QString listed = QStringLiteral("总计曲目：%1 首").arg(FOpt.Songs);
        result.Listed =
            QTest::qWaitFor([&] { return FForm.RowCount() == FOpt.Songs && MemoCount(listed) == 1; }, 120000);
        if (!result.Listed)
            return result;

        FForm.Button_Download->click();
        result.Rounds = 1;
        result.Ended = WaitRunEnd();
        result.LeftAfterFirstRun = RowsNotDone();
        while (result.Ended && result.Rounds < FOpt.MaxRounds) {
            const QList<int> left = RowsNotDone();
            if (left.isEmpty())
                break;
            for (int row : left) {
                FForm.ListView_Song->setCurrentItem(FForm.ListView_Song->topLevelItem(row));
                FForm.N1->trigger();
            }
            ++result.Rounds;
            result.Ended = WaitRunEnd();
        }
        result.Completed = FOpt.Songs - int(RowsNotDone().size());
        return result;
    }

    QList<int> RowsNotDone() const {
        QList<int> rows;
        for (int r = 0; r < FForm.RowCount(); ++r)
            if (Remark(r) != QStringLiteral("下载完成"))
                rows.append(r);
        return rows;
    }

    int MemoCount(const QString& AMsg) const {
        int n = 0;
        for (const QString& line : FForm.MemoLines())
            n += line.endsWith(QStringLiteral("==>") + AMsg);
        return n;
    }

    QString Remark(int ARow) const {
        const QTreeWidgetItem* item = FForm.ListView_Song->topLevelItem(ARow);
        return item ? item->text(5) : QString();
    }

    // What is wrong with the end state: every row 下载完成, the save folder
    // holding exactly one whole file per song and nothing else.
    QStringList EndStateProblems() const {
        QStringList problems;
        for (int r : RowsNotDone())
            problems << QStringLiteral("row %1: remark %2").arg(r).arg(Remark(r));
        const QDir dir(FForm.SaveDir());
        QSet<QString> expected;
        for (int i = 0; i < FOpt.Songs; ++i)
            expected.insert(QString::fromStdString(SoakSongName(i)) + QStringLiteral(".mp3"));
        const QStringList entries =
            dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries)
            if (!expected.contains(name))
                problems << QStringLiteral("unexpected entry %1").arg(name);
        for (int i = 0; i < FOpt.Songs; ++i) {
            QFile f(dir.filePath(QString::fromStdString(SoakSongName(i)) + QStringLiteral(".mp3")));
            if (!f.open(QIODevice::ReadOnly)) {
                problems << QStringLiteral("song %1: no file").arg(i);
                continue;
            }
            if (f.readAll() != QByteArray::fromStdString(SoakAudio(i, FOpt.AudioBytes)))
                problems << QStringLiteral("song %1: wrong content (%2 bytes)").arg(i).arg(f.size());
        }
        return problems;
    }

private:
    // Until the group has run empty and "全部下载完成" was shown once more.
    bool WaitRunEnd() {
        const int ends = MemoCount(QStringLiteral("全部下载完成"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FOpt.RunTimeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            QTest::qWait(50);
            if (FOnProgress)
                FOnProgress(FOpt.Songs - int(RowsNotDone().size()));
            TQJobGroup* group = FForm.DownloadGroup();
            if (group && group->RunningCount() + group->WaitingCount() == 0 &&
                MemoCount(QStringLiteral("全部下载完成")) > ends)
                return true;
        }
        return false;
    }

    TForm_Main& FForm;
    TSoakOptions FOpt;
    std::function<void(int)> FOnProgress;
};
