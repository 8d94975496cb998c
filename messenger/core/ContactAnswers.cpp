/*
 * Turns three server answers into records and puts them into the contact stores. Each Apply
 * function runs its Parse function first and touches a store only when that gave a result, so a
 * packet that is too short changes nothing. The two list answers pass their count through
 * ClampedCount before a loop or a reserve relies on it.
 */
#include "messenger/core/ContactAnswers.h"

#include <algorithm>
#include <string>

#include "platform/base/DebugMsg.h"

namespace kal {

namespace {

using Layout = ContactAnswerLayout;

// How many entries of `size` bytes, `stride` apart from `first`, the packet really holds.
std::size_t EntriesThatFit(std::size_t packetSize, std::size_t first, std::size_t size,
                           std::size_t stride) {
    // Without this test the unsigned subtraction below would wrap round to a huge count. The last
    // entry needs only its size and not a full stride: with first 26, size 100 and stride 110, a
    // packet of 236 bytes holds 110 / 110 + 1 = 2 entries.
    if (packetSize < first + size) return 0;
    return (packetSize - first - size) / stride + 1;
}

// The count at +22 cut to the entries present, or nothing when the count itself is missing.
std::optional<std::size_t> ClampedCount(std::span<const std::uint8_t> packet, std::size_t entrySize,
                                        std::size_t stride) {
    if (packet.size() < Layout::kEntriesOffset) return std::nullopt;
    ByteReader r(packet);
    const std::uint32_t claimed = r.At(Layout::kCountOffset).U32();
    const std::size_t present =
        EntriesThatFit(packet.size(), Layout::kEntriesOffset, entrySize, stride);
    // A claimed count of 5 with room for 2 gives 2, which also keeps the callers' reserve within
    // the packet's real size. A claimed count below what fits is kept, and the bytes behind it
    // stay unread.
    return std::min<std::size_t>(claimed, present);
}

}  // namespace

std::optional<std::vector<TGroupEntry>> ParseFriendGroupsAnswer(
    std::span<const std::uint8_t> packet) {
    const auto count = ClampedCount(packet, TGroupEntry::kSize, TGroupEntry::kSize);
    if (!count) return std::nullopt;
    ByteReader r(packet);
    r.At(Layout::kEntriesOffset);
    std::vector<TGroupEntry> entries;
    entries.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) entries.push_back(TGroupEntry::Read(r));
    return entries;
}

std::optional<std::vector<TNetUserRecord>> ParseFriendListAnswer(
    std::span<const std::uint8_t> packet) {
    const auto count = ClampedCount(packet, TNetUserRecord::kSize, TNetUserRecord::kStride);
    if (!count) return std::nullopt;
    ByteReader r(packet);
    std::vector<TNetUserRecord> records;
    records.reserve(*count);
    for (std::size_t i = 0; i < *count; ++i) {
        // The reader is placed anew for each record, because the records start kStride bytes apart
        // however many bytes one Read takes.
        r.At(Layout::kEntriesOffset + i * TNetUserRecord::kStride);
        records.push_back(TNetUserRecord::Read(r));
    }
    return records;
}

std::optional<TCrowdRecord> ParseCrowdAnswer(std::span<const std::uint8_t> packet) {
    if (packet.size() < Layout::kCrowdRecordOffset + TCrowdRecord::kSize) return std::nullopt;
    ByteReader r(packet);
    r.At(Layout::kCrowdRecordOffset);
    return TCrowdRecord::Read(r);
}

bool ApplyFriendGroupsAnswer(std::span<const std::uint8_t> packet, TUserStore& store) {
    auto entries = ParseFriendGroupsAnswer(packet);
    if (!entries) return false;
    // Clearing and refilling share one Edit call, so nobody else who takes the lock sees a
    // half-filled list.
    store.Edit([&](auto&, auto&, TUserGroup& groups) {
        groups.Clear();
        for (auto& entry : *entries) groups.Add(entry);
    });
    return true;
}

bool ApplyFriendListAnswer(std::span<const std::uint8_t> packet, TUserStore& store) {
    const auto records = ParseFriendListAnswer(packet);
    if (!records) return false;
    for (const auto& record : *records) {
        const bool joined = store.Edit([&](TUserManage& users, TUserFriendManage& friends, auto&) {
            // The user is stored first because the friend list is given the store's own record,
            // not the one parsed from the packet. The Find below keeps a user already listed from
            // being added twice.
            TUserRecord* stored = users.AddOrUpdateNet(record);
            return !friends.Find(stored->UserID) && friends.Add(stored);
        });
        if (joined) DebugMsg("DoAnsFriendList" + std::to_string(record.UserID));
    }
    return true;
}

std::optional<int> ApplyCrowdAnswer(std::span<const std::uint8_t> packet, TCrowdManage& crowds) {
    const auto record = ParseCrowdAnswer(packet);
    if (!record) return std::nullopt;
    return crowds.Add(*record);
}

TCrowd::GetUserEvent MakeUserLookup(TUserStore& store) {
    // The store is captured by reference, so it must outlive the returned function.
    return [&store](std::uint32_t userId) {
        return store.Edit(
            [&](TUserManage& users, auto&, auto&) { return users.FindOrAdd(userId); });
    };
}

}  // namespace kal
