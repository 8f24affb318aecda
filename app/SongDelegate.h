#pragma once
// TSongDelegate: paints a song row's remark cell as its state looks: a
// progress bar with the percentage and the speed while the song's audio
// comes, else the remark in its state's colour beside its state's icon
// (TSongModel). What it paints is a picture of the cell's text, which stays
// the text a screen reader reads.
#include <QStyledItemDelegate>

class TSongDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* APainter, const QStyleOptionViewItem& AOption, const QModelIndex& AIndex) const override;
    // The text inside a transferring song's bar: "37% · 1.2 MB/s".
    static QString BarText(int APercent, qint64 ASpeed);

protected:
    void initStyleOption(QStyleOptionViewItem* AOption, const QModelIndex& AIndex) const override;
};
