#pragma once
// TSongView: the window's song list (ListView_Song) over a TSongModel,
// through a sorting proxy. The song name and the remark share the width the
// other columns leave (the remark more: a failed song's reason is the longest
// text of a row); the header's menu hides and shows columns; a click on a
// header sorts by it, and 序号 brings the list's own order back. Its header's
// state (widths, order, hidden columns, sort) is kept by the window.
#include <QList>
#include <QTreeView>

class QSortFilterProxyModel;
class TSongModel;

class TSongView : public QTreeView {
    Q_OBJECT

public:
    TSongView(TSongModel& AModel, QWidget* AParent);

    // The model's rows of the selected rows, in list order.
    QList<int> SelectedRows() const;
    // The selected rows as tab-separated text, one line a row, the visible
    // columns in the header's order (Ctrl+C).
    QString SelectedText() const;
    // The model's row shown at AViewRow (sorting moves them).
    int ModelRow(int AViewRow) const;
    // Selects these model rows alone / makes AModelRow the current and only
    // selected one (as a click does).
    void SelectModelRows(const QList<int>& AModelRows);
    void SetCurrentModelRow(int AModelRow);

    // The header's state to keep, and back.
    QByteArray HeaderState() const;
    bool RestoreHeaderState(const QByteArray& AState);

    // The share of the spare width the name column takes; the remark the rest.
    static constexpr double KNameShare = 0.35;

protected:
    void updateGeometries() override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    void ShareSpareWidth();
    void HeaderMenu(const QPoint& APos);

    TSongModel& FModel;
    QSortFilterProxyModel* FSort = nullptr;
    bool FSharing = false;
};
