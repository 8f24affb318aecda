#pragma once
// A row of controls that folds onto further lines where the width is short.
// Each control takes at least its basis: its smallest width where it takes
// spare width (a line edit), else its size hint. A line holds what fits at
// those widths; its spare width goes first to controls below their size hint,
// then to those that take spare width up to a maximum of their own (a panel
// of a designed width), then to the rest of those that take spare width,
// shared evenly. As wide as the widest basis at the least, as tall as its
// lines at a given width (height for width); given less height than that, the
// lines share what there is.
#include <QLayout>
#include <QList>

#include <functional>

class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(int AHorizontalSpacing, int AVerticalSpacing);
    ~TFlowLayout() override;

    void addItem(QLayoutItem* AItem) override;
    // A group that stays on one line (a label and its box).
    void AddLayout(QLayout* ALayout);
    int count() const override { return int(FItems.size()); }
    QLayoutItem* itemAt(int AIndex) const override { return FItems.value(AIndex); }
    QLayoutItem* takeAt(int AIndex) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int AWidth) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& ARect) override;

    // The lines the shown controls take at AWidth (0 when none shows).
    int LineCount(int AWidth) const;
    // Called when the lines at the width last laid out are more or fewer
    // than before (a parent of fixed height makes room for them).
    void SetLinesChanged(std::function<void()> AHandler) { FLinesChanged = std::move(AHandler); }
    // The lines at the width last laid out.
    int Lines() const { return FLines; }

private:
    struct TLine {
        QList<QLayoutItem*> Items;
        int Height = 0;
    };
    QList<TLine> Break(int AWidth) const;
    void Place(const QRect& ARect);

    QList<QLayoutItem*> FItems;
    int FHSpacing;
    int FVSpacing;
    int FLines = 0;
    std::function<void()> FLinesChanged;
};
