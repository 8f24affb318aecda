// TForm_Main and the links that reach it by hand or by mouse: a drop on the
// window, Ctrl+V outside the link box, and the clipboard's share link
// offered in a bar above the list.
#include "app/Main.h"

#include "app/MainParts.h"
#include "app/SettingsDialog.h"
#include "app/Translation.h"
#include "client/PlaylistLink.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QUrl>

using namespace MainParts;

namespace {

// The text a drop carries: its first address, else its text.
QString DroppedText(const QMimeData* AData) {
    if (!AData)
        return QString();
    if (AData->hasUrls() && !AData->urls().isEmpty())
        return AData->urls().constFirst().toString();
    return AData->hasText() ? AData->text() : QString();
}

} // namespace

void TForm_Main::CreateLinkIntake() {
    // The offer: hidden until the clipboard holds a share link of the
    // service's; its label's text changes, so it has no name of its own.
    Bar_ClipboardOffer = new QFrame(this);
    Bar_ClipboardOffer->setObjectName(QStringLiteral("Bar_ClipboardOffer"));
    Bar_ClipboardOffer->setFrameShape(QFrame::StyledPanel);
    auto* bar = new QHBoxLayout(Bar_ClipboardOffer);
    bar->setContentsMargins(8, 2, 8, 2);
    Label_ClipboardOffer = new QLabel(Bar_ClipboardOffer);
    Label_ClipboardOffer->setObjectName(QStringLiteral("Label_ClipboardOffer"));
    // A long link is cut, not the window widened; the whole of it on hover.
    Label_ClipboardOffer->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Label_ClipboardOffer->setTextFormat(Qt::PlainText);
    const auto button = [this](const QString& AText, const QString& AName) {
        auto* b = new QPushButton(AText, Bar_ClipboardOffer);
        b->setObjectName(AName);
        b->setAccessibleName(AText);
        return b;
    };
    Button_OfferFetch = button(Tr("Window", "获取歌单"), QStringLiteral("Button_OfferFetch"));
    Button_OfferIgnore = button(Tr("Window", "忽略"), QStringLiteral("Button_OfferIgnore"));
    bar->addWidget(Label_ClipboardOffer, 1);
    bar->addWidget(Button_OfferFetch);
    bar->addWidget(Button_OfferIgnore);
    Bar_ClipboardOffer->hide();
    connect(Button_OfferFetch, &QPushButton::clicked, this, [this] {
        const QString link = FOfferedLink;
        FOfferedLink.clear();
        Bar_ClipboardOffer->hide();
        Guarded([this, link] { TakeLink(link, false); });
    });
    connect(Button_OfferIgnore, &QPushButton::clicked, this, [this] {
        FOfferedLink.clear();
        Bar_ClipboardOffer->hide();
    });

    // Drops anywhere on the window come here: the boxes do not take them.
    setAcceptDrops(true);
    for (QLineEdit* box : findChildren<QLineEdit*>())
        if (box->window() == this)
            box->setAcceptDrops(false);
    for (QSpinBox* box : findChildren<QSpinBox*>())
        if (box->window() == this)
            box->setAcceptDrops(false);
    // Ctrl+V where no box takes it (a box that has the focus pastes into
    // itself, the link box too).
    auto* paste = new QShortcut(QKeySequence::Paste, this);
    paste->setContext(Qt::WindowShortcut);
    connect(paste, &QShortcut::activated, this, [this] {
        Guarded([this] { TakeLink(QGuiApplication::clipboard()->text(), false); });
    });
}

bool TForm_Main::TakeLink(const QString& AText, bool ADropped) {
    if (Closing())
        return false;
    const QString link = FindShareLink(AText);
    // A share message or a bare share code names its playlist too.
    const QString text = link.isEmpty() ? AText.trimmed() : link;
    if (text.isEmpty() || PlaylistRefOf(text, ServiceHosts(FService), FService.ShortLinkBase).Kind ==
                              TPlaylistRef::TKind::None) {
        AppendMemoLine(ADropped ? QStringLiteral(QT_TRANSLATE_NOOP("Message", "拖入的内容中没有歌单链接，请拖入歌单的分享链接"))
                                : QStringLiteral(QT_TRANSLATE_NOOP("Message", "剪贴板中没有歌单链接，请先复制歌单的分享链接")));
        return false;
    }
    Edit_URL->setText(text);
    // While a run holds 配置 the link waits in the box.
    if (!配置->isEnabled()) {
        AppendMemoLine(QStringLiteral(QT_TRANSLATE_NOOP("Message", "下载进行中，结束后再获取歌单")));
        return true;
    }
    Button_TestClick();
    return true;
}

void TForm_Main::OfferClipboardLink() {
    if (Closing() || !Dialog_Settings->CheckBox_WatchClipboard->isChecked())
        return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    // Links only, never a bare code, and only on the service's hosts.
    const QString link = FindShareLink(clipboard->text());
    if (link.isEmpty() || FLinksOffered.contains(link))
        return;
    if (!IsServiceHost(QUrl(link).host(), ServiceHosts(FService)))
        return;
    const QString box = Edit_URL->text().trimmed();
    if (link == box || link == FindShareLink(box))
        return;
    FLinksOffered.append(link);
    FOfferedLink = link;
    Label_ClipboardOffer->setText(Tr("Window", "剪贴板中有歌单链接：%1").arg(link));
    Label_ClipboardOffer->setToolTip(link);
    Bar_ClipboardOffer->show();
}

void TForm_Main::changeEvent(QEvent* AEvent) {
    QWidget::changeEvent(AEvent);
    if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
        OfferClipboardLink();
    if (AEvent->type() == QEvent::FontChange)
        FitToFontLater();
}

void TForm_Main::dragEnterEvent(QDragEnterEvent* AEvent) {
    if (!DroppedText(AEvent->mimeData()).trimmed().isEmpty())
        AEvent->acceptProposedAction();
}

void TForm_Main::dropEvent(QDropEvent* AEvent) {
    const QString text = DroppedText(AEvent->mimeData());
    AEvent->acceptProposedAction();
    Guarded([this, text] { TakeLink(text, true); });
}
