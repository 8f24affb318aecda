// TForm_Main and its download runs: the presenter's rows on the song list,
// the rows a command queues, a run started with the choices of 配置, the run's
// progress in the status bar, stopping, the save folder.
#include "app/Main.h"

#include "app/DesktopBus.h"
#include "app/MainParts.h"
#include "app/RunPresenter.h"
#include "app/RunSetup.h"
#include "app/SettingsDialog.h"
#include "app/SongView.h"
#include "app/StoredSettings.h"
#include "app/Translation.h"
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

std::function<bool(const QUrl&)>& FolderOpener() {
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

} // namespace

void SetFolderOpenerHook(std::function<bool(const QUrl&)> AHook) {
    FolderOpener() = std::move(AHook);
}

bool OpenFolderUrl(const QUrl& AUrl) {
    const auto& hook = FolderOpener();
    return hook ? hook(AUrl) : QDesktopServices::openUrl(AUrl);
}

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
                                               ? Tr("Window", "正在使用默认目录：%1").arg(dir)
                                               : Tr("Window", "正在使用：%1").arg(dir));
}

void TForm_Main::Button_DownloadClick() {
    if (Closing() || !FDownloadGroup)
        return;
    const int count = FPresenter->RowCount();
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
    const QList<int> rows = ListView_Song->SelectedRows();
    if (rows.isEmpty())
        return;
    QueueRows(rows);
}

void TForm_Main::N2Click() {
    if (Closing() || !FDownloadGroup)
        return;
    const QList<int> rows = FPresenter->FailedRows();
    if (!rows.isEmpty())
        QueueRows(rows);
}

void TForm_Main::Button_StopClick() {
    FPresenter->StopRun();
}

void TForm_Main::Button_OpenDirClick() {
    OpenFolder(SaveDir());
}

void TForm_Main::OpenFolder(const QString& ADir) {
    const QString dir = ADir;
    QDir().mkpath(dir);
    if (!OpenFolderUrl(QUrl::fromLocalFile(dir)))
        AppendMemoLine(QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法打开保存目录：%1，请在文件管理器中手动打开")).arg(QDir::toNativeSeparators(dir)));
}

void TForm_Main::Button_ChangeDirClick() {
    const auto& hook = FolderDialog();
    const QString chosen = hook ? hook(this, SaveDir())
                                : QFileDialog::getExistingDirectory(this, Tr("Window", "选择保存目录"), SaveDir());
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
    choices.Quality = Dialog_Settings->ComboBox_Quality->currentIndex();
    return choices;
}

TDownloadRun* TForm_Main::CurrentRun() const {
    return FPresenter->CurrentRun();
}

void TForm_Main::ConnectPresenter() {
    // The rows reach the list through its model (TSongModel).
    connect(FPresenter.get(), &TRunPresenter::RunMessage, this, &TForm_Main::AppendMemoLine);
    connect(FPresenter.get(), &TRunPresenter::RunEnded, this, &TForm_Main::RunFinished);
}

bool TForm_Main::QueueRows(const QList<int>& ARows, bool ATakeComing) {
    ASSERT_UI_THREAD();
    if (FPresenter->QueueInCurrentRun(ARows, ATakeComing))
        return true;
    TProxySettings proxy;
    if (!ProxyChoice(proxy))
        return false;
    // The list's name is known once its fetch has read it.
    const TRunChoices choices = RunChoices();
    const TRunOptions options = RunOptionsOf(choices, proxy, ServiceInUse(), FPresenter->PlaylistName());
    if (QString error; !MakeSaveDir(options, error))
        AppendMemoLine(error);
    FPresenter->StartRun(ARows, ATakeComing, options, choices.SavePlaylist, *FDownloadGroup);
    SetRunControls(true);
    SetRunValuesEnabled(false);
    return true;
}

void TForm_Main::RunFinished(const TRunSummary& ASummary, bool ACurrent) {
    ASSERT_UI_THREAD();
    const QString msg = ASummary.Text();
    AppendMemoLine(msg);
    // A run over an older list ends without touching the current one.
    if (ACurrent) {
        UpdateProgress();
        SetRunControls(false);
        配置->setEnabled(true);
        // The desktop: the launcher's progress goes; a user who is elsewhere
        // is told, with the folder the run saved into a click away.
        FDesktop->ClearProgress();
        if (!isActiveWindow()) {
            QPointer<TForm_Main> self(this);
            FDesktop->NotifyRunEnd(TrMessage(msg), [self, dir = SaveDir()] {
                if (self && !self->Closing())
                    self->OpenFolder(dir);
            });
        }
    }
    if (!FPresenter->AnyRunGoing())
        SetRunValuesEnabled(true);
}

void TForm_Main::SetRunValuesEnabled(bool AEnabled) {
    for (QWidget* control : std::initializer_list<QWidget*>{
             Edit_SaveDir, Button_ChangeDir, CheckBox_Skip, ComboBox_Pattern, CheckBox_Tags, CheckBox_Lyrics, CheckBox_Playlist,
             Edit_ProxyHost, SpinEdit_ProxyPort, Edit_ProxyUser, Edit_ProxyPassword, CheckBox_SignIn})
        control->setEnabled(AEnabled);
}

void TForm_Main::SetRunControls(bool ARunning) {
    Button_Stop->setEnabled(ARunning);
    FPanels.at(2)->setVisible(!ARunning);
    FPanels.at(3)->setVisible(!ARunning);
    ProgressBar_Run->setVisible(ARunning);
    Label_RunStatus->setVisible(ARunning);
    if (ARunning) {
        FSpeed = TRunSpeed();
        FSpeedClock.start();
        UpdateProgress();
        FProgressTimer->start();
    } else {
        FProgressTimer->stop();
    }
}

void TForm_Main::UpdateProgress() {
    if (!FPresenter->CurrentRun() || Closing())
        return;
    const TRunProgress progress = FPresenter->ReadProgress();
    // Speed over the last readings, smoothed so the figure does not jump.
    FSpeed.Read(progress.Bytes, FSpeedClock.elapsed());
    const int done = progress.Saved + progress.Failed;
    ProgressBar_Run->setRange(0, std::max(1, progress.Songs));
    ProgressBar_Run->setValue(done);
    if (progress.Pause.Paused())
        // The run's pause, why and for how long still.
        Label_RunStatus->setText(progress.PauseLeft
                                     ? Tr("Window", "%1，%2 秒后自动继续")
                                           .arg(TrMessage(progress.Pause.Reason))
                                           .arg((progress.PauseLeft->count() + 999) / 1000)
                                     : TrMessage(progress.Pause.Reason));
    else
        Label_RunStatus->setText(Tr("Window", "已完成 %1/%2 · 失败 %3 · %4 MB/s")
                                     .arg(progress.Saved)
                                     .arg(progress.Songs)
                                     .arg(progress.Failed)
                                     .arg(FSpeed.BytesPerSecond() / (1024 * 1024), 0, 'f', 1));
    FDesktop->ShowProgress(progress.Songs > 0 ? double(done) / progress.Songs : 0.0, progress.Songs - done);
}
