/*
 * Builds the crowd settings window and turns its clicks into server requests. The crowd store is
 * the source of the list: Redraw reads the members from it, appends the picked friends, hands the
 * rows to the member list and, when a row is selected, sets the buttons by rights. The
 * administrator, delete and OK buttons send commands and change nothing locally; the answers
 * arrive in CrowdMessage, which redraws from the store or writes the edited texts into it. Picked
 * friends wait in picked_ until OK sends them. Members must stay ahead of picks in rows_, since OK
 * tells them apart by position.
 */
#include "messenger/forms/frmCrowd_Set.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "messenger/chat/ChatHost.h"
#include "messenger/chat/ChatPictures.h"
#include "messenger/chat/ChatWidgets.h"
#include "messenger/chat/frmSelectFriend.h"
#include "messenger/core/ChatCommands.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ClientUtils.h"
#include "messenger/forms/frmCrowd_Create.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"
#include "platform/ui/WindowPlacement.h"
#include "platform/ui/WindowRegistry.h"

namespace kal {

namespace {

constexpr int kUserRole = Qt::UserRole;
const QColor kFocusFill(212, 243, 251);

}  // namespace

// --- the member list ---------------------------------------------------------------------------

TCrowdUserList::TCrowdUserList(TChatHost& host, QWidget* parent)
    : QTreeWidget(parent), host_(host) {
    setObjectName("lvUser");
    setColumnCount(3);
    setHeaderLabels({QString(), "ID号", "妮称"});
    // drawRow places its contents by the header's section positions, so these widths also decide
    // where the id and the nickname are painted.
    header()->resizeSection(0, 25);
    header()->resizeSection(1, 80);
    header()->resizeSection(2, 150);
    setRootIsDecorated(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void TCrowdUserList::SetRows(std::uint32_t crowdId, const std::vector<TCrowdSetRow>& rows) {
    crowdId_ = crowdId;
    // Read before clear(), which deletes the items and the selection with them. If this user is
    // not among the new rows, nothing is selected afterwards and SelectedUser returns 0.
    const std::uint32_t selected = SelectedUser();
    clear();
    for (const TCrowdSetRow& row : rows) {
        auto* item =
            new QTreeWidgetItem(this, {QString(), QString::number(row.UserID), row.NickName});
        // The id is kept as item data in column 0, where SelectedUser and drawRow read it, so
        // neither has to parse the displayed text.
        item->setData(0, kUserRole, QVariant::fromValue<quint32>(row.UserID));
        item->setSizeHint(0, QSize(0, 22));
        if (row.UserID == selected) {
            setCurrentItem(item);
            item->setSelected(true);
        }
    }
}

std::uint32_t TCrowdUserList::SelectedUser() const {
    // Qt can keep a current item that is not selected, so both conditions are checked. Callers
    // take 0 as "no user".
    const QTreeWidgetItem* item = currentItem();
    return item && item->isSelected() ? item->data(0, kUserRole).value<quint32>() : 0;
}

void TCrowdUserList::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    // Spans the viewport from x 0 whatever the horizontal scroll, so the fill covers the visible
    // row and the marks stay at the left edge, while the id and nickname move with the header.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    const std::uint32_t userId = item->data(0, kUserRole).value<quint32>();
    painter->save();
    // Comparing row numbers is enough because the list is flat: SetRows creates top-level items
    // only.
    painter->fillRect(
        row, currentIndex().row() == index.row() && item->isSelected() ? kFocusFill : Qt::white);
    // Looked up at each paint; when the store no longer holds the crowd, the row is drawn without
    // marks.
    if (const TCrowd* crowd = host_.Core().Crowds.Find(crowdId_))
        DrawCrowdMarks(*painter, QPoint(row.left() + 2, row.top() + 1), *crowd, userId);
    // Section position less scroll offset gives the x in the viewport. With sections of 25 and 80
    // the id starts at 25 and the nickname at 105; scrolled by 30 they start at -5 and 75.
    const int idLeft = header()->sectionPosition(1) - header()->offset();
    const int nickLeft = header()->sectionPosition(2) - header()->offset();
    const QImage head = MemberHead20(host_.Core().UserStore.FindUser(userId));
    painter->drawImage(QPoint(idLeft, row.top()), head);
    painter->setPen(Qt::black);
    painter->setFont(font());
    // drawText at a point takes the baseline, not the top, so the ascent is added: a row at y 44
    // with an ascent of 11 gets its baseline at 60.
    const int baseline = row.top() + 5 + painter->fontMetrics().ascent();
    painter->drawText(QPoint(idLeft + head.width() + 2, baseline), item->text(1));
    painter->drawText(QPoint(nickLeft + 2, baseline), item->text(2));
    painter->restore();
}

// --- the dialog --------------------------------------------------------------------------------

TfrmCrowd_Set* TfrmCrowd_Set::ShowCrowdSettings(TChatHost& host, std::uint32_t crowdId,
                                                QWidget* owner) {
    // The constructor needs an existing crowd, so a missing one is turned into a null result here.
    // The form deletes itself on close, so callers must not use the pointer after that.
    TCrowd* crowd = host.Core().Crowds.Find(crowdId);
    if (!crowd) return nullptr;
    auto* form = new TfrmCrowd_Set(host, *crowd, owner);
    form->show();
    return form;
}

TfrmCrowd_Set::TfrmCrowd_Set(TChatHost& host, TCrowd& crowd, QWidget* owner)
    : QWidget(owner, Qt::Window), host_(host), crowdId_(crowd.CrowdID) {
    setObjectName("frmCrowd_Set");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("群设置");
    BuildUi();
    // The answers find this dialog by its token; it lives as long as the dialog.
    WindowRegistry::Instance().Register(this, QString::number(crowdId_));
    setWindowTitle("群设置-" + Q(crowd.Name));
    // Needs BuildUi to have run: this and Redraw write into the widgets made there.
    FillBasic();
    Redraw();
    // Starting state for anyone but the owner. The text fields stay read-only, but ApplyRights
    // sets the four buttons again once a row is selected, so they can come back according to the
    // own role.
    if (OwnRole() != TCrowdRole::Owner) {
        edtName->setReadOnly(true);
        mmoNote->setReadOnly(true);
        for (QPushButton* b : {btnUser_Add, btnUser_Del, btnAdm_Add, btnAdm_Del})
            b->setEnabled(false);
    }
    resize(420, 400);
    PlaceOver(this, owner);
}

void TfrmCrowd_Set::BuildUi() {
    auto* outer = new QVBoxLayout(this);
    pages_ = new QTabWidget(this);
    pages_->setObjectName("pgcSet");

    auto* basic = new QWidget(pages_);
    auto* form = new QFormLayout(basic);
    edtName = new QLineEdit(basic);
    edtName->setObjectName("edtName");
    edtID = new QLineEdit(basic);
    edtID->setObjectName("edtID");
    edtID->setReadOnly(true);
    edtOwner = new QLineEdit(basic);
    edtOwner->setObjectName("edtOwner");
    edtOwner->setReadOnly(true);
    mmoNote = new QTextEdit(basic);
    mmoNote->setObjectName("mmoNote");
    mmoNote->setAcceptRichText(false);
    LimitPlainText(mmoNote, kIntroCapacity);
    form->addRow("名称:", edtName);
    form->addRow("号码:", edtID);
    form->addRow("群主:", edtOwner);
    form->addRow("群简介:", mmoNote);
    pages_->addTab(basic, "基本资料");

    auto* members = new QWidget(pages_);
    auto* memberLayout = new QHBoxLayout(members);
    lvUser = new TCrowdUserList(host_, members);
    memberLayout->addWidget(lvUser, 1);
    auto* side = new QVBoxLayout;
    btnUser_Add = Button("添加成员", "btnUser_Add", members);
    btnUser_Del = Button("删除成员", "btnUser_Del", members);
    btnAddUser = Button("加为好友", "btnAddUser", members);
    btnAdm_Add = Button("设置管理员", "btnAdm_Add", members);
    btnAdm_Del = Button("取消管理员", "btnAdm_Del", members);
    for (QPushButton* b : {btnUser_Add, btnUser_Del, btnAddUser, btnAdm_Add, btnAdm_Del})
        side->addWidget(b);
    side->addStretch(1);
    memberLayout->addLayout(side);
    pages_->addTab(members, "成员设置");
    outer->addWidget(pages_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    btnOK = Button("确定", "btnOK", this);
    btnCancel = Button("取消", "btnCancel", this);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    outer->addLayout(buttons);

    // setText and setPlainText emit textChanged just as typing does, so filling_ keeps FillBasic's
    // own writes from counting as edits.
    const auto touched = [this] {
        if (!filling_) modified_ = true;
    };
    connect(edtName, &QLineEdit::textChanged, this, touched);
    connect(edtOwner, &QLineEdit::textChanged, this, touched);
    connect(mmoNote, &QTextEdit::textChanged, this, touched);
    connect(lvUser, &QTreeWidget::itemClicked, this, &TfrmCrowd_Set::lvUserClick);
    connect(lvUser, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { ShowMessageBox(this, item->text(2)); });
    connect(btnUser_Add, &QPushButton::clicked, this, &TfrmCrowd_Set::btnUser_AddClick);
    connect(btnUser_Del, &QPushButton::clicked, this, &TfrmCrowd_Set::btnUser_DelClick);
    connect(btnAdm_Add, &QPushButton::clicked, this, &TfrmCrowd_Set::btnAdm_AddClick);
    connect(btnAdm_Del, &QPushButton::clicked, this, &TfrmCrowd_Set::btnAdm_DelClick);
    connect(btnOK, &QPushButton::clicked, this, &TfrmCrowd_Set::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::close);
}

// Found again by id at each call rather than kept as a pointer. Null means the crowd has left the
// store, so callers have to check.
TCrowd* TfrmCrowd_Set::Crowd() const { return host_.Core().Crowds.Find(crowdId_); }

TCrowdRole TfrmCrowd_Set::OwnRole() const {
    const TCrowd* crowd = Crowd();
    // Without a crowd the role falls back to Member, with which btnUser_DelClick sends nothing.
    return crowd ? CrowdRoleOf(*crowd, host_.Core().OwnUser.UserID) : TCrowdRole::Member;
}

void TfrmCrowd_Set::ShowBox(const QString& text) { TfrmShowMessage::ShowMessageBox(text, true); }

void TfrmCrowd_Set::FillBasic() {
    const TCrowd* crowd = Crowd();
    if (!crowd) return;
    filling_ = true;
    edtName->setText(Q(crowd->Name));
    edtID->setText(QString::number(crowd->CrowdID));
    const std::optional<TUserRecord> owner = host_.Core().UserStore.FindUser(crowd->OwnerID);
    // An owner the user store does not know leaves the field empty.
    edtOwner->setText(owner ? Q(owner->NickName) : QString());
    mmoNote->setPlainText(Q(crowd->Introduction));
    filling_ = false;
    // The fields now equal the store, so OK has no info to send until something is edited.
    modified_ = false;
}

// Also the index in rows_ where the picked friends begin. That holds while CrowdSettingsOrder
// gives one id per counted member and rows_ is redrawn after the membership changes.
std::size_t TfrmCrowd_Set::MemberRowCount() const {
    const TCrowd* crowd = Crowd();
    return crowd ? crowd->MemberCount() : 0;
}

void TfrmCrowd_Set::Redraw() {
    rows_.clear();
    const TCrowd* crowd = Crowd();
    if (crowd) {
        for (std::uint32_t userId : CrowdSettingsOrder(*crowd)) {
            const std::optional<TUserRecord> user = host_.Core().UserStore.FindUser(userId);
            // A member unknown to the user store still gets a row, with an empty nickname; leaving
            // it out would shift the picks below the index btnOKClick starts from.
            rows_.push_back({userId, user ? Q(StripTags(user->NickName)) : QString()});
        }
        // A picked friend who became a member is listed among the members now.
        std::erase_if(picked_, [&](const TCrowdSetRow& r) { return crowd->IsMember(r.UserID); });
    }
    // With members 7 and 9 and picks 9 and 12, the erase above drops 9 from the picks and the rows
    // become 7, 9, 12.
    rows_.insert(rows_.end(), picked_.begin(), picked_.end());
    lvUser->SetRows(crowdId_, rows_);
    // The selected user's role may have changed, so the rights are worked out again. Without a
    // selection the buttons keep their state.
    if (lvUser->SelectedUser() != 0) ApplyRights();
}

void TfrmCrowd_Set::ApplyRights() {
    const TCrowd* crowd = Crowd();
    const std::uint32_t selected = lvUser->SelectedUser();
    if (!crowd || selected == 0) return;
    // What is allowed depends on two roles, the own one and that of the selected user, so this has
    // to run again when either changes.
    const TCrowdButtons b = CrowdRights(OwnRole(), CrowdRoleOf(*crowd, selected));
    btnUser_Add->setEnabled(b.UserAdd);
    btnUser_Del->setEnabled(b.UserDel);
    btnAdm_Add->setEnabled(b.AdmAdd);
    btnAdm_Del->setEnabled(b.AdmDel);
}

void TfrmCrowd_Set::lvUserClick() { ApplyRights(); }

void TfrmCrowd_Set::btnAdm_AddClick() {
    const std::uint32_t userId = lvUser->SelectedUser();
    const TCrowd* crowd = Crowd();
    if (userId == 0 || !crowd) return ShowBox("请先选择用户!");
    if (crowd->IsManager(userId)) return ShowBox("该用户已经是管理员!");
    // The role is not changed here; the list is redrawn when WM_CROWD_ADMIN_SET reports success.
    host_.Core().Sender.SendCmdAddCrowdAdmin(WindowRegistry::Instance().Token(this), crowdId_,
                                             userId);
}

void TfrmCrowd_Set::btnAdm_DelClick() {
    const std::uint32_t userId = lvUser->SelectedUser();
    const TCrowd* crowd = Crowd();
    if (userId == 0 || !crowd) return ShowBox("请先选择用户!");
    if (!crowd->IsManager(userId)) return ShowBox("该用户不是此群管理员!");
    host_.Core().Sender.SendCmdDelCrowdAdmin(WindowRegistry::Instance().Token(this), crowdId_,
                                             userId);
}

void TfrmCrowd_Set::btnUser_DelClick() {
    const std::uint32_t userId = lvUser->SelectedUser();
    // Returns without a message, unlike the administrator buttons, when nobody is selected or the
    // own user is a plain member.
    if (userId == 0 || OwnRole() == TCrowdRole::Member) return;
    host_.Core().Sender.SendCmdDelCrowdMember(WindowRegistry::Instance().Token(this), crowdId_,
                                              userId);
}

void TfrmCrowd_Set::btnUser_AddClick() {
    // The QPointer turns null if the tree is destroyed, and the next click then builds a new one.
    // A living tree is reused, so FriendPicked is not connected to it twice.
    if (!friendTree_) {
        auto* tree = new TfrmSelectFriend(host_.Core(), this);
        connect(tree, &TfrmSelectFriend::FriendPicked, this, [this](quint32 userId, bool checked) {
            // The signal carries just an id; one that FindFriend does not know is ignored.
            if (const auto record = host_.Core().UserStore.FindFriend(userId))
                FriendPicked(*record, checked);
        });
        friendTree_ = tree;
    }
    const QRect frame = frameGeometry();
    // Left plus width is the first column past the frame: a frame at x 100 that is 430 wide puts
    // the tree at 530. QRect::right() would give 529.
    friendTree_->move(frame.left() + frame.width(), frame.top());
    friendTree_->resize(friendTree_->width(), frame.height());
    friendTree_->show();
    friendTree_->raise();
}

void TfrmCrowd_Set::btnOKClick() {
    TChatIMCore& core = host_.Core();
    const quint32 token = WindowRegistry::Instance().Token(this);
    // With the texts untouched, OK sends just the additions below.
    if (modified_)
        core.Sender.SendCmdSetCrowdInfo(token, crowdId_, S(edtName->text()),
                                        S(mmoNote->toPlainText()));
    // Skips the members. With 5 members and 2 picks rows_ has 7 entries, and indexes 5 and 6 are
    // sent as one request each. The picks stay listed until a Redraw finds them among the members.
    for (std::size_t i = MemberRowCount(); i < rows_.size(); ++i)
        core.Sender.SendCmdAddCrowdMember(token, crowdId_, rows_[i].UserID);
}

void TfrmCrowd_Set::FriendPicked(const TUserRecord& record, bool checked) {
    const auto same = [&](const TCrowdSetRow& r) { return r.UserID == record.UserID; };
    if (checked) {
        // rows_ holds members and picks alike, so checking a member, or the same friend twice,
        // adds nothing.
        if (std::any_of(rows_.begin(), rows_.end(), same)) return;
        picked_.push_back({record.UserID, Q(StripTags(record.NickName))});
    } else {
        // Touches picked_ alone: unchecking a friend who is already a member does not remove them
        // from the crowd.
        std::erase_if(picked_, same);
    }
    Redraw();
}

void TfrmCrowd_Set::CrowdMessage(std::uint32_t message, std::uint32_t wParam,
                                 std::uint32_t lParam) {
    const QString user = QString::number(lParam);
    switch (message) {
        case WM_CROWD_INFO_CHANGED:
            // wParam is unsigned, so a negative result shows only after the cast: 0xFFFFFFFF reads
            // as -1 and is a failure, while 0 is a success.
            if (static_cast<std::int32_t>(wParam) < 0) return ShowBox("修改群资料失败!");
            // The store is updated before the signal goes out, so a receiver that reads the crowd
            // finds the new texts.
            if (TCrowd* crowd = Crowd()) {
                crowd->Name = S(edtName->text());
                crowd->Introduction = S(mmoNote->toPlainText());
            }
            emit CrowdInfoChanged(crowdId_);
            return ShowBox("修改群资料成功!");
        case WM_CROWD_ADMIN_SET:
            // For the administrator answers any nonzero wParam is a failure, not just a negative
            // one.
            if (wParam != 0) return ShowMessageBox(this, "失败!");
            Redraw();
            return ShowBox("设置管理员成功!");
        case WM_CROWD_ADMIN_CANCELLED:
            if (wParam != 0) return ShowBox("取消用户 " + user + " 管理员权限失败!");
            Redraw();
            return ShowBox("取消用户 " + user + " 管理员权限成功!");
        case WM_CROWD_MEMBER_ADDED:
        case WM_CROWD_MEMBER_REMOVED:
            // The rows follow the crowd store, which the dispatcher has already changed when
            // the server did.
            return Redraw();
        default:
            return;
    }
}

}  // namespace kal
