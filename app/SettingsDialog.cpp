#include "app/SettingsDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

TSettingsDialog::TSettingsDialog(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("Dialog_Settings"));
    setWindowTitle(QStringLiteral("设置"));
    auto* root = new QVBoxLayout(this);
    FSections = new QVBoxLayout;
    root->addLayout(FSections);
    root->addStretch(1);

    QGroupBox* general = Section(QStringLiteral("常规"), QStringLiteral("Section_General"));
    CheckBox_WatchClipboard = new QCheckBox(QStringLiteral("留意剪贴板中的歌单链接"), general);
    CheckBox_WatchClipboard->setObjectName(QStringLiteral("CheckBox_WatchClipboard"));
    CheckBox_WatchClipboard->setAccessibleName(CheckBox_WatchClipboard->text());
    SectionLayout(general)->addWidget(CheckBox_WatchClipboard);

    // Every change holds at once: closing is all there is to do.
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("Button_CloseSettings"));
    close->setAccessibleName(close->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    root->addWidget(buttons);
}

QGroupBox* TSettingsDialog::Section(const QString& ATitle, const QString& AObjectName) {
    for (QGroupBox* box : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (box->title() == ATitle)
            return box;
    auto* box = new QGroupBox(ATitle, this);
    box->setObjectName(AObjectName);
    box->setAccessibleName(ATitle);
    new QVBoxLayout(box);
    FSections->addWidget(box);
    return box;
}

QVBoxLayout* TSettingsDialog::SectionLayout(QGroupBox* ASection) const {
    return qobject_cast<QVBoxLayout*>(ASection->layout());
}
