/*
 * Two one-way notices about friend requests, assembled from the shared helpers in frienddialog.
 * Whoever shows one constructs it, then calls Setup, which stores the user id and writes the
 * sentence into lblTip. The add notice can lead on to a further step through AddBack, while the
 * refusal notice can only be closed.
 */
#include "messenger/forms/frmFriendNotify.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "messenger/core/SessionCommands.h"
#include "messenger/forms/FriendDialogParts.h"
#include "platform/ui/QtText.h"

namespace kal {

TfrmAddFriendNotify::TfrmAddFriendNotify(QWidget* parent) : QWidget(parent) {
    frienddialog::MakeWindow(this, "TfrmAddFriendNotify", QStringLiteral("系统消息"), false);
    lblTip = frienddialog::Tip(this, "lblTip");
    chkAddBack = new QCheckBox(QStringLiteral("将对方加为好友"), this);
    chkAddBack->setObjectName(QStringLiteral("chkAddBack"));
    btnOK = frienddialog::Button(this, QStringLiteral("确定"), "btnOK");
    btnCancel = frienddialog::Button(this, QStringLiteral("取消"), "btnCancel");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(12);
    layout->addWidget(lblTip);
    layout->addWidget(chkAddBack);
    frienddialog::AddButtonRow(layout, {btnOK, btnCancel});
    setMinimumWidth(300);

    connect(btnOK, &QPushButton::clicked, this, &TfrmAddFriendNotify::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

// The nickname is kept as well as shown, because btnOKClick passes it on to AddBack later.
void TfrmAddFriendNotify::Setup(std::uint32_t userId, const QString& nickname) {
    userId_ = userId;
    nickname_ = nickname;
    frienddialog::SetUserKey(this, userId);
    lblTip->setText(Q(sessiontext::AddedYou(S(nickname), userId)));
}

// isHidden looks at the box's own hidden flag, so a tick left in a box hidden from a friend's
// notice does not count. An empty AddBack is skipped, since calling an empty std::function throws.
// AddBack runs before close, while the window and its nickname_ are still there.
void TfrmAddFriendNotify::btnOKClick() {
    if (!chkAddBack->isHidden() && chkAddBack->isChecked() && AddBack) AddBack(userId_, nickname_);
    close();
}

TfrmRejectNotify::TfrmRejectNotify(QWidget* parent) : QWidget(parent) {
    frienddialog::MakeWindow(this, "TfrmRejectNotify", QStringLiteral("系统消息"), true);
    lblTip = frienddialog::Tip(this, "lblTip");
    btnOK = frienddialog::Button(this, QStringLiteral("确定"), "btnOK");
    btnOK->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(12);
    layout->addWidget(lblTip);
    frienddialog::AddButtonRow(layout, {btnOK});
    setMinimumSize(300, 120);

    connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
}

// Only the id is kept; the nickname is needed just for the sentence.
void TfrmRejectNotify::Setup(std::uint32_t userId, const QString& nickname) {
    userId_ = userId;
    frienddialog::SetUserKey(this, userId);
    lblTip->setText(Q(sessiontext::RefusedYou(S(nickname), userId)));
}

}  // namespace kal
