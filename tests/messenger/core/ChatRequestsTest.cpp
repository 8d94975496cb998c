// The main window's decisions about users, made by the engine and checked without a window:
// requests of other programs to chat with a user, what a click or the tray opens, and the
// unread blinking of the tray.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ChatRecordingView.h"
#include "ConfigFolders.h"
#include "FakeSecretStore.h"
#include "UserStoreCounts.h"
#include "messenger/core/ChatIMCore.h"
#include "messenger/core/ChatRequests.h"
#include "platform/base/Gbk.h"
#include "support/FakeClock.h"
#include "tests/messenger/core/ImTestIds.h"

namespace kal {
namespace {

using test::kBlack;
using test::kFriend;
using test::kOwn;
using test::kStranger;

// The crowd member is in the user store but not in the friend list; kNew is in neither.
constexpr std::uint32_t kCrowdMember = 10005, kNew = 10099;
constexpr std::uint32_t kSystem = TPendingSenders::kSystemSender;

using Action = TChatRequestAnswer::Action;

// Gives each test its own engine with three listed users, a friend, a stranger and a blacklisted
// one, plus a crowd member known only to the user store. Tests count from there: 3 friends and 4
// stored users. core_ is declared last and so would be destroyed first, before the clock, view and
// secrets that were handed to it.
class ChatRequestsTest : public test::ConfigFolders {
protected:
    void SetUp() override {
        test::ConfigFolders::SetUp();
        // Post runs the function at once on the calling thread. There is no message loop here, so
        // work that was queued would never be done before the checks.
        core_.emplace(TChatIMCore::Options{.View = view_,
                                           .Secrets = secrets_,
                                           .clock = clock_,
                                           .Post = [](std::function<void()> fn) { fn(); }});
        core_->OwnUser.UserID = kOwn;
        AddFriend(kFriend, 0, "小李");
        AddFriend(kStranger, kGroupStranger, "陌生人");
        AddFriend(kBlack, kGroupBlacklist, "坏人");
        TUserRecord member;
        member.UserID = kCrowdMember;
        member.NickName = "群友";
        member.Age = 31;
        member.Note = "爱好音乐";
        // Edits the users alone and leaves the friends untouched, unlike AddFriend; that is what
        // makes this user a mere crowd member.
        core_->UserStore.Edit([&](TUserManage& users, auto&, auto&) { users.AddOrUpdate(member); });
    }
    void TearDown() override {
        // The engine goes before the base class takes its folders down, the reverse of the order
        // in SetUp.
        core_.reset();
        test::ConfigFolders::TearDown();
    }

    void AddFriend(std::uint32_t id, std::int32_t group, const std::string& nick) {
        test::AddListedUser(core_->UserStore, id, group, nick);
    }
    std::size_t FriendCount() const {
        return core_->UserStore.Read([](auto&, auto& friends, auto&) { return friends.Count(); });
    }
    TChatRequests& Requests() { return core_->Requests(); }

