/*
 * Builds contact answer packets byte by byte and checks what the parsers accept and what the Apply
 * functions do to the stores. The helpers write groups, friends and crowds at fixed offsets, with
 * a claimed count that can differ from what is really present. The fixture ties a user store,
 * friend list, group list and crowd list together, so that tests can compare record addresses as
 * well as values. The parsing tests use no fixture and probe sizes, counts and field bytes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "messenger/core/ContactAnswers.h"
#include "platform/base/ByteIO.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using Packet = std::vector<std::uint8_t>;

ByteWriter AnswerHeader(std::uint32_t code) {
    ByteWriter w;
    w.U32(56).U32(code);
    return w;
}

// The count goes to offset 22 and the entries follow from 26 without gaps. claimed is written as
// given, even when it disagrees with groups.size(), which is how the tests make false counts.
Packet GroupsAnswer(const std::vector<TGroupEntry>& groups, std::uint32_t claimed) {
    ByteWriter w = AnswerHeader(10027);
    w.At(22).U32(claimed);
    for (const auto& g : groups) g.Write(w);
    return w.Take();
}

Packet GroupsAnswer(const std::vector<TGroupEntry>& groups) {
    return GroupsAnswer(groups, static_cast<std::uint32_t>(groups.size()));
}

// Records 110 bytes apart; the byte between two records is filled so that reading it as
// part of a record shows.
Packet FriendListAnswer(const std::vector<TNetUserRecord>& records, std::uint32_t claimed,
                        bool padAfterLast = true) {
    ByteWriter w = AnswerHeader(10032);
    w.At(22).U32(claimed);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Record i starts at 26 + i * 110, so the third one starts at 246. A record itself takes
        // 109 bytes, which leaves one filler byte before the next.
        w.At(26 + i * TNetUserRecord::kStride);
        records[i].Write(w);
        if (padAfterLast || i + 1 < records.size()) w.U8(0xEE);
    }
    return w.Take();
}

Packet FriendListAnswer(const std::vector<TNetUserRecord>& records) {
    return FriendListAnswer(records, static_cast<std::uint32_t>(records.size()));
}

Packet CrowdAnswer(const TCrowdRecord& crowd) {
    ByteWriter w = AnswerHeader(11082);
    w.At(22);
    crowd.Write(w);
    return w.Take();
}

TNetUserRecord Net(std::uint32_t id, std::string nick, std::int32_t group, std::uint8_t status) {
    TNetUserRecord n;
    n.UserID = id;
    n.NickName = std::move(nick);
    n.GroupID = group;
    n.Status = status;
    n.UserType = 1;
    n.HeadID = static_cast<std::uint16_t>(id % 100);
    n.PublicAddress = 0x0100007F;
    n.PublicPort = static_cast<std::uint16_t>(4000 + id % 100);
    return n;
}

// members needs at least one id, because the first becomes owner and only manager, and at most
// 100, the number of member slots.
TCrowdRecord Crowd(std::uint32_t id, const std::vector<std::uint32_t>& members) {
    TCrowdRecord c;
    c.CrowdID = id;
    c.OwnerID = members.front();
    c.Name = "群" + std::to_string(id);
    c.MemberCount = static_cast<std::int8_t>(members.size());
    c.ManagerCount = 1;
    c.Managers[0] = members.front();
    for (std::size_t i = 0; i < members.size(); ++i) c.Members[i] = members[i];
    return c;
}

// Declaration order matters: users takes the clock, and store takes users, friends and groups, so
// each is constructed before the object that uses it.
class ContactAnswersTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    TUserManage users{clock};
    TUserFriendManage friends;
    TUserGroup groups;
    TCrowdManage crowds;
    TUserStore store{users, friends, groups};

    // Crowds look up their members through the store, so a member and a friend with the same id
    // can share one record.
    void SetUp() override { crowds.OnGetUser = MakeUserLookup(store); }

    const std::vector<TNetUserRecord> kFriends = {
        Net(101, "张三", 0, kStatusOnline),
        Net(102, "李四", 1, kStatusAway),
        Net(103, "wang", 0, kStatusOffline),
    };

    // Expects crowds 9001 and 9002 to be applied already. It compares addresses, not contents,
    // since an equal copy would miss later status changes. A failing ASSERT leaves only this
    // helper, and the calling test goes on.
    void ExpectCrowdMembersAreTheFriends() {
        for (const std::uint32_t crowdId : {9001u, 9002u}) {
            const TCrowd* crowd = crowds.Find(crowdId);
            ASSERT_NE(crowd, nullptr) << crowdId;
            for (const auto& m : crowd->Members()) {
                ASSERT_NE(m.User, nullptr);
                EXPECT_EQ(m.User, users.Find(m.UserID)) << m.UserID;
                if (TUserRecord* f = friends.Find(m.UserID)) {
                    EXPECT_EQ(m.User, f) << "crowd member " << m.UserID << " is a copy";
                }
            }
        }
    }
};

TEST_F(ContactAnswersTest, LoginAnswersFillTheStoresWithSharedRecords) {
    // The third name has 40 characters and an entry has room for 30, so the rest is cut.
    ASSERT_TRUE(ApplyFriendGroupsAnswer(
        GroupsAnswer({{0, "好友"}, {1, "同学"}, {2, std::string(40, 'x')}}), store));
    ASSERT_TRUE(ApplyFriendListAnswer(FriendListAnswer(kFriends), store));
    ASSERT_EQ(ApplyCrowdAnswer(CrowdAnswer(Crowd(9001, {101, 102, 555})), crowds), 0);
    ASSERT_EQ(ApplyCrowdAnswer(CrowdAnswer(Crowd(9002, {102, 103})), crowds), 0);

    ASSERT_EQ(groups.Count(), 3u);
    EXPECT_EQ(groups.GetItem(0)->GroupName, "好友");
    EXPECT_EQ(groups.GetItem(1)->GroupName, "同学");
    EXPECT_EQ(groups.GetItem(2)->GroupName, std::string(30, 'x'));

    ASSERT_EQ(friends.Count(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TUserRecord* f = friends.GetItem(i);
        EXPECT_EQ(f, users.Find(kFriends[i].UserID)) << "the friend list holds the store's record";
        EXPECT_EQ(f->NickName, kFriends[i].NickName);
        EXPECT_EQ(f->GroupID, kFriends[i].GroupID);
        EXPECT_EQ(f->Status, kFriends[i].Status);
        EXPECT_EQ(f->PublicPort, kFriends[i].PublicPort);
    }
    // Group 0 holds 101 online and 103 offline; group 1 holds only 102, who is away. Both counts
    // are 1, so away counts as online here.
    EXPECT_EQ(friends.OnlineCount(0), 1);
    EXPECT_EQ(friends.OnlineCount(1), 1);

    ASSERT_EQ(crowds.Count(), 2u);
    EXPECT_EQ(crowds.Find(9001)->Name, "群9001");
    EXPECT_EQ(crowds.Find(9001)->MemberCount(), 3u);
    EXPECT_EQ(crowds.Find(9002)->Members()[0].User, friends.Find(102));
    ExpectCrowdMembersAreTheFriends();

    // The member who is no friend got a blank record in the store and stays out of the list.
    EXPECT_EQ(users.Count(), 4u);
    EXPECT_EQ(users.Find(555)->NickName, "555");
    EXPECT_EQ(friends.Find(555), nullptr);

    // A change made through the store shows in both places.
    users.Find(102)->Status = kStatusOffline;
    EXPECT_EQ(crowds.Find(9002)->Members()[0].User->Status, kStatusOffline);
    EXPECT_EQ(friends.OnlineCount(1), 0);
}

TEST_F(ContactAnswersTest, CrowdsThatArriveBeforeTheFriendListShareTheLaterRecords) {
    ASSERT_EQ(ApplyCrowdAnswer(CrowdAnswer(Crowd(9001, {101, 102, 555})), crowds), 0);
    ASSERT_EQ(ApplyCrowdAnswer(CrowdAnswer(Crowd(9002, {102, 103})), crowds), 0);
    // A crowd created this record, with the number as nickname. Keeping its address shows below
    // whether the friend list fills it or puts another in its place.
    const TUserRecord* blank102 = users.Find(102);
    EXPECT_EQ(blank102->NickName, "102");

    ASSERT_TRUE(ApplyFriendListAnswer(FriendListAnswer(kFriends), store));
    EXPECT_EQ(friends.Find(102), blank102) << "the friend list widened into the same record";
    EXPECT_EQ(blank102->NickName, "李四");
    EXPECT_EQ(users.Count(), 4u);
    ExpectCrowdMembersAreTheFriends();
}

TEST_F(ContactAnswersTest, ASecondFriendListOnlyRefreshesTheRecords) {
    ASSERT_TRUE(ApplyFriendListAnswer(FriendListAnswer(kFriends), store));
    const TUserRecord* first = friends.GetItem(0);
    auto changed = kFriends;
    changed[0].NickName = "renamed";
    ASSERT_TRUE(ApplyFriendListAnswer(FriendListAnswer(changed), store));
    EXPECT_EQ(friends.Count(), 3u);
    EXPECT_EQ(users.Count(), 3u);
    // The same record must take the new name, because crowd members point to it too.
    EXPECT_EQ(friends.GetItem(0), first);
    EXPECT_EQ(first->NickName, "renamed");
}

TEST_F(ContactAnswersTest, AGroupAnswerReplacesTheGroups) {
    ASSERT_TRUE(ApplyFriendGroupsAnswer(GroupsAnswer({{0, "a"}, {1, "b"}}), store));
    ASSERT_TRUE(ApplyFriendGroupsAnswer(GroupsAnswer({{5, "c"}}), store));
    ASSERT_EQ(groups.Count(), 1u);
    EXPECT_EQ(groups.GetItem(0)->GroupID, 5);
    ASSERT_TRUE(ApplyFriendGroupsAnswer(GroupsAnswer({}), store));
    EXPECT_EQ(groups.Count(), 0u) << "a count of 0 empties the groups";
}

TEST(ContactAnswerParsing, GroupCountsAreCutToTheEntriesPresent) {
    const std::vector<TGroupEntry> two = {{1, "a"}, {2, "b"}};
    // With the 32 zero bytes added below, 98 bytes follow the count. At 33 bytes an entry, only
    // two of the three claimed fit whole.
    Packet partial = GroupsAnswer(two, 3);
    partial.resize(partial.size() + 32);  // a third entry one byte short
    struct Case {
        const char* what;
        Packet packet;
        std::size_t entries;
    };
    const Case cases[] = {
        {"as claimed", GroupsAnswer(two), 2},
        {"count beyond the bytes", GroupsAnswer(two, 1000), 2},
        {"count of 2^32-1", GroupsAnswer(two, 0xFFFFFFFFu), 2},
        {"count below the entries", GroupsAnswer(two, 1), 1},
        {"partial last entry", partial, 2},
        {"count but no entries", GroupsAnswer({}, 5), 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseFriendGroupsAnswer(c.packet);
        // An answer with 0 entries still parses: an empty list and a refused packet are different
        // results.
        ASSERT_TRUE(parsed) << c.what;
        EXPECT_EQ(parsed->size(), c.entries) << c.what;
    }
}

TEST(ContactAnswerParsing, FriendCountsAreCutToTheRecordsPresent) {
    const std::vector<TNetUserRecord> three = {Net(1, "a", 0, 0), Net(2, "b", 0, 0),
                                               Net(3, "c", 0, 0)};
    Packet partial = FriendListAnswer(three, 3);
    partial.resize(partial.size() - 2);  // the last record 1 byte short (after its pad byte)
    struct Case {
        const char* what;
        Packet packet;
        std::size_t records;
    };
    // A last record counts as whole without its filler byte. Three records without it take 3 * 110
    // - 1 = 329 bytes, where a plain 329 / 110 would give 2 instead of 3. The partial packet has
    // 328 bytes there, one too few, and gives 2.
    const Case cases[] = {
        {"as claimed", FriendListAnswer(three), 3},
        {"no byte after the last record", FriendListAnswer(three, 3, false), 3},
        {"count beyond the bytes", FriendListAnswer(three, 50), 3},
        {"count of 2^32-1", FriendListAnswer(three, 0xFFFFFFFFu), 3},
        {"count below the records", FriendListAnswer(three, 2), 2},
        {"partial last record", partial, 2},
        {"count but no records", FriendListAnswer({}, 7), 0},
    };
    for (const auto& c : cases) {
        const auto parsed = ParseFriendListAnswer(c.packet);
        ASSERT_TRUE(parsed) << c.what;
        ASSERT_EQ(parsed->size(), c.records) << c.what;
        // Comparing contents catches a wrong stride: reading records 109 bytes apart would pull
        // the 0xEE filler into the second one.
        for (std::size_t i = 0; i < parsed->size(); ++i)
            EXPECT_EQ((*parsed)[i], three[i]) << c.what;
    }
}

TEST(ContactAnswerParsing, PacketsTooShortForTheirHeaderAreRefused) {
    // The group and friend parsers need the 26 bytes up to the end of the count, so 25 is the
    // largest size they must refuse.
    for (const std::size_t size : {0u, 8u, 22u, 25u}) {
        const Packet packet(size, 0xFF);
        EXPECT_FALSE(ParseFriendGroupsAnswer(packet)) << size;
        EXPECT_FALSE(ParseFriendListAnswer(packet)) << size;
        EXPECT_FALSE(ParseCrowdAnswer(packet)) << size;
    }
    Packet crowd = CrowdAnswer(Crowd(1, {1}));
    // A crowd record has a fixed size, so 1084 bytes are accepted and 1083 refused; nothing is cut
    // to fit as in the two lists.
    ASSERT_EQ(crowd.size(), 22u + 1062u);
    EXPECT_TRUE(ParseCrowdAnswer(crowd));
    crowd.pop_back();
    EXPECT_FALSE(ParseCrowdAnswer(crowd));
}

TEST(ContactAnswerParsing, HostileLengthBytesAndCountsInsideRecordsStayInTheirFields) {
    // Every byte 0xFF: length bytes of 255, counts of -1, all ids 0xFFFFFFFF.
    Packet groups(26 + 2 * 33, 0xFF);
    const auto g = ParseFriendGroupsAnswer(groups);
    ASSERT_TRUE(g);
    ASSERT_EQ(g->size(), 2u);
    EXPECT_EQ((*g)[0].GroupID, -1);

    Packet list(26 + 110 + 109, 0xFF);
    const auto l = ParseFriendListAnswer(list);
    ASSERT_TRUE(l);
    ASSERT_EQ(l->size(), 2u);
    EXPECT_EQ((*l)[1].PublicPort, 0xFFFF);

    Packet crowd(22 + 1062, 0xFF);
    const auto c = ParseCrowdAnswer(crowd);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->ManagerCount, -1);
    // Counts of -1 must become 0 before they bound a loop; converted straight to an unsigned type
    // they would be huge.
    const TCrowd made(*c, nullptr);
    EXPECT_EQ(made.MemberCount(), 0u);
    EXPECT_EQ(made.ManagerCount(), 0u);

    // Counts of 127 take every slot and no more.
    crowd[22 + 4] = 127;
    crowd[22 + 5] = 127;
    // Bytes 4 and 5 of the crowd record are its two signed counts, and 127 is the most an int8
    // holds. The ids are all still 0xFFFFFFFF, so repeated ids are counted and not merged.
    const TCrowd full(*ParseCrowdAnswer(crowd), nullptr);
    EXPECT_EQ(full.ManagerCount(), 5u);
    EXPECT_EQ(full.MemberCount(), 100u);
}

TEST_F(ContactAnswersTest, ShortPacketsLeaveTheStoresAlone) {
    ASSERT_TRUE(ApplyFriendGroupsAnswer(GroupsAnswer({{0, "a"}}), store));
    // 20 bytes end before the count at 22. Taken as a count of 0, a short packet would empty the
    // groups, so the refusal has to come before anything is cleared.
    const Packet stub(20, 0);
    EXPECT_FALSE(ApplyFriendGroupsAnswer(stub, store));
    EXPECT_FALSE(ApplyFriendListAnswer(stub, store));
    EXPECT_FALSE(ApplyCrowdAnswer(stub, crowds));
    EXPECT_EQ(groups.Count(), 1u);
    EXPECT_EQ(users.Count(), 0u);
    EXPECT_EQ(crowds.Count(), 0u);
}

TEST_F(ContactAnswersTest, TheFriendListWaitsForTheStoresLock) {
    const Packet packet = FriendListAnswer(kFriends);
    // Another thread reads the store and keeps its lock until it is told to let go.
    std::promise<void> holding;
    std::promise<void> letGo;
    std::thread reader([&] {
        store.Read([&](auto&, auto&, auto&) {
            holding.set_value();
            letGo.get_future().wait();
        });
    });
    // Starting the dispatcher before the lock is held could let it fill the list first, and the
    // test would then fail by chance.
    holding.get_future().wait();
    std::atomic<bool> started{false};
    std::thread dispatcher([&] {
        started = true;
        ApplyFriendListAnswer(packet, store);
    });
    // No event marks "blocked on the lock": once the dispatcher is under way, a short spell
    // gives it the chance to go wrong.
    EXPECT_TRUE(test::WaitFor([&] { return started.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // This is an EXPECT because an ASSERT would return with both threads unjoined, and destroying
    // a joinable std::thread ends the process.
    EXPECT_EQ(friends.Count(), 0u);
    // The reader must be released before either join: it waits for letGo, and the dispatcher waits
    // for its lock.
    letGo.set_value();
    reader.join();
    dispatcher.join();
    EXPECT_EQ(friends.Count(), 3u);
}

}  // namespace
}  // namespace kal
