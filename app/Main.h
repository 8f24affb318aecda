#pragma once
// TForm_Main: the program's one window. It lists the songs of a playlist share
// link and downloads them through jobs of the worker pool; the handlers of the
// client's messages live in TMainHandlers, which every job shares, so that no
// job ever reaches into a window that is gone. The list's rows, their states
// and the runs over them live in its TRunPresenter (app/RunPresenter), which
// the window shows; the proxy password in its TProxyPassword.
#include "app/RunSetup.h"
#include "app/UiHandOver.h"
#include "client/ServiceConfig.h"
#include "platform/NetHttpClient.h"
#include "platform/QWorker.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QProgressBar;
class QTimer;
class QCloseEvent;
class QShowEvent;
class QDragEnterEvent;
class QDropEvent;
class QEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QScrollArea;
class QStatusBar;
class TFlowLayout;
class TSignInSetting;
class TAnswerKeeper;
class QSplitter;
class TSongModel;
class TSongView;
class TForm_Main;
class TProxyPassword;
class TRunPresenter;
class TDownloadRun;
class TSimpleParam;
class TSettingsDialog;
class TDesktopBus;
struct TRunSummary;
struct TSongRecord;

// Replaces the folder dialog of "更改…" (tests): called with the window and
// the current folder, returns the chosen folder or the empty text. An empty
// function restores the dialog.
void SetFolderDialogHook(std::function<QString(QWidget*, const QString&)> AHook);
// The desktop's opener of folders ("打开保存目录", "打开所在文件夹"),
// replaceable by tests: given the folder's address, true when it opened. An
// empty function restores QDesktopServices.
void SetFolderOpenerHook(std::function<bool(const QUrl&)> AHook);

// The window's handlers of client messages and its job procedures. Shared by
// the window and every job it starts (each holds a shared_ptr), so it outlives
// them all. Window work is handed to the UI thread through FHandOver, which
// stops carrying it out once the window starts closing; the window itself is
// only reached from the UI thread.
class TMainHandlers : public std::enable_shared_from_this<TMainHandlers> {
public:
    explicit TMainHandlers(TForm_Main* AForm);

    // Receivers of TClient's callbacks, on job threads (never the UI thread).
    // Each holds the message lock for its whole run.
    void ShowMsg(const QString& Amsg);
    void FillSongList(const QString& Amsg);
    // The songs the list request brought, as records.
    void FillListedSongs(const QList<TSongRecord>& ASongs);

    // What a playlist fetch is given.
    struct TFetchJob {
        TFetchSetup Setup; // a new fetch or closing stops its reading of the list
        int ListGeneration = 0;
    };
    // Job procedure of a playlist fetch, filling the list of generation
    // AFetch.ListGeneration; the playlist's name and its end, whichever way
    // it ends, reach the window (PlaylistNamed, FetchEnded).
    void DoFetchJob(TQJob& AJob, const TFetchJob& AFetch);
    TQJobProc FetchJobProc(TFetchJob AFetch);

    // Posts AWork to the UI thread without waiting (any thread; the download
    // run calls it with its lock held). Dropped once closing has begun.
    void PostToForm(std::function<void(TForm_Main&)> AWork);

    // UI thread: closing begins; hand-overs are not carried out any more.
    void Close() { FHandOver.Close(); }
    bool Closing() const { return FHandOver.Closing(); }

private:
    // Hands a block of rows to the UI thread and waits for it (message lock held).
    void HandOverRows(const QList<TSongRecord>& ARows);

    QMutex FMsgLock; // the message lock
    THandOver FHandOver;
    QPointer<TForm_Main> FForm; // read on the UI thread only
};

class TForm_Main : public QWidget {
    Q_OBJECT

public:
    // AService: the music service's addresses and the run's pauses (the
    // build's defaults; tests point them at a fake service).
    explicit TForm_Main(TServiceConfig AService = TServiceConfig(), QWidget* AParent = nullptr);
    ~TForm_Main() override;

