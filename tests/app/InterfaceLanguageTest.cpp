// The whole window in each interface language: every text it shows (a
// control's text, accessible name and description, tooltip, placeholder,
// the items of its boxes and menus, the song list's headers and cells, the
// pane's lines, the dialogs' and the error box's titles and texts), walked
// with the window idle, with the clipboard's link offered, mid-run and after
// a run with failed songs. In English no Chinese is left but the caption,
// the songs' own data, the portable save folder's name and the name of the
// language 中文 itself; in Chinese every text is one of the translations'
// sources as the code made it.
#include "tests/app/AppFixture.h"
#include "tests/support/FakeService.h"
#include "tests/support/FakeSongs.h"
#include "tests/support/HanText.h"

#include "app/RunSetup.h"
#include "app/ServiceSettings.h"
#include "app/SettingsDialog.h"
#include "app/SignInSetting.h"
#include "app/SongView.h"
#include "app/Translation.h"
#include "client/ProxyChoice.h"
#include "client/Quality.h"
#include "client/SaveFolder.h"
#include "platform/CookieFile.h"
#include "platform/IniFile.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTimer>
#include <QXmlStreamReader>

#include <functional>
#include <vector>

namespace {

using TData = TFakeSongs::TData;
using TAudio = TFakeSongs::TAudio;

// A text as the window shows it, and where.
struct TShown {
    QString Where;
    QString Text;
};

QString WhereOf(const QObject* AObject) {
    QStringList names;
    for (const QObject* o = AObject; o; o = o->parent())
        names.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName());
    return names.join(QLatin1Char('/'));
}

// A button the toolkit labels itself (a message box's OK): its text is
// Qt's, not the program's.
bool IsStandardButton(const QAbstractButton* AButton) {
    for (const QObject* o = AButton->parent(); o; o = o->parent())
        if (const auto* box = qobject_cast<const QDialogButtonBox*>(o))
            return box->standardButton(const_cast<QAbstractButton*>(AButton)) != QDialogButtonBox::NoButton;
    return false;
}

void AddText(QList<TShown>& AOut, const QObject* AObject, const char* AWhat, const QString& AText) {
    if (!AText.isEmpty())
        AOut.append({WhereOf(AObject) + QLatin1Char(':') + QLatin1String(AWhat), AText});
}

void AddModelTexts(QList<TShown>& AOut, const QAbstractItemView* AView) {
    const QAbstractItemModel* model = AView->model();
    if (!model)
        return;
    for (int c = 0; c < model->columnCount(); ++c)
        for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
            AddText(AOut, AView, "header", model->headerData(c, Qt::Horizontal, role).toString());
    for (int r = 0; r < model->rowCount(); ++r)
        for (int c = 0; c < model->columnCount(); ++c)
            for (const int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
                AddText(AOut, AView, "cell", model->data(model->index(r, c), role).toString());
}

void AddActionTexts(QList<TShown>& AOut, const QAction* AAction) {
    AddText(AOut, AAction, "text", AAction->text());
    AddText(AOut, AAction, "toolTip", AAction->toolTip());
    AddText(AOut, AAction, "statusTip", AAction->statusTip());
    AddText(AOut, AAction, "whatsThis", AAction->whatsThis());
}

// Every text of AWindow and the widgets and actions under it, shown or not
// (the settings dialog, the clipboard bar and the context menu belong to the
// window).
QList<TShown> TextsOf(QWidget* AWindow) {
    QList<TShown> out;
    QList<QWidget*> widgets{AWindow};
    widgets += AWindow->findChildren<QWidget*>();
    for (QWidget* w : widgets) {
        if (w->isWindow())
            AddText(out, w, "title", w->windowTitle());
        AddText(out, w, "accessibleName", w->accessibleName());
        AddText(out, w, "accessibleDescription", w->accessibleDescription());
        AddText(out, w, "toolTip", w->toolTip());
        AddText(out, w, "statusTip", w->statusTip());
        AddText(out, w, "whatsThis", w->whatsThis());
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && !IsStandardButton(b))
            AddText(out, w, "text", b->text());
        if (auto* l = qobject_cast<QLabel*>(w))
            AddText(out, w, "text", l->text());
        if (auto* g = qobject_cast<QGroupBox*>(w))
            AddText(out, w, "title", g->title());
        if (auto* e = qobject_cast<QLineEdit*>(w)) {
            AddText(out, w, "placeholder", e->placeholderText());
            AddText(out, w, "text", e->text());
        }
        if (auto* c = qobject_cast<QComboBox*>(w))
            for (int i = 0; i < c->count(); ++i)
                AddText(out, w, "item", c->itemText(i));
        if (auto* s = qobject_cast<QSpinBox*>(w)) {
            AddText(out, w, "prefix", s->prefix());
            AddText(out, w, "suffix", s->suffix());
            AddText(out, w, "special", s->specialValueText());
        }
        if (auto* p = qobject_cast<QPlainTextEdit*>(w))
            for (const QString& line : p->toPlainText().split(QLatin1Char('\n')))
                AddText(out, w, "line", line);
        if (auto* m = qobject_cast<QMessageBox*>(w)) {
            AddText(out, w, "text", m->text());
            AddText(out, w, "informativeText", m->informativeText());
        }
        if (auto* bar = qobject_cast<QProgressBar*>(w); bar && bar->isTextVisible())
            AddText(out, w, "text", bar->text());
        if (auto* m = qobject_cast<QMenu*>(w))
            AddText(out, w, "title", m->title());
        if (auto* v = qobject_cast<QAbstractItemView*>(w))
            AddModelTexts(out, v);
    }
    for (const QAction* a : AWindow->findChildren<QAction*>())
        AddActionTexts(out, a);
    return out;
}

