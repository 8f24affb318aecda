/*
 * Draws a progress bar in the remark cell of a transferring song whose size is known, and leaves
 * other cells to the base class. Everything shown comes from the model's roles. The base paint
 * calls initStyleOption itself, so the state colour set there reaches ordinary remarks too.
 */
#include "app/SongDelegate.h"

#include "app/SongModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

// 1258291 bytes per second gives "1.2 MB/s". Below 1048576 the division drops the fraction, so
// 1536 gives "1 KB/s"; a speed of 0 or less leaves the percentage alone.
QString TSongDelegate::BarText(int APercent, qint64 ASpeed) {
    QString text = QStringLiteral("%1%").arg(APercent);
    if (ASpeed > 0)
        text += ASpeed >= 1024 * 1024
                    ? QStringLiteral(" · %1 MB/s").arg(double(ASpeed) / (1024 * 1024), 0, 'f', 1)
                    : QStringLiteral(" · %1 KB/s").arg(ASpeed / 1024);
    return text;
}

void TSongDelegate::initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const {
    QStyledItemDelegate::initStyleOption(AOption, AIndex);
    if (AIndex.column() != TSongModel::ColRemark)
        return;
    const auto kind = TSongModel::TRowKind(AIndex.data(TSongModel::StateRole).toInt());
    // The state's colour, unless the row is selected (the selection's own
    // colours read there).
    if (!(AOption->state & QStyle::State_Selected))
        AOption->palette.setColor(QPalette::Text, TSongModel::KindColor(kind, AOption->palette));
}

void TSongDelegate::paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const {
    const qint64 total = AIndex.data(TSongModel::TotalRole).toLongLong();
    const qint64 received = AIndex.data(TSongModel::ReceivedRole).toLongLong();
    const auto kind = TSongModel::TRowKind(AIndex.data(TSongModel::StateRole).toInt());
    // A total of 0 or less has no percentage and would break the division below.
    if (AIndex.column() != TSongModel::ColRemark || kind != TSongModel::KindTransferring || total <= 0) {
        QStyledItemDelegate::paint(APainter, AOption, AIndex);
        return;
    }
    // The cell's background (selection included), then the bar over it.
    QStyleOptionViewItem background = AOption;
    initStyleOption(&background, AIndex);
    // Text and icon are cleared in the copy only, or they would be drawn beneath the bar.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = AOption.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, APainter, widget);

    // Multiplying first keeps the integer division useful: 370 of 1000 gives 37, not 0. More bytes
    // than announced stop at 100.
    const int percent = int(std::min<qint64>(100, received * 100 / total));
    QStyleOptionProgressBar bar;
    bar.rect = AOption.rect.adjusted(2, 2, -2, -2);
    bar.state = AOption.state | QStyle::State_Horizontal;
    bar.direction = AOption.direction;
    bar.fontMetrics = AOption.fontMetrics;
    bar.palette = AOption.palette;
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = percent;
    bar.text = BarText(percent, AIndex.data(TSongModel::SpeedRole).toLongLong());
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    style->drawControl(QStyle::CE_ProgressBar, &bar, APainter, widget);
}
