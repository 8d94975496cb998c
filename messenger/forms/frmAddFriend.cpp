/*
 * Runs the dialog that asks for a friend group and sends the request to add a user to it.
 * ShowAddFriend creates the dialog, stores the user and lets SetTarget fill the tip and the group
 * list. The OK click sends the request and locks the input until AddSucceeded or AddFailed is
 * called with the answer.
 */
#include "messenger/forms/frmAddFriend.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/FriendSearch.h"
#include "messenger/forms/FriendDialogParts.h"
#include "platform/ui/QtText.h"

namespace kal {
namespace {

// Copies the entries out, so the result does not point into the store after Read returns.
// LastIndex is itself a valid index, hence the <= in the loop.
std::vector<TGroupEntry> OwnGroups(const TChatIMCore& core) {
    return core.UserStore.Read([](const auto&, const auto&, const TUserGroup& groups) {
        std::vector<TGroupEntry> all;
        for (int i = 0; i <= groups.LastIndex(); ++i) all.push_back(*groups.GetItem(i));
        return all;
    });
}

}  // namespace

TfrmAddFriend::TfrmAddFriend(TChatIMCore& core, QWidget* parent) : QWidget(parent), core_(core) {
    frienddialog::MakeWindow(this, "TfrmAddFriend", QStringLiteral("添加好友"), false);
    lblTip = frienddialog::Tip(this, "lblTip");
    auto* groupLabel = new QLabel(QStringLiteral("选择分组:"), this);
    cmbGroup = new QComboBox(this);
    cmbGroup->setObjectName(QStringLiteral("cmbGroup"));
    // A typed name that is no group's sends the group -1.
    cmbGroup->setEditable(true);
    // Without this, pressing Enter in the editable combo would add the typed text to the list as
    // if it were a group.
    cmbGroup->setInsertPolicy(QComboBox::NoInsert);
    btnOK = frienddialog::Button(this, QStringLiteral("确定"), "btnOK");
    btnOK->setDefault(true);
    btnCancel = frienddialog::Button(this, QStringLiteral("取消"), "btnCancel");

    auto* group = new QHBoxLayout;
    group->addWidget(groupLabel);
    group->addWidget(cmbGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(12);
    layout->addWidget(lblTip);
    layout->addLayout(group);
    frienddialog::AddButtonRow(layout, {btnOK, btnCancel});
    setMinimumWidth(300);

    connect(btnOK, &QPushButton::clicked, this, &TfrmAddFriend::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

TfrmAddFriend* TfrmAddFriend::ShowAddFriend(TChatIMCore& core, std::uint32_t userId,
                                            const QString& nickname, QWidget* owner,
                                            QObject* mainWindow) {
    auto* w = new TfrmAddFriend(core, owner);
    if (!owner) frienddialog::CloseWith(w, mainWindow);
    w->FriendID = userId;
    // The limit counts GBK bytes, not characters: at 30 bytes, a name of 20 Chinese characters (40
    // bytes) keeps its first 15.
    w->Nickname = Q(CutToGbkBytes(S(nickname), TGroupEntry::kNameCapacity));
    // SetTarget reads FriendID and Nickname, so both must be set before it.
    w->SetTarget();
    w->show();
    return w;
}

QList<TfrmAddFriend*> TfrmAddFriend::FindAll(const TChatIMCore& core, std::uint32_t userId) {
    return frienddialog::OpenFor<TfrmAddFriend>(core, userId);
}

void TfrmAddFriend::SetTarget() {
    frienddialog::SetUserKey(this, FriendID);
    lblTip->setText(Q(friendtext::WillAdd(S(Nickname), FriendID)));
    // The offered groups are kept because the click looks the combo's text up in this same list.
    offered_ = AddFriendGroups(OwnGroups(core_));
    cmbGroup->clear();
    for (const TGroupEntry& g : offered_) cmbGroup->addItem(Q(g.GroupName));
    if (cmbGroup->count() > 0) cmbGroup->setCurrentIndex(0);
}

void TfrmAddFriend::btnOKClick() {
    // Remembered until the answer, when AddSucceeded writes it into the friend's record.
    GroupID = AddFriendGroupId(offered_, S(cmbGroup->currentText()));
    core_.Sender.SendCmdAddFriend(FriendID, GroupID);
    SetWaiting(true);
    lblTip->setText(Q(friendtext::kSubmitting));
}

void TfrmAddFriend::AddSucceeded(const QString& tip) {
    lblTip->setText(tip);
    SetWaiting(false);
    core_.UserStore.Edit([&](auto&, TUserFriendManage& friends, auto&) {
        // A user who is not among the friends in the store is skipped, and the dialog still
        // closes.
        if (TUserRecord* f = friends.Find(FriendID)) {
            f->GroupID = GroupID;
            f->BlinkPhase = 0;
        }
    });
    close();
}

void TfrmAddFriend::AddFailed(const QString& tip) {
    lblTip->setText(tip);
    SetWaiting(false);
}

void TfrmAddFriend::SetWaiting(bool waiting) {
    btnOK->setEnabled(!waiting);
    cmbGroup->setEnabled(!waiting);
}

}  // namespace kal
