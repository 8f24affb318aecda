#pragma once
// "设置…": the window's options that 配置 has no room for, in sections, one
// group box each. The dialog belongs to the window and lives as long as it, so
// its controls are bound to the settings file like those of 配置: what is
// changed here holds at once and is kept when the window closes.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QVBoxLayout;

class TSettingsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TSettingsDialog(QWidget* AParent);

    // The section named AObjectName (its key: the title is in the interface's
    // language), made with the title ATitle (below the others) on first use;
    // its controls go into its layout, a QVBoxLayout.
    QGroupBox* Section(const QString& ATitle, const QString& AObjectName);
    QVBoxLayout* SectionLayout(QGroupBox* ASection) const;

    // 常规: offer a share link found on the clipboard.
    QCheckBox* CheckBox_WatchClipboard = nullptr;
    // 常规: 界面语言 (跟随系统 / 中文 / English), for the next start.
    QComboBox* ComboBox_UiLanguage = nullptr;
    // 下载: 音质 (标准 / 高品 / 无损), the quality songs are asked at.
    QComboBox* ComboBox_Quality = nullptr;

private:
    QVBoxLayout* FSections = nullptr;
};
