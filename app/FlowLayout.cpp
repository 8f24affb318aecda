#include "app/FlowLayout.h"

#include <QWidget>

#include <algorithm>

TFlowLayout::TFlowLayout(int AHorizontalSpacing, int AVerticalSpacing)
    : FHSpacing(AHorizontalSpacing), FVSpacing(AVerticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* AItem) {
    FItems.append(AItem);
}

QLayoutItem* TFlowLayout::takeAt(int AIndex) {
    return AIndex >= 0 && AIndex < FItems.size() ? FItems.takeAt(AIndex) : nullptr;
}

QSize TFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : FItems)
        if (!item->isEmpty())
            size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size.grownBy(m);
}

QSize TFlowLayout::sizeHint() const {
    // Everything on one line.
    int width = 0;
    int height = 0;
    for (const QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        width += (width > 0 ? FHSpacing : 0) + item->sizeHint().width();
        height = std::max(height, item->sizeHint().height());
    }
    return QSize(width, height).grownBy(contentsMargins());
}

void TFlowLayout::setGeometry(const QRect& ARect) {
    QLayout::setGeometry(ARect);
    Arrange(ARect, true);
}

int TFlowLayout::Arrange(const QRect& ARect, bool AApply) const {
    const QRect area = ARect.marginsRemoved(contentsMargins());
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        if (x > area.x() && x + hint.width() > area.right() + 1) {
            // The next line.
            x = area.x();
            y += lineHeight + FVSpacing;
            lineHeight = 0;
        }
        if (AApply)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + FHSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight - ARect.y() + contentsMargins().bottom();
}