    test::FakeClock clock_{1000};
    test::ChatRecordingView view_;
    test::FakeSecretStore secrets_;
    std::optional<TChatIMCore> core_;
};

TEST_F(ChatRequestsTest, AChatRequestOpensTheWindowThatTheUsersGroupCallsFor) {
    struct Case {
        std::uint32_t id;
        TChatRequestAnswer web, video;
    };
    // The two entrances differ for users who aren't friends: a stranger gets a temporary chat from
    // the web but a friend request for video, and a blacklisted user gets no window and no message
    // from the web. One's own id is refused by both with the same text.
    const Case cases[] = {
        {kOwn, {Action::Refuse, "不能和自己聊天！"}, {Action::Refuse, "不能和自己聊天！"}},
        {kFriend, {Action::OpenChat, ""}, {Action::VideoChat, ""}},
        {kStranger, {Action::OpenTempChat, ""}, {Action::FriendRequest, ""}},
        {kBlack, {Action::Nothing, ""}, {Action::FriendRequest, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(Requests().WebChat(c.id, true), c.web);
        EXPECT_EQ(Requests().ChatWithUser(c.id), c.video);
    }
    // Nobody new came into the friend list, so nothing was rebuilt.
    EXPECT_EQ(FriendCount(), 3u);
    EXPECT_EQ(view_.friendRebuilds, 0);
}

TEST_F(ChatRequestsTest, AChatRequestForAnUnknownUserMakesOneStrangerNamedByTheId) {
    // The second argument says whether the user is online; it sets the status of a stranger who is
    // created by the call.
    EXPECT_EQ(Requests().WebChat(kNew, false), (TChatRequestAnswer{Action::OpenTempChat, ""}));
    const std::optional<TUserRecord> stranger = core_->UserStore.FindFriend(kNew);
    ASSERT_TRUE(stranger);
    // The request brings no nickname, so the id in decimal digits takes its place.
    EXPECT_EQ(stranger->NickName, "10099");
    EXPECT_EQ(stranger->GroupID, kGroupStranger);
    EXPECT_EQ(stranger->Status, kStatusOffline);  // shown grey
    EXPECT_EQ(stranger->UserType, 1);
    EXPECT_EQ(stranger->HeadID, 0);
    EXPECT_EQ(view_.friendRebuilds, 1);

    // The second request finds the stranger: one entry, no second rebuild.
    EXPECT_EQ(Requests().WebChat(kNew, true), (TChatRequestAnswer{Action::OpenTempChat, ""}));
    EXPECT_EQ(FriendCount(), 4u);
    EXPECT_EQ(view_.friendRebuilds, 1);
    // The repeated request said online, yet the status stays as it was: the flag counts only when
    // the entry is made.
    EXPECT_EQ(core_->UserStore.FindFriend(kNew)->Status, kStatusOffline);
}

TEST_F(ChatRequestsTest, AnOnlineStrangerOfAChatRequestShowsOnline) {
    Requests().WebChat(kNew, true);
    EXPECT_EQ(core_->UserStore.FindFriend(kNew)->Status, kStatusOnline);
}

TEST_F(ChatRequestsTest, AStrangerWhoIsACrowdMemberKeepsTheDetailsTheStoreHolds) {
    // The user already has a stored record, so the new friend entry has to build on it. A record
    // made from the id alone would lose the age and the note.
    Requests().WebChat(kCrowdMember, true);
    const std::optional<TUserRecord> stranger = core_->UserStore.FindFriend(kCrowdMember);
    ASSERT_TRUE(stranger);
    EXPECT_EQ(stranger->GroupID, kGroupStranger);
    EXPECT_EQ(stranger->Age, 31);
    EXPECT_EQ(stranger->Note, "爱好音乐");
    // Still one record for the user in the store.
    const std::size_t stored =
        core_->UserStore.Read([](const TUserManage& users, auto&, auto&) { return users.Count(); });
    // Three listed users and the crowd member; a second record for the same id would make it 5.
    EXPECT_EQ(stored, 4u);
}

TEST_F(ChatRequestsTest, AnAddRequestOfTheChatRoomProgramTakesTheNicknameUpToItsZero) {
    // The length 5 is needed: built from the pointer alone, the string would end at its leading
    // zero and "junk" would never be passed on. The expected "房客" then shows the zero ending the
    // name, the tags removed and the GBK decoded.
    const std::string nick = Gbk::FromUtf8("<b>房客</b>") + std::string("\0junk", 5);
    EXPECT_EQ(Requests().CopyData(kOwn, nick),
              (TChatRequestAnswer{Action::Refuse, "不能添加自己!"}));
    EXPECT_EQ(Requests().CopyData(kFriend, nick),
              (TChatRequestAnswer{Action::Refuse, "对方已经是自己好友,不能重复添加!"}));
    // A blacklisted user counts as listed; a stranger may be asked to become a friend.
    EXPECT_EQ(Requests().CopyData(kBlack, nick).What, Action::Refuse);
    EXPECT_EQ(Requests().CopyData(kStranger, nick),
              (TChatRequestAnswer{Action::FriendRequest, "房客"}));
    EXPECT_EQ(Requests().CopyData(kNew, Gbk::FromUtf8("无结尾")),
              (TChatRequestAnswer{Action::FriendRequest, "无结尾"}));
    // Unlike WebChat, CopyData lists nobody: kNew was only proposed for a friend request.
    EXPECT_EQ(FriendCount(), 3u);
}

TEST_F(ChatRequestsTest, UnreachablePendingSendersLeaveTheListAndTheSystemSenderStays) {
    for (std::uint32_t id : {kBlack, kFriend, kNew, kSystem, kStranger})
        core_->PendingSenders.Add(id);
    // kBlack is blacklisted and kNew isn't listed at all. The dropped ids come back in the order
    // they were added, and those that stay keep theirs.
    EXPECT_EQ(Requests().DropUnreachablePending(), (std::vector<std::uint32_t>{kBlack, kNew}));
    EXPECT_EQ(core_->PendingSenders.Snapshot(),
              (std::vector<std::uint32_t>{kFriend, kSystem, kStranger}));
}

TEST_F(ChatRequestsTest, TheOldestReachableUnreadSenderOpensFirst) {
    // 0 stands for no unread sender.
    EXPECT_EQ(Requests().OldestUnread(), 0u);
    core_->PendingSenders.Add(kBlack);
    core_->PendingSenders.Add(kStranger);
    core_->PendingSenders.Add(kFriend);
    // kBlack was added first but can't be opened, so the next one in line is chosen.
    EXPECT_EQ(Requests().OldestUnread(), kStranger);
    EXPECT_EQ(Requests().OpenChat(kStranger), (TChatRequestAnswer{Action::OpenTempChat, ""}));
    EXPECT_EQ(Requests().OpenChat(kBlack), (TChatRequestAnswer{Action::Nothing, ""}));
    // Opening reads the list; the window that loads the messages takes the id off.
    EXPECT_EQ(Requests().OldestUnread(), kStranger);
}

TEST_F(ChatRequestsTest, TheTrayBlinksBySystemOrFriendMessageFirstAndStopsWhenAllAreRead) {
    // Each case is checked in both halves of the blink. The picture follows the sender who was
    // added first, not a fixed rank: friend before system gives the friend's picture, system
    // before friend the system's.
    struct Case {
        std::vector<std::uint32_t> pending;
        TTrayTick on, off;
    };
    const Case cases[] = {
        {{kSystem}, {true, kTraySystemUnread}, {true, kTrayBlinkOff}},
        {{kFriend, kSystem}, {true, kTrayFriendUnread}, {true, kTrayBlinkOff}},
        {{kSystem, kFriend}, {true, kTraySystemUnread}, {true, kTrayBlinkOff}},
        // A blacklisted sender alone is dropped at the tick: the blinking ends.
        {{kBlack}, {false, kTrayOffline}, {false, kTrayOffline}},
        {{}, {false, kTrayOffline}, {false, kTrayOffline}},
    };
    for (const Case& c : cases) {
        // All cases share one engine, and a sender left over from the case before would be the
        // oldest and decide the picture.
        core_->PendingSenders.Clear();
        for (std::uint32_t id : c.pending) core_->PendingSenders.Add(id);
        // The two ticks run from left to right. For kBlack the first one already empties the list,
        // so the second finds nothing pending.
        const TTrayTick on = Requests().TipTick(true), off = Requests().TipTick(false);
        EXPECT_EQ(on.Pending, c.on.Pending);
        EXPECT_EQ(on.Icon, c.on.Icon);
        EXPECT_EQ(off.Pending, c.off.Pending);
        EXPECT_EQ(off.Icon, c.off.Icon);
    }
}

TEST(StateTrayIcon, EachOwnStateHasItsPictureAndOtherValuesNone) {
    EXPECT_EQ(StateTrayIcon(kStatusOnline), kTrayOnline);
    EXPECT_EQ(StateTrayIcon(kStatusAway), kTrayAway);
    EXPECT_EQ(StateTrayIcon(kStatusHidden), kTrayHidden);
    EXPECT_EQ(StateTrayIcon(kStatusOffline), kTrayOffline);
    // 4 is none of the four states, and -1 tells the caller that there is no picture for it.
    EXPECT_EQ(StateTrayIcon(4), -1);
}

}  // namespace
}  // namespace kal
