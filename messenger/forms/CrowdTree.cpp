/*
 * Shows each crowd as a top-level node with its members below, and offers the commands on a crowd
 * through one shared context menu. Rebuilding copies names and member texts from the stores into
 * the items, while painting looks up blink phases, heads and states again by the id kept in each
 * item. A changed name or member list therefore needs a rebuild, but a blink tick only needs a
 * repaint. Opening, creating and configuring crowds are passed on as signals; leaving one is
 * handled here.
 */
#include "messenger/forms/CrowdTree.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <mutex>

#include "messenger/core/ContactTreeModel.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/QtText.h"

namespace kal {
namespace {

using namespace treedraw;

constexpr int kPointSize = 8;
constexpr int kIconLeft = 4;
// Counted from the icon's left edge, so names start at x = 4 + 24 = 28.
constexpr int kNameFromIcon = 24;
// The tree's own indentation is 0; this offset alone sets members in from their crowd.
constexpr int kMemberHeadLeft = 20;

}  // namespace

TCrowdTree::TCrowdTree(TChatIMCore& core, QWidget* parent) : QTreeWidget(parent), core_(core) {
    setObjectName("tvCrowd");
    SetupContactTree(*this, kRowHeight, kPointSize);
    Confirm = [this](const QString& text) {
        return AskMessageBox(window(), text, QStringLiteral("提示"), QuestionButtons::YesNo);
    };
    connect(this, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        if (NodeKindOf(item) == CrowdNode) item->setExpanded(!item->isExpanded());
    });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (NodeKindOf(item) == CrowdNode) emit OpenCrowd(NodeIdOf(item));
    });
    BuildMenu();
}

void TCrowdTree::BuildMenu() {
    pupmCrowd_ = new QMenu(this);
    pupmCrowd_->setObjectName("pupmCrowd");
    send_ = pupmCrowd_->addAction("发送群落消息");
    send_->setObjectName("tmCrowd_Send");
    // The lambdas read menuCrowd_ when the action fires, not when the menu is built, so MenuFor
    // must have set it for the current click.
    connect(send_, &QAction::triggered, this, [this] { emit OpenCrowd(menuCrowd_); });
    info_ = pupmCrowd_->addAction("群设置");
    info_->setObjectName("tmCrowd_Info");
    connect(info_, &QAction::triggered, this, [this] { emit CrowdSettings(menuCrowd_); });
    exit_ = pupmCrowd_->addAction("退出群");
    exit_->setObjectName("tmCrowd_Exit");
    connect(exit_, &QAction::triggered, this, [this] { ExitCrowd(menuCrowd_); });
    pupmCrowd_->addSeparator();
    QAction* create = pupmCrowd_->addAction("创建群");
    create->setObjectName("tmCrowd_Create");
    connect(create, &QAction::triggered, this, [this] { emit CreateCrowd(); });
}

// --- building -----------------------------------------------------------------------------------

QTreeWidgetItem* TCrowdTree::CrowdItem(std::uint32_t crowdId) const {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        if (NodeIdOf(topLevelItem(i)) == crowdId) return topLevelItem(i);
    }
    return nullptr;
}

