/*
 * Converts a crowd between its fixed-size wire record and a live object whose lists can change.
 * Read and Write place every field by its offset from where the cursor stood at the start, so
 * neither depends on how far the previous field moved it. The TCrowd constructor copies the used
 * slots into two vectors and takes both lists as sent. After that AddManager accepts only members,
 * and RemoveMember withdraws the manager role as well.
 */
#include "messenger/core/Crowd.h"

#include <algorithm>
#include <utility>

#include "platform/base/Gbk.h"

namespace kal {

namespace {

// The sign test has to precede the cast, which would turn a negative count into a huge number and
// so into all slots. A sent byte of 200 is -56 here and gives 0; a manager count of 9 gives 5.
std::size_t ClampCount(std::int8_t count, std::size_t slots) {
    if (count <= 0) return 0;
    return std::min(static_cast<std::size_t>(count), slots);
}

}  // namespace

std::size_t TCrowdRecord::UsedManagerSlots() const {
    return ClampCount(ManagerCount, kManagerSlots);
}

std::size_t TCrowdRecord::UsedMemberSlots() const { return ClampCount(MemberCount, kMemberSlots); }

TCrowdRecord TCrowdRecord::Read(ByteReader& r) {
    const std::size_t base = r.Pos();
    r.Skip(kSize);  // one bounds check for the whole record
    TCrowdRecord c;
    c.CrowdID = r.At(base + kOffCrowdID).U32();
    c.ManagerCount = static_cast<std::int8_t>(r.At(base + kOffManagerCount).U8());
    c.MemberCount = static_cast<std::int8_t>(r.At(base + kOffMemberCount).U8());
    c.OwnerID = r.At(base + kOffOwnerID).U32();
    c.Name = Gbk::ReadShortUtf8(r.At(base + kOffName), kNameCapacity);
    c.Introduction = Gbk::ReadShortUtf8(r.At(base + kOffIntroduction), kIntroductionCapacity);
    // One positioning is enough for the managers, whose ids lie back to back: 242 + 5 * 4 = 262,
    // where the members begin.
    r.At(base + kOffManagers);
    for (auto& id : c.Managers) id = r.U32();
    for (std::size_t i = 0; i < kMemberSlots; ++i) {
        c.Members[i] = r.At(base + kOffMembers + i * kMemberSlotSize).U32();
    }
    // The last member id ends at 262 + 99 * 8 + 4 = 1058, so the cursor still has to move past the
    // final four bytes.
    r.At(base + kSize);
    return c;
}

void TCrowdRecord::Write(ByteWriter& w) const {
    const std::size_t base = w.Pos();
    w.At(base + kSize);
    w.At(base + kOffCrowdID).U32(CrowdID);
    w.At(base + kOffManagerCount).U8(static_cast<std::uint8_t>(ManagerCount));
    w.At(base + kOffMemberCount).U8(static_cast<std::uint8_t>(MemberCount));
    w.At(base + kOffOwnerID).U32(OwnerID);
    Gbk::WriteShortUtf8(w.At(base + kOffName), Name, kNameCapacity);
    Gbk::WriteShortUtf8(w.At(base + kOffIntroduction), Introduction, kIntroductionCapacity);
    w.At(base + kOffManagers);
    for (const auto id : Managers) w.U32(id);
    for (std::size_t i = 0; i < kMemberSlots; ++i) {
        // The zero fills the half of the slot that Read skips, so those four bytes do not survive
        // a read and a write.
        w.At(base + kOffMembers + i * kMemberSlotSize).U32(Members[i]).U32(0);
    }
    w.At(base + kSize);
}

TCrowd::TCrowd(const TCrowdRecord& record, GetUserEvent onGetUser)
    : CrowdID(record.CrowdID),
      Name(record.Name),
      Introduction(record.Introduction),
      OwnerID(record.OwnerID),
      OnGetUser(std::move(onGetUser)) {
    const std::size_t managers = record.UsedManagerSlots();
    // A record can list up to five managers, more than kManagerLimit; they are all kept.
    managers_.assign(record.Managers.begin(), record.Managers.begin() + managers);
    const std::size_t members = record.UsedMemberSlots();
    members_.reserve(members);
    for (std::size_t i = 0; i < members; ++i) members_.push_back({record.Members[i], nullptr});
    // Calling an empty std::function would throw, so without a lookup the User pointers stay null.
    if (!OnGetUser) return;
    for (auto& m : members_) m.User = OnGetUser(m.UserID);
}

bool TCrowd::IsManager(std::uint32_t userId) const {
    return std::find(managers_.begin(), managers_.end(), userId) != managers_.end();
}

bool TCrowd::IsMember(std::uint32_t userId) const {
    return std::any_of(members_.begin(), members_.end(),
                       [userId](const Member& m) { return m.UserID == userId; });
}

int TCrowd::AddMember(TUserRecord* record) {
    if (!record) return -1;
    if (IsMember(record->UserID)) return -2;
    members_.push_back({record->UserID, record});
    return 0;
}

int TCrowd::RemoveMember(std::uint32_t userId) {
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [userId](const Member& m) { return m.UserID == userId; });
    if (it == members_.end()) return -1;
    members_.erase(it);
    // The result is ignored, as -1 only means that the user was no manager.
    RemoveManager(userId);
    return 0;
}

int TCrowd::AddManager(std::uint32_t userId) {
    if (!IsMember(userId)) return -1;
    if (IsManager(userId)) return -2;
    // Tests with >= because the constructor may have taken four or five managers; adding works
    // again once fewer than three are left.
    if (managers_.size() >= kManagerLimit) return -2;
    managers_.push_back(userId);
    return 0;
}

int TCrowd::RemoveManager(std::uint32_t userId) {
    const auto it = std::find(managers_.begin(), managers_.end(), userId);
    if (it == managers_.end()) return -1;
    managers_.erase(it);
    return 0;
}

}  // namespace kal
