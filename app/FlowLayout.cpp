/*
 * Places a row of controls from left to right and folds it onto more lines when the width runs
 * out. Break decides which items share a line, and the height calculation, the line count and the
 * placing all go through it, so they agree for the same width. Place then shrinks the lines if the
 * height is short, hands out each line's spare width in three rounds through Share, and sets the
 * geometry. Hidden items are skipped throughout, and a change in the number of lines is reported
 * last.
 */
#include "app/FlowLayout.h"

#include <QWidget>

#include <algorithm>
#include <climits>

namespace {

bool TakesSpareWidth(const QLayoutItem* AItem) {
    return AItem->expandingDirections() & Qt::Horizontal;
}

// The smallest width AItem takes on a line.
int Basis(const QLayoutItem* AItem) {
    return TakesSpareWidth(AItem) ? AItem->minimumSize().width() : AItem->sizeHint().width();
}

// Gives ASpare to the widths AWidths of the items AItems as far as ALimit
// (each item's own limit) allows, evenly among those still below theirs;
// what none of them takes is returned.
int Share(QList<int>& AWidths, const QList<int>& ALimits, int ASpare) {
    // Each round splits the rest among the items still below their limit. Widths 50, 50, 50 with
    // limits 60, 200, 200 and 100 to spare: the share is 33, giving 60, 83, 83 with 24 left; then
    // two are open, the share is 12, and the result is 60, 95, 95. A round with an open item gives
    // away at least 1, so the loop ends.
    while (ASpare > 0) {
        int open = 0;
        for (int i = 0; i < AWidths.size(); ++i)
            if (AWidths.at(i) < ALimits.at(i))
                ++open;
        if (open == 0)
            break;
        // The even share (at least 1), up to each one's limit.
        const int share = std::max(1, ASpare / open);
        // The spare is checked for each item too: with 2 left for three open items the share is 1,
        // and only the first two get it.
        for (int i = 0; i < AWidths.size() && ASpare > 0; ++i) {
            const int give = std::min({share, ALimits.at(i) - AWidths.at(i), ASpare});
            if (give <= 0)
                continue;
            AWidths[i] += give;
            ASpare -= give;
        }
    }
    return ASpare;
}

} // namespace

TFlowLayout::TFlowLayout(int AHorizontalSpacing, int AVerticalSpacing)
    : FHSpacing(AHorizontalSpacing), FVSpacing(AVerticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

TFlowLayout::~TFlowLayout() {
    // The layout owns its items. takeAt only hands them over, so they are deleted here, and its
    // null for an empty list ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void TFlowLayout::addItem(QLayoutItem* AItem) {
    FItems.append(AItem);
    invalidate();
}

void TFlowLayout::AddLayout(QLayout* ALayout) {
    // Makes this layout the parent of the group before it is listed. The group then counts as a
    // single item, which is why Break can't split it.
    addChildLayout(ALayout);
    addItem(ALayout);
}

QLayoutItem* TFlowLayout::takeAt(int AIndex) {
    if (AIndex < 0 || AIndex >= FItems.size())
        return nullptr;
    invalidate();
    return FItems.takeAt(AIndex);
}

Qt::Orientations TFlowLayout::expandingDirections() const {
    for (const QLayoutItem* item : FItems)
        if (!item->isEmpty() && TakesSpareWidth(item))
            return Qt::Horizontal;
    return {};
}

// The width at which each item still fits on a line of its own, so the widest basis counts and not
// the sum. The height is that of one line; what folding adds comes from heightForWidth.
QSize TFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : FItems)
        if (!item->isEmpty())
            size = size.expandedTo(QSize(Basis(item), item->sizeHint().height()));
    return size.grownBy(contentsMargins());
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

QList<TFlowLayout::TLine> TFlowLayout::Break(int AWidth) const {
    const QMargins m = contentsMargins();
    const int room = AWidth - m.left() - m.right();
    QList<TLine> lines;
    int x = 0;
    for (QLayoutItem* item : FItems) {
        if (item->isEmpty())
            continue;
        const int basis = Basis(item);
        // The first shown item opens a line, and a later one moves down only if the line already
        // has width in use. An item wider than the room thus gets a line and no empty one before
        // it. With room 200, spacing 10 and bases 90, 90, 60, the second ends at 190 and stays;
        // the third would end at 260 and starts a new line.
        if (lines.isEmpty() || (x > 0 && x + FHSpacing + basis > room)) {
            lines.append(TLine());
            x = 0;
        } else if (x > 0) {
            x += FHSpacing;
        }
        lines.last().Items.append(item);
        lines.last().Height = std::max(lines.last().Height, item->sizeHint().height());
        x += basis;
    }
    return lines;
}

