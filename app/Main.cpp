#include "app/Main.h"

#include "app/ErrorBox.h"
#include "client/SongPage.h"
#include "app/TimeText.h"
#include "client/DownloadRun.h"
#include "client/uClient.h"
#include "platform/AppPaths.h"
#include "platform/Exceptions.h"
#include "platform/NetHttpClient.h"
#include "platform/QLog.h"
#include "platform/ThreadCheck.h"
#include "settings/uSimpleParam.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const QString KProgressMark = QStringLiteral("----");

// Column of the remark (caption at 0, then the five sub-items).
constexpr int KColSongName = 1;
constexpr int KColSinger = 2;
constexpr int KColHash = 4;
constexpr int KColRemark = 5;

// Songs downloaded at once.
constexpr int KMaxDownloads = 5;

// Rows of a page handed to the UI thread at once.
constexpr int KRowBlock = 256;

// Runs an event handler the way the window's toolkit would: an error that
// escapes it ends the handler and is shown in the error box.
template <class F> void Guarded(F&& AHandler) {
    try {
        AHandler();
    } catch (const Exception& e) {
        ShowErrorBox(e.Message());
    } catch (const std::exception& e) {
        ShowErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

QString DefaultPlaylistUrl() {
    return QString::fromUtf8(TIVREL_DEFAULT_PLAYLIST_URL);
}

bool StopBackgroundWork(int AWaitMsecs) {
    // A playlist fetch nobody waits for ends at once; its handlers hand
    // nothing to the (gone) window.
    NetHttpAbortAll();
    TQWorkers::Instance().Clear(false);
    const bool idle = TQWorkers::Instance().WaitForIdle(AWaitMsecs);
    TQLog::Instance().Shutdown();
    return idle;
}

// ---------------------------------------------------------------------------
// TMainHandlers

TMainHandlers::TMainHandlers(TForm_Main* AForm) : FForm(AForm) {}

TQJobProc TMainHandlers::FetchJobProc() {
    return [self = shared_from_this()](TQJob& AJob) { self->DoFetchJob(AJob); };
}

void TMainHandlers::DoFetchJob(TQJob& AJob) {
    const QString link = AJob.ExtData() ? AJob.ExtData()->AsString() : QString();
    TClient client;
    client.SetDspMsg([this](const QString& Amsg) { ShowMsg(Amsg); });
    client.SetDspInfo([this](const QString& Amsg) { FillSongList(Amsg); });
    client.GetOne(link);
}

void TMainHandlers::FillSongList(const QString& Amsg) {
    // Waits for the UI thread with the message lock held.
    ASSERT_NOT_UI_THREAD();
    QMutexLocker lock(&FMsgLock);
    // Rows reach the UI thread in blocks, in page order: one hand-over and one
    // relayout of the list per block rather than per row keeps a page of
    // thousands of songs quick to list. A bad record still leaves every row
    // before it in the list.
    QList<TSongRecord> block;
    const auto handOver = [this, &block] {
        if (block.isEmpty())
            return;
        FHandOver.Run([self = shared_from_this(), rows = block] {
            if (TForm_Main* form = self->FForm.data())
                form->AppendSongRows(rows);
        });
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

TForm_Main::TForm_Main(QWidget* AParent)
    : QWidget(AParent), FHandlers(std::make_shared<TMainHandlers>(this)) {
    CreateComponents();
    FormCreate();
}

TForm_Main::~TForm_Main() {
    FormDestroy();
}

void TForm_Main::CreateComponents() {
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("Tivrel工具"));
    // Tahoma 8 pt; the fallbacks cover the Chinese texts where Tahoma lacks them.
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("SimSun"), QStringLiteral("Sans Serif")});
    font.setPointSize(8);
    setFont(font);
    move(260, 187);
    resize(677, 467);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    CreateSettingsBox();
    CreateSongList();
    CreateMessagePane();

    root->addWidget(配置);
    root->addWidget(歌单信息, 1);
    root->addWidget(下载地址);

    // The song list's context menu.
    PopupMenu_Main = new QMenu(this);
    PopupMenu_Main->setObjectName(QStringLiteral("PopupMenu_Main"));
    N1 = PopupMenu_Main->addAction(QStringLiteral("下载"));
    N1->setObjectName(QStringLiteral("N1"));

    setTabOrder(Memo_Msg, ListView_Song);
    setTabOrder(ListView_Song, Edit_URL);
    setTabOrder(Edit_URL, Button_Test);
    setTabOrder(Button_Test, Button_Download);

    connect(Button_Test, &QPushButton::clicked, this, [this] { Guarded([this] { Button_TestClick(); }); });
    connect(Button_Download, &QPushButton::clicked, this,
            [this] { Guarded([this] { Button_DownloadClick(); }); });
    connect(N1, &QAction::triggered, this, [this] { Guarded([this] { N1Click(); }); });
    connect(ListView_Song, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        PopupMenu_Main->popup(ListView_Song->viewport()->mapToGlobal(APos));
    });
}

