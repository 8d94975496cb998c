// The member trees as the user meets them: real widgets, clicked with the mouse, fed by the
// member list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "chatroom/room/RoomMembers.h"
#include "chatroom/room/UserManage.h"
#include "chatroom/room/window/OrderTreeView.h"
#include "chatroom/room/window/UserTreeView.h"
#include "tests/chatroom/room/RoomRig.h"

namespace kal::room::test {
namespace {

TUserInfo_Chat Keyed(std::uint32_t id, std::int16_t key, std::string_view nick = "m") {
    TUserInfo_Chat user = MakeUser(id, nick);
    user.Level().SetSortKey(key);
    return user;
}

QString InstalledResources() {
    const char* installed = std::getenv("KAL_TEST_BIN_DIR");
    return installed ? QString::fromUtf8(installed) + "/Picture/Resource/" : QString();
}

// A tree of its own over a member list, shown, 200 x 300.
struct TreeFixture {
    explicit TreeFixture(std::unique_ptr<TUserTreeView> view = std::make_unique<TUserTreeView>())
        : tree(std::move(view)) {
        tree->resize(200, 300);
        members.RegisterView(tree.get());
        tree->show();
    }
    ~TreeFixture() { members.Clear(); }

    QPoint RowCentre(int row) const {
        return tree->visualRect(tree->model()->index(row, 0)).center();
    }

    std::unique_ptr<TUserTreeView> tree;
    TUserManage members;
};

TEST(UserTreeView, MembersAreShownInOrderOfKeyThenId) {
    TreeFixture f;
    f.members.Add(Keyed(20, 5));
    f.members.Add(Keyed(30, 3));
    f.members.Add(Keyed(10, 3));
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{10, 30, 20}));

    f.tree->AddUserSort = false;
    f.members.Add(Keyed(5, 1));
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{10, 30, 20, 5}));
}

TEST(UserTreeView, ThePseudoMemberIsNeverShown) {
    TreeFixture f;
    ASSERT_NE(f.members.Find(0), nullptr);
    EXPECT_EQ(f.members.Count(), 1u);
    EXPECT_EQ(f.tree->NodeCount(), 0);
}

TEST(UserTreeView, TheRoomDecidesWhoIsShownAndHearsEveryCount) {
    TreeFixture f;
    std::vector<int> counts;
    bool hideBob = true;
    f.tree->OnAddUser = [&](std::uint32_t id, int, bool& canAdd) {
        if (id == 3 && hideBob) canAdd = false;
    };
    f.tree->OnUserCountChange = [&](int n) { counts.push_back(n); };
    f.members.Add(Keyed(2, 1));
    f.members.Add(Keyed(3, 1, "Bob"));
    EXPECT_EQ(f.tree->NodeIds(), std::vector<std::uint32_t>{2});

    hideBob = false;
    f.members.RefreshViews();
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{2, 3}));
    hideBob = true;
    f.members.RefreshViews();
    EXPECT_EQ(f.tree->NodeIds(), std::vector<std::uint32_t>{2});

    f.members.Remove(2);
    f.tree->Clear();
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 1, 0}));
}

TEST(UserTreeView, ALeftClickSelectsTheMemberAndARightClickOperatesOnHim) {
    TreeFixture f;
    f.members.Add(Keyed(7, 1));
    f.members.Add(Keyed(8, 2));
    std::vector<std::uint32_t> selected;
    std::vector<std::tuple<std::uint32_t, int, int>> operated;
    f.tree->OnSelectUser = [&](std::uint32_t id) { selected.push_back(id); };
    f.tree->OnOperateUser = [&](std::uint32_t id, int x, int y) {
        operated.emplace_back(id, x, y);
    };

    QTest::mouseClick(f.tree->viewport(), Qt::LeftButton, {}, f.RowCentre(1));
    EXPECT_EQ(selected, std::vector<std::uint32_t>{8});
    EXPECT_EQ(f.tree->currentIndex().row(), 1);

    const QPoint at = f.RowCentre(0);
    QTest::mouseClick(f.tree->viewport(), Qt::RightButton, {}, at);
    ASSERT_EQ(operated.size(), 1u);
    const QPoint screen = f.tree->viewport()->mapToGlobal(at);
    EXPECT_EQ(operated[0], std::make_tuple(7u, screen.x(), screen.y()));
    EXPECT_EQ(f.tree->currentIndex().row(), 1);  // a right click does not select

    // Below the last row nothing happens.
    QTest::mouseClick(f.tree->viewport(), Qt::LeftButton, {}, QPoint(50, 250));
    QTest::mouseClick(f.tree->viewport(), Qt::RightButton, {}, QPoint(50, 250));
    EXPECT_EQ(selected.size(), 1u);
    EXPECT_EQ(operated.size(), 1u);
}

