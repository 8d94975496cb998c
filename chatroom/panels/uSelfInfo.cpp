/*
 * Builds the personal-data dialog in code and turns its entries into one change request. Showing
 * the window fills in the user number and nickname from the hall record. The confirm button runs
 * both passwords through the same check and calls OnSelfInfo only when neither is refused; the
 * window then waits until DoModifyResult reports the outcome. Constructor and destructor keep a
 * shared list of the open windows, which OpenInstances hands out.
 */
#include "chatroom/panels/uSelfInfo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <optional>

#include "kalVCL/kalUdp/Crypt.h"
#include "platform/base/Gbk.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"

namespace kal::room {
namespace {

// Holds plain pointers and owns none of them, so a window has to take itself out before it is
// gone; the destructor does that.
QList<TfrmSelfInfo*>& Instances() {
    static QList<TfrmSelfInfo*> list;
    return list;
}

QLineEdit* Edit(const char* name, QWidget* parent, bool password) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    if (password) edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The text becomes GBK before hashing. For non-ASCII passwords the bytes decide the digest, so
// hashing the UTF-8 text instead would give a different result for the same password.
std::string Md5Hex(const QLineEdit* edit) { return TCrypt::MD5Hex(Gbk::FromUtf8(S(edit->text()))); }

QGroupBox* PasswordGroup(const QString& title, QLineEdit* old, QLineEdit* fresh, QLineEdit* again,
                         QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("旧密码："), old);
    form->addRow(QStringLiteral("新密码："), fresh);
    form->addRow(QString(), again);
    return group;
}

// One password's change: nothing to change when the old one is empty; the new digest when the
// old one matches and the new one is typed twice; otherwise the message that refuses it.
struct PasswordStep {
    // Empty means this password stays as it is.
    std::string newDigest;
    // Null when the step passes, with or without a new digest; otherwise a UTF-8 literal, which
    // the caller decodes for the message box.
    const char* refusal = nullptr;
};
// The old password is tested first, so a wrong one is reported even when the new entries are
// faulty too. With an empty old field the new entries are not looked at.
PasswordStep CheckPassword(const QLineEdit* old, const QLineEdit* fresh, const QLineEdit* again,
                           const std::string& storedDigest, const char* wrongOld,
                           const char* wrongNew) {
    if (old->text().isEmpty()) return {};
    if (Md5Hex(old) != storedDigest) return {{}, wrongOld};
    // Two empty fields are equal, so the second test is what refuses an empty new password.
    if (fresh->text() != again->text() || fresh->text().isEmpty()) return {{}, wrongNew};
    return {Md5Hex(fresh), nullptr};
}

}  // namespace

TfrmSelfInfo::TfrmSelfInfo(THallUserInfo& user, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), user_(user) {
    setObjectName(QStringLiteral("TfrmSelfInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("个人资料"));
    setFixedSize(325, 269);
    edtUserID = Edit("edtUserID", this, false);
    edtUserID->setReadOnly(true);
    edtNickName = Edit("edtNickName", this, false);
    // Counts UTF-16 units, whereas the record's limit is in bytes.
    edtNickName->setMaxLength(30);
    edtpwd_old = Edit("edtpwd_old", this, true);
    edtpwd_new = Edit("edtpwd_new", this, true);
    edtpwd_new1 = Edit("edtpwd_new1", this, true);
    edtexpwd_old = Edit("edtexpwd_old", this, true);
    edtexpwd_new = Edit("edtexpwd_new", this, true);
    edtexpwd_new1 = Edit("edtexpwd_new1", this, true);
    btnEnter = new QPushButton(QStringLiteral("确定"), this);
    btnEnter->setObjectName(QStringLiteral("btnEnter"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("用户号码："), edtUserID);
    top->addRow(QStringLiteral("昵称："), edtNickName);
    auto* groups = new QHBoxLayout;
    groups->addWidget(
        PasswordGroup(QStringLiteral("登录密码"), edtpwd_old, edtpwd_new, edtpwd_new1, this));
    groups->addWidget(
        PasswordGroup(QStringLiteral("兑换密码"), edtexpwd_old, edtexpwd_new, edtexpwd_new1, this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QLabel(QStringLiteral("重新进入才能刷新"), this));
    buttons->addStretch();
    buttons->addWidget(btnEnter);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(groups);
    layout->addLayout(buttons);

    connect(btnEnter, &QPushButton::clicked, this, &TfrmSelfInfo::btnEnterClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::close);
    Instances().append(this);
}

TfrmSelfInfo::~TfrmSelfInfo() { Instances().removeAll(this); }

// Returns a copy of the list, so a window that closes while the caller walks it does not disturb
// the loop.
QList<TfrmSelfInfo*> TfrmSelfInfo::OpenInstances() { return Instances(); }

void TfrmSelfInfo::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as restoring a minimized window;
    // refilling then would overwrite a nickname being edited.
    if (event->spontaneous()) return;
    edtUserID->setText(QString::number(user_.UserID()));
    edtNickName->setText(Q(user_.NickName()));
    PlaceOver(this, parentWidget());
}

void TfrmSelfInfo::btnEnterClick() {
    const PasswordStep login =
        CheckPassword(edtpwd_old, edtpwd_new, edtpwd_new1, user_.PasswordDigest(),
                      "旧登录密码输入错误!", "新登录密码输入错误!");
    if (login.refusal) return ShowMessageBox(this, QString::fromUtf8(login.refusal));
    // Reached only when the login step passed, so one click shows at most one refusal and a
    // half-valid change is not sent.
    const PasswordStep exchange =
        CheckPassword(edtexpwd_old, edtexpwd_new, edtexpwd_new1, user_.ExchangeDigest(),
                      "旧兑换密码输入错误!", "新兑换密码输入错误!");
    if (exchange.refusal) return ShowMessageBox(this, QString::fromUtf8(exchange.refusal));
    if (!OnSelfInfo) return;
    // The order is user number, nickname, old and new login digest, old and new exchange digest.
    // The last four are all digests, so swapping two would still compile. A nickname change alone
    // goes out with both new digests empty.
    OnSelfInfo({user_.UserID(), S(edtNickName->text()), user_.PasswordDigest(), login.newDigest,
                user_.ExchangeDigest(), exchange.newDigest});
}

void TfrmSelfInfo::DoModifyResult(int result) {
    if (result != 0) return ShowMessageBox(this, QStringLiteral("修改个人信息失败!"));
    ShowMessageBox(this, QStringLiteral("修改个人信息成功!"));
    // The record takes the nickname only after success, from the field as it stands now.
    user_.SetNickName(S(edtNickName->text()));  // the record cuts it to 30 bytes
    close();
}

}  // namespace kal::room