// Runs AOpen, which opens a modal dialog or a popup menu and waits in it;
// returns that widget's texts (only its title where AOnlyTitle: a file
// dialog's own controls are the toolkit's) and closes it.
QList<TShown> TextsOfModal(const std::function<void()>& AOpen, bool AOnlyTitle = false) {
    QList<TShown> texts;
    bool seen = false;
    QTimer look;
    look.setInterval(5);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* shown = QApplication::activePopupWidget();
        if (!shown)
            shown = QApplication::activeModalWidget();
        if (seen || !shown)
            return;
        seen = true;
        if (AOnlyTitle)
            AddText(texts, shown, "title", shown->windowTitle());
        else
            texts = TextsOf(shown);
        if (auto* dialog = qobject_cast<QDialog*>(shown))
            dialog->reject();
        else
            shown->close();
    });
    look.start();
    AOpen();
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 10000)) << "nothing opened";
    return texts;
}

bool HasChineseOrLetters(const QString& AText) {
    static const QRegularExpression letters(QStringLiteral("[A-Za-z]"));
    return HasHan(AText) || AText.contains(letters);
}

// The sources of every text the program translates (the built-in
// translations' file), each as a pattern whose %n stand for any text.
std::vector<QRegularExpression> SourcePatterns() {
    std::vector<QRegularExpression> out;
    QFile file(QStringLiteral(":/i18n/tivrel_en.ts"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    static const QRegularExpression arg(QStringLiteral("%[1-9]"));
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement() || xml.name() != QLatin1String("source"))
            continue;
        const QString source = xml.readElementText();
        QString pattern;
        qsizetype at = 0;
        for (QRegularExpressionMatchIterator it = arg.globalMatch(source); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            pattern += QRegularExpression::escape(source.mid(at, m.capturedStart() - at)) + QStringLiteral("(.*)");
            at = m.capturedEnd();
        }
        pattern += QRegularExpression::escape(source.mid(at));
        out.emplace_back(QStringLiteral("\\A") + pattern + QStringLiteral("\\z"),
                         QRegularExpression::DotMatchesEverythingOption);
    }
    EXPECT_GT(out.size(), 100u);
    return out;
}

// The pane's lines without their time: "9:05:03==>" and the message.
QString WithoutTime(const QString& AText) {
    static const QRegularExpression time(QStringLiteral("\\A\\d{1,2}:\\d\\d:\\d\\d==>"));
    return QString(AText).remove(time);
}

class InterfaceLanguageTest : public TAppTest {
protected:
    void TearDown() override {
        FSongs.HoldAudio(false);
        QGuiApplication::clipboard()->clear();
        SetFolderDialogHook({});
        TAppTest::TearDown();
        UseUiLanguage(TUiLanguage::Chinese);
        qputenv("LANGUAGE", FSystemLanguage);
    }

    // The interface's language, and the system's libraries in it too (the
    // secret store's reason in brackets comes in the system's language), as
    // on the desktop of a user who reads it.
    void Use(TUiLanguage ALanguage) {
        FLanguage = ALanguage;
        qputenv("LANGUAGE", ALanguage == TUiLanguage::English ? QByteArray("en") : QByteArray("zh_CN"));
        ASSERT_TRUE(UseUiLanguage(ALanguage));
    }

