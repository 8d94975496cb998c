#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "messenger/core/Crowd.h"

namespace kal {

// The crowds of the own user, in the order they arrived. Owns its crowds; a crowd stays at
// the same address until the store is destroyed.
class TCrowdManage {
public:
    TCrowdManage() = default;
    TCrowdManage(const TCrowdManage&) = delete;
    TCrowdManage& operator=(const TCrowdManage&) = delete;

    // 0; -2 when a crowd of that id is already held (the older one stays unchanged).
    // The crowd gets OnGetUser for its member lookups.
    int Add(const TCrowdRecord& record);
    TCrowd* Find(std::uint32_t crowdId) const;

    std::size_t Count() const { return crowds_.size(); }
    // The crowd at a list index, or nullptr outside 0..Count()-1.
    TCrowd* GetItem(int index) const;

    // Returns the user store's record of a member, making a blank one for an unknown id
    // (bound by the main window; see MakeUserLookup in ContactAnswers.h).
    TCrowd::GetUserEvent OnGetUser;

private:
    std::vector<std::unique_ptr<TCrowd>> crowds_;
};

}  // namespace kal
