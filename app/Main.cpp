#include "app/Main.h"

#include "app/ErrorBox.h"
#include "app/MainParts.h"
#include "app/ProxyPassword.h"
#include "app/RunPresenter.h"
#include "app/RunSetup.h"
#include "app/SettingsDialog.h"
#include "app/SignInSetting.h"
#include "app/SongModel.h"
#include "app/SongView.h"
#include "app/StoredSettings.h"
#include "client/AnswerKeeper.h"
#include "app/TimeText.h"
#include "app/Translation.h"
#include "client/SongPage.h"
#include "client/DownloadRun.h"
#include "platform/AppPaths.h"
#include "platform/CancelToken.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/NetHttpClient.h"
#include "platform/QLog.h"
#include "platform/ThreadCheck.h"
#include "settings/uSimpleParam.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

using namespace MainParts;

namespace {

const QString KProgressMark = QStringLiteral("----");

// Rows of a page handed to the UI thread at once.
constexpr int KRowBlock = 256;

} // namespace

// ---------------------------------------------------------------------------
// TMainHandlers

TMainHandlers::TMainHandlers(TForm_Main* AForm) : FForm(AForm) {}

TQJobProc TMainHandlers::FetchJobProc(TFetchJob AFetch) {
    return [self = shared_from_this(), fetch = std::move(AFetch)](TQJob& AJob) { self->DoFetchJob(AJob, fetch); };
}

void TMainHandlers::DoFetchJob(TQJob& AJob, const TFetchJob& AFetch) {
    // Told after the last row, however the fetch ends (an error passes on).
    struct TEnd {
        TMainHandlers* Handlers;
        int Generation;
        ~TEnd() {
            const int generation = Generation;
            Handlers->PostToForm([generation](TForm_Main& AForm) { AForm.Presenter().ListingEnded(generation); });
        }
    } end{this, AFetch.ListGeneration};
    const QString link = AJob.ExtData() ? AJob.ExtData()->AsString() : QString();
    const int generation = AFetch.ListGeneration;
    const QString name = ListPlaylist(link, AFetch.Setup, [this](const QString& Amsg) { ShowMsg(Amsg); },
                                      [this](const QString& Amsg) { FillSongList(Amsg); },
                                      [this](const QList<TSongRecord>& ASongs) { FillListedSongs(ASongs); });
    PostToForm([generation, name](TForm_Main& AForm) { AForm.Presenter().PlaylistNamed(generation, name); });
}

void TMainHandlers::FillSongList(const QString& Amsg) {
    // Waits for the UI thread with the message lock held.
    ASSERT_NOT_UI_THREAD();
    QMutexLocker lock(&FMsgLock);
    // Rows reach the UI thread in blocks, in page order: one hand-over and one
    // relayout of the list per block rather than per row keeps a page of
    // thousands of songs quick to list. A record that does not read is
    // skipped by the reader (the fetch counts it); an error on the way still
    // leaves every row before it in the list.
    QList<TSongRecord> block;
    const auto handOver = [this, &block] {
        if (block.isEmpty())
            return;
        HandOverRows(block);
        block.clear();
    };
    try {
        ReadSongPage(Amsg, [&block, &handOver](const TSongRecord& ARec) {
            block.append(ARec);
            if (block.size() >= KRowBlock)
                handOver();
        });
    } catch (...) {
        handOver();
        throw;
    }
    handOver();
}

void TMainHandlers::FillListedSongs(const QList<TSongRecord>& ASongs) {
    // As FillSongList, for songs that come as records.
    ASSERT_NOT_UI_THREAD();
    QMutexLocker lock(&FMsgLock);
    for (qsizetype at = 0; at < ASongs.size(); at += KRowBlock)
        HandOverRows(ASongs.mid(at, KRowBlock));
}

void TMainHandlers::HandOverRows(const QList<TSongRecord>& ARows) {
    FHandOver.Run([self = shared_from_this(), ARows] {
        if (TForm_Main* form = self->FForm.data())
            form->Presenter().AppendRows(ARows);
    });
}

void TMainHandlers::ShowMsg(const QString& Amsg) {
    ASSERT_NOT_UI_THREAD();
    QMutexLocker lock(&FMsgLock);
    TQLog::Instance().Post(llError, Amsg);
    // Progress messages are for the log: a download run reports each song's
    // outcome to its own row.
    if (Amsg.contains(KProgressMark))
        return;
    FHandOver.Run([self = shared_from_this(), Amsg] {
        if (TForm_Main* form = self->FForm.data())
            form->AppendMemoLine(Amsg);
    });
}

