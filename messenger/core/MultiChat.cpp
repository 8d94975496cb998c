/*
 * Keeps the member list of one group chat and sends its packets through the function given at
 * construction, a separate packet for each addressed member. For incoming join and leave notices
 * it only judges whether the sender may be believed; the caller carries out the result.
 */
#include "messenger/core/MultiChat.h"

#include <algorithm>

namespace kal {

namespace {
// Where a 20001 names the member it is addressed to.
constexpr std::size_t kAddressedMemberOffset = 107;
}  // namespace

TMultiChat::TMultiChat(const TUserRecord& own, SendFn send) : own_(own), send_(std::move(send)) {}

const TUserRecord* TMultiChat::FindMember(std::uint32_t userId) const {
    const auto it = std::find_if(members_.begin(), members_.end(),
                                 [&](const TUserRecord& r) { return r.UserID == userId; });
    // The pointer leads into members_, so it must not be kept across AddMember or RemoveMember.
    return it == members_.end() ? nullptr : &*it;
}

TMultiChat::AddResult TMultiChat::AddMember(const TUserRecord& record) {
    // Fullness is tested first, so a user already in a full list gives Full and not AlreadyThere.
    if (members_.size() >= kMaxMembers) return AddResult::Full;
    if (FindMember(record.UserID)) return AddResult::AlreadyThere;
    members_.push_back(record);
    return AddResult::Added;
}

bool TMultiChat::RemoveMember(std::uint32_t userId) {
    return std::erase_if(members_, [&](const TUserRecord& r) { return r.UserID == userId; }) > 0;
}

void TMultiChat::ForEachOther(const std::function<void(const TUserRecord&)>& fn) const {
    for (const TUserRecord& m : members_)
        if (m.UserID != own_.UserID) fn(m);
}

void TMultiChat::SendJoin(const TUserRecord& newcomer) const {
    for (const TUserRecord& m : members_) {
        if (m.UserID == own_.UserID || m.UserID == newcomer.UserID) continue;
        send_(BuildMultiJoin(own_, m.UserID, SessionID, false, newcomer));
    }
    // The second loop tells the newcomer about the members, the own user included. With own user
    // A, member B and newcomer C, B hears of C, then C hears of A and B: three packets.
    for (const TUserRecord& m : members_) {
        if (m.UserID == newcomer.UserID) continue;
        send_(BuildMultiJoin(own_, newcomer.UserID, SessionID, m.UserID == HostID, m));
    }
}

int TMultiChat::SendText(std::string_view html, std::uint32_t price, TDateTime sendTime) const {
    IMPacket packet = BuildMultiChatMessage(own_, SessionID, 0, html, price, sendTime);
    int sends = 0;
    ForEachOther([&](const TUserRecord& m) {
        // The packet is built once for member 0, and only its four address bytes change, lowest
        // first: id 0x00012345 is written as 45 23 01 00.
        for (std::size_t i = 0; i < 4; ++i)
            packet[kAddressedMemberOffset + i] = static_cast<std::uint8_t>(m.UserID >> (8 * i));
        send_(packet);
        ++sends;
    });
    return sends;
}

void TMultiChat::SendLeave() const {
    for (const TUserRecord& m : members_)
        send_(BuildMultiLeave(own_, m.UserID, SessionID, IsCreator));
}

void TMultiChat::SendAway(std::uint32_t memberId) const {
    // The creator flag is set whatever IsCreator says, because LeaveEffectOf on the receiving side
    // ends the chat only for a flagged notice from its host.
    send_(BuildMultiLeave(own_, memberId, SessionID, true));
}

void TMultiChat::SendMagicEmotion(std::uint32_t emotionId) const {
    ForEachOther([&](const TUserRecord& m) {
        send_(BuildMagicEmotion(own_, m.UserID, m.NickName, emotionId, true));
    });
}

bool TMultiChat::TakesHostFlag(const TMultiJoinNotice& notice) const {
    // An Inviter of 0 means there is none, and then no notice can name a host.
    return notice.Host && Inviter != 0 && notice.Member.UserID == Inviter;
}

TMultiChat::LeaveEffect TMultiChat::LeaveEffectOf(const TMultiLeaveNotice& notice) const {
    if (notice.IsCreator) {
        // Only the one who invited this window may end the chat for it (or send it away).
        const std::uint32_t host = IsCreator ? own_.UserID : Inviter;
        return host != 0 && notice.SenderID == host ? LeaveEffect::ChatEnded : LeaveEffect::Ignored;
    }
    return FindMember(notice.SenderID) ? LeaveEffect::MemberLeft : LeaveEffect::Ignored;
}

}  // namespace kal
