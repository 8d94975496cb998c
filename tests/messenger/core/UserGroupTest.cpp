/*
 * These tests exercise the 33-byte group entry in its packed form, the group list that settles the
 * id and name of each entry, and the friend list. Entries pass through ByteWriter and ByteReader
 * and are checked byte by byte, while the group list is driven through adding, renaming, removing
 * and lookups by id or position. The friend list is given addresses of records that the tests own,
 * and its lookups are compared by address. This shows that it hands back the caller's record and
 * not a copy, so the records have to stay alive while the list is in use.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/UserFriendManage.h"
#include "messenger/core/UserGroup.h"
#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"

namespace kal {
namespace {

TEST(GroupEntry, LayoutIsIdThenShortName) {
    // The entry is two bytes of id, one length byte and 30 bytes of name, 33 in all. The id -2
    // comes out low byte first as FE FF, and the two characters take two GBK bytes each, so the
    // length byte is 4 and the text fills offsets 3 to 6.
    const TGroupEntry e{-2, "同学"};
    ByteWriter w;
    e.Write(w);
    const auto b = w.Take();
    ASSERT_EQ(b.size(), TGroupEntry::kSize);
    ASSERT_EQ(b.size(), 33u);
    EXPECT_EQ(b[0], 0xFE);
    EXPECT_EQ(b[1], 0xFF);
    EXPECT_EQ(b[2], 4);
    EXPECT_EQ(std::string(b.begin() + 3, b.begin() + 7), "\xCD\xAC\xD1\xA7");
    EXPECT_EQ(b[7], 0);

    ByteReader r(b);
    EXPECT_EQ(TGroupEntry::Read(r), e);
    // The read moves past the whole fixed-size entry, unused name bytes included, and not just
    // past the 7 bytes that hold data.
    EXPECT_EQ(r.Pos(), 33u);
}

TEST(GroupEntry, ClampsAnOverlongLengthByte) {
    std::vector<std::uint8_t> b(33, 'g');
    b[0] = 1;
    b[1] = 0;
    // The length byte claims 250 characters where the field has only 30, so the read has to stop
    // at the field's end.
    b[2] = 250;
    ByteReader r(b);
    const auto e = TGroupEntry::Read(r);
    EXPECT_EQ(e.GroupID, 1);
    EXPECT_EQ(e.GroupName, std::string(30, 'g'));
}

std::vector<std::int16_t> AddIds(TUserGroup& groups, const std::vector<std::int16_t>& ids) {
    std::vector<std::int16_t> stored;
    for (const auto id : ids) {
        TGroupEntry e{id, "g"};
        // Add takes the entry by reference and writes a raised id back into it, so it needs a
        // variable and not a temporary.
        const TGroupEntry* kept = groups.Add(e);
        EXPECT_EQ(kept->GroupID, e.GroupID) << "the caller's entry follows the stored id";
        stored.push_back(kept->GroupID);
    }
    return stored;
}

TEST(UserGroup, RaisesATakenIdUntilItIsFree) {
    struct Case {
        std::vector<std::int16_t> added;
        std::vector<std::int16_t> stored;
    };
    // Each case pairs the ids asked for with the ids stored. In {5, 4, 4} the last 4 is taken, and
    // so is 5, which makes it 6.
    const Case cases[] = {
        {{0, 1, 2, 0}, {0, 1, 2, 3}}, {{5, 4, 4}, {5, 4, 6}},
        {{3, 7, 9}, {3, 7, 9}},  // distinct ids stay as they are
        {{-3, -3, -3}, {-3, -2, -1}}, {{32767, 32767}, {32767, -32768}},  // the 16-bit id wraps
    };
    for (const auto& c : cases) {
        TUserGroup groups;
        EXPECT_EQ(AddIds(groups, c.added), c.stored);
        EXPECT_EQ(groups.Count(), c.added.size());
    }
}

TEST(UserGroup, CutsNamesToThirtyGbkBytes) {
    TUserGroup groups;
    std::string chinese;
    for (int i = 0; i < 16; ++i) chinese += "学";
    TGroupEntry e{1, chinese};
    // The limit counts GBK bytes but the stored text is UTF-8: 15 characters are 30 bytes in GBK
    // and 45 in memory.
    EXPECT_EQ(groups.Add(e)->GroupName.size(), 15u * 3u) << "15 characters of 2 GBK bytes";
    EXPECT_EQ(groups.Rename(1, std::string(31, 'r'))->GroupName, std::string(30, 'r'));
    EXPECT_EQ(groups.Rename(2, "x"), nullptr);
}

TEST(UserGroup, RemovesFindsAndIndexes) {
    TUserGroup groups;
    AddIds(groups, {0, 1, 2});
    EXPECT_EQ(groups.LastIndex(), 2);
    EXPECT_TRUE(groups.Remove(1));
    EXPECT_FALSE(groups.Remove(1));
    // Removing id 1 closes the gap, so id 2 moves from position 2 to position 1 and position 2 is
    // then out of range.
    EXPECT_EQ(groups.GetItem(1)->GroupID, 2);
    EXPECT_EQ(groups.GetItem(2), nullptr);
    EXPECT_EQ(groups.GetItem(-1), nullptr);
    EXPECT_EQ(groups.Find(0), groups.GetItem(0));

    TGroupEntry again{1, "back"};
    EXPECT_EQ(groups.Add(again)->GroupID, 1) << "a removed id is free again";

    groups.Clear();
    EXPECT_EQ(groups.Count(), 0u);
    EXPECT_EQ(groups.LastIndex(), -1);
    // Id 0 was in use before Clear. Getting it back unraised shows that Clear releases the ids
    // too.
    TGroupEntry zero{0, "z"};
    EXPECT_EQ(groups.Add(zero)->GroupID, 0);
}

TUserRecord Friend(std::uint32_t id, std::int32_t group, std::uint8_t status) {
    TUserRecord u;
    u.UserID = id;
    u.GroupID = group;
    u.Status = status;
    return u;
}

TEST(UserFriendManage, AddsEachIdOnce) {
    TUserRecord a = Friend(1, 0, kStatusOnline);
    TUserRecord copyOfA = a;
    TUserFriendManage friends;
    EXPECT_TRUE(friends.Add(&a));
    EXPECT_FALSE(friends.Add(&copyOfA)) << "same UserID in another record";
    EXPECT_FALSE(friends.Add(nullptr));
    EXPECT_EQ(friends.Count(), 1u);
    EXPECT_EQ(friends.Find("1"), &a);
    EXPECT_EQ(friends.Find(1), &a);
}

TEST(UserFriendManage, RemovesWithoutTouchingTheRecord) {
    TUserRecord a = Friend(1, 0, kStatusOnline);
    TUserRecord b = Friend(2, 0, kStatusOnline);
    TUserFriendManage friends;
    friends.Add(&a);
    friends.Add(&b);
    EXPECT_FALSE(friends.Remove("3"));
    EXPECT_FALSE(friends.Remove("01")) << "keys are the plain decimal text";
    EXPECT_TRUE(friends.Remove("1"));
    EXPECT_EQ(friends.Find("1"), nullptr);
    EXPECT_EQ(friends.GetItem(0), &b);
    EXPECT_EQ(friends.GetItem(1), nullptr);
    EXPECT_EQ(friends.LastIndex(), 0);
    EXPECT_EQ(a.UserID, 1u);
    friends.Clear();
    EXPECT_EQ(friends.LastIndex(), -1);
    EXPECT_EQ(b.UserID, 2u);
}

TEST(UserFriendManage, OnlineCountTakesOnlineAndAwayFriendsOfTheGroup) {
    std::vector<TUserRecord> records = {
        Friend(1, 0, kStatusOnline),  Friend(2, 0, kStatusAway),   Friend(3, 0, kStatusHidden),
        Friend(4, 0, kStatusOffline), Friend(5, 1, kStatusOnline), Friend(6, -2, kStatusOnline),
    };
    TUserFriendManage friends;
    // The loop takes each record by reference because the list is given its address. The vector
    // must not grow after this, or those addresses would go stale.
    for (auto& r : records) friends.Add(&r);
    // Group 0 holds one friend of each status. Online and away count, hidden and offline do not,
    // which gives 2.
    EXPECT_EQ(friends.OnlineCount(0), 2);
    EXPECT_EQ(friends.OnlineCount(1), 1);
    EXPECT_EQ(friends.OnlineCount(-2), 1);
    EXPECT_EQ(friends.OnlineCount(7), 0);

    records[3].Status = kStatusOnline;  // a change made elsewhere shows through the list
    EXPECT_EQ(friends.OnlineCount(0), 3);
}

}  // namespace
}  // namespace kal
