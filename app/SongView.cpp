/*
 * Shows the song model through a sorting proxy and fits its columns to the window. A row has two
 * numbers, the proxy's on screen and the model's; the public methods translate between them, so
 * callers mostly deal in model rows however the view is sorted. The constructor ties model changes
 * to the sorting, and column resizes to ShareSpareWidth, which also runs when the viewport's width
 * may have changed.
 */
#include "app/SongView.h"

#include "app/SongDelegate.h"
#include "app/SongModel.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollBar>
#include <QSortFilterProxyModel>

#include <algorithm>

TSongView::TSongView(TSongModel& AModel, QWidget* AParent) : QTreeView(AParent), FModel(AModel) {
    FSort = new QSortFilterProxyModel(this);
    FSort->setSourceModel(&FModel);
    FSort->setSortRole(TSongModel::SortRole);
    // With this off the proxy does not reorder rows by itself when the model changes; the two
    // model connections below sort again where needed. Qt skips a repeated sort by the same column
    // and order while it is on, so they depend on it.
    FSort->setDynamicSortFilter(false);
    setModel(FSort);
    setItemDelegate(new TSongDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setTextElideMode(Qt::ElideRight);
    setSortingEnabled(true);
    // Unsorted until a header is clicked: 序号 ascending is the list's order.
    sortByColumn(TSongModel::ColIndex, Qt::AscendingOrder);

    QHeaderView* head = header();
    head->setStretchLastSection(false);
    head->setSectionsMovable(true);
    head->setMinimumSectionSize(40);
    head->setSectionResizeMode(QHeaderView::Interactive);
    // In TColumn order, one for each column up to ColumnCount: a new column needs its width here.
    // Those of the name and the remark last only until ShareSpareWidth runs.
    const int widths[] = {50, 200, 100, 80, 260, 100};
    for (int i = 0; i < TSongModel::ColumnCount; ++i)
        setColumnWidth(i, widths[i]);
    setColumnHidden(TSongModel::ColHash, true);
    head->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(head, &QWidget::customContextMenuRequested, this, &TSongView::HeaderMenu);
    // Sharing after a drag of the name or the remark would undo that drag at once, so these two
    // are left out.
    connect(head, &QHeaderView::sectionResized, this, [this](int ALogical, int, int) {
        if (ALogical != TSongModel::ColSongName && ALogical != TSongModel::ColRemark)
            ShareSpareWidth();
    });
    // A sort by the state's column follows the states as they change.
    connect(&FModel, &QAbstractItemModel::dataChanged, this, [this] {
        if (FSort->sortColumn() == TSongModel::ColRemark)
            FSort->sort(TSongModel::ColRemark, FSort->sortOrder());
    });
    // The proxy connected to the model earlier, in setSourceModel, so it already holds the new
    // rows when this sorts them into place.
    connect(&FModel, &QAbstractItemModel::rowsInserted, this, [this] {
        if (FSort->sortColumn() != TSongModel::ColIndex || FSort->sortOrder() != Qt::AscendingOrder)
            FSort->sort(FSort->sortColumn(), FSort->sortOrder());
    });
}

// An AViewRow outside the view gives -1, the row of an invalid index.
int TSongView::ModelRow(int AViewRow) const {
    return FSort->mapToSource(FSort->index(AViewRow, 0)).row();
}

void TSongView::SelectModelRows(const QList<int>& AModelRows) {
    QItemSelection selection;
    for (int row : AModelRows) {
        const QModelIndex index = FSort->mapFromSource(FModel.index(row, 0));
        if (index.isValid())
            selection.select(index, index);
    }
    // The Rows flag widens each single cell to its whole row. An empty list clears the selection.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TSongView::SetCurrentModelRow(int AModelRow) {
    const QModelIndex index = FSort->mapFromSource(FModel.index(AModelRow, 0));
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QList<int> TSongView::SelectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(FSort->mapToSource(index).row());
    // Model rows 4, 1, 2 selected from top to bottom of a sorted view become 1, 2, 4, so
    // SelectedText copies in that order too.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString TSongView::SelectedText() const {
    QList<int> columns;
    for (int visual = 0; visual < header()->count(); ++visual) {
        const int logical = header()->logicalIndex(visual);
        if (!isColumnHidden(logical))
            columns.append(logical);
    }
    QString text;
    for (int row : SelectedRows()) {
        QStringList cells;
        for (int column : columns)
            cells.append(FModel.data(FModel.index(row, column)).toString());
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

QByteArray TSongView::HeaderState() const {
    return header()->saveState();
}

bool TSongView::RestoreHeaderState(const QByteArray& AState) {
    if (AState.isEmpty() || !header()->restoreState(AState))
        return false;
    // A hidden column that the state shows, or all of them hidden, would be
    // a list nobody can read: the name and the remark stay.
    setColumnHidden(TSongModel::ColSongName, false);
    setColumnHidden(TSongModel::ColRemark, false);
    // Brings the rows into the order that the restored header indicator shows.
    FSort->sort(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
    ShareSpareWidth();
    return true;
}

void TSongView::updateGeometries() {
    QTreeView::updateGeometries();
    // A scroll bar that comes or goes changes the width to share.
    ShareSpareWidth();
}

void TSongView::resizeEvent(QResizeEvent* AEvent) {
    QTreeView::resizeEvent(AEvent);
    ShareSpareWidth();
}

void TSongView::keyPressEvent(QKeyEvent* AEvent) {
    // Handled here even with nothing selected, which leaves the clipboard as it was; the base
    // class would copy the current cell alone.
    if (AEvent->matches(QKeySequence::Copy)) {
        const QString text = SelectedText();
        if (!text.isEmpty())
            QApplication::clipboard()->setText(text);
        AEvent->accept();
        return;
    }
    QTreeView::keyPressEvent(AEvent);
}

// With a viewport of 800 and columns of 50, 100 and 80 beside the two, 570 is spare: the name gets
// 199, the remark 371. At 300 only 70 is spare, so both take the minimum of 40 and the list is
// wider than its viewport.
void TSongView::ShareSpareWidth() {
    if (FSharing)
        return;
    // Setting a width can lead back here through updateGeometries; the flag ends that recursion.
    FSharing = true;
    int fixed = 0;
    for (int c = 0; c < TSongModel::ColumnCount; ++c)
        if (c != TSongModel::ColSongName && c != TSongModel::ColRemark && !isColumnHidden(c))
            fixed += columnWidth(c);
    const int spare = std::max(0, viewport()->width() - fixed);
    const int minimum = header()->minimumSectionSize();
    const int name = std::max(minimum, int(spare * KNameShare));
    setColumnWidth(TSongModel::ColSongName, name);
    setColumnWidth(TSongModel::ColRemark, std::max(minimum, spare - name));
    FSharing = false;
}

void TSongView::HeaderMenu(const QPoint& APos) {
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PopupMenu_Columns"));
    for (int c = 0; c < TSongModel::ColumnCount; ++c) {
        QAction* action = menu.addAction(FModel.headerData(c, Qt::Horizontal).toString());
        action->setObjectName(QStringLiteral("Column_%1").arg(c));
        action->setCheckable(true);
        action->setChecked(!isColumnHidden(c));
        // The name and the remark are what a row is: they always show.
        action->setEnabled(c != TSongModel::ColSongName && c != TSongModel::ColRemark);
        // Connected after setChecked, so ticking the boxes at the start changes no column.
        connect(action, &QAction::toggled, this, [this, c](bool AShown) {
            setColumnHidden(c, !AShown);
            ShareSpareWidth();
        });
    }
    menu.exec(header()->viewport()->mapToGlobal(APos));
}
