#pragma once
// A row of controls that folds onto further lines where the width is short:
// as wide as its widest control at the least, and as tall as its lines need
// at a given width (height for width).
#include <QLayout>
#include <QList>

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(int AHorizontalSpacing, int AVerticalSpacing);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* AItem) override;
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int AIndex) const override { return FItems.value(AIndex); }
    QLayoutItem* takeAt(int AIndex) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int AWidth) const override { return Arrange(QRect(0, 0, AWidth, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& ARect) override;

private:
    // Lays the items out in ARect (only measures unless AApply); the height used.
    int Arrange(const QRect& ARect, bool AApply) const;

    QList<QLayoutItem*> FItems;
    int FHSpacing;
    int FVSpacing;
};
