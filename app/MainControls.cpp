// TForm_Main's controls: made, laid out, named for screen readers and
// connected to their handlers.
#include "app/Main.h"

#include "app/DesktopBus.h"
#include "app/FlowLayout.h"
#include "app/MainParts.h"
#include "app/ProxyPassword.h"
#include "app/SettingsDialog.h"
#include "app/SignInSetting.h"
#include "app/SongModel.h"
#include "app/SongView.h"
#include "app/StoredSettings.h"
#include "app/TimeText.h"
#include "app/Translation.h"
#include "app/WindowPlace.h"
#include "settings/uSimpleParam.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QSplitter>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

using namespace MainParts;

namespace {

// The status bar's spacing between panels and between its lines, and what
// QStatusBar keeps left of its widgets and above and below them.
constexpr int kStatusSpacing = 6;
constexpr int kStatusLineSpacing = 2;
constexpr int kStatusBarLeft = 2;
constexpr int kStatusBarAboveBelow = 5;

// Hands back the same pointer with its own type, so a control can be made, named and stored in its
// member in one expression. An empty accessible name leaves the naming to MakeLabel or to the text
// the control shows.
template <class T> T* Named(T* AWidget, const QString& AName, const QString& AAccessibleName) {
    AWidget->setObjectName(AName);
    AWidget->setAccessibleName(AAccessibleName);
    return AWidget;
}

// The caption also serves as the accessible name. That is a copy made here: a later setText alone
// would leave the screen reader with the old words.
QPushButton* MakeButton(const QString& AText, const QString& AName, QWidget* AParent) {
    return Named(new QPushButton(AText, AParent), AName, AText);
}

// ABuddy must already exist, since it is used at once; so each box below is made before its label.
// The box's accessible name is overwritten here, which is why the boxes are made with an empty
// one.
QLabel* MakeLabel(const QString& AText, const QString& AName, QWidget* AParent, QWidget* ABuddy) {
    auto* label = Named(new QLabel(AText, AParent), AName, AText);
    label->setBuddy(ABuddy);
    // A box is known to a screen reader by the text of its label.
    ABuddy->setAccessibleName(AText);
    return label;
}

} // namespace

