#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/ByteIO.h"

namespace kal {

// One friend group: as the group-list answer 10027 carries it, one entry after another, and
// as the history database caches it.
struct TGroupEntry {
    static constexpr std::size_t kSize = 33;
    static constexpr std::size_t kOffGroupID = 0;
    static constexpr std::size_t kOffGroupName = 2;
    static constexpr std::size_t kNameCapacity = 30;  // GBK bytes

    std::int16_t GroupID = 0;
    std::string GroupName;  // UTF-8

    // Reads 33 bytes at the reader's cursor (throws ByteRangeError when fewer remain).
    static TGroupEntry Read(ByteReader& r);
    // Writes 33 bytes at the writer's cursor.
    void Write(ByteWriter& w) const;

    bool operator==(const TGroupEntry&) const = default;
};

// The longest prefix of a UTF-8 text whose GBK form fits `gbkBytes` bytes, cut on a
// character boundary.
std::string CutToGbkBytes(std::string_view utf8, std::size_t gbkBytes);

// The own user's friend groups, in the order added, keyed by group id. Owns its entries;
// an entry keeps its address until it is removed or the list cleared.
class TUserGroup {
public:
    TUserGroup() = default;
    TUserGroup(const TUserGroup&) = delete;
    TUserGroup& operator=(const TUserGroup&) = delete;

    // Stores a copy of `entry` (name cut to 30 GBK bytes). While a listed group has the same
    // id the id is raised by one, in `entry` too, so ids stay distinct. nullptr only when
    // every 16-bit id is taken.
    TGroupEntry* Add(TGroupEntry& entry);
    // False when no group has that id.
    bool Remove(std::int16_t groupId);
    // The renamed entry (name cut to 30 GBK bytes), or nullptr for an absent id.
    TGroupEntry* Rename(std::int16_t groupId, std::string_view name);
    TGroupEntry* Find(std::int16_t groupId) const;
    // The entry at a list index, or nullptr outside 0..Count()-1.
    TGroupEntry* GetItem(int index) const;
    int LastIndex() const { return static_cast<int>(entries_.size()) - 1; }
    std::size_t Count() const { return entries_.size(); }
    void Clear();

private:
    std::vector<std::unique_ptr<TGroupEntry>> entries_;
    std::set<std::int16_t> ids_;
};

}  // namespace kal
