#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"

namespace kal {

// One crowd as the server describes it (answer 11082 and the crowd notices).
struct TCrowdRecord {
    static constexpr std::size_t kSize = 1062;
    static constexpr std::size_t kManagerSlots = 5;
    static constexpr std::size_t kMemberSlots = 100;
    static constexpr std::size_t kMemberSlotSize = 8;

    static constexpr std::size_t kOffCrowdID = 0;
    static constexpr std::size_t kOffManagerCount = 4;
    static constexpr std::size_t kOffMemberCount = 5;
    static constexpr std::size_t kOffOwnerID = 6;
    static constexpr std::size_t kOffName = 10;
    static constexpr std::size_t kOffIntroduction = 41;
    static constexpr std::size_t kOffManagers = 242;
    static constexpr std::size_t kOffMembers = 262;

    static constexpr std::size_t kNameCapacity = 30;
    static constexpr std::size_t kIntroductionCapacity = 200;

    std::uint32_t CrowdID = 0;
    // Counts as sent (signed bytes); readers take at most the slots that exist.
    std::int8_t ManagerCount = 0;
    std::int8_t MemberCount = 0;
    std::uint32_t OwnerID = 0;
    std::string Name;
    std::string Introduction;
    std::array<std::uint32_t, kManagerSlots> Managers{};
    // The member slots' user ids; the other 4 bytes of each slot are not read.
    std::array<std::uint32_t, kMemberSlots> Members{};

    // The counts clamped to 0..the slots of the record.
    std::size_t UsedManagerSlots() const;
    std::size_t UsedMemberSlots() const;

    // Reads 1062 bytes at the reader's cursor (throws ByteRangeError when fewer remain).
    static TCrowdRecord Read(ByteReader& r);
    // Writes 1062 bytes at the writer's cursor.
    void Write(ByteWriter& w) const;

    bool operator==(const TCrowdRecord&) const = default;
};

// A crowd of the own user. Members point at user records of the user store, fetched through
// OnGetUser; the crowd never owns a record.
class TCrowd {
public:
    using GetUserEvent = std::function<TUserRecord*(std::uint32_t userId)>;

    static constexpr std::size_t kManagerLimit = 3;

    struct Member {
        std::uint32_t UserID = 0;
        TUserRecord* User = nullptr;  // none when the crowd was made without a lookup
    };

    // Takes id, owner, name and introduction, the listed managers and members (as many as
    // the counts say, at most the record's slots) and asks OnGetUser for each member.
    TCrowd(const TCrowdRecord& record, GetUserEvent onGetUser);
    TCrowd(const TCrowd&) = delete;
    TCrowd& operator=(const TCrowd&) = delete;

    // 0, or -2 when that user already is a member (-1 for no record at all).
    int AddMember(TUserRecord* record);
    // 0, or -1 when the id is not a member; a manager loses that role too.
    int RemoveMember(std::uint32_t userId);
    // 0; -1 when the id is not a member; -2 when it already is a manager or the crowd
    // already has kManagerLimit managers.
    int AddManager(std::uint32_t userId);
    // 0, or -1 when the id is not a manager.
    int RemoveManager(std::uint32_t userId);

    std::size_t ManagerCount() const { return managers_.size(); }
    std::size_t MemberCount() const { return members_.size(); }
    bool IsManager(std::uint32_t userId) const;
    bool IsMember(std::uint32_t userId) const;
    const std::vector<std::uint32_t>& Managers() const { return managers_; }
    const std::vector<Member>& Members() const { return members_; }

    std::uint32_t CrowdID = 0;
    std::string Name;
    std::string Introduction;
    std::uint32_t OwnerID = 0;
    GetUserEvent OnGetUser;
    std::int32_t UnreadCount = 0;  // crowd messages that arrived and are not yet read
    std::int32_t BlinkPhase = 0;   // phase of the crowd's blinking tree icon

private:
    std::vector<std::uint32_t> managers_;
    std::vector<Member> members_;
};

}  // namespace kal
