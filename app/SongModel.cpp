#include "app/SongModel.h"

#include "app/TimeText.h"
#include "app/Translation.h"
#include "platform/ThreadCheck.h"

#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>

namespace {

// A row changes on the view at most this often.
constexpr int KFlushMs = 100;

struct TKindLook {
    const char* ThemeIcon; // the desktop theme's icon of this kind
    QRgb Light;            // on a light base
    QRgb Dark;             // on a dark base
};

const TKindLook& LookOf(TSongModel::TRowKind AKind) {
    static const TKindLook looks[TSongModel::KindCount] = {
        {"media-playback-pause", 0x5f6368, 0xc4c7c5},     // waiting
        {"network-transmit-receive", 0x1a5fb4, 0x8cb4ff}, // asking
        {"go-down", 0x0b5cad, 0x99c1f1},                  // transferring
        {"emblem-default", 0x1e7b34, 0x8ff0a4},           // saved
        {"go-jump", 0x26665a, 0x7fd8c0},                  // skipped
        {"dialog-error", 0xb3261e, 0xff8a80},             // failed
        {"view-refresh", 0x8a5a00, 0xf8c471},             // waiting to retry
    };
    return looks[AKind];
}

double Luminance(const QColor& AColor) {
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(AColor.redF()) + 0.7152 * channel(AColor.greenF()) + 0.0722 * channel(AColor.blueF());
}

// The bundled picture of a kind where the theme has none (a minimal system
// has no icon theme): a disc of the kind's colour.
QIcon FallbackIcon(TSongModel::TRowKind AKind) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(LookOf(AKind).Light));
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    return QIcon(pixmap);
}

const QIcon& KindIcon(TSongModel::TRowKind AKind) {
    static QIcon icons[TSongModel::KindCount];
    static bool made[TSongModel::KindCount] = {};
    if (!made[AKind]) {
        icons[AKind] = QIcon::fromTheme(QString::fromLatin1(LookOf(AKind).ThemeIcon), FallbackIcon(AKind));
        made[AKind] = true;
    }
    return icons[AKind];
}

} // namespace

TSongModel::TSongModel(TRunPresenter& APresenter, QObject* AParent)
    : QAbstractTableModel(AParent), FPresenter(&APresenter) {
    FFlush.setSingleShot(true);
    FFlush.setInterval(KFlushMs);
    connect(&FFlush, &QTimer::timeout, this, &TSongModel::Flush);
    connect(&APresenter, &QObject::destroyed, this, [this] {
        beginResetModel();
        FPresenter = nullptr;
        FDirty.clear();
        endResetModel();
    });
    connect(&APresenter, &TRunPresenter::RowsCleared, this, [this] {
        beginResetModel();
        FDirty.clear();
        endResetModel();
    });
    connect(&APresenter, &TRunPresenter::RowsAppended, this, [this](int AFirst, int ACount) {
        // The presenter has the rows already; the view learns of them now.
        beginInsertRows(QModelIndex(), AFirst, AFirst + ACount - 1);
        endInsertRows();
    });
    connect(&APresenter, &TRunPresenter::RowStateChanged, this, &TSongModel::Changed);
    connect(&APresenter, &TRunPresenter::RowProgressChanged, this, &TSongModel::Changed);
}

int TSongModel::rowCount(const QModelIndex& AParent) const {
    return AParent.isValid() || !FPresenter ? 0 : FPresenter->RowCount();
}

int TSongModel::columnCount(const QModelIndex& AParent) const {
    return AParent.isValid() ? 0 : ColumnCount;
}

TSongModel::TRowKind TSongModel::KindOf(const TRunRow& ARow) {
    switch (ARow.State) {
    case TSongState::Waiting:
        return KindWaiting;
    case TSongState::Running:
        return ARow.Received < 0 ? KindAsking : KindTransferring;
    case TSongState::Saved:
        return ARow.Existing ? KindSkipped : KindSaved;
    case TSongState::RetryWaiting:
        return KindRetrying;
    case TSongState::Failed:
        return KindFailed;
    }
    return KindWaiting;
}