    // The components, named as the window's designer named them.
    QGroupBox* 下载地址 = nullptr;
    QPlainTextEdit* Memo_Msg = nullptr;
    QPushButton* Button_Test = nullptr;
    QStatusBar* StatusBar_Main = nullptr;
    QLabel* Label_URL = nullptr;
    QLineEdit* Edit_URL = nullptr;
    QGroupBox* 歌单信息 = nullptr;
    TSongView* ListView_Song = nullptr;
    // The song list's model over the presenter's rows.
    TSongModel* FSongModel = nullptr;
    // Between the song list and the message pane.
    QSplitter* Splitter_Main = nullptr;
    QPushButton* Button_Download = nullptr;
    QMenu* PopupMenu_Main = nullptr;
    QAction* N1 = nullptr;
    QGroupBox* 配置 = nullptr;
    // Added since: the save folder, skipping saved songs, the file-name
    // pattern (in 配置); stopping a run and opening the folder (above the
    // list); retrying failed songs (context menu); the run's progress.
    QLabel* Label_SaveDir = nullptr;
    QLineEdit* Edit_SaveDir = nullptr;
    QPushButton* Button_ChangeDir = nullptr;
    QCheckBox* CheckBox_Skip = nullptr;
    // Tags and cover written into each song; its lyrics beside it.
    QCheckBox* CheckBox_Tags = nullptr;
    QCheckBox* CheckBox_Lyrics = nullptr;
    QCheckBox* CheckBox_Playlist = nullptr;
    QLabel* Label_Pattern = nullptr;
    QComboBox* ComboBox_Pattern = nullptr;
    QPushButton* Button_Stop = nullptr;
    QPushButton* Button_OpenDir = nullptr;
    QAction* N2 = nullptr;
    // The song list's context menu beside 下载 and 重试失败的歌曲: the selected
    // failed songs' reasons, the selected songs' names, the folder of the
    // selected saved song.
    QAction* N3 = nullptr; // 复制错误信息
    QAction* N4 = nullptr; // 复制歌名
    QAction* N5 = nullptr; // 打开所在文件夹
    QProgressBar* ProgressBar_Run = nullptr;
    QLabel* Label_RunStatus = nullptr;
    // An HTTP proxy for every request (in 配置): host, port and an optional
    // login; the password lives in the desktop's secret store, or for this
    // session only where there is none.
    QLabel* Label_ProxyHost = nullptr;
    QLineEdit* Edit_ProxyHost = nullptr;
    QLabel* Label_ProxyPort = nullptr;
    QSpinBox* SpinEdit_ProxyPort = nullptr;
    QLabel* Label_ProxyUser = nullptr;
    QLineEdit* Edit_ProxyUser = nullptr;
    QLabel* Label_ProxyPassword = nullptr;
    QLineEdit* Edit_ProxyPassword = nullptr;
    // "使用我的登录信息" (beside the proxy): the user's own cookies of the
    // service, kept in the secret store (app/SignInSetting).
    QCheckBox* CheckBox_SignIn = nullptr;
    TSignInSetting* SignIn = nullptr;
    // "导出诊断信息" (in the settings dialog): the service's answers the
    // program could not use since the last "获取歌单", written into a folder
    // the user picks (ChooseExportFolder answers instead in tests).
    QPushButton* Button_ExportAnswers = nullptr;
    std::function<QString()> ChooseExportFolder;
    void Button_ExportAnswersClick();
    // "设置…" (in 配置) opens the options 配置 has no room for.
    QPushButton* Button_Settings = nullptr;
    TSettingsDialog* Dialog_Settings = nullptr;

    // Event handlers (UI thread).
    void Button_TestClick();
    void Button_DownloadClick();
    void N1Click();
    void N2Click();
    void N3Click();
    void N4Click();
    void N5Click();
    void Button_StopClick();
    void Button_OpenDirClick();
    void Button_ChangeDirClick();
    void Button_SettingsClick();
    // Opens ADir in the desktop's file manager (the pane says when it cannot).
    void OpenFolder(const QString& ADir);
    // A few times a second while a run goes: the running songs' remarks and
    // the run's progress in the status bar.
    void UpdateProgress();
    // The status ticker: running time and busy worker threads.
    void UpdateStatus();

    // A line in the message pane, as the window's own (UI thread).
    void Say(const QString& AMsg) { AppendMemoLine(AMsg); }

    // Read-outs of the window's state (UI thread).
    QString PanelText(int AIndex) const;
    int RowCount() const;
    // Caption and the five sub-items of a row.
    QStringList RowTexts(int ARow) const;
    QStringList MemoLines() const;
    // The folder songs go into: the one chosen in 配置, else the default.
    QString SaveDir() const;
    QString DefaultSaveFolder() const { return FSaveDir; }
    QDateTime StartTime() const { return FStartTime; }
    void SetStartTime(const QDateTime& AValue) { FStartTime = AValue; }
    TQJobGroup* DownloadGroup() const { return FDownloadGroup.get(); }
    // The run of the last "开始下载" or "下载", finished or not; null before.
    TDownloadRun* CurrentRun() const;
    // The list and its runs, as the window shows them.
    TRunPresenter& Presenter() const { return *FPresenter; }
    // The handlers every job of this window shares.
    std::shared_ptr<TMainHandlers> Handlers() const { return FHandlers; }
    // True from the start of FormDestroy on. Any thread.
    bool Closing() const { return FClosing.load(); }