void TCrowdTree::FillMembers(QTreeWidgetItem* node, const TCrowd& crowd) {
    // The members' records live in the user store: they are copied under its lock.
    const std::vector<std::pair<std::uint32_t, std::optional<TUserRecord>>> rows =
        core_.UserStore.Read([&](auto&, auto&, auto&) {
            std::vector<std::pair<std::uint32_t, std::optional<TUserRecord>>> records;
            for (const TCrowd::Member* member : CrowdMemberOrder(crowd)) {
                // The record is copied, not its pointer, because the rows are used after the Read
                // has ended. A member without a record keeps an empty optional and is shown as its
                // id in brackets.
                records.emplace_back(member->UserID,
                                     member->User ? std::optional(*member->User) : std::nullopt);
            }
            return records;
        });
    for (const auto& [userId, record] : rows) {
        auto* item = new QTreeWidgetItem(node);
        SetNode(item, MemberNode, userId);
        if (record) {
            // This lookup goes to the user store again, so it stays outside the Read callback
            // above. The own nickname for a friend is passed along with the member's record; for
            // others it is empty.
            const std::optional<TUserRecord> known = core_.UserStore.FindFriend(userId);
            item->setText(0, Q(CrowdMemberText(*record, known ? known->NickName : std::string())));
        } else {
            item->setText(0, QString("(%1)").arg(userId));
        }
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
}

void TCrowdTree::RebuildCrowdNode(std::uint32_t crowdId) {
    const TCrowd* crowd = core_.Crowds.Find(crowdId);
    QTreeWidgetItem* node = CrowdItem(crowdId);
    // A node whose crowd is no longer in the store is left alone here; Rebuild or RemoveCrowdNode
    // deletes it.
    if (!crowd) return;
    if (!node) {
        node = new QTreeWidgetItem(this);
        SetNode(node, CrowdNode, crowdId);
        node->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    // Saved before the children are replaced and applied once the new ones are in place. A node
    // just created starts collapsed.
    const bool expanded = node->isExpanded();
    node->setText(0, Q(crowd->Name));
    // The old member items are destroyed, so no pointer to one may be kept across a rebuild.
    qDeleteAll(node->takeChildren());
    FillMembers(node, *crowd);
    node->setExpanded(expanded);
}

// Deleting an item also takes it and its children out of the tree; for an unknown id this deletes
// a null pointer, which does nothing.
void TCrowdTree::RemoveCrowdNode(std::uint32_t crowdId) { delete CrowdItem(crowdId); }

void TCrowdTree::Rebuild() {
    setUpdatesEnabled(false);
    // Runs backwards because a deletion moves later nodes up: removing index 1 of 3 shifts index 2
    // to 1, which has already been checked. Surviving nodes keep their place, and new crowds are
    // appended after them.
    for (int i = topLevelItemCount() - 1; i >= 0; --i) {
        if (!core_.Crowds.Find(NodeIdOf(topLevelItem(i)))) delete topLevelItem(i);
    }
    for (int i = 0; i < static_cast<int>(core_.Crowds.Count()); ++i)
        RebuildCrowdNode(core_.Crowds.GetItem(i)->CrowdID);
    setUpdatesEnabled(true);
}

void TCrowdTree::Blink() {
    if (AdvanceCrowdBlink(core_.Crowds)) viewport()->update();
}

// --- commands -----------------------------------------------------------------------------------

bool TCrowdTree::ExitCrowd(std::uint32_t crowdId) {
    const TCrowd* crowd = core_.Crowds.Find(crowdId);
    if (!crowd) return false;
    if (crowd->OwnerID == core_.OwnUser.UserID) {
        TfrmShowMessage::ShowMessageBox("你是群主,不能退出!");
        return false;
    }
    // An empty Confirm counts as a refusal, so nothing is sent without a yes.
    if (!Confirm || !Confirm("真的要退出该群吗?")) return false;
    // Only the command goes out; the node stays until RemoveCrowdNode or Rebuild takes it away.
    core_.Sender.SendCmdExitCrowd(0, crowdId, core_.OwnUser.UserID);
    return true;
}

QMenu* TCrowdTree::MenuFor(QTreeWidgetItem* item) {
    const int kind = NodeKindOf(item);
    // Empty space also has a kind other than CrowdNode, so the null test is what separates it from
    // a member.
    if (item && kind != CrowdNode) return nullptr;
    const bool onCrowd = kind == CrowdNode;
    // The id is kept rather than the item, since a rebuild while the menu is open may delete
    // items.
    menuCrowd_ = onCrowd ? NodeIdOf(item) : 0;
    send_->setEnabled(onCrowd);
    info_->setEnabled(onCrowd);
    exit_->setEnabled(onCrowd);
    return pupmCrowd_;
}

void TCrowdTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (item) setCurrentItem(item);
    if (QMenu* menu = MenuFor(item)) menu->exec(event->globalPos());
}

// --- drawing ------------------------------------------------------------------------------------

void TCrowdTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
    const QTreeWidgetItem* item = itemFromIndex(index);
    // Starts at x = 0 and spans the whole viewport, so fill and highlight reach both edges
    // whatever rectangle the item has.
    const QRect row(0, option.rect.top(), viewport()->width(), option.rect.height());
    // No hot index is passed, so rows here are either selected or plain.
    const Highlight highlight = RowHighlight(*this, index, {});
    painter->save();
    painter->fillRect(row, Qt::white);
    painter->setFont(font());
    if (NodeKindOf(item) == CrowdNode) {
        DrawHighlight(*painter, row, highlight, false);
        const TCrowd* crowd = core_.Crowds.Find(NodeIdOf(item));
        // The node may outlive its crowd in the store; phase 0 is then used instead of reading
        // through a null pointer.
        const PixelOffset shift = CrowdBlinkOffset(crowd ? crowd->BlinkPhase : 0);
        DrawCentred(*painter, row, row.left() + kIconLeft, CrowdIcon(), shift.dx, shift.dy);
        painter->setPen(TextColour());
        painter->drawText(row.adjusted(kIconLeft + kNameFromIcon, 0, -2, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, item->text(0));
    } else {
        ContactLook look = LookOfUser(core_, NodeIdOf(item));
        // Replaces the contact's usual name with the member text prepared by FillMembers.
        look.Text = item->text(0);
        DrawContactRow(*painter, row, row.left() + kMemberHeadLeft, look, highlight, false);
    }
    painter->restore();
}

}  // namespace kal
