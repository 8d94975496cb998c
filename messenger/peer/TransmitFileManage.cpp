#include "messenger/peer/TransmitFileManage.h"

#include <algorithm>

namespace kal {
namespace {

bool SameKey(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

int TTransmitFileManage::Add(std::unique_ptr<TTransmitFileSession> session) {
    if (!session) return -1;
    sessions_.push_back(std::move(session));
    return static_cast<int>(sessions_.size()) - 1;
}

TTransmitFileSession* TTransmitFileManage::GetItem(std::size_t index) const {
    return index < sessions_.size() ? sessions_[index].get() : nullptr;
}

TTransmitFileSession* TTransmitFileManage::FindByKey(std::string_view fileKey) const {
    for (const auto& s : sessions_)
        if (SameKey(s->FileKey(), fileKey)) return s.get();
    return nullptr;
}

TTransmitFileSession* TTransmitFileManage::FindForWindow(std::uint32_t window) const {
    for (const auto& s : sessions_)
        if (s->Window() == window) return s.get();
    return nullptr;
}

bool TTransmitFileManage::RemoveByKey(std::string_view fileKey) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return SameKey(s->FileKey(), fileKey); });
    if (it == sessions_.end()) return false;
    sessions_.erase(it);
    return true;
}

bool TTransmitFileManage::RemoveForWindow(std::uint32_t window) {
    const auto it = std::find_if(sessions_.begin(), sessions_.end(),
                                 [&](const auto& s) { return s->Window() == window; });
    if (it == sessions_.end()) return false;
    sessions_.erase(it);
    return true;
}

}  // namespace kal