TEST(UserTreeView, LocateUserSelectsAndFocusesTheMembersRow) {
    TreeFixture f;
    for (std::uint32_t id = 1; id <= 40; ++id) f.members.Add(Keyed(id, 1));
    f.tree->LocateUser(37);
    EXPECT_EQ(f.tree->currentIndex().row(), 36);
    EXPECT_TRUE(f.tree->viewport()->rect().intersects(f.tree->visualRect(f.tree->currentIndex())));
    f.tree->LocateUser(99);  // not there: the selection stays
    EXPECT_EQ(f.tree->currentIndex().row(), 36);
}

TEST(UserTreeView, RemovingAMemberTakesHisNodeOnly) {
    TreeFixture f;
    f.members.Add(Keyed(1, 1));
    f.members.Add(Keyed(2, 1));
    EXPECT_TRUE(f.members.Remove(1));
    EXPECT_EQ(f.tree->NodeIds(), std::vector<std::uint32_t>{2});
    EXPECT_FALSE(f.tree->HasNode(Keyed(1, 1)));
    EXPECT_TRUE(f.tree->HasNode(Keyed(2, 1)));
}

TUserInfo_Chat Queued(std::uint32_t id, std::int16_t place) {
    TUserInfo_Chat u = MakeUser(id, "q");
    u.SetQueuePlace(place);
    return u;
}

TEST(OrderTreeView, TheQueueIsInOrderOfPlace) {
    TreeFixture f(std::make_unique<TOrderTreeView>());
    f.members.Add(Queued(1, 2));
    f.members.Add(Queued(2, 0));
    f.members.Add(Queued(3, 1));
    f.members.Add(Queued(4, 1));
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{2, 3, 4, 1}));
}

// Many members in mixed order, places repeated: by place, and in order of arrival within a
// place (each goes before the first node of a greater place).
TEST(OrderTreeView, AManyMemberQueueStandsByPlaceThenArrival) {
    TreeFixture f(std::make_unique<TOrderTreeView>());
    std::vector<std::pair<std::int16_t, std::uint32_t>> arrivals;
    for (std::uint32_t i = 1; i <= 60; ++i) {
        const auto place = static_cast<std::int16_t>((i * 37) % 23 - 3);  // -3 to 19
        arrivals.emplace_back(place, i);
        f.members.Add(Queued(i, place));
    }
    std::stable_sort(arrivals.begin(), arrivals.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::uint32_t> expected;
    for (const auto& arrival : arrivals) expected.push_back(arrival.second);
    EXPECT_EQ(f.tree->NodeIds(), expected);
    EXPECT_TRUE(f.tree->NodesInOrder());
}

// A place changed under a node keeps the node where it is; once the list asks about him again,
// later members are placed by walking the nodes from the top, as before. A member offered
// again while he has a node stops the walk at his own node.
TEST(OrderTreeView, APlaceChangedUnderItsNodeKeepsItAndLaterMembersFollowTheWalk) {
    TreeFixture f(std::make_unique<TOrderTreeView>());
    for (std::uint32_t id = 1; id <= 4; ++id) {
        f.members.Add(Queued(id, static_cast<std::int16_t>(id - 1)));
    }
    ASSERT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    ASSERT_TRUE(f.tree->NodesInOrder());

    f.members.Find(1)->SetQueuePlace(9);
    f.members.RefreshMember(1);
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{1, 2, 3, 4}));
    EXPECT_FALSE(f.tree->NodesInOrder());

    // Place 2: the first node of a greater place is member 1 (place 9), at the top; a search by
    // halves over the unordered nodes would put him before member 4.
    f.members.Add(Queued(5, 2));
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{5, 1, 2, 3, 4}));

    // Member 3 at place 20 offered again: no node has a greater place, his own node stops it.
    TUserInfo_Chat* third = f.members.Find(3);
    third->SetQueuePlace(20);
    f.tree->AddNode(third);
    EXPECT_EQ(f.tree->NodeIds(), (std::vector<std::uint32_t>{5, 1, 2, 3, 3, 4}));
}

