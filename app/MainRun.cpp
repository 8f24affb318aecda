// TForm_Main and its download runs: queueing rows, the outcomes and progress
// of the run on the rows and in the status bar, stopping, the save folder.
#include "app/Main.h"

#include "app/MainParts.h"
#include "app/RunSetup.h"
#include "app/SettingsDialog.h"
#include "app/StoredSettings.h"
#include "client/DownloadRun.h"
#include "client/SongPage.h"
#include "platform/QLog.h"
#include "platform/ThreadCheck.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <initializer_list>

using namespace MainParts;

namespace {

// The folder dialog, replaceable by tests.
std::function<QString(QWidget*, const QString&)>& FolderDialog() {
    static std::function<QString(QWidget*, const QString&)> dialog;
    return dialog;
}

QString SizeText(qint64 ABytes) {
    if (ABytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(ABytes / 1024);
    return QStringLiteral("%1 MB").arg(double(ABytes) / (1024 * 1024), 0, 'f', 1);
}

} // namespace

void SetFolderDialogHook(std::function<QString(QWidget*, const QString&)> AHook) {
    FolderDialog() = std::move(AHook);
}

QString TForm_Main::SaveDir() const {
    return ChosenSaveDir(Edit_SaveDir ? Edit_SaveDir->text() : QString(), FSaveDir);
}

void TForm_Main::ShowSaveDirInUse() {
    // While the default folder is used the box is empty and only its
    // placeholder shows the folder; a screen reader is told it here.
    const QString dir = QDir::toNativeSeparators(SaveDir());
    Edit_SaveDir->setAccessibleDescription(Edit_SaveDir->text().trimmed().isEmpty()
                                               ? QStringLiteral("正在使用默认目录：%1").arg(dir)
                                               : QStringLiteral("正在使用：%1").arg(dir));
}

void TForm_Main::Button_DownloadClick() {
    if (Closing() || !FDownloadGroup)
        return;
    const int count = ListView_Song->topLevelItemCount();
    if (count == 0)
        return;
    QList<int> rows;
    rows.reserve(count);
    for (int i = 0; i < count; ++i)
        rows.append(i);
    // Locked while the run goes; a refused start (a proxy host that is not
    // one) leaves it open, for the user to put it right.
    if (QueueRows(rows, true))
        配置->setEnabled(false);
}

void TForm_Main::N1Click() {
    if (Closing() || !FDownloadGroup)
        return;
    QList<int> rows;
    for (QTreeWidgetItem* item : ListView_Song->selectedItems())
        rows.append(ListView_Song->indexOfTopLevelItem(item));
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end());
    QueueRows(rows);
}

void TForm_Main::N2Click() {
    if (Closing() || !FDownloadGroup)
        return;
    QList<int> rows;
    for (int i = 0; i < ListView_Song->topLevelItemCount(); ++i)
        if (ListView_Song->topLevelItem(i)->text(KColRemark).startsWith(QStringLiteral("下载失败：")))
            rows.append(i);
    if (!rows.isEmpty())
        QueueRows(rows);
}

void TForm_Main::Button_StopClick() {
    if (FRun && !FRun->Finished())
        FRun->Stop();
}

void TForm_Main::Button_OpenDirClick() {
    const QString dir = SaveDir();
    QDir().mkpath(dir);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(dir)))
        AppendMemoLine(QStringLiteral("无法打开保存目录：%1，请在文件管理器中手动打开").arg(QDir::toNativeSeparators(dir)));
}

void TForm_Main::Button_ChangeDirClick() {
    const auto& hook = FolderDialog();
    const QString chosen = hook ? hook(this, SaveDir())
                                : QFileDialog::getExistingDirectory(this, QStringLiteral("选择保存目录"), SaveDir());
    if (chosen.isEmpty())
        return;
    // The default folder is stored as "no choice", never as a path.
    const QString clean = QDir::cleanPath(chosen);
    Edit_SaveDir->setText(clean == QDir::cleanPath(FSaveDir) ? QString() : clean);
}

void TForm_Main::Button_SettingsClick() {
    // Window-modal, so the main window's event loop keeps running; changes
    // hold at once.
    Dialog_Settings->open();
}