    // The songs of the run: one saved, the others failed each its own way.
    std::vector<TFakeSong> RunSongs() {
        const std::vector<TFakeSong> songs{{"H0", "晴天", "周杰伦"}, {"H1", "稻香", "周杰伦", 223},
                                           {"H2", "后来", "刘若英"}, {"H3", "光年之外", "邓紫棋"},
                                           {"H4", "夜曲", "周杰伦"}, {"H5", "七里香", "周杰伦"}};
        // Flooded once: the run pauses, says so, goes on and saves it.
        FSongs.SetData("H0", TData::Flood, 1);
        FSongs.SetAudio("H1", TAudio::Status404);
        FSongs.SetData("H2", TData::Preview);
        FSongs.SetData("H3", TData::EmptyUrl);
        FSongs.SetData("H4", TData::Paid);
        // Refused by the first source, no address from the second: a reason
        // that names both.
        FSongs.SetData("H5", TData::Refused30020);
        for (const TFakeSong& s : songs)
            FData << QString::fromStdString(s.Hash) << QString::fromStdString(s.Name)
                  << QString::fromStdString(s.Singer);
        return songs;
    }

    // The songs' own data and the folders and links of this test: shown as
    // they are in either language.
    bool IsData(const QString& AText) const {
        if (FData.contains(AText) || AText == QStringLiteral("Tivrel工具") || AText == QStringLiteral("v0.1") ||
            AText == QStringLiteral("English") || AText == QStringLiteral("中文") || AText == QStringLiteral("hash"))
            return true;
        return AText.startsWith(QStringLiteral("http")) || AText.startsWith(QLatin1Char('/'));
    }

    // What the language asks of every text: in English no Chinese outside
    // the data; in Chinese a text that has words is data or one of the
    // sources.
    void Check(const QList<TShown>& ATexts, const char* AWhen) {
        SCOPED_TRACE(AWhen);
        ASSERT_FALSE(ATexts.isEmpty());
        for (const TShown& shown : ATexts) {
            const QString text = WithoutTime(shown.Text);
            if (FLanguage == TUiLanguage::English) {
                const QString rest = WithoutAllowed(text, FData + QStringList{QStringLiteral("Tivrel工具"), QStringLiteral("中文"),
                                                                               QStringLiteral("自动保存目录")});
                EXPECT_FALSE(HasHan(rest)) << shown.Where.toStdString() << ": " << text.toStdString();
            } else if (HasChineseOrLetters(text) && !IsData(text)) {
                const bool source = std::any_of(FSources.begin(), FSources.end(), [&](const QRegularExpression& APattern) {
                    return APattern.match(text).hasMatch();
                });
                EXPECT_TRUE(source) << shown.Where.toStdString() << ": " << text.toStdString();
            }
        }
    }

    // A control whose text never changes is named by it, in each language.
    void CheckNames() {
        for (QAbstractButton* b : FForm->findChildren<QAbstractButton*>()) {
            if (!b->text().isEmpty()) {
                EXPECT_EQ(b->accessibleName(), b->text()) << WhereOf(b).toStdString();
            }
        }
        for (QGroupBox* g : FForm->findChildren<QGroupBox*>())
            EXPECT_EQ(g->accessibleName(), g->title()) << WhereOf(g).toStdString();
        int buddies = 0;
        for (QLabel* l : FForm->findChildren<QLabel*>()) {
            if (!l->accessibleName().isEmpty()) {
                EXPECT_EQ(l->accessibleName(), l->text()) << WhereOf(l).toStdString();
            }
            // A box is known by the text of its label.
            if (l->buddy()) {
                EXPECT_EQ(l->buddy()->accessibleName(), l->text()) << WhereOf(l->buddy()).toStdString();
                ++buddies;
            }
        }
        EXPECT_GE(buddies, 9); // 配置's seven, the language and the quality
    }