void TForm_Main::CreateSettingsBox() {
    // 配置: the link box and both buttons at fixed places.
    配置 = new QGroupBox(QStringLiteral("配置："), this);
    配置->setObjectName(QStringLiteral("配置"));
    配置->setFixedHeight(74);
    Label_URL = new QLabel(QStringLiteral("歌单地址："), 配置);
    Label_URL->setObjectName(QStringLiteral("Label_URL"));
    Label_URL->move(8, 34);
    Label_URL->adjustSize();
    Edit_URL = new QLineEdit(配置);
    Edit_URL->setObjectName(QStringLiteral("Edit_URL"));
    Edit_URL->setGeometry(74, 31, 311, 21);
    Label_URL->setBuddy(Edit_URL);
    Button_Test = new QPushButton(QStringLiteral("获取歌单"), 配置);
    Button_Test->setObjectName(QStringLiteral("Button_Test"));
    Button_Test->setGeometry(407, 29, 75, 25);
    Button_Download = new QPushButton(QStringLiteral("开始下载"), 配置);
    Button_Download->setObjectName(QStringLiteral("Button_Download"));
    Button_Download->setGeometry(496, 29, 81, 26);
}

void TForm_Main::CreateSongList() {
    // 歌单信息: the song list fills it.
    歌单信息 = new QGroupBox(QStringLiteral("歌单信息："), this);
    歌单信息->setObjectName(QStringLiteral("歌单信息"));
    auto* listLayout = new QVBoxLayout(歌单信息);
    listLayout->setContentsMargins(2, 2, 2, 2);
    ListView_Song = new QTreeWidget(歌单信息);
    ListView_Song->setObjectName(QStringLiteral("ListView_Song"));
    ListView_Song->setColumnCount(6);
    ListView_Song->setHeaderLabels({QStringLiteral("序号"), QStringLiteral("歌名"), QStringLiteral("歌手"),
                                    QStringLiteral("时长"), QStringLiteral("hash"), QStringLiteral("备注")});
    ListView_Song->setRootIsDecorated(false);
    ListView_Song->setItemsExpandable(false);
    ListView_Song->setUniformRowHeights(true);
    ListView_Song->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView_Song->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView_Song->setAllColumnsShowFocus(true);
    ListView_Song->header()->setStretchLastSection(false);
    const int widths[] = {50, 200, 100, 80, 0, 100};
    for (int i = 0; i < 6; ++i)
        ListView_Song->setColumnWidth(i, widths[i]);
    ListView_Song->setColumnHidden(KColHash, true);
    ListView_Song->setContextMenuPolicy(Qt::CustomContextMenu);
    listLayout->addWidget(ListView_Song);
}