double TSongModel::Contrast(const QColor& A, const QColor& B) {
    const double a = Luminance(A), b = Luminance(B);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor TSongModel::KindColor(TRowKind AKind, const QPalette& APalette) {
    const QColor base = APalette.color(QPalette::Base);
    const bool dark = base.lightnessF() < 0.5;
    const QColor own(dark ? LookOf(AKind).Dark : LookOf(AKind).Light);
    if (Contrast(own, base) >= 4.5)
        return own;
    // A palette of the desktop's own may put the base where the colour falls
    // short: move it away from the base, towards white or black, whichever
    // gets there (a mid-grey base reads only with dark text).
    for (const bool lighter : {dark, !dark}) {
        QColor color = own;
        for (int step = 0; step < 30 && Contrast(color, base) < 4.5; ++step)
            color = lighter ? color.lighter(112) : color.darker(118);
        if (Contrast(color, base) >= 4.5)
            return color;
    }
    return Contrast(Qt::black, base) > Contrast(Qt::white, base) ? QColor(Qt::black) : QColor(Qt::white);
}

QString TSongModel::RetryText(const TRunRow& ARow, const QDateTime& ANow) {
    const qint64 seconds = ARow.NextTry.isValid() ? std::max<qint64>(0, (ANow.msecsTo(ARow.NextTry) + 999) / 1000) : 0;
    return QStringLiteral(QT_TRANSLATE_NOOP("Message", "%1 秒后第 %2 次重试")).arg(seconds).arg(ARow.Tries + 1);
}

QStringList TSongModel::RowTexts(int ARow) const {
    QStringList texts;
    for (int c = 0; c < ColumnCount; ++c)
        texts.append(data(index(ARow, c)).toString());
    return texts;
}

QVariant TSongModel::data(const QModelIndex& AIndex, int ARole) const {
    if (!AIndex.isValid() || !FPresenter || AIndex.row() >= FPresenter->RowCount())
        return QVariant();
    const TRunRow& row = FPresenter->Row(AIndex.row());
    const int column = AIndex.column();
    auto text = [&]() -> QString {
        switch (column) {
        case ColIndex:
            return QString::number(AIndex.row());
        case ColSongName:
            return row.Song.SongName;
        case ColSinger:
            return row.Song.Singer;
        case ColDuration:
            return DurationShown(row.Song.Duration);
        case ColHash:
            return row.Song.Hash;
        case ColRemark:
            // The row's remark stays Chinese in the presenter; shown in the
            // interface's language.
            return TrMessage(RowRemark(row));
        }
        return QString();
    };
    switch (ARole) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return text();
    case Qt::ToolTipRole: {
        // The whole text of a cell the column cuts; a song waiting to retry
        // says why and when.
        QString tip = text();
        if (column == ColRemark && row.State == TSongState::RetryWaiting)
            tip += QLatin1Char('\n') + TrMessage(row.Reason) + QLatin1Char('\n') +
                   TrMessage(RetryText(row, QDateTime::currentDateTimeUtc()));
        // A song saved below the quality asked says what was saved.
        if (column == ColRemark && row.State == TSongState::Saved && !row.QualityNote.isEmpty())
            tip += QLatin1Char('\n') + TrMessage(row.QualityNote);
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::DecorationRole:
        return column == ColRemark ? QVariant(KindIcon(KindOf(row))) : QVariant();
    case Qt::TextAlignmentRole:
        return column == ColIndex ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case StateRole:
        return int(KindOf(row));
    case ReasonRole:
        return row.Reason;
    case ReceivedRole:
        return row.Received;
    case TotalRole:
        return row.Total;
    case SpeedRole:
        return row.Speed;
    case TriesRole:
        return row.Tries;
    case NextTryRole:
        return row.NextTry;
    case FileRole:
        return row.FileName;
    case SortRole:
        switch (column) {
        case ColIndex:
            return AIndex.row();
        case ColDuration:
            return DurationSeconds(row.Song.Duration);
        case ColRemark:
            return int(KindOf(row)) * 1000 + (row.Total > 0 ? int(row.Received * 100 / row.Total) : 0);
        default:
            return text();
        }
    }
    return QVariant();
}

QVariant TSongModel::headerData(int ASection, Qt::Orientation AOrientation, int ARole) const {
    if (AOrientation != Qt::Horizontal || (ARole != Qt::DisplayRole && ARole != Qt::AccessibleTextRole))
        return QAbstractTableModel::headerData(ASection, AOrientation, ARole);
    static const char* const captions[ColumnCount] = {
        QT_TRANSLATE_NOOP("Window", "序号"), QT_TRANSLATE_NOOP("Window", "歌名"), QT_TRANSLATE_NOOP("Window", "歌手"),
        QT_TRANSLATE_NOOP("Window", "时长"), "hash", QT_TRANSLATE_NOOP("Window", "备注")};
    return ASection >= 0 && ASection < ColumnCount ? Tr("Window", captions[ASection]) : QString();
}

void TSongModel::Changed(int ARow) {
    FDirty.insert(ARow);
    if (!FFlush.isActive())
        FFlush.start();
}

void TSongModel::Flush() {
    ASSERT_UI_THREAD();
    FFlush.stop();
    if (FDirty.isEmpty())
        return;
    QList<int> rows(FDirty.begin(), FDirty.end());
    FDirty.clear();
    std::sort(rows.begin(), rows.end());
    // Neighbouring rows in one signal: a run's five running songs are
    // usually next to one another. Only the remark changes once a row is
    // listed: the view repaints that cell alone, and a screen reader is told
    // of it alone.
    int first = rows.first(), last = first;
    auto tell = [&] {
        if (first < rowCount())
            emit dataChanged(index(first, ColRemark), index(std::min(last, rowCount() - 1), ColRemark));
    };
    for (int i = 1; i < rows.size(); ++i) {
        if (rows.at(i) == last + 1) {
            last = rows.at(i);
            continue;
        }
        tell();
        first = last = rows.at(i);
    }
    tell();
}
