#pragma once

#include <cstdint>
#include <vector>

#include "messenger/core/Crowd.h"

namespace kal {

// What a user is in a crowd. The owner counts as owner even when also listed as a manager.
enum class TCrowdRole { Owner, Admin, Member };

TCrowdRole CrowdRoleOf(const TCrowd& crowd, std::uint32_t userId);

// The four member buttons of the crowd settings dialog: "添加成员", "删除成员", "设置管理员",
// "取消管理员". The server has the last word; these only keep the user from asking in vain.
struct TCrowdButtons {
    bool UserAdd = false;
    bool UserDel = false;
    bool AdmAdd = false;
    bool AdmDel = false;
    bool operator==(const TCrowdButtons&) const = default;
};

// The buttons for a row selected by a user of role `own`:
//   owner: on the owner only adding; on a manager no "设置管理员"; on a member no "取消管理员";
//   manager: on a plain member adding and deleting; on the owner or a manager only adding;
//   plain member: nothing.
TCrowdButtons CrowdRights(TCrowdRole own, TCrowdRole selected);

// Whether a user of role `own` may delete a member of role `target` (the server's rule too).
bool CanRemoveCrowdMember(TCrowdRole own, TCrowdRole target);

// The settings list's order of the crowd's members: the owner, then the managers, then the
// others, each part in the crowd's own order.
std::vector<std::uint32_t> CrowdSettingsOrder(const TCrowd& crowd);

}  // namespace kal
