/*
 * Checks how a user's role in a crowd is worked out, which member buttons the own role and the
 * selected member's role allow together, and in what order the settings list the members. The
 * crowd is built by hand without a user lookup, since these rules need only ids.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "messenger/core/CrowdRights.h"

namespace kal {
namespace {

// Crowd 7: owner 1 (also listed as manager), managers 3 and 5, plain members 2, 4 and 6.
TCrowd MakeCrowd() {
    TCrowdRecord r;
    r.CrowdID = 7;
    r.OwnerID = 1;
    r.MemberCount = 6;
    r.ManagerCount = 3;
    // The owner is placed in the middle of both lists, so a result that puts it first cannot come
    // from the list order.
    r.Members = {2, 3, 1, 4, 5, 6};
    r.Managers = {3, 1, 5};
    return TCrowd(r, {});
}

TEST(CrowdRights, RoleOfTheOwnerWinsOverTheManagerList) {
    const TCrowd crowd = MakeCrowd();
    EXPECT_EQ(CrowdRoleOf(crowd, 1), TCrowdRole::Owner);
    EXPECT_EQ(CrowdRoleOf(crowd, 3), TCrowdRole::Admin);
    EXPECT_EQ(CrowdRoleOf(crowd, 2), TCrowdRole::Member);
    // Somebody who is not in the crowd at all also counts as a plain member.
    EXPECT_EQ(CrowdRoleOf(crowd, 99), TCrowdRole::Member);
}

TEST(CrowdRights, OwnRoleAndSelectedRoleGiveTheFourButtons) {
    using R = TCrowdRole;
    struct Case {
        R own;
        R selected;
        TCrowdButtons buttons;  // add member, delete member, set manager, cancel manager
    };
    // All nine pairs of roles are listed. A manager may remove plain members but not the owner or
    // another manager, and only the owner may appoint or dismiss managers.
    const std::vector<Case> cases = {
        {R::Owner, R::Owner, {true, false, false, false}},
        {R::Owner, R::Admin, {true, true, false, true}},
        {R::Owner, R::Member, {true, true, true, false}},
        {R::Admin, R::Owner, {true, false, false, false}},
        {R::Admin, R::Admin, {true, false, false, false}},
        {R::Admin, R::Member, {true, true, false, false}},
        {R::Member, R::Owner, {false, false, false, false}},
        {R::Member, R::Admin, {false, false, false, false}},
        {R::Member, R::Member, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrowdRights(c.own, c.selected), c.buttons)
            << static_cast<int>(c.own) << " selects " << static_cast<int>(c.selected);
        EXPECT_EQ(CanRemoveCrowdMember(c.own, c.selected), c.buttons.UserDel);
    }
}

TEST(CrowdRights, SettingsOrderIsOwnerThenManagersThenOthersEachInCrowdOrder) {
    TCrowd crowd = MakeCrowd();
    EXPECT_EQ(CrowdSettingsOrder(crowd), (std::vector<std::uint32_t>{1, 3, 5, 2, 4, 6}));
    // A change of roles shows at the next look, the owner staying first.
    ASSERT_EQ(crowd.RemoveManager(3), 0);
    ASSERT_EQ(crowd.AddManager(6), 0);
    // 3 falls back to its place among the plain members, between 2 and 4, and 6 moves up behind 5.
    EXPECT_EQ(CrowdSettingsOrder(crowd), (std::vector<std::uint32_t>{1, 5, 6, 2, 3, 4}));
}

}  // namespace
}  // namespace kal
