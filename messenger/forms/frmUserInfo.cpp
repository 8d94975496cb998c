/*
 * Shows one user's details in read-only boxes and keeps them current. ShowUserInfo fills a window
 * from a record and, when logged in, sends a details request. When the answer is in, RefreshAll
 * finds the windows by their registry key and each rereads the friend store. The id box is the
 * source of the user id for the key, the request and the lookup, so it has to be filled before any
 * of them.
 */
#include "messenger/forms/frmUserInfo.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <mutex>
#include <optional>

#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/forms/UserInfoLayout.h"
#include "messenger/forms/frmSelectHead.h"
#include "platform/base/Gbk.h"
#include "platform/ui/QtText.h"
#include "platform/ui/Skin.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {
namespace {

QString LazyNote() { return QStringLiteral("此人很懒,没有任何说明"); }

}  // namespace

TfrmUserInfo::TfrmUserInfo(TChatIMCore& core, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(core) {
    setObjectName(QStringLiteral("TfrmUserInfo"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("查看资料"));
    // Holds the core by reference, so the core must outlive the window. Replacing Send redirects
    // both the automatic request and the one from the button.
    Send = [&core](const IMPacket& packet) { core.SendCommand(packet); };

    const TUserInfoBoxes b = BuildUserInfoLayout(this);
    PageControl = b.PageControl;
    edtUserID = b.edtUserID;
    edtNickName = b.edtNickName;
    edtUserScore = b.edtThird;
    edtAliasName = b.edtAliasName;
    edtSex = b.edtSex;
    edtAge = b.edtAge;
    memNote = b.memNote;
    ImgHead = b.ImgHead;
    edtCountry = b.edtCountry;
    edtProvince = b.edtProvince;
    edtPhone = b.edtPhone;
    edtMobile = b.edtMobile;
    edtEmail = b.edtEmail;
    edtQQ = b.edtQQ;
    btnUpdate = b.btnUpdate;
    btnClose = b.btnClose;

    connect(btnUpdate, &QPushButton::clicked, this, &TfrmUserInfo::RequestUpdate);
    ApplySkin(this, QStringLiteral("vo2008"));
    WindowRegistry::Instance().Register(this, QString());
}

TfrmUserInfo* TfrmUserInfo::ShowUserInfo(TChatIMCore& core, const TUserRecord& record) {
    auto* w = new TfrmUserInfo(core);
    w->SetUser(record);
    // Over the window it was asked from (a chat window or the main window), on that screen,
    // at the size its layout will give it.
    w->resize(w->size().expandedTo(w->minimumSizeHint()));
    PlaceOver(w);
    w->show();
    // The friend list brings no age or note: the window starts from the record and asks for
    // the rest at once, as the chat window does, rather than waiting for "更新".
    if (core.OwnUser.IsLoggedIn()) w->AskDetails();
    return w;
}

void TfrmUserInfo::RefreshAll(std::uint32_t userId) {
    // The key has to be spelled as SetKey spells it, the id in decimal, or no window is found.
    const auto windows =
        WindowRegistry::Instance().FindAll(staticMetaObject.className(), QString::number(userId));
    for (QWidget* w : windows) {
        if (auto* info = qobject_cast<TfrmUserInfo*>(w)) info->Refresh();
    }
}

// Text that is not a number gives 0.
std::uint32_t TfrmUserInfo::UserID() const { return edtUserID->text().trimmed().toUInt(); }

void TfrmUserInfo::SetUser(const TUserRecord& record) {
    edtUserID->setText(QString::number(record.UserID));
    FillDetails(record);
    const QString note = Q(record.Note);
    SetNote(note.trimmed().isEmpty() ? LazyNote() : note);
    btnUpdate->setEnabled(true);
    HeadID = record.HeadID;
    // SetKey reads the id back from edtUserID, so it works only after that box has been set above.
    SetKey();
    DrawHead();
}

// A search result carries fewer fields than a record: the score, the note and the contact boxes
// other than the province keep what they had.
void TfrmUserInfo::SetFoundUser(std::uint32_t userId, const QString& nickName, int sex, int age,
                                const QString& region, int headId) {
    edtUserID->setText(QString::number(userId));
    edtNickName->setText(nickName);
    edtSex->setText(Q(SexText(sex)));
    edtAge->setText(QString::number(age));
    edtProvince->setText(region);
    HeadID = headId;
    SetKey();
    DrawHead();
}

void TfrmUserInfo::Refresh() {
    // A user who is not in the friend store, such as a stranger, keeps the values already shown.
    const std::optional<TUserRecord> found = core_.UserStore.FindFriend(UserID());
    if (found) {
        FillDetails(*found);
        // Until "更新" asks for it, a blank note keeps the placeholder that SetUser showed.
        const QString note = Q(found->Note);
        // The condition groups as (pressed or not blank). A blank note gives the placeholder
        // before the button was pressed and an empty box after it; a note with text is shown
        // either way.
        SetNote(updatePressed_ || !note.trimmed().isEmpty() ? note : LazyNote());
    }
    btnUpdate->setEnabled(true);
}

void TfrmUserInfo::RequestUpdate() {
    // Set before the request goes out, so the answer's Refresh sees it; it stays set for the
    // window's life.
    updatePressed_ = true;
    AskDetails();
}

void TfrmUserInfo::AskDetails() {
    if (Send) Send(imreq::UserDetails(core_.OwnUser, UserID()));
}

void TfrmUserInfo::FillDetails(const TUserRecord& r) {
    edtNickName->setText(Q(r.NickName));
    edtUserScore->setText(QString::number(r.UserScore));
    edtSex->setText(Q(SexText(r.Sex)));
    edtAge->setText(QString::number(r.Age));
    edtCountry->setText(Q(r.Country));
    edtProvince->setText(Q(r.Province));
    edtPhone->setText(Q(r.Phone));
    edtMobile->setText(Q(r.Mobile));
    edtEmail->setText(Q(r.Email));
    edtQQ->setText(Q(r.QQ));
}

// The capacity counts GBK bytes, as the record's note field does: a Chinese character takes two.
void TfrmUserInfo::SetNote(const QString& note) {
    // The text goes to GBK to be cut by bytes and then back. With a capacity of 250, a note of 200
    // Chinese characters (400 bytes) keeps about 125.
    const std::string gbk = Gbk::FromUtf8(S(note));
    memNote->setPlainText(Q(Gbk::ToUtf8(Gbk::Cut(gbk, kNoteCapacity))));
}

void TfrmUserInfo::SetKey() { WindowRegistry::Instance().SetKey(this, QString::number(UserID())); }

void TfrmUserInfo::DrawHead() {
    const QPixmap head = HeadPicture40(HeadID);
    // A missing picture clears the label, so the head of an earlier user does not stay. The
    // scaling ignores the aspect ratio.
    ImgHead->setPixmap(head.isNull() ? QPixmap() : head.scaled(80, 80));
}

void TfrmUserInfo::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) DrawHead();
}

}  // namespace kal