TEST(UserTreeView, RowsDrawTheirPicturesAndStripes) {
    const QString resources = InstalledResources();
    ASSERT_FALSE(resources.isEmpty());
    TreeFixture f;
    f.tree->SetPathRes(resources);
    f.tree->MicImgList = LoadImageList(resources + "ImgsMicType.bmp", 16);
    ASSERT_EQ(f.tree->MicImgList.size(), 8u);

    TUserInfo_Chat gold = Keyed(1, 1, "Gold");
    gold.Level().SetName("金卡会员");
    gold.SetMuted(1);
    gold.Role().SetId(1);
    gold.Role().SetName("房主");
    gold.SetMicType(mt_PubMic);
    f.members.Add(gold);
    f.members.Add(Keyed(2, 2, "Plain"));
    QApplication::processEvents();

    const QImage image = f.tree->viewport()->grab().toImage();
    const int rowHeight = f.tree->visualRect(f.tree->model()->index(0, 0)).height();
    EXPECT_EQ(rowHeight, 18);
    // Gold's level badge (gold) at the left, the public microphone (red), the muted mark over
    // the badge, the owner's badge (red) at the right; row 2 (odd) on grey, below the rows the
    // stripes go on.
    auto near = [](QColor c, int r, int g, int b) {
        return std::abs(c.red() - r) < 40 && std::abs(c.green() - g) < 40 &&
               std::abs(c.blue() - b) < 40;
    };
    EXPECT_TRUE(near(image.pixelColor(3, 9), 222, 164, 22))
        << image.pixelColor(3, 9).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(18 + 8, 3), 214, 62, 52))
        << image.pixelColor(26, 3).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(12 + 2, 12 + 1), 214, 62, 52));
    const QRect row0 = f.tree->visualRect(f.tree->model()->index(0, 0));
    EXPECT_TRUE(near(image.pixelColor(row0.right() - 12, 2), 214, 62, 52));
    EXPECT_EQ(image.pixelColor(150, 18 + 2), QColor(243, 243, 243));
    EXPECT_EQ(image.pixelColor(150, 100),
              (100 / 19) % 2 ? QColor(243, 243, 243) : QColor(Qt::white));
    // The plain member has no picture of his own: the default badge (blue).
    EXPECT_TRUE(near(image.pixelColor(3, 18 + 9), 47, 123, 208));
}

TEST(UserTreeView, MicrophonePictureListIsSplitFromItsStrip) {
    EXPECT_TRUE(LoadImageList("/nonexistent.bmp", 16).empty());
    const QString resources = InstalledResources();
    const auto list = LoadImageList(resources + "ImgsMicType.bmp", 16);
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[0].size(), QSize(16, 16));
    EXPECT_EQ(list[0].pixelColor(0, 0).alpha(), 0);  // the corner colour is transparent
}

// The member list of the room server into the three trees wired as the room window wires them.
class MemberTreeRoomTest : public RoomRig {
protected:
    MemberTreeRoomTest() {
        Make([](TRoomContext& ctx, TRoomView& view) {
            std::vector<std::unique_ptr<TRoomArea>> areas;
            auto members = std::make_unique<TRoomMembers>(ctx, view);
            ctx.MembersArea = members.get();
            areas.push_back(std::move(members));
            return areas;
        });
        auto search = [this] { return search_; };
        const std::pair<TUserTreeView*, MemberTreeKind> trees[] = {
            {all_, MemberTreeKind::All},
            {managers_, MemberTreeKind::Managers},
            {queue_, MemberTreeKind::Queue}};
        for (int i = 0; i < 3; ++i) {
            tabs_.addTab(trees[i].first, "");
            BindMemberTree(*trees[i].first, Ctx(), trees[i].second, search,
                           [this, i](const QString& caption) { tabs_.setTabText(i, caption); });
        }
        tabs_.show();
    }
    ~MemberTreeRoomTest() override {
        Core().Leave();
        Ctx().Members.Clear();
    }