TRunChoices TForm_Main::RunChoices() const {
    TRunChoices choices;
    choices.SaveDir = SaveDir();
    choices.SkipExisting = CheckBox_Skip->isChecked();
    choices.WriteTags = CheckBox_Tags->isChecked();
    choices.SaveLyrics = CheckBox_Lyrics->isChecked();
    choices.SavePlaylist = CheckBox_Playlist->isChecked();
    choices.NamePattern = ComboBox_Pattern->currentIndex();
    return choices;
}

QList<TRunSong> TForm_Main::RunSongs(int AFrom) const {
    QList<TRunSong> list;
    const int count = ListView_Song->topLevelItemCount();
    list.reserve(std::max(0, count - AFrom));
    for (int i = std::max(0, AFrom); i < count; ++i) {
        const QTreeWidgetItem* row = ListView_Song->topLevelItem(i);
        list.append({row->text(KColSongName), row->text(KColSinger), row->text(KColHash),
                     DurationTextMs(row->text(KColDuration))});
    }
    return list;
}

bool TForm_Main::QueueRows(const QList<int>& ARows, bool ATakeComing) {
    ASSERT_UI_THREAD();
    const auto takeComing = [this, ATakeComing] {
        // The fetch still runs: the run stays open for the rows to come, and
        // takes them as they are listed, until the fetch ends.
        if (ATakeComing && FListFilling) {
            FRunTakesComing = true;
            FRun->KeepOpen(true);
        }
    };
    // Rows listed since the run began join its list first, so that they have
    // the file names the whole list gives them.
    if (FRun && FRunGeneration == FListGeneration && FRun->Append(RunSongs(FRun->Size()), false) &&
        FRun->Add(ARows)) {
        takeComing();
        return true;
    }
    if (FRun) {
        if (!FRun->Finished())
            FOldRuns.push_back(std::move(FRun));
        FRun.reset();
    }
    // Runs over an older list that have ended can go now.
    FOldRuns.erase(std::remove_if(FOldRuns.begin(), FOldRuns.end(),
                                  [](const std::unique_ptr<TDownloadRun>& ARun) { return ARun->Finished(); }),
                   FOldRuns.end());

    TProxySettings proxy;
    if (!ProxyChoice(proxy))
        return false;
    // The list's name is known once its fetch has read it.
    const TRunOptions options = RunOptionsOf(RunChoices(), proxy, FService, FPlaylistName);
    if (QString error; !MakeSaveDir(options, error))
        AppendMemoLine(error);
    // The events come on the run's threads with its lock held: each is posted
    // to this thread, in order, and nothing waits for it.
    const int generation = FListGeneration;
    const int serial = ++FRunSerial;
    std::shared_ptr<TMainHandlers> handlers = FHandlers;
    TRunEvents events;
    events.SongChanged = [handlers, generation](const TSongStatus& AStatus) {
        handlers->PostToForm([generation, AStatus](TForm_Main& AForm) { AForm.ApplySongStatus(generation, AStatus); });
    };
    events.Message = [handlers](const QString& AMsg) {
        TQLog::Instance().Post(llError, AMsg);
        handlers->PostToForm([AMsg](TForm_Main& AForm) { AForm.AppendMemoLine(AMsg); });
    };
    events.PauseChanged = [message = events.Message](const TRunPause& APause) { message(APause.Text()); };
    events.Finished = [handlers, serial](const TRunSummary& ASummary) {
        handlers->PostToForm([serial, ASummary](TForm_Main& AForm) { AForm.RunFinished(serial, ASummary); });
    };
    FRun = std::make_unique<TDownloadRun>(RunSongs(0), options, *FDownloadGroup, std::move(events));
    FRunGeneration = generation;
    FRunTakesComing = false;
    FRun->Add(ARows);
    takeComing();
    SetRunControls(true);
    SetRunValuesEnabled(false);
    return true;
}

void TForm_Main::FetchEnded(int AListGeneration) {
    ASSERT_UI_THREAD();
    if (AListGeneration != FListGeneration)
        return;
    FListFilling = false;
    if (FRun && FRunTakesComing) {
        FRunTakesComing = false;
        FRun->KeepOpen(false);
    }
}

