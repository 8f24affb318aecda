#include "app/SettingsDialog.h"

#include "app/Translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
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
    // The language is chosen before any text is made, so a change holds from
    // the next start on; the note beside it says so.
    auto* languageRow = new QHBoxLayout;
    auto* languageLabel = new QLabel(Tr("Settings", "界面语言："), general);
    languageLabel->setObjectName(QStringLiteral("Label_UiLanguage"));
    languageLabel->setAccessibleName(languageLabel->text());
    ComboBox_UiLanguage = new QComboBox(general);
    ComboBox_UiLanguage->setObjectName(QStringLiteral("ComboBox_UiLanguage"));
    ComboBox_UiLanguage->addItems({Tr("Settings", "跟随系统"), QStringLiteral("中文"), QStringLiteral("English")});
    ComboBox_UiLanguage->setAccessibleName(languageLabel->text());
    languageLabel->setBuddy(ComboBox_UiLanguage);
    auto* languageNote = new QLabel(Tr("Settings", "重新启动后生效"), general);
    languageNote->setObjectName(QStringLiteral("Label_UiLanguageNote"));
    languageNote->setAccessibleName(languageNote->text());
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(ComboBox_UiLanguage);
    languageRow->addWidget(languageNote, 1);
    SectionLayout(general)->addLayout(languageRow);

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