void TForm_Main::CreateMessagePane() {
    // 下载地址: the message pane above the status bar.
    下载地址 = new QGroupBox(QStringLiteral("下载地址："), this);
    下载地址->setObjectName(QStringLiteral("下载地址"));
    下载地址->setFixedHeight(108);
    auto* msgLayout = new QVBoxLayout(下载地址);
    msgLayout->setContentsMargins(2, 2, 2, 0);
    msgLayout->setSpacing(0);
    Memo_Msg = new QPlainTextEdit(下载地址);
    Memo_Msg->setObjectName(QStringLiteral("Memo_Msg"));
    Memo_Msg->setReadOnly(true);
    Memo_Msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Msg->setTabChangesFocus(true);
    msgLayout->addWidget(Memo_Msg);
    StatusBar_Main = new QStatusBar(下载地址);
    StatusBar_Main->setObjectName(QStringLiteral("StatusBar_Main"));
    StatusBar_Main->setSizeGripEnabled(false);
    StatusBar_Main->setFixedHeight(19);
    const QString panelTexts[] = {QStringLiteral("运行时间："), QStringLiteral("工作线程数："),
                                  QStringLiteral("Tivrel工具"), QStringLiteral("v0.1")};
    const int panelWidths[] = {200, 200, 120, 50};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(panelTexts[i], StatusBar_Main);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFixedWidth(panelWidths[i]);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar_Main->addWidget(panel);
        FPanels.append(panel);
    }
    msgLayout->addWidget(StatusBar_Main);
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
    FSaveDir = DefaultSaveDir();
    if (!QFileInfo::exists(FSaveDir))
        QDir().mkpath(FSaveDir);
    TClient::SetSaveDir(FSaveDir);
    // 5.
    TQWorkers::Instance().Delay(ticker, std::chrono::seconds(1), true);
    // 6. Without a log file the window still works; the user is told once.
    Guarded([] { TQLog::Instance().SetDefaultWriter(std::make_unique<TQLogFileWriter>()); });
    // 7. The stored playlist link.
    Guarded([this] {
        FsimpleParam = std::make_unique<TSimpleParam>();
        FsimpleParam->Binding(Edit_URL, QStringLiteral("歌单地址"))->SetDefS(DefaultPlaylistUrl());
        FsimpleParam->LoadParams();
    });
    // 8.
    FDownloadGroup = std::make_unique<TQJobGroup>(false);
    FDownloadGroup->SetMaxWorkers(KMaxDownloads);
}

void TForm_Main::FormDestroy() {
    if (FClosing.exchange(true))
        return;
    FHandlers->Close();
    // 1.-2. A failed save is shown; the downloads are still stopped and
    // everything is still freed, so the window closes cleanly.
    Guarded([this] {
        if (FsimpleParam)
            FsimpleParam->SaveParams();
    });
    FsimpleParam.reset();
    // 3. Waiting downloads are dropped and every pause ends; running
    // transfers go on.
    if (FRun)
        FRun->Close();
    for (const auto& run : FOldRuns)
        run->Close();
    if (FDownloadGroup)
        FDownloadGroup->Cancel(false);
    // 4. Waits for the running downloads, processing events meanwhile; then
    // the runs have nothing left to wait for.
    FDownloadGroup.reset();
    FRun.reset();
    FOldRuns.clear();
    // 5. The ticker and queued jobs go; a running playlist fetch is not waited for.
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
    FPanels.at(0)->setText(QStringLiteral("运行时间：") +
                           RunningTimeText(FStartTime, QDateTime::currentDateTime()));
    FPanels.at(1)->setText(
        QStringLiteral("工作线程数：%1/%2").arg(pool.BusyWorkers()).arg(pool.MaxWorkers()));
}

void TForm_Main::Button_TestClick() {
    if (Closing())
        return;
    ListView_Song->clear();
    // Outcomes of a run over the old list must not reach the new rows.
    ++FListGeneration;
    // The link is used as typed: the client reports what is wrong with it.
    TQWorkers::Instance().Post(FHandlers->FetchJobProc(), new TQJobExtData(Edit_URL->text()));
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
    QueueRows(rows);
    配置->setEnabled(false);
}

void TForm_Main::N1Click() {
    if (Closing() || !FDownloadGroup)
        return;
    const QList<QTreeWidgetItem*> selected = ListView_Song->selectedItems();
    if (selected.isEmpty())
        return;
    QueueRows({ListView_Song->indexOfTopLevelItem(selected.first())});
}