    // Links by hand or by mouse (MainLinks.cpp): a share link dropped on the
    // window or pasted outside the link box fills the box and is listed (it
    // waits in the box while a run holds 配置); the clipboard's share link is
    // offered in a bar when the window opens or gains focus, once per link.
    QFrame* Bar_ClipboardOffer = nullptr;
    QLabel* Label_ClipboardOffer = nullptr;
    QPushButton* Button_OfferFetch = nullptr;
    QPushButton* Button_OfferIgnore = nullptr;
    // ADropped: from a drop, else from the clipboard. False when the text
    // names no playlist (the pane says so).
    bool TakeLink(const QString& AText, bool ADropped);
    // The bar's link, empty while it is hidden.
    QString OfferedLink() const { return FOfferedLink; }

protected:
    void closeEvent(QCloseEvent* AEvent) override;
    void showEvent(QShowEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    friend class TMainHandlers;

    void CreateComponents();
    void CreateSettingsBox();
    void CreateSongList();
    void CreateMessagePane();
    void CreateStatusPanels();
    void CreateLinkIntake();
    // The song list's commands beside N1 and N2, and the window's keys (Esc,
    // F5 / Ctrl+Enter, Ctrl+L).
    void CreateSongListCommands();
    // The sizes that follow from the font (the status panels' and the status
    // line's least widths, the status bar's line height, 配置's least size):
    // at start and again when the font changes (FitToFontLater).
    void FitToFont();
    void FitToFontLater();
    // The status bar as tall as its lines, the message pane's group with it.
    void FitStatusHeight();
    void OfferClipboardLink();
    void ConnectControls();
    void BindSettings();
    // The window's size and place as last left where they lie on a screen,
    // else the first size on the primary screen (PlaceOnScreen).
    void RestoreGeometry();
    void PlaceOnScreen();
    // After a first start placed with a guessed frame: once the platform
    // knows the real one, the frame is brought onto the screen where it is
    // not (KeepFrameOnScreen).
    void WatchFrame();
    // The window moved and made smaller as little as brings its frame
    // inside its screen's free area (nothing where it lies inside).
    void KeepFrameOnScreen();
    // The bound choices and the window's size and place, in one writing of
    // the settings file.
    void SaveSettings();
    void FormCreate();
    void FormDestroy();

    // Window work handed over by the handlers (UI thread).
    void AppendMemoLine(const QString& AMsg);
    // The presenter's list on the song list, its runs' messages and ends in
    // the pane and the status bar (UI thread).
    void ConnectPresenter();
    // Queues these rows in the current run, or in a new run over the list as
    // it stands; false when no run takes them (the reason is in the pane).
    // ATakeComing: the run also takes the rows still to come while the list
    // is being fetched ("开始下载").
    bool QueueRows(const QList<int>& ARows, bool ATakeComing = false);
    // The choices of 配置 a run takes.
    TRunChoices RunChoices() const;
    // The proxy of the fields; false, with the reason in the pane, when the
    // host is not usable.
    bool ProxyChoice(TProxySettings& AProxy);
    // The service of a fetch or run begun now: the user's sign-in with it.
    TServiceConfig ServiceInUse() const;
    // The proxy password: read from the secret store at start, stored there
    // when edited; where no store answers, kept for the session and said once.
    void LoadProxyPassword();
    void SetRunControls(bool ARunning);
    // The save folder in use, for screen readers, also when it is the default.
    void ShowSaveDirInUse();
    // The controls whose values a run takes (save folder, skip, name pattern,
    // tags, lyrics, proxy): disabled while any run goes, so that what they
    // show is what the runs use.
    void SetRunValuesEnabled(bool AEnabled);
    // A run has ended (ACurrent: the current one, see TRunPresenter::RunEnded).
    void RunFinished(const TRunSummary& ASummary, bool ACurrent);

    std::unique_ptr<TSimpleParam> FsimpleParam;
    const TServiceConfig FService;
    // The answers kept since the last "获取歌单" (its fetch and its runs).
    std::shared_ptr<TAnswerKeeper> FAnswers;
    std::shared_ptr<TMainHandlers> FHandlers;
    std::unique_ptr<TQJobGroup> FDownloadGroup;
    // After the group: its runs are gone before the group is.
    std::unique_ptr<TRunPresenter> FPresenter;
    QDateTime FStartTime;
    QString FSaveDir;
    QList<QLabel*> FPanels;
    QList<int> FPanelWidths; // each panel's own width
    QList<int> FPanelNeeds;  // what each panel's longest text needs
    QStringList FPanelWidest; // each panel's longest text
    TFlowLayout* FStatusFlow = nullptr; // the panels, the progress and the status line
    int FStatusLineHeight = 19;         // the bar's height for one line
    QScrollArea* FConfigScroll = nullptr; // 配置's rows below the link's
    bool FFitQueued = false;            // FitToFont waits for the font's change to end
    bool FPlaceAtShow = false; // placed before the frame was known: again when shown
    bool FFrameGuessed = false; // the first place came before the platform knew the frame
    QTimer* FFrameTimer = nullptr; // looks for the real frame after the window shows
    int FFrameChecks = 0;
    QTimer* FProgressTimer = nullptr;
    QString FOfferedLink;         // the link the bar offers now
    QStringList FLinksOffered;    // every link offered so far, each once
    TDesktopBus* FDesktop = nullptr; // notifications and the launcher entry
    // The current run's speed in the status bar.
    TRunSpeed FSpeed;
    QElapsedTimer FSpeedClock; // since the current run began
    std::atomic<bool> FClosing{false};
    bool FDestroyDone = false;
    // Before the widgets go: the store's late answers die with it.
    std::unique_ptr<TProxyPassword> FProxyPassword;
};
