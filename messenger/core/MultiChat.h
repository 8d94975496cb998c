#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "messenger/core/ConversationNotices.h"
#include "messenger/core/DateTime.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/UserRecord.h"

namespace kal {

// One multi-person chat as its window holds it: the session id, who created it, the members
// (the own user first) and what the window sends to them. There is no room on the server:
// every message goes out once per member, addressed by user id. Main thread only.
class TMultiChat {
public:
    static constexpr std::size_t kMaxMembers = 6;
    using SendFn = std::function<void(const IMPacket&)>;

    // `own` is the logged-in user's record, read at each send (its header fields change with
    // each login); `send` puts a record on the command channel.
    TMultiChat(const TUserRecord& own, SendFn send);

    std::string SessionID;
    bool IsCreator = false;
    // The creator; 0 in an invited window until the host's join record arrives.
    std::uint32_t HostID = 0;
    // The sender of the invitation (50021) that opened an invited window: the only user whose
    // join record may make it the host and whose leave with the creator flag ends the chat.
    std::uint32_t Inviter = 0;

    const std::vector<TUserRecord>& Members() const { return members_; }
    const TUserRecord* FindMember(std::uint32_t userId) const;
    std::uint32_t OwnID() const { return own_.UserID; }

    enum class AddResult { Added, AlreadyThere, Full };
    AddResult AddMember(const TUserRecord& record);
    bool RemoveMember(std::uint32_t userId);

    // The join exchange for a member just added: the others learn of the newcomer (host flag
    // 0), the newcomer learns of every other member, the own user included, each flagged when
    // it is the host.
    void SendJoin(const TUserRecord& newcomer) const;
    // One 20001 built once, sent to every member but the own user with only the addressed
    // member changed. The number of sends.
    int SendText(std::string_view html, std::uint32_t price, TDateTime sendTime) const;
    // 20099 with the own creator flag to every member, the own user included.
    void SendLeave() const;
    // "请他离开": one 20099 with the creator flag to that member only.
    void SendAway(std::uint32_t memberId) const;
    // 20101 to every member but the own user.
    void SendMagicEmotion(std::uint32_t emotionId) const;
    // The audio/video signalling to every member but the own user, or to one member.
    void ForEachOther(const std::function<void(const TUserRecord&)>& fn) const;

    // Whether a join record's host flag is believed: only for the inviter's own record.
    bool TakesHostFlag(const TMultiJoinNotice& notice) const;
    // What a leave record does here.
    enum class LeaveEffect { Ignored, ChatEnded, MemberLeft };
    LeaveEffect LeaveEffectOf(const TMultiLeaveNotice& notice) const;

private:
    const TUserRecord& own_;
    SendFn send_;
    std::vector<TUserRecord> members_;
};

}  // namespace kal
