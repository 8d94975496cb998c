/*
 * Drives the friend, recent-contact, crowd and room trees against a real engine whose session
 * server is a UDP socket inside the fixture. Tests fill the engine's stores, build a tree from
 * them, then act through menus, drops, clicks, signals or direct calls. The results are read in
 * three places: the tree's items, the engine's stores, and the deciphered packets that reached the
 * socket. Status notices run the other way: they enter the engine's dispatcher and come back to
 * the friend tree through the view. Stores have to be filled before a tree is rebuilt, and the
 * trees have to be destroyed before the engine they were built on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FormsTestApp.h"
#include "kalVCL/kalUdp/PackUdp.h"
#include "kalVCL/kalUdp/TEACrypt.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ConfigFolders.h"
#include "messenger/core/FakeSecretStore.h"
#include "messenger/forms/CrowdTree.h"
#include "messenger/forms/FriendTree.h"
#include "messenger/forms/RecentTree.h"
#include "messenger/forms/RoomTreeView.h"
#include "messenger/forms/frmShowMessage.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Folders.h"
#include "support/UdpCapture.h"

namespace kal::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Used on both sides: SetUp hands it to the engine as its cipher key, and Sent() derives the TEA
// key from it to read the commands back. If the two differed, every offset checked in a packet
// would hold noise.
constexpr std::uint32_t kSessionKey = 0x5A17C0DE;

// Groups: the default group, two own groups, strangers and blacklist.
constexpr std::int16_t kClassmates = 0;
// Leaves the ids 1 and 2 unused on purpose of the group tests: with 3 as the highest id, a group
// added through the menu is expected to get 4.
constexpr std::int16_t kColleagues = 3;

// The main window's part in a friend's status change: the engine tells it, it tells the tree.
class TreesView : public TChatIMView {
public:
    // Runs inside the engine's dispatch of a notice, so the tree has already moved the friend when
    // StatusNotice() returns and the tests can look at it without processing events.
    void UpdateFriendNode(std::uint32_t userId) override {
        if (friendTree) friendTree->FriendStatusChanged(userId);
    }
    // Not owned. It is null until MakeFriendTree() sets it and null again from the start of
    // TearDown, so a status change outside that span is dropped.
    TFriendTree* friendTree = nullptr;
};

// The engine of a logged-in user whose session server is a plain socket of the test, so that
// every command the trees send can be read back, deciphered, as the server would see it.
class TreesTest : public ConfigFolders {
protected:
    // Builds a logged-in engine without any login exchange: the session address, port, key and
    // identity that a login would supply are written straight into its settings and own user.
    void SetUp() override {
        // Comes first because widgets need an application object, and the engine's post function
        // below queues its work on qApp.
        FormsApp();
        ConfigFolders::SetUp();
        LinkInstalledPictures();
        core = std::make_unique<TChatIMCore>(TChatIMCore::Options{
            .View = view, .Secrets = secrets, .Post = [](std::function<void()> fn) {
                // Queued rather than called at once, so posted work runs when the test next
                // processes events, never in the middle of the engine's own call.
                QMetaObject::invokeMethod(qApp, std::move(fn), Qt::QueuedConnection);
            }});
        core->Create();
        // Address and port together point the engine's commands at the fixture's capture socket,
        // which is what makes Sent() possible.
        core->ChatCFG.SessionServer = UdpCapture::Loopback();
        core->ChatCFG.CmdPort = server.Port();
        core->ChatCFG.CipherKey = kSessionKey;
        core->OwnUser.UserID = kScriptedAccountId;
        core->OwnUser.NickName = "我自己";
        core->OwnUser.LoginState = kLoginStateLoggedIn;
        // This value and the session id below are what ExpectHeader() looks for at offsets 14 and
        // 22 of a command.
        core->OwnUser.LoginValue = 4711;
        core->OwnUser.SessionID = 99;
        // Messages are collected in boxes instead of being shown, so a refusal cannot stop the
        // test at a dialog. The sink captures this fixture, so TearDown has to put the previous
        // one back before the fixture is gone.
        previousSink_ = TfrmShowMessage::SetSink(
            [this](const QString& text, bool) { boxes.push_back(text.toStdString()); });
    }

    void TearDown() override {
        // Cleared before the tree is destroyed, so that the engine's view never holds a pointer to
        // a dead tree.
        view.friendTree = nullptr;
        friendTree.reset();
        recentTree.reset();
        crowdTree.reset();
        roomTree.reset();
        // After the trees, since each of them was built on a reference to this engine.
        core.reset();
        TfrmShowMessage::SetSink(previousSink_);
        // Undoes a program folder set by a test, such as the one without pictures, so that it does
        // not carry over into the next test.
        Folders::SetProgramDir({});
        ConfigFolders::TearDown();
    }

    void Group(std::int16_t id, const std::string& name) {
        TGroupEntry entry{id, name};
        // Entries are added in call order, and that order matters: the friend tree derives the
        // order of its groups from it, and the move menu lists the groups by it.
        core->UserStore.Edit([&](auto&, auto&, auto& groups) { groups.Add(entry); });
    }
    void StandardGroups() {
        Group(-1, "我的好友");
        Group(kClassmates, "同学");
        Group(kColleagues, "同事");
        Group(-2, "陌生人");
        Group(-3, "黑名单");
    }
    // Puts a user into the store and makes it a friend. The result points at the stored record,
    // not at the local one, so a test can change the friend through it afterwards, inside another
    // Edit.
    TUserRecord* Friend(std::uint32_t id, const std::string& nick, std::int32_t group,
                        std::uint8_t status, std::int32_t coins = 0) {
        TUserRecord r;
        r.UserID = id;
        r.NickName = nick;
        r.GroupID = group;
        r.Status = status;
        // Spreads the pictures over the ids by remainder: friend 101 gets head 1, friend 107 gets
        // head 7.
        r.HeadID = static_cast<std::uint16_t>(id % 50);
        r.CoinBalance = coins;
        return core->UserStore.Edit([&](auto& users, auto& friends, auto&) {
            TUserRecord* stored = users.AddOrUpdate(r);
            // The friend list receives the pointer to the very record the user list holds. One
            // change is therefore seen through both, and a friend can leave the friend list while
            // its user record stays.
            friends.Add(stored);
            return stored;
        });
    }
    // A friend's status notice (10013) from the server, through the engine's dispatcher.
    void StatusNotice(std::uint32_t id, std::uint8_t status) {
        ByteWriter w(26);
        // Two consecutive 32-bit values, so the command code lands at offset 4, where
        // ExpectHeader() also expects it in outgoing commands. The friend's id follows at 14 and
        // the new status at 22.
        w.At(0).U32(56).U32(10013);
        w.At(14).U32(id);
        w.At(22).U8(status);
        const Bytes packet = w.Take();
        core->PackManage.Dispatch(packet);
    }
    // The name of the group of that id in the engine's group list; none when it has no such
    // group.
    std::optional<std::string> GroupName(std::int16_t id) {
        // Returns a copy of the name made inside Read, so the caller keeps no pointer into the
        // group list once the call is over.
        return core->UserStore.Read([&](auto&, auto&, auto& groups) -> std::optional<std::string> {
            const TGroupEntry* g = groups.Find(id);
            if (!g) return std::nullopt;
            return g->GroupName;
        });
    }
    // The id has to be that of a current friend, because the lookup result is dereferenced without
    // a check.
    std::int32_t GroupOf(std::uint32_t id) { return core->UserStore.FindFriend(id)->GroupID; }

    // Builds the friend tree from what the stores hold at this moment, so groups and friends have
    // to be added first. The tree is registered with the view, so later status notices reach it.
    TFriendTree& MakeFriendTree() {
        friendTree = std::make_unique<TFriendTree>(*core);
        view.friendTree = friendTree.get();
        friendTree->resize(260, 560);
        // Groups first, as the friends are hung beneath the group items.
        friendTree->RebuildGroups();
        friendTree->RebuildFriends();
        // An item under a collapsed parent has no visible rectangle. Expanding all groups gives
        // Drop(), the mouse clicks and the head checks real positions to work with.
        for (int i = 0; i < friendTree->topLevelItemCount(); ++i)
            friendTree->topLevelItem(i)->setExpanded(true);
        friendTree->show();
        // Waits until the window is really on screen, so item rectangles come from a finished
        // layout. This is EXPECT and not ASSERT because ASSERT can only be used in a function that
        // returns void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(friendTree.get()));
        return *friendTree;
    }

    // The texts of the friend tree: each group's, each followed by its friends'.
    std::vector<std::string> Texts(const QTreeWidget& tree) const {
        // Friends are indented by two spaces, so a flat list still shows which group each belongs
        // to: "同学(2/3)" followed by "  小明" means 小明 stands in 同学. The crowd tree is read the same
        // way, with members in place of friends.
        std::vector<std::string> texts;
        for (int i = 0; i < tree.topLevelItemCount(); ++i) {
            const QTreeWidgetItem* group = tree.topLevelItem(i);
            texts.push_back(group->text(0).toStdString());
            for (int j = 0; j < group->childCount(); ++j)
                texts.push_back("  " + group->child(j)->text(0).toStdString());
        }
        return texts;
    }

    // Every command that reached the session server since the last call, deciphered.
    std::vector<Bytes> Sent() {
        // Draining empties the socket, so each call reports a fresh batch. Tests use this to
        // separate the commands of one step from those of the next, and an empty result shows that
        // a step sent nothing.
        std::vector<Bytes> packets;
        for (auto& d : server.Drain(150)) {
            // A datagram no longer than the transport header carries no command, and there would
            // be nothing to decipher.
            if (d.bytes.size() <= packudp::kHeaderSize) continue;
            // Only the part behind the transport header is enciphered. Once it is cut off, offset
            // 0 of each returned packet is the start of the command itself.
            Bytes payload(d.bytes.begin() + packudp::kHeaderSize, d.bytes.end());
            TEADecryptStream(payload, TeaKeyFromSession(kSessionKey));
            packets.push_back(std::move(payload));
        }
        return packets;
    }

    static std::uint32_t U32(const Bytes& p, std::size_t at) { return ByteReader(p).At(at).U32(); }
    static std::uint16_t U16(const Bytes& p, std::size_t at) { return ByteReader(p).At(at).U16(); }
    // Reads the group entry that follows the 26 bytes of common header. Add, rename and delete all
    // send a whole entry; their packets are 59 bytes long, which leaves 33 for the entry.
    static TGroupEntry EntryOf(const Bytes& p) {
        ByteReader r(p);
        r.At(26);
        return TGroupEntry::Read(r);
    }
    // The common header that every group and friend command starts with.
    void ExpectHeader(const Bytes& p, std::uint32_t code) const {
        // Stops this helper before a short packet is read past its end. A failed ASSERT leaves
        // only the helper, so the calling test is marked as failed but still runs on.
        ASSERT_GE(p.size(), 26u);
        EXPECT_EQ(U32(p, 0), 56u);
        EXPECT_EQ(U32(p, 4), code);
        EXPECT_EQ(U32(p, 14), 4711u);
        EXPECT_EQ(U32(p, 18), kScriptedAccountId);
        EXPECT_EQ(U32(p, 22), 99u);
    }

    // Drags a friend onto an item and drops it there, as the mouse would.
    bool Drop(QTreeWidget& tree, QMimeData* mime, QTreeWidgetItem* target) {
        // The middle of the row, so the drop lands on the item and not between two rows. The
        // target must be visible, otherwise its rectangle is empty.
        const QPoint at = tree.visualItemRect(target).center();
        // The events go directly to the viewport, because item views handle drags there. sendEvent
        // is synchronous, so the tree has dealt with each step before the next one is built.
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &move);
        QDropEvent drop(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree.viewport(), &drop);
        // The helper takes over the drag data it is given, so callers pass a new object each time
        // and must not use it afterwards.
        delete mime;
        // True requires all three steps to be accepted. A refusal at any stage gives false,
        // without telling which stage refused.
        return enter.isAccepted() && move.isAccepted() && drop.isAccepted();
    }

    // Finds an entry by its own object name or by that of the submenu it opens, so a submenu such
    // as the one for moving friends is found through its parent entry. Gives null when no entry
    // matches.
    static QAction* Action(QMenu* menu, const char* name) {
        for (QAction* a : menu->actions()) {
            if (a->objectName() == name || (a->menu() && a->menu()->objectName() == name)) return a;
        }
        return nullptr;
    }
    // Hidden entries and separators are left out, so the list is what a user could read in the
    // menu, from top to bottom.
    static std::vector<std::string> VisibleItems(QMenu* menu) {
        std::vector<std::string> items;
        for (QAction* a : menu->actions()) {
            if (a->isVisible() && !a->isSeparator()) items.push_back(a->text().toStdString());
        }
        return items;
    }

    // A folder beside the tests' own directory, created on demand; creating it again when it
    // exists does no harm.
    static std::filesystem::path ScreenshotDir() {
        const auto dir = std::filesystem::path(KAL_TESTS_DIR).parent_path() / "screenshots";
        std::filesystem::create_directories(dir);
        return dir;
    }

    // Declared ahead of the engine, as are the view and the secret store. Members are destroyed in
    // reverse order, so these three outlive the engine that was given them.
    UdpCapture server;
    TreesView view;
    FakeSecretStore secrets;
    std::unique_ptr<TChatIMCore> core;
    std::unique_ptr<TFriendTree> friendTree;
    std::unique_ptr<TRecentTree> recentTree;
    std::unique_ptr<TCrowdTree> crowdTree;
    std::unique_ptr<TRoomTreeView> roomTree;
    // Texts of the messages that would have been shown, oldest first. Nothing empties it between
    // steps, so a test that checks twice clears it itself.
    std::vector<std::string> boxes;

private:
    // The build's pictures in the test's program folder, so that the trees draw real heads.
    void LinkInstalledPictures() {
        // Without this variable no link is made and the tests run on with whatever the program
        // folder holds.
        const char* bin = std::getenv("KAL_TEST_BIN_DIR");
        if (!bin) return;
        // Passing an error code keeps a failed link from throwing, so a missing or existing folder
        // does not end SetUp.
        std::error_code ec;
        std::filesystem::create_directory_symlink(std::filesystem::path(bin) / "Picture",
                                                  ProgramDir() / "Picture", ec);
    }

    TfrmShowMessage::Sink previousSink_;
};

// --- order ----------------------------------------------------------------------------------

TEST_F(TreesTest, GroupsStandDefaultFirstThenOwnThenStrangersAndBlacklistOnlineFriendsFirst) {
    // Covers the group order, the friend order and the counters together. In 同学 小明 is online, 小丽
    // away and 阿强 offline, so they stand in that order and the caption reads 2/3: away counts as
    // present. Hidden does not, hence 0/1 for 同事, whose one friend is hidden.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOffline);
    Friend(102, "小丽", kClassmates, kStatusAway);
    Friend(103, "小明", kClassmates, kStatusOnline);
    Friend(104, "老王", kColleagues, kStatusHidden);
    Friend(105, "路人甲", kGroupStranger, kStatusOnline);
    Friend(106, "骗子", kGroupBlacklist, kStatusOffline);
    Friend(107, "大刘", -1, kStatusOnline);

    TFriendTree& tree = MakeFriendTree();
    EXPECT_EQ(tree.objectName(), "tvFriend");
    // Own groups arrive in list order and each new one is put first: they stand reversed.
    const std::vector<std::string> expected = {
        "我的好友(1/1)", "  大刘", "同事(0/1)",   "  老王",   "同学(2/3)",   "  小明",
        "  小丽",        "  阿强", "陌生人(1/1)", "  路人甲", "黑名单(0/1)", "  骗子",
    };
    EXPECT_EQ(Texts(tree), expected);
    EXPECT_TRUE(Sent().empty()) << "building the tree sends nothing";
}

// Follows one group through three notices. 103 rises from last to first, 101 going away then makes
// two of three present, and 103 going offline sinks to the end, which leaves the caption at 1/3
// because 101 still counts.
TEST_F(TreesTest, AStatusChangeMovesTheFriendWithinItsGroup) {
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOffline);
    Friend(102, "小丽", kClassmates, kStatusOffline);
    Friend(103, "小明", kClassmates, kStatusOffline);
    TFriendTree& tree = MakeFriendTree();
    QTreeWidgetItem* group = tree.GroupItem(kClassmates);
    ASSERT_EQ(group->child(2)->text(0), "小明");

    StatusNotice(103, kStatusOnline);
    // The group is looked up again after each notice, so the test does not depend on the item
    // surviving the change.
    group = tree.GroupItem(kClassmates);
    EXPECT_EQ(group->child(0)->text(0), "小明") << "offline to online: to the top";
    EXPECT_EQ(group->text(0), "同学(1/3)");

    StatusNotice(101, kStatusAway);
    group = tree.GroupItem(kClassmates);
    EXPECT_EQ(group->child(1)->text(0), "阿强") << "away: after the online friends";

    StatusNotice(103, kStatusOffline);
    group = tree.GroupItem(kClassmates);
    EXPECT_EQ(group->child(2)->text(0), "小明") << "back offline: to the bottom";
    EXPECT_EQ(group->text(0), "同学(1/3)");

    tree.FriendStatusChanged(999);  // no such friend
    EXPECT_TRUE(Sent().empty());
}

// The alias is set in the store while the nickname is still shown. The switch of the setting
// becomes visible through the rebuild that follows it.
TEST_F(TreesTest, NicknameOrAliasFollowsTheSetting) {
    Group(kClassmates, "同学");
    TUserRecord* f = Friend(101, "阿强", kClassmates, kStatusOnline);
    core->UserStore.Edit([&](auto&, auto&, auto&) { f->AliasName = "强哥"; });
    TFriendTree& tree = MakeFriendTree();
    EXPECT_EQ(tree.FriendItem(101)->text(0), "阿强");
    core->ChatCFG.DispNickName = false;
    tree.RebuildFriends();
    EXPECT_EQ(tree.FriendItem(101)->text(0), "强哥");
}

// --- drag and drop --------------------------------------------------------------------------

TEST_F(TreesTest, DraggingAFriendToAnotherGroupSendsTheMove) {
    // Four drops in sequence, each starting from the tree the one before left behind, so their
    // order matters.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    Friend(102, "小丽", kColleagues, kStatusOnline);
    Friend(103, "老王", kColleagues, kStatusOffline);
    TFriendTree& tree = MakeFriendTree();

    ASSERT_TRUE(Drop(tree, TFriendTree::MakeDragData(101), tree.GroupItem(kColleagues)));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10063);
    // 26 bytes of header, 4 for the friend's id and 2 for the target group.
    EXPECT_EQ(sent[0].size(), 32u);
    EXPECT_EQ(U32(sent[0], 26), 101u);
    EXPECT_EQ(U16(sent[0], 30), static_cast<std::uint16_t>(kColleagues));
    EXPECT_EQ(GroupOf(101), kColleagues);
    // 阿强 is online yet stands below 老王, who is offline: a drop decides the place itself and does
    // not sort by status.
    QTreeWidgetItem* colleagues = tree.GroupItem(kColleagues);
    EXPECT_EQ(colleagues->child(colleagues->childCount() - 1)->text(0), "阿强")
        << "dropped on a group: its last friend";

    // Onto a friend of another group: just above that friend, in its group.
    ASSERT_TRUE(Drop(tree, TFriendTree::MakeDragData(103), tree.FriendItem(101)));
    // Moves 101 out of 同事 again, so that the next drop, onto 101, leads into the default group.
    // These two are the moves the server hears about; the one before stayed inside 同事.
    ASSERT_TRUE(Drop(tree, TFriendTree::MakeDragData(101), tree.GroupItem(-1)));
    ASSERT_TRUE(Drop(tree, TFriendTree::MakeDragData(102), tree.FriendItem(101)));
    sent = Sent();
    ASSERT_EQ(sent.size(), 2u) << "the drop within a group moves nothing on the server";
    EXPECT_EQ(U32(sent[0], 26), 101u);
    // The group id is sent as 16 bits without a sign, so -1 becomes 65535.
    EXPECT_EQ(U16(sent[0], 30), 0xFFFFu) << "the default group travels as 65535";
    EXPECT_EQ(U32(sent[1], 26), 102u);
    EXPECT_EQ(U16(sent[1], 30), 0xFFFFu);
    const QTreeWidgetItem* defaults = tree.GroupItem(-1);
    // 102 was dropped on 101 and took the place above it, so the order is 小丽, then 阿强.
    ASSERT_EQ(defaults->childCount(), 2);
    EXPECT_EQ(defaults->child(0)->text(0), "小丽");
    EXPECT_EQ(defaults->child(1)->text(0), "阿强");
    EXPECT_EQ(GroupOf(102), -1);
}

TEST_F(TreesTest, DropsThatAreNotFriendMovesChangeNothing) {
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();

    // Four kinds of drop that must be refused: a friend onto itself, an id that is no friend, drag
    // data in the friend format that this tree did not make, and plain text. The last two name
    // 101, a real friend, so it is not an unknown id that gets them refused.
    EXPECT_FALSE(Drop(tree, TFriendTree::MakeDragData(101), tree.FriendItem(101))) << "onto itself";
    EXPECT_FALSE(Drop(tree, TFriendTree::MakeDragData(555), tree.GroupItem(kColleagues)))
        << "nobody's friend";
    auto* foreign = new QMimeData;
    foreign->setData("application/x-kal-friend", "1:101");  // from another process
    EXPECT_FALSE(Drop(tree, foreign, tree.GroupItem(kColleagues)));
    auto* text = new QMimeData;
    text->setText("101");
    EXPECT_FALSE(Drop(tree, text, tree.GroupItem(kColleagues)));

    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(GroupOf(101), kClassmates);
}

// --- group edits ----------------------------------------------------------------------------

TEST_F(TreesTest, AddingAGroupSendsItAndPlacesItAboveTheStrangersForEditing) {
    // Follows a new group from the menu on empty space through its default name to the name typed
    // by the user. Two commands go out: one adds the group at once, the other renames it when the
    // editor commits.
    StandardGroups();
    TFriendTree& tree = MakeFriendTree();

    QMenu* space = tree.MenuFor(nullptr);
    ASSERT_NE(space, nullptr);
    EXPECT_EQ(space->objectName(), "pupmSpace");
    Action(space, "AddFriendGroup")->trigger();

    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10055);
    EXPECT_EQ(sent[0].size(), 59u);
    // The ids -1, 0, 3, -2 and -3 are taken, and the new group gets 4: the gap at 1 and 2 is not
    // filled.
    EXPECT_EQ(EntryOf(sent[0]), (TGroupEntry{4, "新分组"}));
    EXPECT_EQ(GroupName(4), "新分组");
    const int strangers = tree.indexOfTopLevelItem(tree.GroupItem(-2));
    // A group added here goes directly above the strangers, unlike the own groups of a full
    // rebuild, which are each put first.
    EXPECT_EQ(tree.indexOfTopLevelItem(tree.GroupItem(4)), strangers - 1);

    // Its name is being edited; the typed name renames it.
    auto* editor = tree.viewport()->findChild<QLineEdit*>();
    // An item view makes its editor a child of the viewport, which is why the line edit can be
    // found there.
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "新分组");
    editor->setText("驴友");
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor commits on a queued call
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10054);
    EXPECT_EQ(EntryOf(sent[0]), (TGroupEntry{4, "驴友"}));
    // No counter follows the name, because the group has no friends; a group with friends shows
    // one, such as 老同学(1/1).
    EXPECT_EQ(tree.GroupItem(4)->text(0), "驴友");
}

TEST_F(TreesTest, RenamingSendsTheEntryAndRefusesTheReservedNameAndSpecialGroups) {
    // One accepted rename, then five refused ones. The refusals have to leave the server, the
    // tree's captions and the engine's group list untouched, so all three are compared afterwards.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();

    EXPECT_TRUE(tree.RenameGroup(kClassmates, "老同学"));
    auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10054);
    EXPECT_EQ(sent[0].size(), 59u);
    // The entry carries the new name along with the unchanged id, so the server can tell which
    // group is meant.
    EXPECT_EQ(EntryOf(sent[0]), (TGroupEntry{kClassmates, "老同学"}));
    EXPECT_EQ(tree.GroupItem(kClassmates)->text(0), "老同学(1/1)");

    struct Refusal {
        std::int16_t group;
        const char* name;
    };
    // In turn: the reserved name for an own group and for the default group, a new name for the
    // strangers and for the blacklist, and an id that no group has.
    for (const Refusal r : {Refusal{kClassmates, "好友"}, Refusal{-1, "好友"}, Refusal{-2, "路人"},
                            Refusal{-3, "坏人"}, Refusal{42, "没有"}}) {
        EXPECT_FALSE(tree.RenameGroup(r.group, r.name)) << r.group << r.name;
    }
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(tree.GroupItem(kClassmates)->text(0), "老同学(1/1)");
    EXPECT_EQ(tree.GroupItem(-2)->text(0), "陌生人");
    EXPECT_EQ(GroupName(kClassmates), "老同学");
    EXPECT_EQ(GroupName(-1), "我的好友");
}

TEST_F(TreesTest, DeletingAnEmptyGroupSendsItAndRefusalsSendNothing) {
    // Distinguishes two sorts of refusal. A group that still has friends is refused with a message
    // the user can act on; the default group, strangers and blacklist are refused without one.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();

    EXPECT_FALSE(tree.DeleteGroup(kClassmates));
    EXPECT_EQ(boxes, (std::vector<std::string>{"在删除该组之前请先清空里面的好友"}));
    // Emptied so that the later check sees only what the three special groups cause.
    boxes.clear();
    EXPECT_FALSE(tree.DeleteGroup(-1)) << "the default group stays";
    EXPECT_FALSE(tree.DeleteGroup(-2));
    EXPECT_FALSE(tree.DeleteGroup(-3));
    EXPECT_TRUE(boxes.empty()) << "refused silently";
    EXPECT_TRUE(Sent().empty());
    EXPECT_NE(tree.GroupItem(kClassmates), nullptr);

    QMenu* menu = tree.MenuFor(tree.GroupItem(kColleagues));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->objectName(), "pupmGroup");
    // 同事 has no friends here, so the deletion goes through, and the group disappears from the tree
    // as well as from the engine's list.
    Action(menu, "DeleteGroup")->trigger();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10053);
    EXPECT_EQ(sent[0].size(), 59u);
    EXPECT_EQ(EntryOf(sent[0]), (TGroupEntry{kColleagues, "同事"}));
    EXPECT_EQ(tree.GroupItem(kColleagues), nullptr);
    EXPECT_EQ(GroupName(kColleagues), std::nullopt);
}

TEST_F(TreesTest, AFriendMovedAwayLeavesItsGroupDeletable) {
    // Moves the only friend out of 同学 through the menu and then deletes the group, which would be
    // refused while the friend was still in it.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();
    QMenu* menu = tree.MenuFor(tree.FriendItem(101));
    ASSERT_NE(menu, nullptr);
    QMenu* move = Action(menu, "tmMoveFriend")->menu();
    std::vector<std::string> captions;
    for (QAction* a : move->actions()) captions.push_back(a->text().toStdString());
    // The entries follow the engine's group list and not the tree, where 同事 stands above 同学. Index
    // 1 below is therefore 同学 and index 2 is 同事.
    EXPECT_EQ(captions, (std::vector<std::string>{"我的好友", "同学", "同事", "陌生人", "黑名单"}));

    move->actions()[1]->trigger();  // its own group: nothing
    EXPECT_TRUE(Sent().empty());
    move->actions()[2]->trigger();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10063);
    EXPECT_EQ(U32(sent[0], 26), 101u);
    EXPECT_EQ(U16(sent[0], 30), static_cast<std::uint16_t>(kColleagues));
    EXPECT_EQ(tree.FriendItem(101)->parent(), tree.GroupItem(kColleagues));

    EXPECT_TRUE(tree.DeleteGroup(kClassmates));
    // The move was already drained above, so the one packet left is the deletion.
    EXPECT_EQ(Sent().size(), 1u);
}

TEST_F(TreesTest, DeletingAFriendSendsItAndKeepsTheUserRecord) {
    // Deleting a friend ends the friendship but not the user: the id leaves the friend list and
    // the tree, while the user list can still find it.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();
    QMenu* menu = tree.MenuFor(tree.FriendItem(101));
    Action(menu, "tmDeleteFriend")->trigger();
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ExpectHeader(sent[0], 10051);
    // The common header and the friend's id, 26 + 4 bytes.
    EXPECT_EQ(sent[0].size(), 30u);
    EXPECT_EQ(U32(sent[0], 26), 101u);
    EXPECT_EQ(tree.FriendItem(101), nullptr);
    EXPECT_FALSE(core->UserStore.FindFriend(101));
    EXPECT_TRUE(core->UserStore.FindUser(101));
}

// --- menus and clicks -----------------------------------------------------------------------

TEST_F(TreesTest, MenusFollowTheNodeAndTheTree) {
    // The visible entries depend on where the menu is opened. A blacklisted friend loses the three
    // entries for making contact, and the recent tree drops the three that edit the friend list:
    // alias, deletion and move.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    Friend(106, "骗子", kGroupBlacklist, kStatusOffline);
    TFriendTree& tree = MakeFriendTree();
    recentTree = std::make_unique<TRecentTree>(*core);
    core->Recent.AddRecentToTree(101, true);
    recentTree->Rebuild();

    EXPECT_EQ(tree.MenuFor(tree.GroupItem(-1))->objectName(), "pupmGroup");
    EXPECT_EQ(tree.MenuFor(tree.GroupItem(-2)), nullptr);
    EXPECT_EQ(tree.MenuFor(tree.GroupItem(-3)), nullptr);

    const std::vector<std::string> all = {"发送消息", "加入多人聊天",   "邀请进入房间",
                                          "查看资料", "聊天记录",       "修改别名",
                                          "删除好友", "把好友移动到..."};
    EXPECT_EQ(VisibleItems(tree.MenuFor(tree.FriendItem(101))), all);
    EXPECT_EQ(VisibleItems(tree.MenuFor(tree.FriendItem(106))),
              (std::vector<std::string>{"查看资料", "聊天记录", "修改别名", "删除好友",
                                        "把好友移动到..."}));
    EXPECT_EQ(VisibleItems(recentTree->MenuFor(recentTree->ContactItem(101))),
              (std::vector<std::string>{"发送消息", "加入多人聊天", "邀请进入房间", "查看资料",
                                        "聊天记录"}));
    EXPECT_EQ(recentTree->MenuFor(nullptr), nullptr);
    // Entries are hidden and shown for each opening, so the friend menu is asked for once more to
    // prove that nothing stays hidden from the openings before it.
    EXPECT_EQ(VisibleItems(tree.MenuFor(tree.FriendItem(101))), all)
        << "after the recent tree's menu the friend menu is whole again";
}

TEST_F(TreesTest, DoubleClickOpensChatsExceptForTheBlacklist) {
    // Emits the trees' own double-click signal instead of moving a mouse. Of the four items tried
    // in the friend tree, two open a chat; the blacklisted friend and the group do not.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    Friend(105, "路人甲", kGroupStranger, kStatusOnline);
    Friend(106, "骗子", kGroupBlacklist, kStatusOffline);
    TFriendTree& tree = MakeFriendTree();
    QSignalSpy opened(&tree, &TFriendTree::OpenChat);
    for (const std::uint32_t id : {101u, 105u, 106u}) {
        emit tree.itemDoubleClicked(tree.FriendItem(id), 0);
    }
    emit tree.itemDoubleClicked(tree.GroupItem(kClassmates), 0);
    ASSERT_EQ(opened.count(), 2);
    EXPECT_EQ(opened[0][0].value<std::uint32_t>(), 101u);
    EXPECT_EQ(opened[1][0].value<std::uint32_t>(), 105u) << "a stranger: the temporary chat";

    recentTree = std::make_unique<TRecentTree>(*core);
    core->Recent.AddRecentToTree(106, true);
    core->Recent.AddRecentToTree(101, true);
    recentTree->Rebuild();
    // 101 was added after 106, so it stands on top.
    EXPECT_EQ(recentTree->ContactItem(101), recentTree->topLevelItem(0)) << "newest first";
    QSignalSpy recentOpened(recentTree.get(), &TRecentTree::OpenChat);
    // A real double click makes its row current first. The bare signal does not, so the test does
    // it by hand.
    recentTree->setCurrentItem(recentTree->ContactItem(106));
    emit recentTree->itemDoubleClicked(recentTree->ContactItem(106), 0);
    recentTree->setCurrentItem(recentTree->ContactItem(101));
    emit recentTree->itemDoubleClicked(recentTree->ContactItem(101), 0);
    ASSERT_EQ(recentOpened.count(), 1);
    EXPECT_EQ(recentOpened[0][0].value<std::uint32_t>(), 101u);
}

TEST_F(TreesTest, ASingleClickTogglesAGroup) {
    // Clicks the middle of the group's row, away from any expander at its edge, so the toggling
    // has to come from the tree's own click handling.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();
    QTreeWidgetItem* group = tree.GroupItem(kClassmates);
    ASSERT_TRUE(group->isExpanded());
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualItemRect(group).center());
    EXPECT_FALSE(tree.GroupItem(kClassmates)->isExpanded());
    tree.RebuildFriends();
    EXPECT_FALSE(tree.GroupItem(kClassmates)->isExpanded()) << "a rebuild keeps it collapsed";
    // The position is worked out again from a freshly looked-up item, as the rebuild in between
    // may have changed both.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      tree.visualItemRect(tree.GroupItem(kClassmates)).center());
    EXPECT_TRUE(tree.GroupItem(kClassmates)->isExpanded());
}

// --- blinking -------------------------------------------------------------------------------

TEST_F(TreesTest, PendingFriendsBlinkAndTheOthersRest) {
    // One friend has a message waiting, the other starts in the middle of a blink with none
    // waiting. The first has to advance at each tick, the second has to be brought back to rest.
    Group(kClassmates, "同学");
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TUserRecord* read = Friend(102, "小丽", kClassmates, kStatusOnline);
    // Left at -1 as if its message had just been read; the first Blink() is expected to reset it
    // to 0, and the later ones to keep it there.
    core->UserStore.Edit([&](auto&, auto&, auto&) { read->BlinkPhase = -1; });
    core->PendingSenders.Add(101);
    TFriendTree& tree = MakeFriendTree();
    std::vector<std::int32_t> phases;
    for (int i = 0; i < 4; ++i) {
        tree.Blink();
        phases.push_back(core->UserStore.FindFriend(101)->BlinkPhase);
        EXPECT_EQ(core->UserStore.FindFriend(102)->BlinkPhase, 0);
    }
    // The phase runs through 1, -1 and 0 and then starts over, so the fourth tick gives 1 again.
    EXPECT_EQ(phases, (std::vector<std::int32_t>{1, -1, 0, 1}));
}

// --- crowds and rooms -----------------------------------------------------------------------

TCrowdRecord Crowd(std::uint32_t id, const std::string& name, std::uint32_t owner,
                   const std::vector<std::uint32_t>& members) {
    // Builds a crowd record for the tests, with the members in the order given.
    TCrowdRecord r;
    r.CrowdID = id;
    r.Name = name;
    r.OwnerID = owner;
    // The count is narrowed to a signed 8-bit value, so a list passed here must not exceed 127
    // members. The tests use at most three.
    r.MemberCount = static_cast<std::int8_t>(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) r.Members[i] = members[i];
    return r;
}

TEST_F(TreesTest, CrowdsShowOnlineMembersFirstAndOnlyMembersMayLeave) {
    // Covers the crowd tree from its captions to leaving a crowd. The two crowds differ in their
    // owner: the user owns 7001 and is a plain member of 7002, so leaving is refused for the first
    // and possible for the second.
    Friend(101, "阿强", 0, kStatusOffline);
    Friend(102, "小丽", 0, kStatusOnline);
    core->Crowds.Add(Crowd(7001, "摄影群", kScriptedAccountId, {kScriptedAccountId, 101, 102}));
    core->Crowds.Add(Crowd(7002, "跑步群", 101, {101, 102, kScriptedAccountId}));
    crowdTree = std::make_unique<TCrowdTree>(*core);
    crowdTree->Rebuild();
    EXPECT_EQ(crowdTree->objectName(), "tvCrowd");
    // The online member comes first and the others keep their stored order. In 7002 the members
    // are 101, 102 and 10000, and 102 moves to the front. The user itself was never added to the
    // user store, so it appears under its number and is not sorted as online.
    EXPECT_EQ(Texts(*crowdTree),
              (std::vector<std::string>{"摄影群", "  小丽(102)", "  10000(10000)", "  阿强(101)",
                                        "跑步群", "  小丽(102)", "  阿强(101)", "  10000(10000)"}));

    QMenu* menu = crowdTree->MenuFor(nullptr);
    ASSERT_NE(menu, nullptr);
    // On empty space no crowd is meant, so there is nothing to leave, while creating one is still
    // possible. A member's row has no menu at all.
    EXPECT_FALSE(Action(menu, "tmCrowd_Exit")->isEnabled());
    EXPECT_TRUE(Action(menu, "tmCrowd_Create")->isEnabled());
    EXPECT_EQ(crowdTree->MenuFor(crowdTree->CrowdItem(7001)->child(0)), nullptr);

    int asked = 0;
    bool answer = false;
    // Stands in for the question box and counts how often it is asked. It refers to locals of this
    // test, so it must not be called after the test body ends.
    crowdTree->Confirm = [&](const QString& text) {
        EXPECT_EQ(text, "真的要退出该群吗?");
        ++asked;
        return answer;
    };
    menu = crowdTree->MenuFor(crowdTree->CrowdItem(7001));
    ASSERT_TRUE(Action(menu, "tmCrowd_Exit")->isEnabled());
    Action(menu, "tmCrowd_Exit")->trigger();
    EXPECT_EQ(boxes, (std::vector<std::string>{"你是群主,不能退出!"}));
    // Ownership is checked before the question is put, so an owner sees the refusal and is never
    // asked to confirm.
    EXPECT_EQ(asked, 0);
    EXPECT_FALSE(crowdTree->ExitCrowd(7002)) << "declined";
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(Sent().empty());

    answer = true;
    EXPECT_TRUE(crowdTree->ExitCrowd(7002));
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // Crowd commands do not have the layout ExpectHeader() checks. Here the user's id is at 22 and
    // again at 30, and the crowd's id lies between them at 26.
    EXPECT_EQ(sent[0].size(), 38u);
    EXPECT_EQ(U32(sent[0], 4), 11091u);
    EXPECT_EQ(U32(sent[0], 14), 0u) << "no window waits for the answer";
    EXPECT_EQ(U32(sent[0], 22), kScriptedAccountId);
    EXPECT_EQ(U32(sent[0], 26), 7002u);
    EXPECT_EQ(U32(sent[0], 30), kScriptedAccountId);

    crowdTree->RemoveCrowdNode(7002);
    EXPECT_EQ(crowdTree->CrowdItem(7002), nullptr);
    QSignalSpy opened(crowdTree.get(), &TCrowdTree::OpenCrowd);
    emit crowdTree->itemDoubleClicked(crowdTree->CrowdItem(7001), 0);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].value<std::uint32_t>(), 7001u);
}

TEST_F(TreesTest, CrowdsWithUnreadMessagesBlink) {
    // The crowd counterpart of the friends' blinking, driven by the unread count. Two ticks take
    // 7001 from 0 over 1 to -1, while 7002, with nothing unread, stays at 0.
    core->Crowds.Add(Crowd(7001, "摄影群", kScriptedAccountId, {kScriptedAccountId}));
    core->Crowds.Add(Crowd(7002, "跑步群", 101, {kScriptedAccountId}));
    crowdTree = std::make_unique<TCrowdTree>(*core);
    crowdTree->Rebuild();
    core->Crowds.Find(7001)->UnreadCount = 3;
    crowdTree->Blink();
    crowdTree->Blink();
    EXPECT_EQ(core->Crowds.Find(7001)->BlinkPhase, -1);
    EXPECT_EQ(core->Crowds.Find(7002)->BlinkPhase, 0);
}

TEST_F(TreesTest, RoomsAreEnteredByDoubleClickBelowTheLimit) {
    // The favourites form a category of their own with the id 999999, so room 1234 stands in the
    // tree twice: there and under A1.
    core->Rooms.AddCategory("A1", "音乐");
    core->Rooms.AddRoom("A1", 1234, "音乐一厅");
    core->Rooms.AddRoom("A1", 99999, "贵宾厅");
    core->Rooms.AddFavourite(1234, "音乐一厅");
    roomTree = std::make_unique<TRoomTreeView>(*core);
    roomTree->Rebuild();
    EXPECT_EQ(roomTree->objectName(), "tvRoom");
    EXPECT_TRUE(roomTree->CategoryItem("999999")->isExpanded()) << "favourites open";
    EXPECT_FALSE(roomTree->CategoryItem("A1")->isExpanded());

    QSignalSpy entered(roomTree.get(), &TRoomTreeView::EnterRoom);
    emit roomTree->itemDoubleClicked(roomTree->CategoryItem("A1"), 0);
    // Rooms keep the order in which they were added, so child 1 is 99999 and child 0 is 1234.
    // Neither the category nor room 99999 may emit EnterRoom, which leaves a single signal.
    emit roomTree->itemDoubleClicked(roomTree->CategoryItem("A1")->child(1), 0);
    emit roomTree->itemDoubleClicked(roomTree->CategoryItem("A1")->child(0), 0);
    ASSERT_EQ(entered.count(), 1);
    EXPECT_EQ(entered[0][0].value<std::uint32_t>(), 1234u);

    // Both categories are turned to the opposite of their first state, so a rebuild that merely
    // applied the defaults again would be noticed.
    roomTree->CategoryItem("A1")->setExpanded(true);
    roomTree->CategoryItem("999999")->setExpanded(false);
    core->Rooms.AddRoom("A1", 1235, "音乐二厅");
    roomTree->Rebuild();
    EXPECT_TRUE(roomTree->CategoryItem("A1")->isExpanded()) << "the user's expansion stays";
    EXPECT_FALSE(roomTree->CategoryItem("999999")->isExpanded());
    EXPECT_NE(roomTree->RoomItem(1235), nullptr);
}

// --- drawing --------------------------------------------------------------------------------

bool IsGrey(QRgb p) { return qRed(p) == qGreen(p) && qGreen(p) == qBlue(p); }

// How many pixels of the head square of a row are coloured (not grey).
int ColouredPixels(const QImage& image, const QRect& head) {
    // QRect's bottom and right are the last pixels inside it, hence the inclusive bounds: a 20 by
    // 20 head gives 400 pixels. White and black also count as grey, so a plain background adds
    // nothing to the result.
    int coloured = 0;
    for (int y = head.top(); y <= head.bottom(); ++y) {
        for (int x = head.left(); x <= head.right(); ++x)
            coloured += IsGrey(image.pixel(x, y)) ? 0 : 1;
    }
    return coloured;
}

TEST_F(TreesTest, TreesDrawHeadsByStateAndRowsAtTheirHeights) {
    // Checks the row heights and the colour of the heads in code, and saves a picture of each tree
    // for a person to look at. Each tree is put into a varied state first, with a selected row
    // and, where the tree blinks, something blinking.
    StandardGroups();
    Friend(101, "阿强", kClassmates, kStatusOnline, 2000000);
    Friend(102, "小丽", kClassmates, kStatusAway, 500000);
    Friend(103, "小明", kClassmates, kStatusOffline, 5000000);
    Friend(104, "老王", kColleagues, kStatusHidden);
    Friend(105, "路人甲", kGroupStranger, kStatusOnline);
    Friend(107, "大刘", -1, kStatusOnline);
    core->PendingSenders.Add(107);
    TFriendTree& tree = MakeFriendTree();
    // One tick puts the waiting friend 107 into phase 1, so the saved picture shows a row in the
    // middle of a blink.
    tree.Blink();
    tree.setCurrentItem(tree.FriendItem(102));
    QCoreApplication::processEvents();
    const QImage friends = tree.grab().toImage();
    friends.save(QString::fromStdString((ScreenshotDir() / "tvFriend.png").string()));

    const auto headOf = [&](std::uint32_t id) {
        const QRect row = tree.visualItemRect(tree.FriendItem(id));
        // Item rectangles are relative to the viewport, but grab() pictures the whole widget with
        // its frame. The offset converts one into the other.
        const QPoint offset = tree.viewport()->mapTo(&tree, QPoint(0, 0));
        // The head is centred in its row: with a height of 28 it begins (28 - 20) / 2 = 4 pixels
        // below the top edge.
        return QRect(22, row.top() + (row.height() - 20) / 2, 20, 20).translated(offset);
    };
    EXPECT_EQ(tree.visualItemRect(tree.FriendItem(101)).height(), 28);
    // A head of 400 pixels needs more than 100 coloured ones to pass, which leaves room for grey,
    // white or black parts within the picture.
    EXPECT_GT(ColouredPixels(friends, headOf(101)), 100) << "online: in colour";
    EXPECT_EQ(ColouredPixels(friends, headOf(103)), 0) << "offline: grey";
    EXPECT_EQ(ColouredPixels(friends, headOf(104)), 0) << "hidden: grey";

    recentTree = std::make_unique<TRecentTree>(*core);
    recentTree->resize(220, 160);
    // The newest contact stands on top, so adding 103, 102, 101 puts 101 in the first row, which
    // is then selected.
    for (const std::uint32_t id : {103u, 102u, 101u}) core->Recent.AddRecentToTree(id, true);
    recentTree->Rebuild();
    recentTree->setCurrentItem(recentTree->topLevelItem(0));
    recentTree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(recentTree.get()));
    EXPECT_EQ(recentTree->visualItemRect(recentTree->topLevelItem(0)).height(), 28);
    recentTree->grab().toImage().save(
        QString::fromStdString((ScreenshotDir() / "tvFriend_Recently.png").string()));

    core->Crowds.Add(Crowd(7001, "摄影群", kScriptedAccountId, {101, 102, 103}));
    core->Crowds.Add(Crowd(7002, "跑步群", 101, {101, 104}));
    // Gives the tick below something to blink: 7002 is drawn in phase 1, 7001 at rest.
    core->Crowds.Find(7002)->UnreadCount = 1;
    crowdTree = std::make_unique<TCrowdTree>(*core);
    crowdTree->resize(220, 200);
    crowdTree->Rebuild();
    crowdTree->expandAll();
    crowdTree->Blink();
    crowdTree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(crowdTree.get()));
    EXPECT_EQ(crowdTree->visualItemRect(crowdTree->CrowdItem(7001)).height(), 22);
    crowdTree->grab().toImage().save(
        QString::fromStdString((ScreenshotDir() / "tvCrowd.png").string()));

    core->Rooms.AddCategory("A1", "音乐");
    core->Rooms.AddCategory("B2", "交友");
    core->Rooms.AddRoom("A1", 1234, "音乐一厅");
    core->Rooms.AddRoom("A1", 1235, "音乐二厅");
    core->Rooms.AddRoom("B2", 2001, "天南地北");
    core->Rooms.AddFavourite(1234, "音乐一厅");
    roomTree = std::make_unique<TRoomTreeView>(*core);
    roomTree->resize(220, 220);
    roomTree->Rebuild();
    roomTree->CategoryItem("A1")->setExpanded(true);
    // Selects a room under A1, which was expanded just before so that the row is visible in the
    // picture.
    roomTree->setCurrentItem(roomTree->RoomItem(1235));
    roomTree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(roomTree.get()));
    EXPECT_EQ(roomTree->visualItemRect(roomTree->CategoryItem("A1")).height(), 25);
    roomTree->grab().toImage().save(
        QString::fromStdString((ScreenshotDir() / "tvRoom.png").string()));
}

TEST_F(TreesTest, AMissingHeadPictureDrawsAPlaceholder) {
    // Set before the tree is built, so no head can be loaded from the pictures that SetUp linked
    // into the usual folder. TearDown resets it.
    Folders::SetProgramDir(root_ / "empty");  // an installation without pictures
    Group(kClassmates, "同学");
    Friend(101, "阿强", kClassmates, kStatusOnline);
    TFriendTree& tree = MakeFriendTree();
    const QImage image = tree.grab().toImage();
    // Moved from viewport to widget coordinates, since the pixels are read from a picture of the
    // whole widget.
    const QRect row = tree.visualItemRect(tree.FriendItem(101))
                          .translated(tree.viewport()->mapTo(&tree, QPoint(0, 0)));
    const QRect head(row.left() + 22, row.top() + (row.height() - 20) / 2, 20, 20);
    int drawn = 0;
    for (int y = head.top(); y <= head.bottom(); ++y) {
        for (int x = head.left(); x <= head.right(); ++x)
            drawn += image.pixel(x, y) != qRgb(255, 255, 255);
    }
    // More than half of the 400 pixels must differ from pure white, so a few stray lines or
    // letters in an otherwise blank square would not pass.
    EXPECT_GT(drawn, 200) << "a neutral tile stands where the head would be";
}

}  // namespace
}  // namespace kal::test
