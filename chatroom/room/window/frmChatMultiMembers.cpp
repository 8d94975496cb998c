// The room window's member trees, their tabs and search box, and the member menu (the class is
// spread over frmChatMulti*.cpp).
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabWidget>

#include "chatroom/panels/frmUserInfo.h"
#include "chatroom/room/RoomCommands.h"
#include "chatroom/room/RoomContext.h"
#include "chatroom/room/window/OrderTreeView.h"
#include "chatroom/room/window/SubMenu.h"
#include "chatroom/room/window/UserTreeView.h"
#include "chatroom/room/window/frmChatMulti.h"
#include "platform/base/Folders.h"
#include "platform/ui/QtText.h"

namespace kal::room {
namespace {

// The trees' pictures: Picture/Resource/ of the program folder.
QString ResourceFolder() {
    return QString::fromStdString((Folders::ProgramDir() / "Picture" / "Resource").string()) + '/';
}

// Hands back the tree it was given, so creating and setting up fit in one expression. The queue's
// TOrderTreeView therefore comes back as a plain TUserTreeView pointer.
TUserTreeView* MakeTree(TUserTreeView* tree, const char* name) {
    tree->setObjectName(QString::fromLatin1(name));
    tree->SetPathRes(ResourceFolder());
    tree->MicImgList = LoadImageList(ResourceFolder() + "ImgsMicType.bmp", 16);
    return tree;
}

}  // namespace

// The order of the addTab calls matters: BindTrees writes the captions by the tab numbers 0, 1 and
// 2 that result from it.
void TfrmChatMulti::BuildTrees() {
    TV_User = MakeTree(new TUserTreeView(pcUsers), "TV_User");
    TV_manager = MakeTree(new TUserTreeView(pcUsers), "TV_manager");
    TV_Micorder = MakeTree(new TOrderTreeView(pcUsers), "TV_Micorder");
    pcUsers->addTab(TV_User, QStringLiteral("朋友(0)"));
    pcUsers->addTab(TV_manager, QStringLiteral("管理(0)"));
    pcUsers->addTab(TV_Micorder, QStringLiteral("麦序(0)"));
    for (TUserTreeView* tree : {TV_User, TV_manager, TV_Micorder}) {
        tree->OnSelectUser = [this](std::uint32_t id) { SelectUser(id); };
        tree->OnOperateUser = [this](std::uint32_t id, int x, int y) { OperateUser(id, x, y); };
    }
    connect(bsEditSearch, &QLineEdit::textChanged, this, &TfrmChatMulti::SearchChanged);

    UserMenu = new TSubMenu(this);
    UserMenu->setObjectName(QStringLiteral("UserMenu"));
    // CommandsArea is looked up at each click, so the menu can be built before the area is set,
    // and a click without one is ignored.
    UserMenu->MenuEvent = [this](TSubMenu*, std::uint32_t id, SubMenuEnum item) {
        if (auto* commands = core_->Context().CommandsArea) commands->UserMenuClick(id, item);
    };
    UserMenu->MicOrderMenuEvent = [this](TSubMenu*, std::uint32_t id, const std::string& caption) {
        if (auto* commands = core_->Context().CommandsArea) commands->QueueMenuClick(id, caption);
    };
}

// The member list offers each member to the trees in this order: the manager tree is its
// second view.
void TfrmChatMulti::BindTrees() {
    TRoomContext& ctx = core_->Context();
    // Gives the search text as it is at the time of the call, so SearchChanged need not bind the
    // trees again.
    const auto search = [this] { return searchText_; };
    // A function that makes functions: caption(1) yields a setter that writes its text on tab 1
    // only.
    const auto caption = [this](int tab) {
        return [this, tab](const QString& text) { pcUsers->setTabText(tab, text); };
    };
    BindMemberTree(*TV_User, ctx, MemberTreeKind::All, search, caption(0));
    BindMemberTree(*TV_manager, ctx, MemberTreeKind::Managers, search, caption(1));
    BindMemberTree(*TV_Micorder, ctx, MemberTreeKind::Queue, search, caption(2));
}

// The text is stored before the refresh because the views read it through the callback from
// BindTrees. A search of blanks alone becomes the empty text.
void TfrmChatMulti::SearchChanged(const QString& text) {
    searchText_ = S(text.trimmed());
    core_->Context().Members.RefreshViews();
}

void TfrmChatMulti::SelectUser(std::uint32_t userId) {
    TRoomContext& ctx = core_->Context();
    // One's own id is no chat target, and a member may have left since the click; Exists has to
    // come before Find's result is used.
    if (ctx.IsOwn(userId) || !ctx.Members.Exists(userId)) return;
    AddTarget(userId, ctx.Members.Find(userId)->NickName());
}

void TfrmChatMulti::OperateUser(std::uint32_t userId, int x, int y) {
    TRoomCommands* commands = core_->Context().CommandsArea;
    if (!commands) return;
    const bool queueFocus = TV_Micorder->hasFocus();
    // With no current row the place is 0. An invalid index has row -1, which the cast below would
    // turn into 4294967295.
    const int place = TV_Micorder->currentIndex().isValid() ? TV_Micorder->currentIndex().row() : 0;
    const auto menu =
        commands->OpenMemberMenu(userId, queueFocus, static_cast<std::uint32_t>(place));
    // No menu from the commands means nothing is popped up, and UserMenu keeps its former state.
    if (!menu) return;
    for (const TMenuItemState& state : *menu) {
        if (IsSubMenuSeparator(state.Item)) continue;
        const SubMenuCaptions& captions = kSubMenuCaptions[state.Item];
        // The flag asks for the second of an item's two captions. It is true only if the two
        // differ and the state carries the second; an item with equal captions always gets false.
        UserMenu->SetItemCaption(
            state.Item, captions.First != captions.Second && state.Caption == captions.Second);
        UserMenu->SetItemEnabled(state.Item, state.Enabled);
        UserMenu->SetItemVisible(state.Item, state.Visible);
    }
    // Set before the popup, so that the open menu already belongs to this member; OpenMemberMenuAt
    // compares it.
    UserMenu->UserID = userId;
    UserMenu->popup(QPoint(x, y));
}

// --- what a user reads and clicks ---

std::vector<TfrmChatMulti::TreeNode> TfrmChatMulti::TreeNodes(Tree tree) const {
    const TUserTreeView* view = tree == Tree::Manager ? TV_manager
                                : tree == Tree::Order ? TV_Micorder
                                                      : TV_User;
    std::vector<TreeNode> nodes;
    for (int row = 0; row < view->NodeCount(); ++row) {
        const TUserInfo_Chat* record = view->NodeAt(row);
        // Rows without a record are left out, so a position in the result need not be the row
        // number in the tree.
        if (record) nodes.push_back({record->UserID(), record->NickName()});
    }
    return nodes;
}

// Takes the same way as a user's right click: the press goes to the tree's viewport, and the
// tree's OnOperateUser leads to OperateUser, which fills and shows the menu. The result is empty
// if the member has no visible node or no menu opened for him.
QStringList TfrmChatMulti::OpenMemberMenuAt(std::uint32_t userId) {
    pcUsers->setCurrentWidget(TV_User);
    TV_User->LocateUser(userId);
    const QRect node = TV_User->NodeRect(userId);
    if (node.isEmpty()) return {};
    // A menu left open from before would otherwise pass the visibility check below.
    UserMenu->hide();
    QWidget* viewport = TV_User->viewport();
    const QPoint at = viewport->mapFromGlobal(node.center());
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // sendEvent returns only after the press has been handled, so the menu can be checked right
    // away.
    QApplication::sendEvent(viewport, &press);
    if (!UserMenu->isVisible() || UserMenu->UserID != userId) return {};
    QStringList items;
    for (QAction* action : UserMenu->actions()) {
        if (!action->isVisible() || action->isSeparator()) continue;
        // A disabled entry is marked in front: "Kick" greyed out is listed as "!Kick".
        items << (action->isEnabled() ? QString() : QStringLiteral("!")) + action->text();
    }
    return items;
}

bool TfrmChatMulti::ClickMemberMenu(const QString& caption) {
    if (!UserMenu->isVisible()) return false;
    QList<QAction*> actions = UserMenu->actions();
    // Adds the entries of submenus, one level deep. OpenMemberMenuAt lists the top level only, so
    // a caption can be clicked here without being in its list.
    for (QAction* action : UserMenu->actions())
        if (action->menu()) actions += action->menu()->actions();
    for (QAction* action : actions) {
        // The caption must match exactly, without the "!" mark, and the first usable match wins.
        if (action->text() != caption || !action->isVisible() || !action->isEnabled()) continue;
        // trigger() does not close a menu by itself, so it is hidden first.
        UserMenu->hide();
        action->trigger();
        return true;
    }
    return false;
}

// --- TRoomMemberView ---

void TfrmChatMulti::RepaintUserTree() { TV_User->Repaint(); }

void TfrmChatMulti::LocateUser(std::uint32_t userId) { TV_User->LocateUser(userId); }

void TfrmChatMulti::SelectUserInTrees(std::uint32_t userId) {
    for (TUserTreeView* tree : {TV_User, TV_manager, TV_Micorder}) tree->LocateUser(userId);
}

bool TfrmChatMulti::IsWindowActive() const { return isActiveWindow(); }

void TfrmChatMulti::FlashWindow() { QApplication::alert(this); }

void TfrmChatMulti::FlashWhenInactive() {
    if (!isActiveWindow()) QApplication::alert(this);
}

void TfrmChatMulti::ShowUserInfo(const TUserRecord& user) { TfrmUserInfo::ShowProfile(this, user); }

// --- the queue tree, as the microphone handlers keep it ---

void TfrmChatMulti::AddToQueueTree(TUserInfo_Chat* user) {
    // A member shown already keeps his node; the tree notes the place he was given.
    if (user) TV_Micorder->AddOrCheck(user);
}

void TfrmChatMulti::RemoveFromQueueTree(std::uint32_t userId) { TV_Micorder->RemoveNode(userId); }

void TfrmChatMulti::ClearQueueTree() { TV_Micorder->Clear(); }

// Finds the tab by its tree instead of by number. BindTrees gave the queue tree a setter for the
// same caption, so whichever writes last is what shows.
void TfrmChatMulti::SetQueueTabCaption(const std::string& caption) {
    pcUsers->setTabText(pcUsers->indexOf(TV_Micorder), Q(caption));
}

}  // namespace kal::room
