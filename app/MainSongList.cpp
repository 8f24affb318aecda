// TForm_Main: the song list's commands beyond 下载 and 重试失败的歌曲 (copy the
// failed songs' reasons or the names, open a saved song's folder) and the
// window's keys: Esc stops a run, F5 or Ctrl+Enter starts one, Ctrl+L goes to
// the link box; Ctrl+C in the list copies its selected rows (TSongView).
#include "app/Main.h"

#include "app/MainParts.h"
#include "app/RunPresenter.h"
#include "app/SongView.h"
#include "app/Translation.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>

using namespace MainParts;

void TForm_Main::CreateSongListCommands() {
    N3 = PopupMenu_Main->addAction(Tr("Window", "复制错误信息"));
    N3->setObjectName(QStringLiteral("N3"));
    N4 = PopupMenu_Main->addAction(Tr("Window", "复制歌名"));
    N4->setObjectName(QStringLiteral("N4"));
    N5 = PopupMenu_Main->addAction(Tr("Window", "打开所在文件夹"));
    N5->setObjectName(QStringLiteral("N5"));
    connect(N3, &QAction::triggered, this, [this] { Guarded([this] { N3Click(); }); });
    connect(N4, &QAction::triggered, this, [this] { Guarded([this] { N4Click(); }); });
    connect(N5, &QAction::triggered, this, [this] { Guarded([this] { N5Click(); }); });
    // What the selection offers, as the menu opens.
    connect(PopupMenu_Main, &QMenu::aboutToShow, this, [this] {
        bool failed = false, saved = false;
        for (int row : ListView_Song->SelectedRows()) {
            const TRunRow& song = FPresenter->Row(row);
            failed = failed || song.State == TSongState::Failed;
            saved = saved || (song.State == TSongState::Saved && !song.FileName.isEmpty());
        }
        N3->setEnabled(failed);
        N4->setEnabled(!ListView_Song->SelectedRows().isEmpty());
        N5->setEnabled(saved);
    });

    const auto key = [this](const QKeySequence& AKeys, const QString& AName, auto AWhat) {
        auto* shortcut = new QShortcut(AKeys, this);
        shortcut->setObjectName(AName);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, AWhat] { Guarded([this, AWhat] { AWhat(); }); });
    };
    key(QKeySequence(Qt::Key_Escape), QStringLiteral("Shortcut_Stop"), [this] {
        if (Button_Stop->isEnabled())
            Button_Stop->click();
    });
    // 开始下载 by the keys only where the button itself could be pressed.
    const auto start = [this] {
        if (配置->isEnabled() && Button_Download->isEnabled())
            Button_Download->click();
    };
    key(QKeySequence(Qt::Key_F5), QStringLiteral("Shortcut_StartF5"), start);
    key(QKeySequence(Qt::CTRL | Qt::Key_Return), QStringLiteral("Shortcut_StartEnter"), start);
    key(QKeySequence(Qt::CTRL | Qt::Key_Enter), QStringLiteral("Shortcut_StartKeypadEnter"), start);
    key(QKeySequence(Qt::CTRL | Qt::Key_L), QStringLiteral("Shortcut_Link"), [this] {
        Edit_URL->setFocus(Qt::ShortcutFocusReason);
        Edit_URL->selectAll();
    });
}

void TForm_Main::N3Click() {
    // One line a failed song, as the command line's closing list has them.
    QString text;
    for (int row : ListView_Song->SelectedRows()) {
        const TRunRow& song = FPresenter->Row(row);
        if (song.State == TSongState::Failed)
            text += Tr("Window", "%1：%2").arg(song.Song.SongName, TrMessage(song.Reason)) + QLatin1Char('\n');
    }
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TForm_Main::N4Click() {
    QString text;
    for (int row : ListView_Song->SelectedRows())
        text += FPresenter->Row(row).Song.SongName + QLatin1Char('\n');
    if (!text.isEmpty())
        QApplication::clipboard()->setText(text);
}

void TForm_Main::N5Click() {
    // The first selected song that was saved: its folder, by the desktop.
    for (int row : ListView_Song->SelectedRows()) {
        const TRunRow& song = FPresenter->Row(row);
        if (song.State != TSongState::Saved || song.FileName.isEmpty())
            continue;
        const QString dir = QFileInfo(QDir(SaveDir()).filePath(song.FileName)).absolutePath();
        if (!OpenFolderUrl(QUrl::fromLocalFile(dir)))
            AppendMemoLine(QStringLiteral(QT_TRANSLATE_NOOP("Message", "无法打开所在文件夹：%1，请在文件管理器中手动打开"))
                               .arg(QDir::toNativeSeparators(dir)));
        return;
    }
}
