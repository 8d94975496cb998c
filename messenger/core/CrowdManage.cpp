/*
 * Holds the crowds under unique ids and finds them by a linear scan or by list index.
 */
#include "messenger/core/CrowdManage.h"

namespace kal {

int TCrowdManage::Add(const TCrowdRecord& record) {
    if (Find(record.CrowdID)) return -2;
    // The crowd gets its own copy of OnGetUser, so a lookup bound later does not reach crowds
    // already added.
    crowds_.push_back(std::make_unique<TCrowd>(record, OnGetUser));
    return 0;
}

TCrowd* TCrowdManage::Find(std::uint32_t crowdId) const {
    for (const auto& crowd : crowds_) {
        if (crowd->CrowdID == crowdId) return crowd.get();
    }
    return nullptr;
}

TCrowd* TCrowdManage::GetItem(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= crowds_.size()) return nullptr;
    return crowds_[static_cast<std::size_t>(index)].get();
}

}  // namespace kal
