/*
 * Derives a user's role from the crowd's owner id and manager list, and the permitted buttons from
 * a pair of roles. CanRemoveCrowdMember reads the same table as the dialog, so the two cannot
 * disagree.
 */
#include "messenger/core/CrowdRights.h"

#include <algorithm>

namespace kal {

TCrowdRole CrowdRoleOf(const TCrowd& crowd, std::uint32_t userId) {
    if (userId == crowd.OwnerID) return TCrowdRole::Owner;
    if (crowd.IsManager(userId)) return TCrowdRole::Admin;
    // An id that is not in the crowd at all also ends up here, so callers must check membership
    // themselves.
    return TCrowdRole::Member;
}

TCrowdButtons CrowdRights(TCrowdRole own, TCrowdRole selected) {
    // The values stand for UserAdd, UserDel, AdmAdd and AdmDel, in the order the struct declares
    // them.
    constexpr TCrowdButtons kAddOnly{true, false, false, false};
    switch (own) {
        case TCrowdRole::Owner:
            if (selected == TCrowdRole::Owner) return kAddOnly;
            if (selected == TCrowdRole::Admin) return {true, true, false, true};
            return {true, true, true, false};
        case TCrowdRole::Admin:
            if (selected == TCrowdRole::Member) return {true, true, false, false};
            return kAddOnly;
        case TCrowdRole::Member:
            break;
    }
    return {};
}

bool CanRemoveCrowdMember(TCrowdRole own, TCrowdRole target) {
    return CrowdRights(own, target).UserDel;
}

std::vector<std::uint32_t> CrowdSettingsOrder(const TCrowd& crowd) {
    std::vector<std::uint32_t> order;
    for (const TCrowd::Member& m : crowd.Members()) order.push_back(m.UserID);
    // Sorts by the enum's numeric values, so reordering TCrowdRole would reorder the list.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return static_cast<int>(CrowdRoleOf(crowd, a)) < static_cast<int>(CrowdRoleOf(crowd, b));
    });
    return order;
}

}  // namespace kal
