/*
 * Keeps one radio button per caption in an exclusive QButtonGroup, with the caption's position as
 * the button's id, so the group's checked id is the item index. SetItems and SetItemIndex select
 * by checking a button, and the group's toggle signal reports the move. Only the two paths that
 * end with nothing selected emit ItemIndexChanged themselves.
 */
#include "settings/uRadioGroup.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

TRadioGroup::TRadioGroup(QWidget* AParent) : TRadioGroup(QString(), AParent) {}

TRadioGroup::TRadioGroup(const QString& ACaption, QWidget* AParent)
    : QGroupBox(ACaption, AParent), FGroup(new QButtonGroup(this)), FLayout(new QVBoxLayout(this)) {
    FGroup->setExclusive(true);
    // Moving from 0 to 2 toggles both buttons; passing on only the checked one gives a single
    // signal, with 2.
    connect(FGroup, &QButtonGroup::idToggled, this, [this](int AId, bool AChecked) {
        if (AChecked)
            emit ItemIndexChanged(AId);
    });
}

void TRadioGroup::SetItems(const QStringList& AItems) {
    const int old = ItemIndex();
    const QList<QAbstractButton*> buttons = FGroup->buttons();
    for (QAbstractButton* button : buttons) {
        FGroup->removeButton(button);
        delete button;
    }
    FItems = AItems;
    for (int i = 0; i < FItems.size(); ++i) {
        auto* button = new QRadioButton(FItems.at(i), this);
        FLayout->addWidget(button);
        FGroup->addButton(button, i);
    }
    if (old < 0)
        return;
    if (FItems.isEmpty())
        emit ItemIndexChanged(-1);
    else
        FGroup->button(std::min(old, static_cast<int>(FItems.size()) - 1))->setChecked(true);
}

int TRadioGroup::ItemIndex() const {
    return FGroup->checkedId();
}

void TRadioGroup::SetItemIndex(int AValue) {
    if (AValue < -1)
        AValue = -1;
    if (AValue >= FItems.size())
        AValue = static_cast<int>(FItems.size()) - 1;
    // In an empty list 0 has become -1 above and returns here. Past this test, -1 means that some
    // button is checked.
    if (AValue == ItemIndex())
        return;
    if (AValue == -1) {
        // An exclusive group never unchecks its last button by itself.
        QAbstractButton* checked = FGroup->checkedButton();
        FGroup->setExclusive(false);
        checked->setChecked(false);
        FGroup->setExclusive(true);
        emit ItemIndexChanged(-1);
        return;
    }
    FGroup->button(AValue)->setChecked(true);
}