void TForm_Main::CreateComponents() {
    setObjectName(QStringLiteral("Form_Main"));
    setWindowTitle(QStringLiteral("Tivrel工具"));
    setWindowIcon(QIcon(QStringLiteral(":/io.github.tivrel.Tivrel-256.png")));
    // The desktop's own font; the size and place are set once the stored
    // ones are known (RestoreGeometry).
    resize(KFirstClientSize);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    CreateSettingsBox();
    CreateSongList();
    CreateMessagePane();
    // The smallest size is the layout's: every control whole (配置 scrolls
    // when the window is short); measured again when the font changes.
    FitToFont();
    root->addWidget(配置);
    CreateLinkIntake();
    root->addWidget(Bar_ClipboardOffer);
    // The list and the message pane share the height; the user moves the line
    // between them (kept with the window's size).
    Splitter_Main = new QSplitter(Qt::Vertical, this);
    Splitter_Main->setObjectName(QStringLiteral("Splitter_Main"));
    Splitter_Main->setChildrenCollapsible(false);
    Splitter_Main->addWidget(歌单信息);
    Splitter_Main->addWidget(下载地址);
    Splitter_Main->setStretchFactor(0, 1);
    Splitter_Main->setStretchFactor(1, 0);
    Splitter_Main->setSizes({400, 108});
    root->addWidget(Splitter_Main, 1);

    // The song list's context menu.
    PopupMenu_Main = new QMenu(this);
    PopupMenu_Main->setObjectName(QStringLiteral("PopupMenu_Main"));
    N1 = PopupMenu_Main->addAction(Tr("Window", "下载"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = PopupMenu_Main->addAction(Tr("Window", "重试失败的歌曲"));
    N2->setObjectName(QStringLiteral("N2"));
    CreateSongListCommands();

    setTabOrder(Memo_Msg, ListView_Song);
    setTabOrder(ListView_Song, Edit_URL);
    setTabOrder(Edit_URL, Button_Test);
    setTabOrder(Button_Test, Button_Download);
    setTabOrder(Button_Download, Button_ChangeDir);
    setTabOrder(Button_ChangeDir, ComboBox_Pattern);
    setTabOrder(ComboBox_Pattern, CheckBox_Skip);
    setTabOrder(CheckBox_Skip, CheckBox_Tags);
    setTabOrder(CheckBox_Tags, CheckBox_Lyrics);
    setTabOrder(CheckBox_Lyrics, CheckBox_Playlist);
    setTabOrder(CheckBox_Playlist, Button_Settings);
    setTabOrder(Button_Settings, Edit_ProxyHost);
    setTabOrder(Edit_ProxyHost, SpinEdit_ProxyPort);
    setTabOrder(SpinEdit_ProxyPort, Edit_ProxyUser);
    setTabOrder(Edit_ProxyUser, Edit_ProxyPassword);
    setTabOrder(Edit_ProxyPassword, CheckBox_SignIn);
    ConnectControls();
}

void TForm_Main::CreateSettingsBox() {
    // 配置: the link, the save folder and how songs are saved. The link box
    // takes the spare width.
    配置 = Named(new QGroupBox(Tr("Window", "配置："), this), QStringLiteral("配置"), Tr("Window", "配置："));
    // Its rows scroll where the window is too short for them all; the link's
    // row always shows.
    auto* boxLayout = new QVBoxLayout(配置);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(配置);
    scroll->setObjectName(QStringLiteral("ScrollArea_Config"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    boxLayout->addWidget(scroll);
    auto* rows = new QWidget(scroll);
    rows->setObjectName(QStringLiteral("Widget_ConfigRows"));
    rows->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* grid = new QGridLayout(rows);
    grid->setContentsMargins(8, 4, 8, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(1, 1);

    Edit_URL = Named(new QLineEdit(配置), QStringLiteral("Edit_URL"), QString());
    Label_URL = MakeLabel(Tr("Window", "歌单地址："), QStringLiteral("Label_URL"), 配置, Edit_URL);
    Button_Test = MakeButton(Tr("Window", "获取歌单"), QStringLiteral("Button_Test"), 配置);
    Button_Download = MakeButton(Tr("Window", "开始下载"), QStringLiteral("Button_Download"), 配置);
    grid->addWidget(Label_URL, 0, 0);
    grid->addWidget(Edit_URL, 0, 1);
    grid->addWidget(Button_Test, 0, 2);
    grid->addWidget(Button_Download, 0, 3);

    Edit_SaveDir = Named(new QLineEdit(配置), QStringLiteral("Edit_SaveDir"), QString());
    Edit_SaveDir->setReadOnly(true);
    Label_SaveDir = MakeLabel(Tr("Window", "保存目录："), QStringLiteral("Label_SaveDir"), 配置, Edit_SaveDir);
    Button_ChangeDir = MakeButton(Tr("Window", "更改…"), QStringLiteral("Button_ChangeDir"), 配置);
    Button_Settings = MakeButton(Tr("Window", "设置…"), QStringLiteral("Button_Settings"), 配置);
    Dialog_Settings = new TSettingsDialog(this);
    QGroupBox* diagnostics = Dialog_Settings->Section(Tr("Window", "诊断"), QStringLiteral("Section_Diagnostics"));
    Button_ExportAnswers = MakeButton(Tr("Window", "导出诊断信息"), QStringLiteral("Button_ExportAnswers"), diagnostics);
    Button_ExportAnswers->setToolTip(Tr("Window", "把上次获取歌单以来服务无法使用的回答保存到一个文件夹，可附在问题报告里（登录信息已遮盖）"));
    Dialog_Settings->SectionLayout(diagnostics)->addWidget(Button_ExportAnswers, 0, Qt::AlignLeft);

    CheckBox_Skip = new QCheckBox(Tr("Window", "跳过已下载的歌曲"), 配置);
    Named(CheckBox_Skip, QStringLiteral("CheckBox_Skip"), CheckBox_Skip->text());
    ComboBox_Pattern = Named(new QComboBox(配置), QStringLiteral("ComboBox_Pattern"), QString());
    ComboBox_Pattern->addItems({Tr("Window", "歌名"), Tr("Window", "歌手 - 歌名")});
    Label_Pattern = MakeLabel(Tr("Window", "文件名："), QStringLiteral("Label_Pattern"), 配置, ComboBox_Pattern);
    Label_Pattern->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    CheckBox_Tags = new QCheckBox(Tr("Window", "写入标签和封面"), 配置);
    Named(CheckBox_Tags, QStringLiteral("CheckBox_Tags"), CheckBox_Tags->text());
    CheckBox_Tags->setChecked(StoredSettings::WriteTags.Default);
    CheckBox_Lyrics = new QCheckBox(Tr("Window", "保存歌词文件"), 配置);
    Named(CheckBox_Lyrics, QStringLiteral("CheckBox_Lyrics"), CheckBox_Lyrics->text());
    CheckBox_Playlist = new QCheckBox(Tr("Window", "保存播放列表"), 配置);
    Named(CheckBox_Playlist, QStringLiteral("CheckBox_Playlist"), CheckBox_Playlist->text());
    CheckBox_Playlist->setChecked(StoredSettings::SavePlaylist.Default);
    // The save folder with the file-name pattern beside it; the check boxes
    // and "设置…" below: each row as narrow as its controls allow.
    // The pattern goes below the folder where the window is narrow.
    auto* folderRow = new TFlowLayout(8, 4);
    auto* folder = new QHBoxLayout;
    folder->setSpacing(8);
    folder->addWidget(Edit_SaveDir, 1);
    folder->addWidget(Button_ChangeDir);
    folderRow->AddLayout(folder);
    auto* pattern = new QHBoxLayout;
    pattern->setSpacing(4);
    pattern->addWidget(Label_Pattern);
    pattern->addWidget(ComboBox_Pattern);
    folderRow->AddLayout(pattern);
    grid->addWidget(Label_SaveDir, 1, 0, Qt::AlignTop);
    grid->addLayout(folderRow, 1, 1, 1, 3);
    // The check boxes fold onto a second line where the window is narrow
    // (a large desktop font); "设置…" ends the row.
    auto* checks = new TFlowLayout(12, 4);
    checks->addWidget(CheckBox_Skip);
    checks->addWidget(CheckBox_Tags);
    checks->addWidget(CheckBox_Lyrics);
    checks->addWidget(CheckBox_Playlist);
    auto* checksRow = new QHBoxLayout;
    checksRow->setSpacing(12);
    checksRow->addLayout(checks, 1);
    checksRow->addWidget(Button_Settings, 0, Qt::AlignTop);
    grid->addLayout(checksRow, 2, 0, 1, 4);

    // The proxy: the host takes the spare width of its row.
    Edit_ProxyHost = Named(new QLineEdit(配置), QStringLiteral("Edit_ProxyHost"), QString());
    Edit_ProxyHost->setPlaceholderText(Tr("Window", "不使用"));
    Label_ProxyHost = MakeLabel(Tr("Window", "HTTP 代理："), QStringLiteral("Label_ProxyHost"), 配置, Edit_ProxyHost);
    SpinEdit_ProxyPort = Named(new QSpinBox(配置), QStringLiteral("SpinEdit_ProxyPort"), QString());
    SpinEdit_ProxyPort->setRange(1, 65535);
    SpinEdit_ProxyPort->setValue(StoredSettings::ProxyPort.Default);
    Label_ProxyPort = MakeLabel(Tr("Window", "端口："), QStringLiteral("Label_ProxyPort"), 配置, SpinEdit_ProxyPort);
    Edit_ProxyUser = Named(new QLineEdit(配置), QStringLiteral("Edit_ProxyUser"), QString());
    Edit_ProxyUser->setPlaceholderText(Tr("Window", "无需登录"));
    Label_ProxyUser = MakeLabel(Tr("Window", "用户："), QStringLiteral("Label_ProxyUser"), 配置, Edit_ProxyUser);
    Edit_ProxyPassword = Named(new QLineEdit(配置), QStringLiteral("Edit_ProxyPassword"), QString());
    Edit_ProxyPassword->setEchoMode(QLineEdit::Password);
    Label_ProxyPassword =
        MakeLabel(Tr("Window", "密码："), QStringLiteral("Label_ProxyPassword"), 配置, Edit_ProxyPassword);
    // The proxy's row folds where the window is narrow: each label stays
    // with its box, the boxes share the spare width.
    auto* proxyRow = new TFlowLayout(8, 4);
    proxyRow->addWidget(Edit_ProxyHost);
    for (const auto& [label, box] : {std::pair<QLabel*, QWidget*>{Label_ProxyPort, SpinEdit_ProxyPort},
                                     {Label_ProxyUser, Edit_ProxyUser},
                                     {Label_ProxyPassword, Edit_ProxyPassword}}) {
        auto* pair = new QHBoxLayout;
        pair->setSpacing(4);
        pair->addWidget(label);
        // The boxes that take spare width (not the port's) say so themselves.
        pair->addWidget(box);
        proxyRow->AddLayout(pair);
    }
    CheckBox_SignIn = new QCheckBox(Tr("Window", "使用我的登录信息"), 配置);
    Named(CheckBox_SignIn, QStringLiteral("CheckBox_SignIn"), CheckBox_SignIn->text());
    SignIn = new TSignInSetting(CheckBox_SignIn, FService, [this](const QString& AMsg) { AppendMemoLine(AMsg); });
    proxyRow->addWidget(CheckBox_SignIn);
    // The label beside the row's first line.
    grid->addWidget(Label_ProxyHost, 3, 0, Qt::AlignTop);
    grid->addLayout(proxyRow, 3, 1, 1, 3);

    scroll->setWidget(rows);
    FConfigScroll = scroll;
}

void TForm_Main::CreateSongList() {
    // 歌单信息: the run's own buttons (usable while 配置 is off), then the
    // song list, whose name column takes the spare width.
    歌单信息 = Named(new QGroupBox(Tr("Window", "歌单信息："), this), QStringLiteral("歌单信息"),
                     Tr("Window", "歌单信息："));
    auto* listLayout = new QVBoxLayout(歌单信息);
    listLayout->setContentsMargins(2, 2, 2, 2);
    listLayout->setSpacing(2);
    auto* buttons = new QHBoxLayout;
    Button_Stop = MakeButton(Tr("Window", "停止下载"), QStringLiteral("Button_Stop"), 歌单信息);
    Button_Stop->setEnabled(false);
    Button_OpenDir = MakeButton(Tr("Window", "打开保存目录"), QStringLiteral("Button_OpenDir"), 歌单信息);
    buttons->addWidget(Button_Stop);
    buttons->addWidget(Button_OpenDir);
    buttons->addStretch(1);
    listLayout->addLayout(buttons);

    FSongModel = new TSongModel(*FPresenter, this);
    ListView_Song = Named(new TSongView(*FSongModel, 歌单信息), QStringLiteral("ListView_Song"), Tr("Window", "歌单信息："));
    ListView_Song->setContextMenuPolicy(Qt::CustomContextMenu);
    listLayout->addWidget(ListView_Song);
    // Its smallest height: FitToFont.
    歌单信息->setMinimumHeight(歌单信息->minimumSizeHint().height());
    歌单信息->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
}

void TForm_Main::CreateMessagePane() {
    // 下载地址: the message pane above the status bar.
    下载地址 = Named(new QGroupBox(Tr("Window", "下载地址："), this), QStringLiteral("下载地址"),
                     Tr("Window", "下载地址："));
    // 108 high at first; the splitter above it makes it taller or shorter.
    下载地址->setMinimumHeight(72);
    auto* msgLayout = new QVBoxLayout(下载地址);
    msgLayout->setContentsMargins(2, 2, 2, 0);
    msgLayout->setSpacing(0);
    Memo_Msg = Named(new QPlainTextEdit(下载地址), QStringLiteral("Memo_Msg"), Tr("Window", "下载地址："));
    Memo_Msg->setReadOnly(true);
    Memo_Msg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_Msg->setTabChangesFocus(true);
    msgLayout->addWidget(Memo_Msg);
    CreateStatusPanels();
    msgLayout->addWidget(StatusBar_Main);
}

void TForm_Main::CreateStatusPanels() {
    StatusBar_Main = Named(new QStatusBar(下载地址), QStringLiteral("StatusBar_Main"), QString());
    StatusBar_Main->setSizeGripEnabled(false);
    const QString panelTexts[] = {Tr("Window", "运行时间：%1").arg(QString()), Tr("Window", "工作线程数："),
                                  QStringLiteral("Tivrel工具"), QStringLiteral("v0.1")};
    // The widest each shows (a running time of 999 days, every thread busy).
    const QString widestTexts[] = {Tr("Window", "运行时间：%1").arg(RunningTimeText((999LL * 86400 + 86399) * 1000)),
                                   Tr("Window", "工作线程数：%1/%2").arg(10).arg(10), panelTexts[2], panelTexts[3]};
    const int panelWidths[] = {200, 200, 120, 50};
    // The panels, then the run's progress and status, on lines of their own
    // where the bar is narrow (FitStatusHeight makes the bar as tall as its
    // lines).
    auto* lines = new QWidget(StatusBar_Main);
    lines->setObjectName(QStringLiteral("Widget_StatusLines"));
    FStatusFlow = new TFlowLayout(kStatusSpacing, kStatusLineSpacing);
    lines->setLayout(FStatusFlow);
    for (int i = 0; i < 4; ++i) {
        // The first two change every second: without a name of their own, a
        // screen reader reads their text as it is now.
        auto* panel = Named(new QLabel(panelTexts[i], lines), QStringLiteral("Panel%1").arg(i),
                            i < 2 ? QString() : panelTexts[i]);
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        // Its designed width where the bar has room, never narrower than its
        // widest text (FitToFont).
        panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        FPanelWidest.append(widestTexts[i]);
        FPanelWidths.append(panelWidths[i]);
        FStatusFlow->addWidget(panel);
        FPanels.append(panel);
    }
    // While a run goes, its progress takes the place of the name and
    // version panels.
    ProgressBar_Run = Named(new QProgressBar(lines), QStringLiteral("ProgressBar_Run"), QString());
    ProgressBar_Run->setMinimumWidth(30);
    ProgressBar_Run->setMaximumWidth(56);
    ProgressBar_Run->setTextVisible(false);
    // As wide as a long status line at the least (FitToFont), and the rest of
    // its line.
    Label_RunStatus = Named(new QLabel(lines), QStringLiteral("Label_RunStatus"), QString());
    Label_RunStatus->setFrameShape(QFrame::StyledPanel);
    Label_RunStatus->setFrameShadow(QFrame::Sunken);
    Label_RunStatus->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Hidden before they join the bar, so that its first layout leaves them
    // out.
    ProgressBar_Run->hide();
    Label_RunStatus->hide();
    FStatusFlow->addWidget(ProgressBar_Run);
    FStatusFlow->addWidget(Label_RunStatus);
    FStatusFlow->SetLinesChanged([this] { FitStatusHeight(); });
    StatusBar_Main->addWidget(lines, 1);
    FProgressTimer = new QTimer(this);
    FProgressTimer->setInterval(250);
    FDesktop = new TDesktopBus(this);
}

void TForm_Main::ConnectControls() {
    const auto onClick = [this](QPushButton* AButton, void (TForm_Main::*AHandler)()) {
        connect(AButton, &QPushButton::clicked, this, [this, AHandler] { Guarded([this, AHandler] { (this->*AHandler)(); }); });
    };
    onClick(Button_Test, &TForm_Main::Button_TestClick);
    onClick(Button_Download, &TForm_Main::Button_DownloadClick);
    onClick(Button_Stop, &TForm_Main::Button_StopClick);
    onClick(Button_OpenDir, &TForm_Main::Button_OpenDirClick);
    onClick(Button_ChangeDir, &TForm_Main::Button_ChangeDirClick);
    onClick(Button_Settings, &TForm_Main::Button_SettingsClick);
    onClick(Button_ExportAnswers, &TForm_Main::Button_ExportAnswersClick);
    connect(N1, &QAction::triggered, this, [this] { Guarded([this] { N1Click(); }); });
    connect(N2, &QAction::triggered, this, [this] { Guarded([this] { N2Click(); }); });
    // Enter in the link box fetches, as the button does while it can.
    connect(Edit_URL, &QLineEdit::returnPressed, this, [this] {
        if (Button_Test->isEnabled() && 配置->isEnabled())
            Button_Test->click();
    });
    connect(ListView_Song, &QWidget::customContextMenuRequested, this, [this](const QPoint& APos) {
        PopupMenu_Main->popup(ListView_Song->viewport()->mapToGlobal(APos));
    });
    connect(FProgressTimer, &QTimer::timeout, this, [this] { UpdateProgress(); });
    ConnectPresenter();
    connect(Edit_ProxyPassword, &QLineEdit::editingFinished, this,
            [this] { FProxyPassword->Store(Edit_ProxyPassword->text()); });
    connect(Edit_SaveDir, &QLineEdit::textChanged, this, [this] { ShowSaveDirInUse(); });
}

void TForm_Main::FitToFont() {
    // 配置: the proxy's boxes wide enough to type in where the window is
    // narrowest; the proxy's label beside the first line of its row.
    // The link and the folder show a good part of theirs.
    const auto xs = [](const QWidget* AWidget, int ACount) {
        return AWidget->fontMetrics().horizontalAdvance(QLatin1Char('x')) * ACount;
    };
    for (QLineEdit* box : {Edit_ProxyHost, Edit_ProxyUser, Edit_ProxyPassword})
        box->setMinimumWidth(xs(box, 8));
    for (QLineEdit* box : {Edit_URL, Edit_SaveDir})
        box->setMinimumWidth(xs(box, 15));
    // The labels of rows that fold beside their first lines.
    Label_SaveDir->setMinimumHeight(std::max({Edit_SaveDir->sizeHint().height(), Button_ChangeDir->sizeHint().height(),
                                              ComboBox_Pattern->sizeHint().height()}));
    Label_ProxyHost->setMinimumHeight(std::max(Edit_ProxyHost->sizeHint().height(), SpinEdit_ProxyPort->sizeHint().height()));

    // The status panels: each at least as wide as the longest text it shows,
    // at most its designed width or that.
    int panelHeight = 0;
    FPanelNeeds.clear();
    for (int i = 0; i < FPanels.size(); ++i) {
        QLabel* panel = FPanels.at(i);
        QLabel widest(FPanelWidest.at(i));
        widest.setFont(panel->font());
        widest.setFrameStyle(panel->frameStyle());
        FPanelNeeds.append(widest.sizeHint().width());
        panelHeight = std::max(panelHeight, widest.sizeHint().height());
        panel->setMinimumWidth(FPanelNeeds.last());
        panel->setMaximumWidth(std::max(FPanelWidths.at(i), FPanelNeeds.last()));
    }
    // The status line holds a long one whole.
    const int statusNeed = Label_RunStatus->fontMetrics().horizontalAdvance(
                               Tr("Window", "已完成 %1/%2 · 失败 %3 · %4 MB/s")
                                   .arg(999)
                                   .arg(999)
                                   .arg(99)
                                   .arg(QStringLiteral("99.9"))) +
                           2 * Label_RunStatus->frameWidth() + 4;
    Label_RunStatus->setMinimumWidth(statusNeed);
    // The bar is never narrower than its widest panel, nor than the
    // progress and the status line side by side.
    const int widest = std::max(*std::max_element(FPanelNeeds.begin(), FPanelNeeds.end()),
                                ProgressBar_Run->minimumWidth() + kStatusSpacing + statusNeed);
    StatusBar_Main->setMinimumWidth(kStatusBarLeft + widest);
    // A line 19 px high as designed, taller only where the font needs it.
    FStatusLineHeight = std::max(19, panelHeight + 2);
    FitStatusHeight();
    // The message pane's group grows with the bar's line.
    下载地址->setFixedHeight(108 + FStatusLineHeight - 19);

    // 配置's rows: as wide as they need beside a vertical scroll bar; at
    // least the link's row and the next show, so that the scroll bar has
    // room for its handle.
    const QWidget* rows = FConfigScroll->widget();
    FConfigScroll->setMinimumWidth(rows->minimumSizeHint().width() + FConfigScroll->verticalScrollBar()->sizeHint().width());
    const QMargins rowMargins = rows->layout()->contentsMargins();
    const int linkRow = std::max({Edit_URL->sizeHint().height(), Button_Test->sizeHint().height(),
                                  Label_URL->sizeHint().height()});
    FConfigScroll->setMinimumHeight(2 * linkRow + rows->layout()->spacing() + rowMargins.top() + rowMargins.bottom());
    // The list gives up its height before 配置 has to scroll; its smallest
    // still shows the buttons and a few rows.
    歌单信息->setMinimumHeight(歌单信息->minimumSizeHint().height());
}

void TForm_Main::FitToFontLater() {
    // A desktop's new font reaches the widgets one by one: measured once
    // every one has it.
    if (FFitQueued)
        return;
    FFitQueued = true;
    QTimer::singleShot(0, this, [this] {
        FFitQueued = false;
        if (Closing())
            return;
        FitToFont();
        // A window grown to its new smallest size stays on the screen.
        if (isVisible() && layout()) {
            layout()->activate();
            KeepFrameOnScreen();
        }
    });
}

void TForm_Main::FitStatusHeight() {
    // The bar's first line as designed, each further one as tall as its
    // panels get (the bar keeps its own margins above and below).
    // Until the window shows, the bar has no width of its own yet: one line.
    const int lines = isVisible() ? std::max(1, FStatusFlow->Lines()) : 1;
    const int barHeight = FStatusLineHeight + (lines - 1) * (FStatusLineHeight - kStatusBarAboveBelow + kStatusLineSpacing);
    // The memo above gives the height of further lines (and takes it back):
    // the window keeps its size when a run's status goes below the panels.
    if (StatusBar_Main->minimumHeight() != barHeight || StatusBar_Main->maximumHeight() != barHeight)
        StatusBar_Main->setFixedHeight(barHeight);
}

// ---------------------------------------------------------------------------
// Size and place

void TForm_Main::RestoreGeometry() {
    // The window's size and place live apart from the bound settings, in a
    // section of their own; they are used only where the window still lies
    // on one of the screens (a screen gone, a smaller one, a larger scale).
    QByteArray stored;
    if (FsimpleParam && FsimpleParam->IniFile()) {
        const TIniFile& ini = *FsimpleParam->IniFile();
        stored = QByteArray::fromBase64(StoredSettings::WindowGeometry.Read(ini).toLatin1());
        // The list's columns and the pane's height, where they were kept.
        ListView_Song->RestoreHeaderState(QByteArray::fromBase64(StoredSettings::ListHeader.Read(ini).toLatin1()));
        const QByteArray split = QByteArray::fromBase64(StoredSettings::ListSplit.Read(ini).toLatin1());
        if (!split.isEmpty())
            Splitter_Main->restoreState(split);
    }
    QList<QRect> areas;
    for (const QScreen* screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    if (StoredPlaceFits(stored, areas) && restoreGeometry(stored)) {
        FPlaceAtShow = false;
        return;
    }
    PlaceOnScreen();
}

void TForm_Main::PlaceOnScreen() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // The frame is known once the window has its native window on most
    // platforms; on X11 only once the window manager has framed it, after
    // it shows. Until then room is left for a likely one, and the window is
    // brought onto the screen once the real one is known (WatchFrame).
    if (layout())
        layout()->activate();
    QWindow* window = windowHandle();
    QMargins frame = window ? window->frameMargins() : QMargins();
    FPlaceAtShow = !window;
    FFrameGuessed = frame.isNull() && !windowFlags().testFlag(Qt::FramelessWindowHint);
    if (FFrameGuessed) {
        // An X11 window manager tells the frame it is going to give, when
        // asked; else a likely one.
        frame = window ? FrameFromWindowManager(window, 100) : QMargins();
        if (frame.isNull())
            frame = GuessedFrame(fontMetrics().height());
    }
    setGeometry(FirstClientRect(screen->availableGeometry(), KFirstClientSize, minimumSizeHint(), frame));
}

void TForm_Main::WatchFrame() {
    if (!FFrameTimer) {
        FFrameTimer = new QTimer(this);
        FFrameTimer->setInterval(50);
        connect(FFrameTimer, &QTimer::timeout, this, [this] {
            const QWindow* window = windowHandle();
            // A few seconds at most: where no window manager frames the
            // window, none ever comes.
            if (Closing() || !window || ++FFrameChecks > 60) {
                FFrameTimer->stop();
                return;
            }
            if (window->frameMargins().isNull())
                return;
            FFrameTimer->stop();
            KeepFrameOnScreen();
        });
    }
    FFrameChecks = 0;
    FFrameTimer->start();
}

void TForm_Main::KeepFrameOnScreen() {
    const QWindow* window = windowHandle();
    if (!window || !isVisible() || !window->screen() ||
        (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        return;
    const QRect client = geometry();
    const QRect onScreen = FrameOntoArea(window->screen()->availableGeometry(), client, window->frameMargins(), minimumSize());
    if (onScreen != client)
        setGeometry(onScreen);
}

void TForm_Main::showEvent(QShowEvent* AEvent) {
    QWidget::showEvent(AEvent);
    // The status bar's lines at its first width.
    FitStatusHeight();
    if (FPlaceAtShow && !AEvent->spontaneous()) {
        PlaceOnScreen();
        if (FFrameGuessed)
            WatchFrame();
    }
    if (!AEvent->spontaneous())
        OfferClipboardLink();
}
