#pragma once
// "使用我的登录信息" (in 配置, beside the proxy): the user's own sign-in, a
// cookies file or a pasted Cookie header, kept in the desktop's secret store
// as the proxy password is, or for this session only where there is none.
// Its cookies go with every fetch and run the window starts; no value is
// ever shown, logged or written anywhere else.
#include "client/ServiceConfig.h"
#include "platform/CookieFile.h"

#include <QDialog>
#include <QObject>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Asks for the sign-in: a pasted header (hidden as it is typed) or a file.
class TSignInDialog : public QDialog {
    Q_OBJECT

public:
    explicit TSignInDialog(QWidget* AParent);

    QLineEdit* Edit_SignInHeader = nullptr;
    QPushButton* Button_SignInFile = nullptr;
    QPushButton* Button_SignInUse = nullptr;
    QLabel* Label_SignInError = nullptr; // why what was given cannot be used
};

class TSignInSetting : public QObject {
    Q_OBJECT

public:
    // ACheckBox: the setting's control; AService: whose hosts the cookies are
    // for; ASay: a line for the message pane.
    TSignInSetting(QCheckBox* ACheckBox, TServiceConfig AService, std::function<void(const QString&)> ASay);

    // What the secret store holds, at start.
    void Load();
    // The cookies in use; empty when the setting is off.
    QList<TCookie> Cookies() const { return FCookies; }
    // The dialog while it is open, else null.
    TSignInDialog* Dialog() const { return FDialog; }
    // The file a click on "选择 Cookie 文件…" takes: asked of the user
    // unless a test answers.
    std::function<QString()> ChooseFile;

private:
    void Ask();
    // What was given and read: stored and in use.
    void Use(const TCookiesRead& ARead);
    void Drop();
    void Store(const QString& AText);
    void Show();

    QCheckBox* FCheckBox;
    TServiceConfig FService;
    std::function<void(const QString&)> FSay;
    QList<TCookie> FCookies;
    TSignInDialog* FDialog = nullptr;
    bool FNoticeShown = false; // "kept for this session" said once
};