    void ReceiveList(const std::vector<TUserInfo_Chat>& list) {
        RoomPacketWriter w = Incoming(20121, 24 + 881 * list.size());
        w.U32(20, static_cast<std::uint32_t>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i) w.Bytes(24 + 881 * i, list[i].Bytes);
        Receive(w.Take());
    }

    QTabWidget tabs_;
    TUserTreeView* all_ = new TUserTreeView;
    TUserTreeView* managers_ = new TUserTreeView;
    TOrderTreeView* queue_ = new TOrderTreeView;
    std::string search_;
};

TEST_F(MemberTreeRoomTest, MemberListShowsTheVisibleMembersInOrderUnderTheFriendsTab) {
    ASSERT_TRUE(Enter());
    Join(0x11223344, 0x5566);
    channel_.Take();
    TUserInfo_Chat speaker = Keyed(30002, 7, "Speaker");
    speaker.SetMicType(mt_PubMic);
    TUserInfo_Chat hidden = Keyed(30003, 1, "Hidden");
    hidden.SetHidden(true);
    hidden.Level().SetId(4);
    ReceiveList({speaker, hidden, Keyed(30001, 7, "Early")});

    // self_ is not in the list the server sent: the two visible members, by key then id.
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30001, 30002}));
    EXPECT_EQ(tabs_.tabText(0), "朋友(2)");
    ASSERT_EQ(channel_.Sent.size(), 1u);
    EXPECT_EQ(channel_.Sent[0].Code(), 20120u);
    EXPECT_EQ(channel_.Sent[0].Reader().U32(20), 30002u);
    EXPECT_EQ(channel_.Sent[0].Reader().U32(24), 0x11223344u);
    EXPECT_EQ(channel_.Sent[0].Reader().U16(28), 0x5566u);

    // Leaving takes him out of the tree and the count.
    Receive(Incoming(8016, 12).U32(8, 30002));
    EXPECT_EQ(all_->NodeIds(), std::vector<std::uint32_t>{30001});
    EXPECT_EQ(tabs_.tabText(0), "朋友(1)");
}

TEST_F(MemberTreeRoomTest, ManagersAndTheQueueHaveTreesOfTheirOwnAndTheSearchNarrowsThem) {
    ASSERT_TRUE(Enter());
    Join();
    TUserInfo_Chat manager = Keyed(30001, 1, "Boss");
    manager.Role().SetId(3);
    TUserInfo_Chat temporary = Keyed(30002, 1, "Temp");
    temporary.Role().SetId(14);
    TUserInfo_Chat second = Keyed(30003, 1, "Queued second");
    second.SetMicType(mt_SetterMic);
    second.SetQueuePlace(1);
    TUserInfo_Chat first = Keyed(30004, 1, "Queued first");
    first.SetMicType(mt_SetterMic);
    first.SetQueuePlace(0);
    ReceiveList({manager, temporary, second, first});

    EXPECT_EQ(managers_->NodeIds(), std::vector<std::uint32_t>{30001});
    EXPECT_EQ(queue_->NodeIds(), (std::vector<std::uint32_t>{30004, 30003}));
    EXPECT_EQ(tabs_.tabText(1), "管理(1)");
    EXPECT_EQ(tabs_.tabText(2), "麦序(2)");

    search_ = "queued";
    Ctx().Members.RefreshViews();
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30003, 30004}));
    EXPECT_EQ(tabs_.tabText(0), "朋友(2)");
    EXPECT_TRUE(managers_->NodeIds().empty());
    search_ = "3000";
    Ctx().Members.RefreshViews();
    EXPECT_EQ(all_->NodeCount(), 4);
    EXPECT_EQ(managers_->NodeIds(), std::vector<std::uint32_t>{30001});
}

