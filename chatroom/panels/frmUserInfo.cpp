/*
 * Shows one member's profile in a top-level window that belongs to an owner window. ShowProfile is
 * the way in: it asks Find for a visible window of that user, makes one if there is none, fills it
 * through SetProfile and brings it to the front. The link between these steps is the stored user
 * id, which SetProfile writes and Find compares.
 */
#include "chatroom/panels/frmUserInfo.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>

#include "messenger/core/UserRecord.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"

namespace kal::room {

TfrmUserInfo::TfrmUserInfo(QWidget* owner)
    : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("TfrmUserInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("查看资料"));
    Boxes = BuildUserInfoLayout(
        this, {.thirdCaption = "用户等级", .thirdName = "edtUserLevel", .visibilityLabel = true});
}

TfrmUserInfo* TfrmUserInfo::Find(QWidget* owner, std::uint32_t userId) {
    if (owner == nullptr) return nullptr;
    // A closed window waits for its deletion hidden: it is not the member's window any more.
    for (auto* w : owner->findChildren<TfrmUserInfo*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->UserID() == userId && w->isVisible()) return w;
    return nullptr;
}

TfrmUserInfo* TfrmUserInfo::ShowProfile(QWidget* owner, const TUserRecord& profile) {
    TfrmUserInfo* w = Find(owner, profile.UserID);
    const bool fresh = w == nullptr;
    // Until SetProfile runs, the new window's id is 0 and Find cannot match it to the user.
    if (fresh) w = new TfrmUserInfo(owner);
    w->SetProfile(profile);
    // Only a new window is sized and placed, after its boxes are filled; a refreshed one keeps the
    // position and size the user gave it.
    if (fresh) {
        w->resize(w->size().expandedTo(w->minimumSizeHint()));
        PlaceOver(w, owner);
    }
    w->show();
    w->raise();
    return w;
}

void TfrmUserInfo::SetProfile(const TUserRecord& p) {
    userId_ = p.UserID;
    Boxes.edtUserID->setText(QString::number(p.UserID));
    Boxes.edtNickName->setText(Q(p.NickName));
    // 0 shows as 男 and every other value as 女.
    Boxes.edtSex->setText(p.Sex == 0 ? QStringLiteral("男") : QStringLiteral("女"));
    Boxes.edtAge->setText(QString::number(p.Age));
    Boxes.memNote->setPlainText(Q(p.Note));
    Boxes.edtCountry->setText(Q(p.Country));
    Boxes.edtProvince->setText(Q(p.Province));
    Boxes.edtPhone->setText(Q(p.Phone));
    Boxes.edtMobile->setText(Q(p.Mobile));
    Boxes.edtEmail->setText(Q(p.Email));
    Boxes.edtQQ->setText(Q(p.QQ));
    Boxes.PageControl->setVisible(true);
}

}  // namespace kal::room
