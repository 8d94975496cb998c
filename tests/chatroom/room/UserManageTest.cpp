/*
 * Checks the room's member list through two logging trees registered with it, "all" first and
 * "mgr" second. The list keeps its own copy of each member and passes changes on to the trees;
 * both write into one log, so the order of calls across the views is checked as well. Tests of a
 * single step clear that log once their members are in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chatroom/room/UserManage.h"

namespace kal::room {
namespace {

// A tree that shows every member offered to it except id 0, and logs each call.
class LoggingTree : public TUserListView {
public:
    explicit LoggingTree(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    void AddNode(TUserInfo_Chat* user) override {
        log_.push_back(name_ + " add " + std::to_string(user->UserID()));
        // The offer is logged even for id 0, but the member is not kept, so HasNode answers false
        // for it. The pointers belong to the list, not to the tree.
        if (user->UserID() != 0) nodes.push_back(user);
    }
    void AddOrCheck(TUserInfo_Chat* user) override {
        log_.push_back(name_ + " check " + std::to_string(user->UserID()));
    }
    void RemoveNode(std::uint32_t id) override {
        log_.push_back(name_ + " remove " + std::to_string(id));
        // Compared by id, so a separate copy of the member goes too. Each stored pointer is read
        // here, so a member must stay alive until the views have dropped it.
        std::erase_if(nodes, [id](const TUserInfo_Chat* u) { return u->UserID() == id; });
    }
    void Clear() override {
        log_.push_back(name_ + " clear");
        nodes.clear();
    }
    bool HasNode(const TUserInfo_Chat& user) const override {
        for (const TUserInfo_Chat* u : nodes) {
            if (u->UserID() == user.UserID()) return true;
        }
        return false;
    }
    void Repaint() override { log_.push_back(name_ + " repaint"); }

    std::vector<TUserInfo_Chat*> nodes;

private:
    // A reference to the log that both trees share; the name in front of each line tells them
    // apart.
    std::vector<std::string>& log_;
    std::string name_;
};

// A member with nickname "u" plus the id; level and role can be chosen for the visitor and manager
// cases.
TUserInfo_Chat User(std::uint32_t id, std::uint8_t level = 15, std::uint8_t role = 0) {
    TUserInfo_Chat user;
    user.SetUserID(id);
    user.SetNickName("u" + std::to_string(id));
    user.Level().SetId(level);
    user.Role().SetId(role);
    return user;
}

class UserManageTest : public ::testing::Test {
protected:
    UserManageTest() {
        // The order matters: the tree registered second is the one AddToSecondView fills, and
        // calls reach "all" before "mgr".
        members_.RegisterView(&all_);
        members_.RegisterView(&managers_);
    }
    // Declared before the trees, which keep a reference to it; members_ comes last, so the list is
    // destroyed while its views still exist.
    std::vector<std::string> log_;
    LoggingTree all_{log_, "all"};
    LoggingTree managers_{log_, "mgr"};
    TUserManage members_;
};

TEST_F(UserManageTest, AViewIsRegisteredOnce) {
    EXPECT_FALSE(members_.RegisterView(&all_));
    EXPECT_FALSE(members_.RegisterView(nullptr));
}

TEST_F(UserManageTest, AddingStoresACopyOffersItToEveryViewAndKeepsTheFirstRecord) {
    TUserInfo_Chat first = User(5);
    TUserInfo_Chat* stored = members_.Add(first);
    ASSERT_NE(stored, nullptr);
    EXPECT_NE(stored, &first);
    EXPECT_EQ(log_, (std::vector<std::string>{"all add 5", "mgr add 5"}));
    TUserInfo_Chat again = User(5);
    again.SetCoins(99);
    // A second record with a known id is refused with null, and the stored one is left alone: the
    // coins stay 0, not 99.
    EXPECT_EQ(members_.Add(again), nullptr);
    EXPECT_EQ(members_.Find(5)->Coins(), 0u);
    EXPECT_EQ(members_.Count(), 1u);
    EXPECT_EQ(members_.Get(0), stored);
    // An index past the end gives null, so a caller can walk Get from 0 until it fails.
    EXPECT_EQ(members_.Get(1), nullptr);
}

TEST_F(UserManageTest, RemovingTakesTheMemberOutOfEveryView) {
    members_.Add(User(5));
    members_.Add(User(6));
    log_.clear();
    EXPECT_TRUE(members_.Remove(5));
    // Removing an absent member reports false and reaches no view: the log below holds one line
    // per tree.
    EXPECT_FALSE(members_.Remove(5));
    EXPECT_EQ(log_, (std::vector<std::string>{"all remove 5", "mgr remove 5"}));
    EXPECT_FALSE(members_.Exists(5));
    EXPECT_EQ(members_.Find(5), nullptr);
    EXPECT_EQ(members_.Count(), 1u);
    // Positions close up after a removal: member 6 has moved from index 1 to 0.
    EXPECT_EQ(members_.Get(0)->UserID(), 6u);
}

TEST_F(UserManageTest, FindingIdZeroMakesThePseudoMemberEverybody) {
    // Looking up id 0 is not a pure read: the first call creates the member, so Count becomes 1.
    // Later calls return the same object, while other unknown ids give null.
    TUserInfo_Chat* everybody = members_.Find(0);
    ASSERT_NE(everybody, nullptr);
    // The stored nickname is in GBK, two bytes for each of the two characters; NickName returns
    // the same name as UTF-8.
    EXPECT_EQ(everybody->NickNameGbk(), "\xB4\xF3\xBC\xD2");
    EXPECT_EQ(everybody->NickName(), "大家");
    EXPECT_EQ(members_.Count(), 1u);
    EXPECT_TRUE(all_.nodes.empty()) << "id 0 is never shown";
    EXPECT_EQ(members_.Find(0), everybody);
    EXPECT_EQ(members_.Find(77), nullptr);
}

TEST_F(UserManageTest, TheSecondViewGetsItsOwnCopies) {
    members_.Add(User(5));
    log_.clear();
    TUserInfo_Chat manager = User(5, 15, 12);
    // Same id but role 12. Only "mgr" is offered this copy, and the member in the list keeps role
    // 0.
    TUserInfo_Chat* copy = members_.AddToSecondView(manager);
    EXPECT_EQ(log_, std::vector<std::string>{"mgr add 5"});
    EXPECT_NE(copy, members_.Find(5));
    EXPECT_EQ(copy->Role().Id(), 12);
    EXPECT_EQ(members_.Find(5)->Role().Id(), 0) << "the list itself does not change";
    EXPECT_EQ(members_.Count(), 1u);
}

TEST_F(UserManageTest, MicTypesAndVisitorsAreAskedById) {
    TUserInfo_Chat onMic = User(5);
    onMic.SetMicType(mt_PubMic);
    members_.Add(onMic);
    // Level 16 with role 0 is what counts as a visitor without a role; role 14 is enough to turn
    // the answer to false.
    members_.Add(User(6, 16, 0));
    members_.Add(User(7, 16, 14));
    EXPECT_EQ(members_.GetMicType(5), 1);
    // An unknown id reads as 0, so callers need no Exists check first.
    EXPECT_EQ(members_.GetMicType(99), 0);
    EXPECT_FALSE(members_.IsVisitorWithoutRole(5));
    EXPECT_TRUE(members_.IsVisitorWithoutRole(6));
    EXPECT_FALSE(members_.IsVisitorWithoutRole(7));
    EXPECT_FALSE(members_.IsVisitorWithoutRole(99));
}

TEST_F(UserManageTest, RefreshingAsksEveryViewAboutEveryMember) {
    members_.Add(User(5));
    members_.Add(User(6));
    log_.clear();
    members_.RefreshViews();
    // The calls are grouped by view, not by member: "all" is asked about everybody before "mgr"
    // is.
    EXPECT_EQ(log_, (std::vector<std::string>{"all check 5", "all check 6", "mgr check 5",
                                              "mgr check 6"}));
}

TEST_F(UserManageTest, TheMicTimerCountsThePublicMicrophoneOncePerSecond) {
    TUserInfo_Chat onMic = User(5);
    onMic.SetMicType(mt_PubMic);
    members_.Add(onMic);
    TUserInfo_Chat queued = User(6);
    queued.SetMicType(mt_SetterMic);
    members_.Add(queued);
    // Time passing before StartMicTimer changes nothing.
    members_.OnTimer(5000);
    EXPECT_EQ(members_.Find(5)->MicTimeUsed(), 0u) << "created disabled";
    members_.StartMicTimer(1000);
    log_.clear();
    // Ticks of 30 ms from 1030 to 4000. The first at or after 2000 is 2020; the next second runs
    // from there, so 3040 follows and the one after would be due at 4040. Two firings give 2000 ms
    // and two repaints per view; a fixed grid of 2000, 3000 and 4000 would have given three.
    for (std::uint32_t now = 1030; now <= 4000; now += 30) members_.OnTimer(now);
    EXPECT_EQ(members_.Find(5)->MicTimeUsed(), 2000u);
    // Member 6 has a microphone type too, but not the public one, so no time is counted.
    EXPECT_EQ(members_.Find(6)->MicTimeUsed(), 0u);
    EXPECT_EQ(log_, (std::vector<std::string>{"all repaint", "mgr repaint", "all repaint",
                                              "mgr repaint"}));
    members_.StopMicTimer();
    members_.OnTimer(9000);
    EXPECT_EQ(members_.Find(5)->MicTimeUsed(), 2000u);
}

TEST_F(UserManageTest, ClearingEmptiesTheListAndTheViews) {
    members_.Add(User(5));
    // The second view now holds a copy that is not in the list itself; Clear has to empty that
    // view as well.
    members_.AddToSecondView(User(5));
    members_.Clear();
    EXPECT_EQ(members_.Count(), 0u);
    EXPECT_TRUE(all_.nodes.empty());
    EXPECT_TRUE(managers_.nodes.empty());
}

}  // namespace
}  // namespace kal::room