void TMainHandlers::PostToForm(std::function<void(TForm_Main&)> AWork) {
    if (FHandOver.Closing())
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [self = shared_from_this(), work = std::move(AWork)] {
            TForm_Main* form = self->FForm.data();
            if (form && !self->FHandOver.Closing())
                work(*form);
        },
        Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// TForm_Main

TForm_Main::TForm_Main(TServiceConfig AService, QWidget* AParent)
    : QWidget(AParent), FService(std::move(AService)), FHandlers(std::make_shared<TMainHandlers>(this)),
      FPresenter(std::make_unique<TRunPresenter>([handlers = FHandlers](std::function<void(TRunPresenter&)> AWork) {
          handlers->PostToForm([work = std::move(AWork)](TForm_Main& AForm) { work(AForm.Presenter()); });
      })),
      FProxyPassword(std::make_unique<TProxyPassword>([this](const QString& AMsg) { AppendMemoLine(AMsg); })) {
    CreateComponents();
    FormCreate();
}

TForm_Main::~TForm_Main() {
    FormDestroy();
}

void TForm_Main::FormCreate() {
    // 1. The status ticker reaches the window through a guarded pointer and
    // does nothing once closing has begun.
    QPointer<TForm_Main> self(this);
    TQDelayProc ticker = [self] {
        if (self && !self->Closing())
            self->UpdateStatus();
    };
    // 2.
    TQWorkers::Instance().SetMaxWorkers(10);
    // 3.
    FStartTime = QDateTime::currentDateTime();
    // 4. An existing file of that name is left alone; a failure shows later,
    // when a song cannot be saved.
    FSaveDir = ::DefaultSaveDir();
    if (!QFileInfo::exists(FSaveDir))
        QDir().mkpath(FSaveDir);
    // 5.
    TQWorkers::Instance().Delay(ticker, std::chrono::seconds(1), true);
    // 6. Without a log file the window still works; the user is told once.
    Guarded([] { TQLog::Instance().SetDefaultWriter(std::make_unique<TQLogFileWriter>()); });
    // 7. The stored playlist link and the user's choices; then the window's
    // size and place as last left.
    Guarded([this] { BindSettings(); });
    Guarded([this] { RestoreGeometry(); });
    // 8.
    FDownloadGroup = std::make_unique<TQJobGroup>(false);
    FDownloadGroup->SetMaxWorkers(KSongsAtOnce);
}

void TForm_Main::BindSettings() {
    FsimpleParam = std::make_unique<TSimpleParam>();
    FsimpleParam->Binding(Edit_URL, StoredSettings::PlaylistUrl);
    // Empty means the default folder, which is therefore never written out.
    FsimpleParam->Binding(Edit_SaveDir, StoredSettings::SaveDir);
    FsimpleParam->Binding(CheckBox_Skip, StoredSettings::SkipExisting);
    FsimpleParam->Binding(CheckBox_Tags, StoredSettings::WriteTags);
    FsimpleParam->Binding(CheckBox_Lyrics, StoredSettings::SaveLyrics);
    FsimpleParam->Binding(CheckBox_Playlist, StoredSettings::SavePlaylist);
    FsimpleParam->Binding(ComboBox_Pattern, StoredSettings::NamePattern);
    // The proxy password is not among them: it goes to the secret store.
    FsimpleParam->Binding(Edit_ProxyHost, StoredSettings::ProxyHost);
    FsimpleParam->Binding(SpinEdit_ProxyPort, StoredSettings::ProxyPort);
    FsimpleParam->Binding(Edit_ProxyUser, StoredSettings::ProxyUser);
    FsimpleParam->Binding(Dialog_Settings->CheckBox_WatchClipboard, StoredSettings::WatchClipboard);
    FsimpleParam->Binding(Dialog_Settings->ComboBox_UiLanguage, StoredSettings::UiLanguage);
    FsimpleParam->Binding(Dialog_Settings->ComboBox_Quality, StoredSettings::Quality);
    Edit_SaveDir->setPlaceholderText(QDir::toNativeSeparators(FSaveDir));
    ShowSaveDirInUse();
    FsimpleParam->LoadParams();
    LoadProxyPassword();
    SignIn->Load();
}

bool TForm_Main::ProxyChoice(TProxySettings& AProxy) {
    const QString password = Edit_ProxyPassword->text();
    QString error;
    if (DecideProxy({Edit_ProxyHost->text(), SpinEdit_ProxyPort->value(), Edit_ProxyUser->text()},
                    [&password](QString& APassword) {
                        APassword = password;
                        return true;
                    },
                    AProxy, error))
        return true;
    AppendMemoLine(error);
    return false;
}

TServiceConfig TForm_Main::ServiceInUse() const {
    TServiceConfig service = FService;
    service.SignIn = SignIn->Cookies();
    service.Answers = FAnswers;
    return service;
}

void TForm_Main::Button_ExportAnswersClick() {
    const QString parent = ChooseExportFolder
                               ? ChooseExportFolder()
                               : QFileDialog::getExistingDirectory(Dialog_Settings, Tr("Window", "选择保存诊断信息的文件夹"));
    if (parent.isEmpty())
        return;
    const TAnswerKeeper none;
    const TAnswerKeeper& answers = FAnswers ? *FAnswers : none;
    const QString dir = QDir(parent).filePath(
        QStringLiteral("Tivrel诊断信息-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    QString error;
    if (!answers.WriteTo(dir, error)) {
        AppendMemoLine(QStringLiteral(QT_TRANSLATE_NOOP("Message", "诊断信息未能导出：%1，请换一个文件夹")).arg(error));
        return;
    }
    AppendMemoLine(QStringLiteral(QT_TRANSLATE_NOOP("Message", "已导出诊断信息（%1 个服务无法使用的回答）到 %2，可附在问题报告里"))
                       .arg(answers.Kept())
                       .arg(QDir::toNativeSeparators(dir)));
}

void TForm_Main::LoadProxyPassword() {
    FProxyPassword->Load([this] { return !Edit_ProxyUser->text().trimmed().isEmpty(); },
                         [this](const QString& APassword) {
                             // What the user typed meanwhile wins.
                             if (Edit_ProxyPassword->text().isEmpty())
                                 Edit_ProxyPassword->setText(APassword);
                         });
}

void TForm_Main::SaveSettings() {
    if (!FsimpleParam || !FsimpleParam->IniFile())
        return;
    // The choices and the window's size and place in one writing of the file.
    TIniFile& ini = *FsimpleParam->IniFile();
    TIniBatch saving(ini);
    FsimpleParam->SaveParams();
    StoredSettings::WindowGeometry.Write(ini, QString::fromLatin1(saveGeometry().toBase64()));
    StoredSettings::ListHeader.Write(ini, QString::fromLatin1(ListView_Song->HeaderState().toBase64()));
    StoredSettings::ListSplit.Write(ini, QString::fromLatin1(Splitter_Main->saveState().toBase64()));
    saving.Commit();
}

void TForm_Main::FormDestroy() {
    if (FClosing.exchange(true))
        return;
    FHandlers->Close();
    // 1.-2. A failed save is shown (once: it is one writing of the file, and
    // the file stays as it was); the downloads are still stopped and
    // everything is still freed, so the window closes cleanly.
    Guarded([this] { SaveSettings(); });
    FsimpleParam.reset();
    if (FProgressTimer)
        FProgressTimer->stop();
    // 3. Waiting downloads are dropped and every pause ends; running
    // transfers go on.
    FPresenter->CloseRuns();
    if (FDownloadGroup)
        FDownloadGroup->Cancel(false);
    // 4. Waits for the running downloads, processing events meanwhile; then
    // the runs have nothing left to wait for.
    FDownloadGroup.reset();
    FPresenter->DropRuns();
    // 5. The ticker and queued jobs go; a running playlist fetch is not waited
    // for, and stops reading its list.
    FPresenter->StopListing();
    TQWorkers::Instance().Clear(false);
    FDestroyDone = true;
}

void TForm_Main::closeEvent(QCloseEvent* AEvent) {
    // A second close while the first waits for downloads changes nothing.
    if (Closing() && !FDestroyDone) {
        AEvent->ignore();
        return;
    }
    FormDestroy();
    AEvent->accept();
}

void TForm_Main::UpdateStatus() {
    if (Closing())
        return;
    const TQWorkers& pool = TQWorkers::Instance();
    FPanels.at(0)->setText(Tr("Window", "运行时间：%1").arg(RunningTimeText(FStartTime, QDateTime::currentDateTime())));
    FPanels.at(1)->setText(Tr("Window", "工作线程数：%1/%2").arg(pool.BusyWorkers()).arg(pool.MaxWorkers()));
}

void TForm_Main::Button_TestClick() {
    if (Closing())
        return;
    const std::shared_ptr<TCancelToken> stop = FPresenter->NewList();
    TProxySettings proxy;
    if (!ProxyChoice(proxy))
        return;
    FAnswers = std::make_shared<TAnswerKeeper>();
    // The link is used as typed: the client reports what is wrong with it.
    TQWorkers::Instance().Post(FHandlers->FetchJobProc({{proxy, ServiceInUse(), stop}, FPresenter->ListGeneration()}),
                               new TQJobExtData(Edit_URL->text()));
    FPresenter->ListingStarted();
}

void TForm_Main::AppendMemoLine(const QString& AMsg) {
    ASSERT_UI_THREAD();
    // The log keeps the message as it was made; the pane shows it in the
    // interface's language.
    Memo_Msg->appendPlainText(LongTimeText(QTime::currentTime()) + QStringLiteral("==>") + TrMessage(AMsg));
}

QString TForm_Main::PanelText(int AIndex) const {
    return FPanels.value(AIndex) ? FPanels.at(AIndex)->text() : QString();
}

int TForm_Main::RowCount() const {
    return FSongModel->rowCount();
}

QStringList TForm_Main::RowTexts(int ARow) const {
    return FSongModel->RowTexts(ARow);
}

QStringList TForm_Main::MemoLines() const {
    const QString text = Memo_Msg->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