    // The window idle with its dialogs, menus, the clipboard's offer and the
    // error box, then a listing, a run held mid-way and its end.
    void WalkTheWholeWindow() {
        // A log folder that is a file: the error box says so as the window
        // opens (the real box: the fixture's recorder is put away).
        QFile blocker(Path(QStringLiteral("Logs")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SetErrorBoxHook({});
        const QList<TShown> box = TextsOfModal([&] { Open(); });
        SetErrorBoxHook([this](const QString& AMsg) { FErrors.append(AMsg); });
        ASSERT_FALSE(box.isEmpty());
        Check(box, "the error box");

        QGuiApplication::clipboard()->setText(FSvc.Url(QStringLiteral("/offered")));
        FForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
        ASSERT_TRUE(WaitFor([&] { return FForm->Bar_ClipboardOffer->isVisible(); }));
        ASSERT_TRUE(WaitFor([&] { return !FForm->PanelText(1).isEmpty() && FForm->PanelText(1) != Tr("Window", "工作线程数："); }));
        CheckNames();
        Check(TextsOf(FForm.get()), "idle, the clipboard's link offered");
        FForm->Button_OfferIgnore->click();

        // The dialogs a click opens: the settings, the sign-in with its
        // error line, the folder choosers (their titles), the list's
        // column menu.
        FForm->Button_Settings->click();
        ASSERT_TRUE(FForm->Dialog_Settings->isVisible());
        Check(TextsOf(FForm->Dialog_Settings), "the settings dialog");
        FForm->Dialog_Settings->accept();
        Check(TextsOfModal([&] { FForm->Button_ExportAnswers->click(); }, true), "choosing the diagnostics' folder");
        Check(TextsOfModal([&] { FForm->Button_ChangeDir->click(); }, true), "choosing the save folder");
        FForm->CheckBox_SignIn->click();
        TSignInDialog* signIn = FForm->SignIn->Dialog();
        ASSERT_TRUE(signIn);
        signIn->Button_SignInUse->click();
        ASSERT_TRUE(signIn->Label_SignInError->isVisibleTo(signIn));
        Check(TextsOf(signIn), "the sign-in dialog, nothing pasted");
        FData << QStringLiteral("no cookie here");
        signIn->Edit_SignInHeader->setText(FData.last());
        signIn->Button_SignInUse->click();
        Check(TextsOf(signIn), "the sign-in dialog, a header that does not read");
        Check(TextsOfModal([&] { signIn->Button_SignInFile->click(); }, true), "choosing the cookie file");
        // A header that reads: used, and said so (kept for this session only,
        // as no secret store answers here).
        signIn->Edit_SignInHeader->setText(QStringLiteral("kg_mid=1; t=2"));
        signIn->Button_SignInUse->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->CheckBox_SignIn->isChecked() && FForm->MemoLines().size() >= 2; }))
            << FForm->MemoLines().join('\n').toStdString();
        Check(TextsOf(FForm.get()), "signed in");

        // Listed, then mid-run: the first song held in its transfer.
        FSongs.ServePage("/share", RunSongs());
        FForm->Edit_URL->setText(FSvc.Url(QStringLiteral("/share")));
        FForm->Button_Test->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->RowCount() == 6 && FForm->Button_Download->isEnabled(); }));
        ASSERT_TRUE(WaitFor([&] { return FForm->MemoLines().size() >= 2; }));
        Check(TextsOf(FForm.get()), "listed");
        Check(TextsOfModal([&] {
                  emit FForm->ListView_Song->header()->customContextMenuRequested(QPoint(4, 4));
              }),
              "the columns' menu");
        FSongs.HoldAudio(true);
        FForm->Button_Download->click();
        ASSERT_TRUE(WaitFor([&] { return FForm->Label_RunStatus->isVisible() && !FForm->Label_RunStatus->text().isEmpty(); }));
        Check(TextsOf(FForm.get()), "mid-run");
        FSongs.HoldAudio(false);
        ASSERT_TRUE(WaitFor([&] { return !FForm->Button_Stop->isEnabled(); }, 120000));
        FForm->ListView_Song->selectAll();
        emit FForm->PopupMenu_Main->aboutToShow();
        CheckNames();
        Check(TextsOf(FForm.get()), "after the run");
        // The failed songs' reasons as "复制错误信息" copies them.
        ASSERT_TRUE(FForm->N3->isEnabled());
        FForm->N3->trigger();
        QList<TShown> copied;
        for (const QString& line : QGuiApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            copied.append({QStringLiteral("clipboard"), line});
        EXPECT_EQ(copied.size(), 5);
        Check(copied, "the failed songs copied");
        const QStringList lines = FForm->MemoLines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& ALine) {
            return ALine.contains(Tr("Message", "暂停结束，继续下载"));
        })) << lines.join('\n').toStdString();
    }

    TUiLanguage FLanguage = TUiLanguage::Chinese;
    const QByteArray FSystemLanguage = qgetenv("LANGUAGE");
    const std::vector<QRegularExpression> FSources = SourcePatterns();
    QStringList FData;
    TFakeService FSvc;
    TUseFakeService FUseFake{FService, FSvc.BaseUrl()};
    TFakeSongs FSongs{FSvc};
};

