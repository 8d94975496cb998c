/*
 * Tells the user that an account was created and carries its id and password back to the login
 * window. The constructor keeps both values, and Confirm looks up the login widgets by object name
 * and writes into them. Those names therefore form a contract with the login window: a renamed
 * widget is skipped without an error.
 */
#include "messenger/forms/frmRegisterNotify.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

// Plain text format shows a nickname containing markup literally, and mouse selection lets the
// user copy the id.
QLabel* ValueLabel(QWidget* parent, const char* name, const QString& text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

}  // namespace

// The id is kept as a string because the label, the registry key and the login box all take text.
// The password is held only for Confirm.
TfrmRegisterNotify::TfrmRegisterNotify(std::uint32_t userId, const QString& nickName,
                                       const QString& password, QWidget* loginWindow,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowCloseButtonHint),
      userId_(QString::number(userId)),
      password_(password),
      loginWindow_(loginWindow) {
    setObjectName(QStringLiteral("TfrmRegisterNotify"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("注册通知"));

    auto* congrats = new QLabel(QStringLiteral("恭喜你注册成功!"), this);
    congrats->setObjectName(QStringLiteral("lblCongrats"));
    lblUserID = ValueLabel(this, "lblUserID", userId_);
    lblNickName = ValueLabel(this, "lblNickName", nickName);
    // The password is never shown.
    lblUserPwd = ValueLabel(this, "lblUserPwd", QStringLiteral("******"));
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);

    auto* fields = new QFormLayout;
    fields->addRow(QStringLiteral("用户号"), lblUserID);
    fields->addRow(QStringLiteral("昵  称"), lblNickName);
    fields->addRow(QStringLiteral("密  码"), lblUserPwd);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 14);
    layout->setSpacing(12);
    layout->addWidget(congrats);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    setMinimumWidth(260);

    // Just this button leads to Confirm; closing from the title bar leaves the login window as it
    // was.
    connect(btnOK, &QPushButton::clicked, this, &TfrmRegisterNotify::Confirm);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, userId_);
}

// The login window is passed as the target, not as the parent, so it does not own the notice. The
// notice deletes itself on closing, and the returned pointer must not be used after that.
TfrmRegisterNotify* TfrmRegisterNotify::ShowRegisterNotify(std::uint32_t userId,
                                                           const QString& nickName,
                                                           const QString& password,
                                                           QWidget* loginWindow) {
    auto* w = new TfrmRegisterNotify(userId, nickName, password, loginWindow);
    w->show();
    return w;
}

// loginWindow_ is a QPointer and turns null if the login window is destroyed first; the notice
// then simply closes. Each widget is checked separately, so a missing one does not keep the others
// from being filled.
void TfrmRegisterNotify::Confirm() {
    if (QWidget* login = loginWindow_) {
        // The id goes in before the password: a slot directly connected to the id's change runs
        // inside setEditText, so whatever it does to the password field is overwritten below.
        if (auto* id = login->findChild<QComboBox*>(QStringLiteral("cmbBoxID"))) {
            id->setEditText(userId_);
        }
        if (auto* pwd = login->findChild<QLineEdit*>(QStringLiteral("edtPWD"))) {
            pwd->setText(password_);
        }
        for (const char* name : {"chkBoxSavePWD", "chkBoxHide"}) {
            if (auto* box = login->findChild<QCheckBox*>(QString::fromLatin1(name))) {
                box->setChecked(false);
            }
        }
    }
    close();
}

}  // namespace kal
