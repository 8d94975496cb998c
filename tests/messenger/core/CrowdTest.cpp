/*
 * Checks the crowd record's byte layout, the crowd object built from such a record, and the store
 * that holds crowds by id. A record carries bare ids; the crowd turns each member id into a user
 * record through a lookup, which adds a blank record for an unknown id. Changes to members and
 * managers report 0 or a negative code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "messenger/core/ContactAnswers.h"
#include "messenger/core/Crowd.h"
#include "messenger/core/CrowdManage.h"
#include "messenger/core/UserManage.h"
#include "platform/base/ByteIO.h"
#include "support/FakeClock.h"

namespace kal {
namespace {

// The first member becomes the owner, or 0 if there are none. Ids beyond the fixed slots are
// dropped, but the counts still give the full list sizes, so lists longer than 127 would not fit
// the signed byte.
TCrowdRecord MakeCrowd(std::uint32_t id, std::vector<std::uint32_t> members,
                       std::vector<std::uint32_t> managers = {}) {
    TCrowdRecord c;
    c.CrowdID = id;
    c.OwnerID = members.empty() ? 0 : members.front();
    c.Name = "群名";
    c.Introduction = "intro";
    c.ManagerCount = static_cast<std::int8_t>(managers.size());
    c.MemberCount = static_cast<std::int8_t>(members.size());
    for (std::size_t i = 0; i < managers.size() && i < c.Managers.size(); ++i) {
        c.Managers[i] = managers[i];
    }
    for (std::size_t i = 0; i < members.size() && i < c.Members.size(); ++i) {
        c.Members[i] = members[i];
    }
    return c;
}

std::uint32_t U32At(const std::vector<std::uint8_t>& b, std::size_t offset) {
    ByteReader r(b);
    r.At(offset);
    return r.U32();
}

TEST(CrowdRecord, WritesEveryFieldAtItsOffset) {
    // Starts with empty lists and fills every slot directly, so that the last manager and the last
    // member can be checked at their offsets too.
    TCrowdRecord c = MakeCrowd(0x01020304, {}, {});
    c.ManagerCount = 5;
    c.MemberCount = 100;
    c.OwnerID = 0x0A0B0C0D;
    for (std::size_t i = 0; i < 5; ++i) c.Managers[i] = 0x100 + i;
    for (std::size_t i = 0; i < 100; ++i) c.Members[i] = 0x2000 + i;
    ByteWriter w;
    c.Write(w);
    const auto b = w.Take();
    ASSERT_EQ(b.size(), TCrowdRecord::kSize);
    ASSERT_EQ(b.size(), 1062u);

    EXPECT_EQ(U32At(b, 0), 0x01020304u);
    EXPECT_EQ(b[4], 5);
    EXPECT_EQ(b[5], 100);
    EXPECT_EQ(U32At(b, 6), 0x0A0B0C0Du);
    // Each text is a length byte followed by a fixed space. The name's 1 + 30 bytes from 10 lead
    // to 41, and the introduction's 1 + 200 lead to 242. Five managers of 4 bytes reach 262, and a
    // hundred members of 8 bytes each reach 1062, the full size.
    EXPECT_EQ(b[10], 4);  // 群名 is four GBK bytes
    EXPECT_EQ(std::string(b.begin() + 11, b.begin() + 15), "\xC8\xBA\xC3\xFB");
    EXPECT_EQ(b[41], 5);
    EXPECT_EQ(std::string(b.begin() + 42, b.begin() + 47), "intro");
    EXPECT_EQ(U32At(b, 242), 0x100u);
    EXPECT_EQ(U32At(b, 258), 0x104u);
    EXPECT_EQ(U32At(b, 262), 0x2000u);
    EXPECT_EQ(U32At(b, 270), 0x2001u);
    EXPECT_EQ(U32At(b, 262 + 99 * 8), 0x2000u + 99);
    // A member slot is 8 bytes, the id and then four more, which are zero here.
    EXPECT_EQ(U32At(b, 262 + 99 * 8 + 4), 0u);

    ByteReader r(b);
    EXPECT_EQ(TCrowdRecord::Read(r), c);
    EXPECT_EQ(r.Pos(), 1062u);
}

TEST(CrowdRecord, SignedCountsAreClampedToTheSlots) {
    struct Case {
        std::int8_t managers, members;
        std::size_t usedManagers, usedMembers;
    };
    // Counts above the slots are cut to 5 and 100, so 6 and 101 give 5 and 100. Negative counts
    // give 0 instead of turning into a huge unsigned size.
    const Case cases[] = {
        {0, 0, 0, 0},       {3, 50, 3, 50}, {5, 100, 5, 100},   {6, 101, 5, 100},
        {127, 127, 5, 100}, {-1, -1, 0, 0}, {-128, -128, 0, 0},
    };
    for (const auto& c : cases) {
        TCrowdRecord rec;
        rec.ManagerCount = c.managers;
        rec.MemberCount = c.members;
        EXPECT_EQ(rec.UsedManagerSlots(), c.usedManagers) << int(c.managers);
        EXPECT_EQ(rec.UsedMemberSlots(), c.usedMembers) << int(c.members);
        // The member ids were not filled in, and the slots are still counted: the size follows the
        // record's count alone.
        TCrowd crowd(rec, nullptr);
        EXPECT_EQ(crowd.ManagerCount(), c.usedManagers);
        EXPECT_EQ(crowd.MemberCount(), c.usedMembers);
    }
}

// The order of the fields matters: the store is built on the three objects above it, and the
// lookup on the store.
class CrowdTest : public ::testing::Test {
protected:
    test::FakeClock clock;
    TUserManage users{clock};
    TUserFriendManage friends;
    TUserGroup groups;
    TUserStore store{users, friends, groups};
    TCrowd::GetUserEvent lookup = MakeUserLookup(store);
};

TEST_F(CrowdTest, AHundredMembersPointAtTheStoresRecords) {
    // Added before the crowd is built, so the lookup has to find this record and not make a second
    // one for the same id.
    TUserRecord* known = users.AddBlank(1000);
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 100; ++i) ids.push_back(1000 + i);
    const TCrowd crowd(MakeCrowd(7, ids), lookup);

    ASSERT_EQ(crowd.MemberCount(), 100u);
    EXPECT_EQ(crowd.Members()[0].User, known);
    EXPECT_EQ(users.Count(), 100u) << "blank records for the 99 unknown members";
    for (const auto& m : crowd.Members()) {
        ASSERT_NE(m.User, nullptr);
        EXPECT_EQ(m.User, users.Find(m.UserID));
    }
    // A blank record is named after its id until real details are known.
    EXPECT_EQ(crowd.Members()[5].User->NickName, "1005");
    EXPECT_EQ(crowd.CrowdID, 7u);
    EXPECT_EQ(crowd.OwnerID, 1000u);
    EXPECT_EQ(crowd.Name, "群名");
    EXPECT_EQ(crowd.Introduction, "intro");
    EXPECT_EQ(crowd.UnreadCount, 0);
    EXPECT_EQ(crowd.BlinkPhase, 0);
}

TEST_F(CrowdTest, WithoutALookupMembersHaveNoRecords) {
    const TCrowd crowd(MakeCrowd(7, {1, 2}), nullptr);
    ASSERT_EQ(crowd.MemberCount(), 2u);
    EXPECT_EQ(crowd.Members()[0].UserID, 1u);
    EXPECT_EQ(crowd.Members()[0].User, nullptr);
    EXPECT_EQ(users.Count(), 0u);
}

TEST_F(CrowdTest, MemberAndManagerChangesReportTheirCodes) {
    TCrowd crowd(MakeCrowd(7, {1, 2, 3, 4}, {1}), lookup);
    struct Step {
        const char* what;
        int result;
        int expected;
    };
    // The calls run while the array is being filled, from top to bottom, so each row depends on
    // the ones before it. Managers grow from {1} to three, which makes the fourth fail with -2,
    // the same code as for one already listed. Removing 3 then leaves {1, 2}.
    const Step steps[] = {
        {"add a member already there", crowd.AddMember(users.FindOrAdd(2)), -2},
        {"add a new member", crowd.AddMember(users.FindOrAdd(5)), 0},
        {"add a null record", crowd.AddMember(nullptr), -1},
        {"manager who is no member", crowd.AddManager(99), -1},
        {"second manager", crowd.AddManager(2), 0},
        {"same manager again", crowd.AddManager(2), -2},
        {"third manager", crowd.AddManager(3), 0},
        {"fourth manager", crowd.AddManager(4), -2},
        {"remove a non-manager", crowd.RemoveManager(5), -1},
        {"remove a manager", crowd.RemoveManager(3), 0},
        {"remove a non-member", crowd.RemoveMember(99), -1},
    };
    for (const auto& s : steps) EXPECT_EQ(s.result, s.expected) << s.what;
    EXPECT_EQ(crowd.MemberCount(), 5u);
    EXPECT_EQ(crowd.Managers(), (std::vector<std::uint32_t>{1, 2}));
}

TEST_F(CrowdTest, AFourthManagerIsRefusedEvenWhenTheRecordListedFive) {
    TCrowd crowd(MakeCrowd(7, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5}), lookup);
    EXPECT_EQ(crowd.ManagerCount(), 5u);
    // The limit of three applies to adding only. Five managers that came with the record all stay.
    EXPECT_EQ(crowd.AddManager(6), -2);
    EXPECT_EQ(crowd.ManagerCount(), 5u);
}

TEST_F(CrowdTest, RemovingAManagingMemberRemovesBothEntries) {
    TCrowd crowd(MakeCrowd(7, {1, 2}, {2}), lookup);
    // Fetched before the removal, to show afterwards that the store still has the very same
    // record.
    TUserRecord* second = users.Find(2);
    EXPECT_EQ(crowd.RemoveMember(2), 0);
    EXPECT_FALSE(crowd.IsMember(2));
    EXPECT_FALSE(crowd.IsManager(2));
    EXPECT_EQ(crowd.ManagerCount(), 0u);
    EXPECT_EQ(users.Find(2), second) << "the record stays in the store";
}

TEST_F(CrowdTest, TheStoreKeepsTheOlderCrowdOfAnId) {
    TCrowdManage crowds;
    crowds.OnGetUser = lookup;
    EXPECT_EQ(crowds.Add(MakeCrowd(7, {1})), 0);
    TCrowd* held = crowds.Find(7);
    ASSERT_NE(held, nullptr);
    TCrowdRecord again = MakeCrowd(7, {1, 2, 3});
    again.Name = "other";
    // The second record is refused as a whole: neither its name nor its longer member list reaches
    // the crowd already held.
    EXPECT_EQ(crowds.Add(again), -2);
    EXPECT_EQ(crowds.Count(), 1u);
    EXPECT_EQ(crowds.Find(7), held);
    EXPECT_EQ(held->Name, "群名");
    EXPECT_EQ(held->MemberCount(), 1u);

    EXPECT_EQ(crowds.Add(MakeCrowd(8, {2})), 0);
    // Positions count from 0 in the order of adding, and one past the end gives null.
    EXPECT_EQ(crowds.GetItem(1), crowds.Find(8));
    EXPECT_EQ(crowds.GetItem(2), nullptr);
    EXPECT_EQ(crowds.Find(9), nullptr);
    EXPECT_EQ(crowds.Find(8)->Members()[0].User, users.Find(2));
}

}  // namespace
}  // namespace kal
