/*
 * Asks the user whether to follow a friend's invitation into a chat room. The constructor copies
 * the invitation into public fields, the show event turns them into label text, and Accept passes
 * the room id to Enter. Enter is a replaceable function, so the dialog depends on the room hall
 * only through its true or false result.
 */
#include "messenger/forms/frmResponseToRoom.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/SessionAnswers.h"
#include "messenger/forms/Launcher.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

// The invitation is copied and may go away after the call. The core is not: Enter holds a
// reference to it, so it must outlive the dialog.
TfrmResponseToRoom::TfrmResponseToRoom(TChatIMCore& core, const TRoomInvitation& invitation,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      InviterID(invitation.InviterID),
      InviterName(Q(invitation.InviterName)),
      RoomID(invitation.RoomID) {
    setObjectName(QStringLiteral("TfrmResponseToRoom"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("邀请"));
    // The own user id is read when the button is pressed, not when the dialog is built.
    Enter = [&core](std::uint32_t roomId) {
        return kal::EnterChatRoom(core.OwnUser.UserID, roomId);
    };

    labUser = new QLabel(this);
    labUser->setObjectName(QStringLiteral("labUser"));
    // The name comes from another user, so markup in it must show as typed.
    labUser->setTextFormat(Qt::PlainText);
    labRoom = new QLabel(this);
    labRoom->setObjectName(QStringLiteral("labRoom"));
    labUser->setStyleSheet(QStringLiteral("font-weight: bold; color: #0d5db3;"));
    labRoom->setStyleSheet(QStringLiteral("font-weight: bold; color: #0d5db3;"));
    btnAgree = new QPushButton(QStringLiteral("同意"), this);
    btnAgree->setObjectName(QStringLiteral("btnAgree"));
    btnRefuse = new QPushButton(QStringLiteral("拒绝"), this);
    btnRefuse->setObjectName(QStringLiteral("btnRefuse"));

    auto* who = new QHBoxLayout;
    who->addWidget(new QLabel(QStringLiteral("你的好友："), this));
    who->addWidget(labUser);
    who->addStretch();
    auto* where = new QHBoxLayout;
    where->addWidget(new QLabel(QStringLiteral("邀请你进入房间"), this));
    where->addWidget(labRoom);
    where->addStretch();
    auto* text = new QVBoxLayout;
    text->addLayout(who);
    text->addLayout(where);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAgree);
    buttons->addWidget(btnRefuse);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 16, 18, 12);
    layout->setSpacing(12);
    layout->addLayout(text);
    layout->addLayout(buttons);
    setMinimumWidth(280);

    connect(btnAgree, &QPushButton::clicked, this, &TfrmResponseToRoom::Accept);
    // Refusing just closes the dialog; nothing is sent to the inviter from here.
    connect(btnRefuse, &QPushButton::clicked, this, &QWidget::close);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString::number(InviterID));
}

// Each call makes a new dialog without looking for an open one, so two invitations from the same
// friend give two windows. The dialog frees itself on closing.
TfrmResponseToRoom* TfrmResponseToRoom::ShowRoomInvitation(TChatIMCore& core,
                                                           const TRoomInvitation& invitation) {
    auto* w = new TfrmResponseToRoom(core, invitation);
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

// On false the dialog stays open, so the user can try again. An Enter that was emptied counts as a
// failure instead of throwing.
bool TfrmResponseToRoom::Accept() {
    if (!Enter || !Enter(RoomID)) return false;
    close();
    return true;
}

// The labels are filled on showing, so fields changed between construction and show are still
// picked up. Name abc with id 1001 reads abc(1001). Shows that come from the window system leave
// the labels alone.
void TfrmResponseToRoom::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    labUser->setText(QStringLiteral("%1(%2)").arg(InviterName).arg(InviterID));
    labRoom->setText(QString::number(RoomID));
}

}  // namespace kal