int TFlowLayout::heightForWidth(int AWidth) const {
    const QList<TLine> lines = Break(AWidth);
    int height = 0;
    for (const TLine& line : lines)
        height += line.Height;
    // One gap fewer than lines; the max keeps a layout with nothing shown at 0 instead of a
    // negative height.
    height += FVSpacing * std::max(0, int(lines.size()) - 1);
    const QMargins m = contentsMargins();
    return height + m.top() + m.bottom();
}

int TFlowLayout::LineCount(int AWidth) const {
    return int(Break(AWidth).size());
}

void TFlowLayout::setGeometry(const QRect& ARect) {
    QLayout::setGeometry(ARect);
    Place(ARect);
}

void TFlowLayout::Place(const QRect& ARect) {
    const QRect area = ARect.marginsRemoved(contentsMargins());
    // Takes the full width, not that of the area, because Break subtracts the margins itself.
    QList<TLine> lines = Break(ARect.width());
    // Given less height than the lines want, each gives up an even part.
    int natural = FVSpacing * std::max(0, int(lines.size()) - 1);
    for (const TLine& line : lines)
        natural += line.Height;
    if (!lines.isEmpty() && area.height() > 0 && area.height() < natural) {
        // Rounded up so that the cuts cover the whole shortfall: 10 missing over 3 lines gives 4
        // each, 12 in all.
        const int cut = (natural - area.height() + int(lines.size()) - 1) / int(lines.size());
        for (TLine& line : lines)
            line.Height = std::max(1, line.Height - cut);
    }
    int y = area.y();
    for (const TLine& line : lines) {
        // The widths: each item's basis, then the line's spare width.
        QList<int> widths;
        QList<int> hints;
        QList<int> bounded;
        QList<int> unbounded;
        int used = FHSpacing * (int(line.Items.size()) - 1);
        for (const QLayoutItem* item : line.Items) {
            widths.append(Basis(item));
            const int most = item->maximumSize().width();
            // First limit: the size hint, capped by the item's maximum but never below the basis
            // it already has.
            hints.append(std::max(widths.last(), std::min(item->sizeHint().width(), most)));
            const bool takes = TakesSpareWidth(item);
            // Second limit: the item's own maximum, if it has one. A limit equal to the width
            // means that the item takes nothing in that round.
            bounded.append(takes && most < QLAYOUTSIZE_MAX ? most : widths.last());
            // Third limit: practically none. Half of INT_MAX leaves the sums in Share far from
            // overflow.
            unbounded.append(takes && most >= QLAYOUTSIZE_MAX ? INT_MAX / 2 : widths.last());
            used += widths.last();
        }
        int spare = std::max(0, area.width() - used);
        spare = Share(widths, hints, spare);
        // Items may have grown in the round before, so their limits are raised to match and they
        // count as full, not as over the limit.
        for (int i = 0; i < widths.size(); ++i)
            bounded[i] = std::max(bounded.at(i), widths.at(i));
        spare = Share(widths, bounded, spare);
        for (int i = 0; i < widths.size(); ++i)
            unbounded[i] = std::max(unbounded.at(i), widths.at(i));
        // Whatever is still left, when no item takes spare width, stays empty at the end of the
        // line.
        Share(widths, unbounded, spare);
        int x = area.x();
        for (int i = 0; i < line.Items.size(); ++i) {
            QLayoutItem* item = line.Items.at(i);
            // Centred in the line's height, no taller than the item wants.
            const int height = std::min({line.Height, item->sizeHint().height(), item->maximumSize().height()});
            item->setGeometry(QRect(x, y + (line.Height - height) / 2, widths.at(i), height));
            x += widths.at(i) + FHSpacing;
        }
        y += line.Height + FVSpacing;
    }
    if (int(lines.size()) != FLines) {
        // Stored before the handler runs, so Lines() is already right there, and a new layout
        // started by the handler with the same number of lines doesn't call it again.
        FLines = int(lines.size());
        if (FLinesChanged)
            FLinesChanged();
    }
}