TEST_F(InterfaceLanguageTest, InEnglishTheWindowShowsNoChineseButTheSongsDataAndTheCaption) {
    Use(TUiLanguage::English);
    WalkTheWholeWindow();
    // The run's end in the pane, in English.
    EXPECT_TRUE(MemoLastLine().endsWith(QStringLiteral("==>Downloads ended: 1 saved, 5 failed")))
        << FForm->MemoLines().join('\n').toStdString();
}

TEST_F(InterfaceLanguageTest, InChineseEveryTextOfTheWindowIsItsSource) {
    Use(TUiLanguage::Chinese);
    WalkTheWholeWindow();
    EXPECT_TRUE(MemoLastLine().endsWith(QStringLiteral("==>下载结束：成功 1 首，失败 5 首")))
        << FForm->MemoLines().join('\n').toStdString();
}

// The messages made below the window that it shows (a proxy refused, a
// cookie header that does not read, a quality saved lower, a name taken, a
// service address not used, a file that cannot be written): in English by
// their templates, arguments and nested reasons included.
TEST(InterfaceLanguageMessages, MessagesMadeBelowTheWindowShowInEnglish) {
    QString proxy, badPort;
    EXPECT_FALSE(CheckProxyHost(QStringLiteral("http://p:1"), proxy));
    TProxySettings settings;
    EXPECT_FALSE(DecideProxy({QStringLiteral("proxy.example"), 0, QString()}, {}, settings, badPort));
    const TCookiesRead header = ReadCookieHeader(QStringLiteral("a=1; nothing"));
    const TCookiesRead file = ReadCookiesFile(QStringLiteral("x.com\tMAYBE\t/\tFALSE\t0\tn\tv\n"), {});
    const TCookiesRead others = ReadCookiesFile(QStringLiteral("x.com\tTRUE\t/\tFALSE\t0\tn\tv\n"), {});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TIniFile ini(dir.filePath(QStringLiteral("tivrel.ini")));
    ini.WriteString(ServiceSection(), QStringLiteral("short-link"), QStringLiteral("ftp://t.example/x"));
    QList<TServiceEntry> entries;
    ServiceOfSettings(ini, TServiceConfig(), &entries);
    const QStringList problems = ServiceProblems(entries);
    ASSERT_EQ(problems.size(), 1);
    struct TCase {
        QString Chinese;
        const char* English;
    };
    const TCase cases[] = {
        {proxy, "The proxy host “http://p:1” is no valid host name or IP address; enter the host name alone "
                "(without http:// and the port)"},
        {badPort, "Port 0 is not valid"},
        {header.Error, "Item 2 of the pasted cookies cannot be read (name=value, separated by semicolons, expected): "
                       "copy the request's Cookie header again"},
        {file.Error, "Line 1 of the cookie file cannot be read (the 2nd field must be TRUE or FALSE), so none of its "
                     "cookies were used: export them from the browser again"},
        {others.Error, "The cookie file holds no KuGou cookies (1 cookies of other sites ignored): export them from a "
                       "browser signed in to KuGou"},
        {QualityNote(TQuality::Lossless, TQuality::High), "Lossless not available, saved at high quality"},
        {NameTakenText(QStringLiteral("晴天.mp3"), QStringLiteral("晴天"), QStringLiteral("晴天 (2).mp3")),
         "\"晴天.mp3\" is another song's file and is not replaced; \"晴天\" is saved as \"晴天 (2).mp3\""},
        {problems.value(0), "short-link in section \"服务\" of the settings file is not valid (write it as https://host "
                            "or http://host:port); using the built-in address "},
        {IniWriteErrorText(QStringLiteral("/x/tivrel.ini"), QStringLiteral("No space left on device")),
         "Cannot save the settings file \"/x/tivrel.ini\". Make sure its folder can be written to, or choose a folder "
         "that can with the --data-dir option. (No space left on device)"},
    };
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::English));
    for (const TCase& c : cases) {
        EXPECT_TRUE(HasHan(c.Chinese)) << c.Chinese.toStdString();
        EXPECT_TRUE(TrMessage(c.Chinese).startsWith(QString::fromUtf8(c.English)))
            << c.Chinese.toStdString() << "\n" << TrMessage(c.Chinese).toStdString();
    }
    ASSERT_TRUE(UseUiLanguage(TUiLanguage::Chinese));
    for (const TCase& c : cases)
        EXPECT_EQ(TrMessage(c.Chinese), c.Chinese);
}

} // namespace