void TForm_Main::ApplySongStatus(int AListGeneration, const TSongStatus& AStatus) {
    ASSERT_UI_THREAD();
    if (AListGeneration != FListGeneration) {
        TQLog::Instance().Post(llError, QStringLiteral("歌单已更换，不再显示 %1 的下载结果").arg(AStatus.FileName));
        return;
    }
    QString remark;
    switch (AStatus.State) {
    case TSongState::Waiting:
        remark = QStringLiteral("等待下载");
        break;
    case TSongState::Running:
        remark = QStringLiteral("下载中");
        break;
    case TSongState::Saved:
        remark = AStatus.Existing ? QStringLiteral("已存在") : QStringLiteral("下载完成");
        break;
    case TSongState::RetryWaiting:
        remark = QStringLiteral("下载失败,稍后重试");
        break;
    case TSongState::Failed:
        remark = QStringLiteral("下载失败：") + AStatus.Reason;
        break;
    }
    for (int pos : AStatus.Positions) {
        QTreeWidgetItem* row = ListView_Song->topLevelItem(pos);
        if (row && row->text(KColHash) == AStatus.Hash) {
            row->setText(KColRemark, remark);
            // A long reason does not fit the column: the whole of it on hover.
            row->setToolTip(KColRemark, remark);
        }
    }
}

void TForm_Main::RunFinished(int ARunSerial, const TRunSummary& ASummary) {
    ASSERT_UI_THREAD();
    const QString msg = ASummary.Text();
    TQLog::Instance().Post(llError, msg);
    AppendMemoLine(msg);
    // A run over an older list ends without touching the current one.
    if (ARunSerial == FRunSerial) {
        UpdateProgress();
        SetRunControls(false);
        配置->setEnabled(true);
    }
    if (!AnyRunGoing())
        SetRunValuesEnabled(true);
}

bool TForm_Main::AnyRunGoing() const {
    if (FRun && !FRun->Finished())
        return true;
    return std::any_of(FOldRuns.begin(), FOldRuns.end(),
                       [](const std::unique_ptr<TDownloadRun>& ARun) { return !ARun->Finished(); });
}

void TForm_Main::SetRunValuesEnabled(bool AEnabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             Edit_SaveDir, Button_ChangeDir, CheckBox_Skip, ComboBox_Pattern, CheckBox_Tags, CheckBox_Lyrics, CheckBox_Playlist,
             Edit_ProxyHost, SpinEdit_ProxyPort, Edit_ProxyUser, Edit_ProxyPassword})
        control->setEnabled(AEnabled);
}

void TForm_Main::SetRunControls(bool ARunning) {
    Button_Stop->setEnabled(ARunning);
    FPanels.at(2)->setVisible(!ARunning);
    FPanels.at(3)->setVisible(!ARunning);
    ProgressBar_Run->setVisible(ARunning);
    Label_RunStatus->setVisible(ARunning);
    if (ARunning) {
        FLastBytes = 0;
        FSpeed = 0;
        FSpeedClock.start();
        FLastBytesAt = 0;
        UpdateProgress();
        FProgressTimer->start();
    } else {
        FProgressTimer->stop();
    }
}

void TForm_Main::UpdateProgress() {
    if (!FRun || Closing())
        return;
    const TRunProgress progress = FRun->Progress();
    // The running songs' remarks, read from the transfers' own counters.
    if (FRunGeneration == FListGeneration)
        for (const TSongProgress& song : progress.Running) {
            const QString remark = song.Total > 0
                                       ? QStringLiteral("下载中 %1%").arg(int(song.Received * 100 / song.Total))
                                       : QStringLiteral("下载中 ") + SizeText(song.Received);
            for (int pos : song.Positions)
                if (QTreeWidgetItem* row = ListView_Song->topLevelItem(pos); row && row->text(KColHash) == song.Hash)
                    row->setText(KColRemark, remark);
        }
    // Speed over the last readings, smoothed so the figure does not jump.
    const qint64 now = FSpeedClock.elapsed();
    if (now - FLastBytesAt >= 200) {
        const double current = double(progress.Bytes - FLastBytes) * 1000.0 / double(now - FLastBytesAt);
        FSpeed = FLastBytesAt == 0 && FLastBytes == 0 ? current : 0.7 * FSpeed + 0.3 * current;
        FLastBytes = progress.Bytes;
        FLastBytesAt = now;
    }
    const int done = progress.Saved + progress.Failed;
    ProgressBar_Run->setRange(0, std::max(1, progress.Songs));
    ProgressBar_Run->setValue(done);
    Label_RunStatus->setText(QStringLiteral("已完成 %1/%2 · 失败 %3 · %4 MB/s")
                                 .arg(progress.Saved)
                                 .arg(progress.Songs)
                                 .arg(progress.Failed)
                                 .arg(std::max(0.0, FSpeed) / (1024 * 1024), 0, 'f', 1));
}
