/*
 * Keeps the user's cookies in memory, in the secret store and on a check box in agreement.
 * FCookies decides what is in use, and Show derives the box from it. Load fills it from the store;
 * a click leads to Ask, whose dialog hands a successful reading to Use, or to Drop, which empties
 * it. Store reports through a callback, and a failed write leaves FCookies as it is, so the
 * cookies still serve this session.
 */
#include "app/SignInSetting.h"

#include "app/RunSetup.h"
#include "app/Translation.h"
#include "client/PlaylistLink.h"
#include "platform/QLog.h"
#include "platform/SecretStore.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Only lays out the controls. What the user gives is read by the handlers that TSignInSetting::Ask
// connects.
TSignInDialog::TSignInDialog(QWidget* AParent) : QDialog(AParent) {
    setObjectName(QStringLiteral("Dialog_SignIn"));
    setWindowTitle(Tr("Window", "使用我的登录信息"));
    auto* root = new QVBoxLayout(this);
    auto* hint = new QLabel(Tr("Window", "粘贴登录了酷狗的浏览器请求中的 Cookie 请求头，或选择浏览器扩展导出的 cookies.txt 文件。"
                                           "登录信息保存在系统的密钥服务中，只随酷狗自己的请求发送。"),
                            this);
    hint->setObjectName(QStringLiteral("Label_SignInHint"));
    hint->setAccessibleName(hint->text());
    hint->setWordWrap(true);
    root->addWidget(hint);
    auto* label = new QLabel(Tr("Window", "Cookie 请求头："), this);
    label->setObjectName(QStringLiteral("Label_SignInHeader"));
    label->setAccessibleName(label->text());
    Edit_SignInHeader = new QLineEdit(this);
    Edit_SignInHeader->setObjectName(QStringLiteral("Edit_SignInHeader"));
    Edit_SignInHeader->setAccessibleName(label->text());
    Edit_SignInHeader->setEchoMode(QLineEdit::Password);
    label->setBuddy(Edit_SignInHeader);
    root->addWidget(label);
    root->addWidget(Edit_SignInHeader);
    Button_SignInFile = new QPushButton(Tr("Window", "选择 Cookie 文件…"), this);
    Button_SignInFile->setObjectName(QStringLiteral("Button_SignInFile"));
    Button_SignInFile->setAccessibleName(Button_SignInFile->text());
    root->addWidget(Button_SignInFile, 0, Qt::AlignLeft);
    // Its text changes: read as it is.
    Label_SignInError = new QLabel(this);
    Label_SignInError->setObjectName(QStringLiteral("Label_SignInError"));
    Label_SignInError->setWordWrap(true);
    // Hidden until Ask has a reason to show.
    Label_SignInError->hide();
    root->addWidget(Label_SignInError);
    auto* buttons = new QDialogButtonBox(this);
    // The box's accepted signal is left unconnected, unlike rejected below: Ask's click handler
    // closes the dialog only once the input reads, so a mistake leaves the text there to correct.
    Button_SignInUse = buttons->addButton(Tr("Window", "使用"), QDialogButtonBox::AcceptRole);
    Button_SignInUse->setObjectName(QStringLiteral("Button_SignInUse"));
    Button_SignInUse->setAccessibleName(Button_SignInUse->text());
    QPushButton* cancel = buttons->addButton(Tr("Window", "取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("Button_SignInCancel"));
    cancel->setAccessibleName(cancel->text());
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    root->addWidget(buttons);
}

// The check box is also the parent, so this object is destroyed with it and does not outlive the
// control it points to.
TSignInSetting::TSignInSetting(QCheckBox* ACheckBox, TServiceConfig AService, std::function<void(const QString&)> ASay)
    : QObject(ACheckBox), FCheckBox(ACheckBox), FService(std::move(AService)), FSay(std::move(ASay)) {
    // Clicks only: the state set from the store is no request of the user's.
    connect(FCheckBox, &QCheckBox::clicked, this, [this](bool AChecked) {
        // The box has already toggled when clicked arrives, so AChecked is the state the user
        // wants.
        if (AChecked)
            Ask();
        else
            Drop();
    });
}

// The user may act before the store answers. Cookies already in use or an open dialog therefore
// win, and the late answer is dropped.
void TSignInSetting::Load() {
    ReadSecret(SignInKey(), this, [this](const TSecretAnswer& AAnswer) {
        // Nothing stored, or no store: the setting stays off, and is said to
        // be missing only to a user who turns it on.
        if (AAnswer.End != TSecretEnd::Ok || AAnswer.Value.isEmpty() || !FCookies.isEmpty() || FDialog)
            return;
        const TCookiesRead read = ReadSignIn(AAnswer.Value, FService);
        if (!read.Ok()) {
            // FCookies stays empty here, so the box remains off.
            FSay(QStringLiteral(QT_TRANSLATE_NOOP("Message", "保存的登录信息无法使用（%1），请重新设置“使用我的登录信息”")).arg(read.Error));
            return;
        }
        FCookies = read.Cookies;
        Show();
    });
}

void TSignInSetting::Ask() {
    // Off until what is given reads.
    FCheckBox->setChecked(!FCookies.isEmpty());
    if (FDialog)
        return;
    FDialog = new TSignInDialog(FCheckBox->window());
    // Closing by any route deletes the dialog; the destroyed handler below then resets FDialog,
    // which lets Ask open a new one.
    FDialog->setAttribute(Qt::WA_DeleteOnClose);
    // Takes an untranslated reason and translates it for display. The handlers copy this lambda,
    // since they run after Ask has returned.
    const auto fail = [this](const QString& AWhy) {
        FDialog->Label_SignInError->setText(TrMessage(AWhy));
        FDialog->Label_SignInError->show();
    };
    // With the dialog as context, the connection ends when the dialog does.
    connect(FDialog->Button_SignInUse, &QPushButton::clicked, FDialog, [this, fail] {
        const QString header = FDialog->Edit_SignInHeader->text();
        if (header.trimmed().isEmpty())
            return fail(QStringLiteral(QT_TRANSLATE_NOOP("Message", "请粘贴 Cookie 请求头，或选择 Cookie 文件")));
        // Pasted text is read as a header only; a file, which may hold other sites' cookies, is
        // read against the service's hosts instead.
        const TCookiesRead read = ReadCookieHeader(header);
        if (!read.Ok())
            return fail(read.Error);
        Use(read);
        FDialog->accept();
    });
    connect(FDialog->Button_SignInFile, &QPushButton::clicked, FDialog, [this, fail] {
        const QString path = ChooseFile ? ChooseFile()
                                        : QFileDialog::getOpenFileName(FDialog, Tr("Window", "选择 Cookie 文件"), QString(),
                                                                       Tr("Window", "Cookie 文件 (*.txt);;所有文件 (*)"));
        // A cancelled choice changes nothing: the dialog stays open, with any earlier error still
        // showing.
        if (path.isEmpty())
            return;
        QString text;
        QString error;
        if (!ReadSignInFile(path, text, error))
            return fail(error);
        const TCookiesRead read = ReadCookiesFile(text, ServiceHosts(FService));
        if (!read.Ok())
            return fail(read.Error);
        Use(read);
        FDialog->accept();
    });
    connect(FDialog, &QObject::destroyed, this, [this] { FDialog = nullptr; });
    // Returns at once without waiting for the user; the rest happens in the handlers above.
    FDialog->open();
}

// ARead must have read successfully, as both callers check. FCookies is set before Store because
// the store's callback looks at it.
void TSignInSetting::Use(const TCookiesRead& ARead) {
    FCookies = ARead.Cookies;
    // Only the service's cookies are kept, never the rest of a file.
    Store(CookiesText(FCookies));
    Show();
    FSay(QStringLiteral(QT_TRANSLATE_NOOP("Message", "已使用你的登录信息（%1）")).arg(SignInSummary(ARead)));
}

void TSignInSetting::Drop() {
    FCookies.clear();
    // Empty text counts as nothing stored: Load passes over it at the next start.
    Store(QString());
    Show();
    FSay(QStringLiteral(QT_TRANSLATE_NOOP("Message", "不再使用你的登录信息，已从系统密钥服务中删除")));
}

void TSignInSetting::Store(const QString& AText) {
    WriteSecret(SignInKey(), AText, this, [this](const TSecretAnswer& AAnswer) {
        if (AAnswer.End == TSecretEnd::Ok)
            return;
        // Each failure is logged with the store's error, not with the text that was to be kept.
        TQLog::Instance().Post(llError, QStringLiteral("密钥服务不可用：") + AAnswer.Error);
        if (FNoticeShown || FCookies.isEmpty())
            return;
        // The user hears of it once per object, and only while cookies are in use; a failure after
        // Drop goes to the log alone.
        FNoticeShown = true;
        FSay(QStringLiteral(QT_TRANSLATE_NOOP("Message", "没有可用的系统密钥服务，登录信息只在本次运行中使用，下次启动后请重新设置（%1）")).arg(AAnswer.Error));
    });
}

// Call after every change of FCookies. With three cookies the box is ticked and the tooltip says
// 3; with none it is cleared and the tooltip explains the setting.
void TSignInSetting::Show() {
    FCheckBox->setChecked(!FCookies.isEmpty());
    FCheckBox->setToolTip(FCookies.isEmpty() ? Tr("Window", "使用你在浏览器中登录酷狗的信息（Cookie）")
                                             : Tr("Window", "正在使用你的登录信息（%1 个 Cookie）；取消勾选即删除")
                                                   .arg(FCookies.size()));
}
