/*
 * Builds the settings window from group boxes stacked above a close button. The constructor makes
 * its own sections through Section, which finds or creates a box by object name, and fills them
 * through SectionLayout, the same way a caller can add more later. It neither loads nor saves a
 * value: the public control pointers are there for other code to bind.
 */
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
    setWindowTitle(Tr("Window", "设置"));
    auto* root = new QVBoxLayout(this);
    // A layout of its own for the sections: one added after construction still lands below the
    // earlier sections and above the stretch and the button.
    FSections = new QVBoxLayout;
    root->addLayout(FSections);
    root->addStretch(1);

    // Section adds to FSections, so that layout must exist before this first call.
    QGroupBox* general = Section(Tr("Window", "常规"), QStringLiteral("Section_General"));
    CheckBox_WatchClipboard = new QCheckBox(Tr("Window", "留意剪贴板中的歌单链接"), general);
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
    // The two language names stay outside Tr, so they read the same whatever language the
    // interface is in.
    ComboBox_UiLanguage->addItems({Tr("Settings", "跟随系统"), QStringLiteral("中文"), QStringLiteral("English")});
    ComboBox_UiLanguage->setAccessibleName(languageLabel->text());
    languageLabel->setBuddy(ComboBox_UiLanguage);
    auto* languageNote = new QLabel(Tr("Settings", "重新启动后生效"), general);
    languageNote->setObjectName(QStringLiteral("Label_UiLanguageNote"));
    languageNote->setAccessibleName(languageNote->text());
    languageRow->addWidget(languageLabel);
    languageRow->addWidget(ComboBox_UiLanguage);
    // The note takes the spare width, which keeps the label and the box together.
    languageRow->addWidget(languageNote, 1);
    SectionLayout(general)->addLayout(languageRow);

    // The quality songs are asked at; a song the service will not give at it
    // is saved one quality lower, and the pane says so.
    QGroupBox* download = Section(Tr("Settings", "下载"), QStringLiteral("Section_Download"));
    auto* qualityRow = new QHBoxLayout;
    auto* qualityLabel = new QLabel(Tr("Settings", "音质："), download);
    qualityLabel->setObjectName(QStringLiteral("Label_Quality"));
    qualityLabel->setAccessibleName(qualityLabel->text());
    ComboBox_Quality = new QComboBox(download);
    ComboBox_Quality->setObjectName(QStringLiteral("ComboBox_Quality"));
    // The positions match the numbers of TRunChoices::Quality, 无损 being 2; inserting or reordering
    // items would change what an index means.
    ComboBox_Quality->addItems({Tr("Settings", "标准"), Tr("Settings", "高品"), Tr("Settings", "无损")});
    ComboBox_Quality->setAccessibleName(qualityLabel->text());
    qualityLabel->setBuddy(ComboBox_Quality);
    qualityRow->addWidget(qualityLabel);
    qualityRow->addWidget(ComboBox_Quality);
    qualityRow->addStretch(1);
    SectionLayout(download)->addLayout(qualityRow);

    // Every change holds at once: closing is all there is to do.
    auto* buttons = new QDialogButtonBox(this);
    // AcceptRole makes the button box emit accepted, which the connection below turns into
    // accept(). That only hides the dialog, as WA_DeleteOnClose is not set here, so the control
    // pointers stay valid and the dialog can be shown again.
    QPushButton* close = buttons->addButton(Tr("Window", "关闭"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("Button_CloseSettings"));
    close->setAccessibleName(close->text());
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    root->addWidget(buttons);
}

// When the box exists, ATitle is ignored and the first title stays. Only direct children are
// searched, so a group box nested inside a section is never mistaken for one.
QGroupBox* TSettingsDialog::Section(const QString& ATitle, const QString& AObjectName) {
    for (QGroupBox* box : findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (box->objectName() == AObjectName)
            return box;
    // The dialog as parent and the object name are what the search above goes by; without either,
    // the next call would make a second box.
    auto* box = new QGroupBox(ATitle, this);
    box->setObjectName(AObjectName);
    box->setAccessibleName(ATitle);
    // Constructed with the box as parent, the layout installs itself there, and SectionLayout
    // finds it again.
    new QVBoxLayout(box);
    FSections->addWidget(box);
    return box;
}

// ASection must not be null and should come from Section: a box with no layout, or one of another
// type, gives null.
QVBoxLayout* TSettingsDialog::SectionLayout(QGroupBox* ASection) const {
    return qobject_cast<QVBoxLayout*>(ASection->layout());
}
