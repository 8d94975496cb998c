#include "messenger/peer/ReostHandShakeManage.h"

#include <algorithm>

namespace kal {

int TReostHandShakeManage::Add(std::unique_ptr<TReostHandShakeSession> session) {
    if (!session) return -1;
    sessions_.push_back(std::move(session));
    return static_cast<int>(sessions_.size()) - 1;
}

TReostHandShakeSession* TReostHandShakeManage::GetItem(std::size_t index) const {
    return index < sessions_.size() ? sessions_[index].get() : nullptr;
}

TReostHandShakeSession* TReostHandShakeManage::FindByPeer(std::uint32_t peerId) const {
    for (const auto& s : sessions_)
        if (s->PeerID() == peerId) return s.get();
    return nullptr;
}

TReostHandShakeSession* TReostHandShakeManage::FindByKey(std::string_view sessionKey) const {
    for (const auto& s : sessions_)
        if (s->SessionKey() == sessionKey) return s.get();
    return nullptr;
}

bool TReostHandShakeManage::RemoveByPeer(std::uint32_t peerId) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s->PeerID() == peerId; });
    if (it == sessions_.end()) return false;
    sessions_.erase(it);
    return true;
}

bool TReostHandShakeManage::RemoveByKey(std::string_view sessionKey) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s->SessionKey() == sessionKey; });
    if (it == sessions_.end()) return false;
    sessions_.erase(it);
    return true;
}

}  // namespace kal