// A member list asks the trees again about its own members only: an update that hides a listed
// member takes him out. The own record decides whom the trees show, so when it comes every
// member is asked again, and the hidden members the viewer may now see come in, in order.
TEST_F(MemberTreeRoomTest, AMemberListChecksItsOwnMembersAndTheOwnRecordChecksEveryone) {
    ASSERT_TRUE(Enter());
    Join();
    TUserInfo_Chat hidden = Keyed(30003, 2, "Hidden");
    hidden.SetHidden(true);
    hidden.Level().SetId(4);
    ReceiveList({Keyed(30001, 5, "A"), hidden, Keyed(30002, 3, "B")});
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30002, 30001}));

    TUserInfo_Chat hiddenNow = Keyed(30001, 5, "A");
    hiddenNow.SetHidden(true);
    hiddenNow.Level().SetId(4);
    ReceiveList({hiddenNow});
    EXPECT_EQ(all_->NodeIds(), std::vector<std::uint32_t>{30002});
    EXPECT_EQ(tabs_.tabText(0), "朋友(1)");

    TUserInfo_Chat own = self_;
    own.Level().SetSortKey(9);
    TRightSet seesLevel4;
    seesLevel4.Set(4);
    own.Level().SetSet(RankSet::SeeHidden, seesLevel4);
    ReceiveList({own});
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30003, 30002, 30001, self_.UserID()}));
    EXPECT_EQ(tabs_.tabText(0), "朋友(4)");
}

// A list packet that puts members above the selected one and takes one out: he stays selected
// and current on his new row, and every row answers a click with its own member.
TEST_F(MemberTreeRoomTest, TheSelectedMemberStaysSelectedWhileAListPacketMovesHisRow) {
    ASSERT_TRUE(Enter());
    Join();
    ReceiveList({Keyed(30001, 1, "A"), Keyed(30005, 5, "E"), Keyed(30009, 9, "I")});
    ASSERT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30001, 30005, 30009}));
    std::vector<std::uint32_t> selected;
    all_->OnSelectUser = [&](std::uint32_t id) { selected.push_back(id); };
    const auto rowCentre = [this](int row) {
        return all_->visualRect(all_->model()->index(row, 0)).center();
    };
    QTest::mouseClick(all_->viewport(), Qt::LeftButton, {}, rowCentre(1));
    ASSERT_EQ(selected, std::vector<std::uint32_t>{30005});

    TUserInfo_Chat hiddenNow = Keyed(30001, 1, "A");
    hiddenNow.SetHidden(true);
    hiddenNow.Level().SetId(4);
    ReceiveList({Keyed(30003, 3, "C"), hiddenNow, Keyed(30002, 2, "B"), Keyed(30007, 7, "G")});
    const std::vector<std::uint32_t> shown{30002, 30003, 30005, 30007, 30009};
    ASSERT_EQ(all_->NodeIds(), shown);
    ASSERT_TRUE(all_->currentIndex().isValid());
    EXPECT_EQ(all_->currentIndex().row(), 2);
    const QModelIndexList rows = all_->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].row(), 2);

    selected.clear();
    for (int row = 0; row < static_cast<int>(shown.size()); ++row) {
        QTest::mouseClick(all_->viewport(), Qt::LeftButton, {}, rowCentre(row));
    }
    EXPECT_EQ(selected, shown);
}

// A record whose key changed under its node keeps its place, as it always did; a member who
// comes later is then placed by walking the nodes from the top, as before.
TEST_F(MemberTreeRoomTest, AKeyChangedUnderItsNodeKeepsItsPlaceAndLaterMembersFollowTheWalk) {
    ASSERT_TRUE(Enter());
    Join();
    ReceiveList({Keyed(30001, 1), Keyed(30002, 2), Keyed(30003, 3), Keyed(30004, 4)});
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30001, 30002, 30003, 30004}));
    EXPECT_TRUE(all_->NodesInOrder());

    ReceiveList({Keyed(30001, 9)});  // now after everyone by key, still first in the tree
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30001, 30002, 30003, 30004}));
    EXPECT_FALSE(all_->NodesInOrder());

    // Key 5: the walk from the top stops at the first node with a greater key, 30001 (a search
    // by halves over the unordered nodes would put it last).
    ReceiveList({Keyed(30005, 5)});
    EXPECT_EQ(all_->NodeIds(), (std::vector<std::uint32_t>{30005, 30001, 30002, 30003, 30004}));
}

}  // namespace
}  // namespace kal::room::test
