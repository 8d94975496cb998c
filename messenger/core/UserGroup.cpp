#include "messenger/core/UserGroup.h"

#include <algorithm>
#include <utility>

#include "platform/base/Gbk.h"

namespace kal {

TGroupEntry TGroupEntry::Read(ByteReader& r) {
    const std::size_t base = r.Pos();
    r.Skip(kSize);  // one bounds check for the whole entry
    TGroupEntry e;
    e.GroupID = r.At(base + kOffGroupID).I16();
    e.GroupName = Gbk::ReadShortUtf8(r.At(base + kOffGroupName), kNameCapacity);
    return e;
}

void TGroupEntry::Write(ByteWriter& w) const {
    const std::size_t base = w.Pos();
    w.At(base + kOffGroupID).U16(static_cast<std::uint16_t>(GroupID));
    Gbk::WriteShortUtf8(w.At(base + kOffGroupName), GroupName, kNameCapacity);
}

std::string CutToGbkBytes(std::string_view utf8, std::size_t gbkBytes) {
    const std::string gbk = Gbk::FromUtf8(utf8);
    if (gbk.size() <= gbkBytes) return std::string(utf8);
    return Gbk::ToUtf8(Gbk::Cut(gbk, gbkBytes));
}

TGroupEntry* TUserGroup::Add(TGroupEntry& entry) {
    constexpr std::size_t kAllIds = 65536;
    if (ids_.size() >= kAllIds) return nullptr;
    while (ids_.count(entry.GroupID)) {
        entry.GroupID = static_cast<std::int16_t>(static_cast<std::uint16_t>(entry.GroupID) + 1);
    }
    auto stored = std::make_unique<TGroupEntry>();
    stored->GroupID = entry.GroupID;
    stored->GroupName = CutToGbkBytes(entry.GroupName, TGroupEntry::kNameCapacity);
    ids_.insert(stored->GroupID);
    entries_.push_back(std::move(stored));
    return entries_.back().get();
}

bool TUserGroup::Remove(std::int16_t groupId) {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [groupId](const auto& e) { return e->GroupID == groupId; });
    if (it == entries_.end()) return false;
    entries_.erase(it);
    ids_.erase(groupId);
    return true;
}

TGroupEntry* TUserGroup::Rename(std::int16_t groupId, std::string_view name) {
    TGroupEntry* entry = Find(groupId);
    if (!entry) return nullptr;
    entry->GroupName = CutToGbkBytes(name, TGroupEntry::kNameCapacity);
    return entry;
}

TGroupEntry* TUserGroup::Find(std::int16_t groupId) const {
    for (const auto& e : entries_) {
        if (e->GroupID == groupId) return e.get();
    }
    return nullptr;
}

TGroupEntry* TUserGroup::GetItem(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return nullptr;
    return entries_[static_cast<std::size_t>(index)].get();
}

void TUserGroup::Clear() {
    entries_.clear();
    ids_.clear();
}

}  // namespace kal
