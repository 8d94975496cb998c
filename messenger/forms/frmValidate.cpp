/*
 * Holds the two ends of a friend request: one dialog sends a request with a text, the other shows
 * a received one and answers it. Both get their user through Setup, which stores the id that the
 * buttons later send and registers it as the window's key. The sending dialog stays open, locked,
 * until RequestSent reports the result; the receiving one closes as soon as its answer is sent.
 */
#include "messenger/forms/frmValidate.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/FriendSearch.h"
#include "messenger/core/SessionAnswers.h"
#include "messenger/core/SessionCommands.h"
#include "messenger/forms/FriendDialogParts.h"
#include "platform/ui/QtText.h"

namespace kal {

TfrmSendValidate::TfrmSendValidate(TChatIMCore& core, QWidget* parent)
    : QWidget(parent), core_(core) {
    frienddialog::MakeWindow(this, "TfrmSendValidate", QStringLiteral("身份验证"), true);
    lblTip = frienddialog::Tip(this, "lblTip");
    auto* ask = new QLabel(QStringLiteral("请输入验证信息:"), this);
    memText = new QPlainTextEdit(this);
    memText->setObjectName(QStringLiteral("memText"));
    memText->setFixedHeight(80);
    btnOK = frienddialog::Button(this, QStringLiteral("确定"), "btnOK");
    btnCancel = frienddialog::Button(this, QStringLiteral("取消"), "btnCancel");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(10);
    layout->addWidget(lblTip);
    layout->addWidget(ask);
    layout->addWidget(memText);
    frienddialog::AddButtonRow(layout, {btnOK, btnCancel});
    setMinimumWidth(320);

    connect(btnOK, &QPushButton::clicked, this, &TfrmSendValidate::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

TfrmSendValidate* TfrmSendValidate::ShowSendValidate(TChatIMCore& core, std::uint32_t userId,
                                                     const QString& nickname, QObject* mainWindow) {
    auto* w = new TfrmSendValidate(core);
    frienddialog::CloseWith(w, mainWindow);
    // Setup comes before show() so that the dialog appears with its tip filled and its target
    // known.
    w->Setup(userId, nickname);
    w->show();
    return w;
}

// Gives a list because ShowSendValidate makes a new dialog on each call, so one user can have
// several open.
QList<TfrmSendValidate*> TfrmSendValidate::FindAll(const TChatIMCore& core, std::uint32_t userId) {
    return frienddialog::OpenFor<TfrmSendValidate>(core, userId);
}

void TfrmSendValidate::Setup(std::uint32_t userId, const QString& nickname) {
    // Until this is set the target is 0, so Setup has to run before the button can be used.
    targetId_ = userId;
    frienddialog::SetUserKey(this, userId);
    lblTip->setText(Q(friendtext::WillAdd(S(nickname), userId)));
}

void TfrmSendValidate::btnOKClick() {
    // The record's 50-byte field keeps at most the first 50 characters.
    core_.Sender.SendCmdFriendRequest(targetId_, S(memText->toPlainText()));
    // Button and text are locked while the request is under way, so a second click cannot send it
    // again. RequestSent unlocks them; without that call they stay locked, though the cancel
    // button still closes the dialog.
    btnOK->setEnabled(false);
    memText->setEnabled(false);
    lblTip->setText(Q(friendtext::kSendingRequest));
}

void TfrmSendValidate::RequestSent(const QString& tip) {
    lblTip->setText(tip);
    btnOK->setEnabled(true);
    memText->setEnabled(true);
    // Comes last because the dialog frees itself when closed; callers should not keep using the
    // pointer afterwards.
    close();
}

TfrmReceValidate::TfrmReceValidate(TChatIMCore& core, QWidget* parent)
    : QWidget(parent), core_(core) {
    frienddialog::MakeWindow(this, "TfrmReceValidate", QStringLiteral("好友请求"), false);
    lblTip = frienddialog::Tip(this, "lblTip");
    auto* said = new QLabel(QStringLiteral("附加信息:"), this);
    memText = new QPlainTextEdit(this);
    memText->setObjectName(QStringLiteral("memText"));
    // The requester's text is for reading only; the answer carries just the id and the kind.
    memText->setReadOnly(true);
    memText->setFixedHeight(80);
    btnAgree = frienddialog::Button(this, QStringLiteral("同意"), "btnAgree");
    btnRefuse = frienddialog::Button(this, QStringLiteral("拒绝"), "btnRefuse");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(10);
    layout->addWidget(lblTip);
    layout->addWidget(said);
    layout->addWidget(memText);
    frienddialog::AddButtonRow(layout, {btnAgree, btnRefuse});
    setMinimumWidth(320);

    connect(btnAgree, &QPushButton::clicked, this, &TfrmReceValidate::btnAgreeClick);
    connect(btnRefuse, &QPushButton::clicked, this, &TfrmReceValidate::btnRefuseClick);
}

// Has to run before either button is used, as Answer sends the id stored here. The text is shown
// as plain text, so markup in it is not interpreted.
void TfrmReceValidate::Setup(std::uint32_t userId, const QString& nickname, const QString& text) {
    requesterId_ = userId;
    frienddialog::SetUserKey(this, userId);
    lblTip->setText(Q(sessiontext::AsksToAdd(S(nickname), userId)));
    memText->setPlainText(text);
}

void TfrmReceValidate::btnAgreeClick() { Answer(TFriendNotice::kAgreed); }

void TfrmReceValidate::btnRefuseClick() { Answer(TFriendNotice::kRefused); }

// Both buttons end here and differ only in the kind. The window closes without waiting for the
// server, so a second click cannot send another answer.
void TfrmReceValidate::Answer(std::uint32_t kind) {
    core_.Sender.SendCmdFriendRequestReply(requesterId_, kind);
    close();
}

}  // namespace kal