void TForm_Main::QueueRows(const QList<int>& ARows) {
    ASSERT_UI_THREAD();
    if (FRun && FRunGeneration == FListGeneration && FRun->Add(ARows))
        return;
    if (FRun) {
        if (!FRun->Finished())
            FOldRuns.push_back(std::move(FRun));
        FRun.reset();
    }
    // Runs over an older list that have ended can go now.
    FOldRuns.erase(std::remove_if(FOldRuns.begin(), FOldRuns.end(),
                                  [](const std::unique_ptr<TDownloadRun>& ARun) { return ARun->Finished(); }),
                   FOldRuns.end());

    QList<TRunSong> list;
    const int count = ListView_Song->topLevelItemCount();
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QTreeWidgetItem* row = ListView_Song->topLevelItem(i);
        list.append({row->text(KColSongName), row->text(KColSinger), row->text(KColHash)});
    }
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
    events.Finished = [handlers, serial](const TRunSummary& ASummary) {
        handlers->PostToForm([serial, ASummary](TForm_Main& AForm) { AForm.RunFinished(serial, ASummary); });
    };
    FRun = std::make_unique<TDownloadRun>(list, KMaxDownloads, *FDownloadGroup, std::move(events));
    FRunGeneration = generation;
    FRun->Add(ARows);
}

void TForm_Main::ApplySongStatus(int AListGeneration, const TSongStatus& AStatus) {
    ASSERT_UI_THREAD();
    if (AListGeneration != FListGeneration) {
        TQLog::Instance().Post(llError, QStringLiteral("歌单已更换，不再显示 %1 的下载结果").arg(AStatus.FileName));
        return;
    }
    QString remark;
    switch (AStatus.State) {
    case TSongState::Saved:
        remark = QStringLiteral("下载完成");
        break;
    case TSongState::RetryWaiting:
        remark = QStringLiteral("下载失败,稍后重试");
        break;
    case TSongState::Failed:
        remark = QStringLiteral("下载失败：") + AStatus.Reason;
        break;
    default:
        return;
    }
    for (int pos : AStatus.Positions) {
        QTreeWidgetItem* row = ListView_Song->topLevelItem(pos);
        if (row && row->text(KColHash) == AStatus.Hash)
            row->setText(KColRemark, remark);
    }
}

void TForm_Main::RunFinished(int ARunSerial, const TRunSummary& ASummary) {
    ASSERT_UI_THREAD();
    const QString msg = ASummary.AllSaved()
                            ? QStringLiteral("全部下载完成")
                            : QStringLiteral("下载结束：成功 %1 首，失败 %2 首").arg(ASummary.Saved).arg(ASummary.Failed);
    TQLog::Instance().Post(llError, msg);
    AppendMemoLine(msg);
    // A run over an older list ends without touching the current one.
    if (ARunSerial == FRunSerial)
        配置->setEnabled(true);
}

void TForm_Main::AppendSongRows(const QList<TSongRecord>& ARecs) {
    ASSERT_UI_THREAD();
    int index = ListView_Song->topLevelItemCount();
    QList<QTreeWidgetItem*> rows;
    rows.reserve(ARecs.size());
    for (const TSongRecord& rec : ARecs)
        rows.append(new QTreeWidgetItem(QStringList{QString::number(index++), rec.SongName, rec.Singer,
                                                    rec.Duration, rec.Hash, QStringLiteral("等待下载")}));
    ListView_Song->addTopLevelItems(rows);
}

void TForm_Main::AppendMemoLine(const QString& AMsg) {
    ASSERT_UI_THREAD();
    Memo_Msg->appendPlainText(LongTimeText(QTime::currentTime()) + QStringLiteral("==>") + AMsg);
}

QString TForm_Main::PanelText(int AIndex) const {
    return FPanels.value(AIndex) ? FPanels.at(AIndex)->text() : QString();
}

int TForm_Main::RowCount() const {
    return ListView_Song->topLevelItemCount();
}

QStringList TForm_Main::RowTexts(int ARow) const {
    QStringList out;
    if (const QTreeWidgetItem* row = ListView_Song->topLevelItem(ARow))
        for (int c = 0; c < ListView_Song->columnCount(); ++c)
            out.append(row->text(c));
    return out;
}

QStringList TForm_Main::MemoLines() const {
    const QString text = Memo_Msg->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}
