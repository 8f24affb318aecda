#pragma once
// A group box of radio buttons built from a list of captions, at most one of
// them selected: ItemIndex is the selected button's position, -1 for none.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QVBoxLayout;

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TRadioGroup(QWidget* AParent = nullptr);
    TRadioGroup(const QString& ACaption, QWidget* AParent = nullptr);

    QStringList Items() const { return FItems; }
    // Rebuilds the buttons; the selection is kept where it still exists
    // (moved to the last button when the list got shorter).
    void SetItems(const QStringList& AItems);

    int ItemIndex() const;
    // Values below -1 are taken as -1, values past the last button as the
    // last button; -1 clears the selection.
    virtual void SetItemIndex(int AValue);

signals:
    // The selection moved, by the user or by SetItemIndex.
    void ItemIndexChanged(int AIndex);

private:
    QStringList FItems;
    QButtonGroup* FGroup;
    QVBoxLayout* FLayout;
};
