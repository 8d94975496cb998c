// The scripted server's crowds: creating one, changing its name and introduction, its
// administrators and members, each answered to the asking window's token and only within the
// asker's rights; and the crowd messages passed to the members.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "peers/ImServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

namespace {

// Turns a crowd request into a change of world_.crowds and a single answer. AnswerCrowd checks the
// length and picks a handler. The handler finds the crowd, works out the roles from the stored
// record, edits that record in place and packs an answer that carries back the window value from
// offset 14. The length check has to come first, because the handlers dereference what U32At
// returns without testing it. Messages take a separate path through RelayToCrowd, which reads the
// same records but changes none of them.
constexpr std::uint32_t kMarker = 56;
constexpr std::uint32_t kRefused = 1;
constexpr std::uint32_t kFirstNewCrowd = 6001;

// Gives nullopt when the four bytes do not all fit, so a field at offset 65 needs at least 69
// bytes.
std::optional<std::uint32_t> U32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    if (bytes.size() < offset + 4) return std::nullopt;
    return ByteReader(bytes).At(offset).U32();
}

std::string ShortAt(const std::vector<std::uint8_t>& bytes, std::size_t offset,
                    std::size_t capacity) {
    // The extra byte is the length in front of the text. A field that does not fit reads as empty
    // text.
    if (bytes.size() < offset + capacity + 1) return {};
    ByteReader r(bytes);
    return Gbk::ReadShortUtf8(r.At(offset), capacity);
}

enum class Role { Owner, Admin, Member, None };

bool Lists(const std::uint32_t* first, std::size_t count, std::uint32_t userId) {
    return std::find(first, first + count, userId) != first + count;
}

// The order of the tests matters: the owner also sits in Members, and an administrator stays there
// after promotion, so testing Members first would report both as plain members.
Role RoleIn(const TCrowdRecord& crowd, std::uint32_t userId) {
    if (userId == crowd.OwnerID) return Role::Owner;
    if (Lists(crowd.Managers.data(), crowd.UsedManagerSlots(), userId)) return Role::Admin;
    if (Lists(crowd.Members.data(), crowd.UsedMemberSlots(), userId)) return Role::Member;
    return Role::None;
}

// Takes the first `count` slots' value out, keeping the order of the rest.
template <std::size_t N>
void RemoveSlot(std::array<std::uint32_t, N>& slots, std::int8_t& count, std::uint32_t value) {
    // The count is signed and comes from the record, so it is clamped to 0..N before it is used as
    // a range.
    const std::size_t used = std::min<std::size_t>(std::max<int>(count, 0), N);
    const auto end = slots.begin() + static_cast<std::ptrdiff_t>(used);
    const auto it = std::find(slots.begin(), end, value);
    if (it == end) return;
    // Closes the gap and clears the freed last slot: removing 7 from {5, 7, 9} gives {5, 9, 9},
    // then {5, 9, 0} with a count of 2.
    std::copy(it + 1, end, it);
    slots[used - 1] = 0;
    --count;
}

// The rule of the real server as the clients expect it: the owner manages everything but
// itself; an administrator may add members and remove plain members.
bool MayChange(std::uint32_t request, Role asker, Role target) {
    switch (request) {
        case 11021:  // set administrator: the owner, for a plain member
            return asker == Role::Owner && target == Role::Member;
        case 11031:  // cancel administrator: the owner, for an administrator
            return asker == Role::Owner && target == Role::Admin;
        case 11051:  // add member: owner or administrator, for a user not yet in the crowd
            return (asker == Role::Owner || asker == Role::Admin) && target == Role::None;
        case 11061:  // remove member
            if (asker == Role::Owner) return target == Role::Admin || target == Role::Member;
            return asker == Role::Admin && target == Role::Member;
        default:
            return false;
    }
}

}  // namespace

ImPacket ImCrowdCreatedAnswer(std::uint32_t window, std::uint32_t crowdId, std::string_view name,
                              std::string_view intro) {
    ByteWriter w(262);
    w.At(0).U32(kMarker).U32(11002).At(14).U32(window).At(26).U32(crowdId);
    Gbk::WriteShortUtf8(w.At(30), name, TCrowdRecord::kNameCapacity);
    Gbk::WriteShortUtf8(w.At(61), intro, TCrowdRecord::kIntroductionCapacity);
    return w.Take();
}

// The value is the crowd's id on success and -1 on refusal.
ImPacket ImCrowdInfoAnswer(std::uint32_t window, std::int32_t value) {
    ByteWriter w(30);
    w.At(0).U32(kMarker).U32(11042).At(14).U32(window).At(26).I32(value);
    return w.Take();
}

// The result is 0 when the change was made and kRefused when it was not; the ids are sent back
// either way.
ImPacket ImCrowdMemberAnswer(std::uint32_t answerCode, std::uint32_t window, std::uint32_t crowdId,
                             std::uint32_t userId, std::uint32_t result) {
    ByteWriter w(38);
    w.At(0).U32(kMarker).U32(answerCode).At(14).U32(window);
    w.At(26).U32(crowdId).U32(userId).U32(result);
    return w.Take();
}

// The pointer leads into world_.crowds itself, so a write through it changes the stored crowd.
TCrowdRecord* ImServer::FindCrowd(std::uint32_t crowdId) {
    const auto it = std::find_if(world_.crowds.begin(), world_.crowds.end(),
                                 [&](const TCrowdRecord& c) { return c.CrowdID == crowdId; });
    return it == world_.crowds.end() ? nullptr : &*it;
}

void ImServer::AnswerCrowd(const ImRequest& request, std::vector<Outgoing>& out) {
    // A request that does not hold its fields gets no answer: its layout fault is recorded.
    switch (request.code) {
        case 11001:
            if (request.bytes.size() < 262) return;
            out.push_back(ToClient(request, CreateCrowd(request)));
            return;
        case 11041:
            if (request.bytes.size() < 258) return;
            out.push_back(ToClient(request, SetCrowdInfo(request)));
            return;
        default:
            // 38 bytes cover the window at 14, the crowd at 26 and the user at 30. A code that
            // MayChange does not know is answered as refused.
            if (request.bytes.size() < 38) return;
            out.push_back(ToClient(request, ChangeCrowdMember(request)));
            return;
    }
}

ImPacket ImServer::CreateCrowd(const ImRequest& request) {
    const std::uint32_t owner = SessionUser(request);
    TCrowdRecord crowd;
    // The new id is one above the highest in use, but at least kFirstNewCrowd: with crowds 6001
    // and 6004 it is 6005, with only crowd 900 it is 6001.
    crowd.CrowdID = kFirstNewCrowd;
    for (const TCrowdRecord& c : world_.crowds)
        crowd.CrowdID = std::max(crowd.CrowdID, c.CrowdID + 1);
    crowd.OwnerID = owner;
    crowd.Name = ShortAt(request.bytes, 30, TCrowdRecord::kNameCapacity);
    crowd.Introduction = ShortAt(request.bytes, 61, TCrowdRecord::kIntroductionCapacity);
    crowd.MemberCount = 1;
    // The owner takes a member slot too, since RelayToCrowd walks Members alone and would
    // otherwise pass the owner by.
    crowd.Members[0] = owner;
    world_.crowds.push_back(crowd);
    return ImCrowdCreatedAnswer(*U32At(request.bytes, 14), crowd.CrowdID, crowd.Name,
                                crowd.Introduction);
}

ImPacket ImServer::SetCrowdInfo(const ImRequest& request) {
    const std::uint32_t window = *U32At(request.bytes, 14);
    // The crowd id is at 22 here, not at 26 as in the member requests.
    TCrowdRecord* crowd = FindCrowd(*U32At(request.bytes, 22));
    if (!crowd || RoleIn(*crowd, SessionUser(request)) != Role::Owner)
        return ImCrowdInfoAnswer(window, -1);
    // Both texts are replaced together, so an empty field in the request clears the stored one.
    crowd->Name = ShortAt(request.bytes, 26, TCrowdRecord::kNameCapacity);
    crowd->Introduction = ShortAt(request.bytes, 57, TCrowdRecord::kIntroductionCapacity);
    return ImCrowdInfoAnswer(window, static_cast<std::int32_t>(crowd->CrowdID));
}

ImPacket ImServer::ChangeCrowdMember(const ImRequest& request) {
    const std::uint32_t window = *U32At(request.bytes, 14);
    const std::uint32_t crowdId = *U32At(request.bytes, 26);
    const std::uint32_t userId = *U32At(request.bytes, 30);
    // Each answer code is the request code plus one: 11021 is answered by 11022.
    const std::uint32_t answer = request.code + 1;
    TCrowdRecord* crowd = FindCrowd(crowdId);
    const auto refuse = [&] {
        return ImCrowdMemberAnswer(answer, window, crowdId, userId, kRefused);
    };
    if (!crowd) return refuse();
    // Both roles are read before anything changes, so the rule is judged on the crowd as it stood
    // when the request came.
    if (!MayChange(request.code, RoleIn(*crowd, SessionUser(request)), RoleIn(*crowd, userId)))
        return refuse();
    switch (request.code) {
        case 11021:
            // The number of used slots is also the index of the next free one, so the limit of
            // three must be checked before the write, and the count raised after it.
            if (crowd->UsedManagerSlots() >= 3) return refuse();
            crowd->Managers[crowd->UsedManagerSlots()] = userId;
            ++crowd->ManagerCount;
            break;
        case 11031:
            // The user stays in Members and so falls back to a plain member.
            RemoveSlot(crowd->Managers, crowd->ManagerCount, userId);
            break;
        case 11051:
            if (crowd->UsedMemberSlots() >= TCrowdRecord::kMemberSlots) return refuse();
            crowd->Members[crowd->UsedMemberSlots()] = userId;
            ++crowd->MemberCount;
            break;
        case 11061:
            // An administrator is in both lists. Left in Managers, a removed user would still be
            // an administrator to RoleIn. For a plain member this call changes nothing.
            RemoveSlot(crowd->Managers, crowd->ManagerCount, userId);
            RemoveSlot(crowd->Members, crowd->MemberCount, userId);
            break;
    }
    return ImCrowdMemberAnswer(answer, window, crowdId, userId, 0);
}

void ImServer::RelayToCrowd(const ImRequest& request, std::vector<Outgoing>& out) {
    const auto crowdId = U32At(request.bytes, 65);
    if (!crowdId || request.bytes.size() < 26) return;
    const TCrowdRecord* crowd = FindCrowd(*crowdId);
    const std::uint32_t from = SessionUser(request);
    // Only a member speaks in a crowd, and always as the user of its own session.
    if (!crowd || RoleIn(*crowd, from) == Role::None) return;
    // The copy gets the session's user written over bytes 22 to 25, whatever id the client put
    // there; the rest goes out as received.
    std::vector<std::uint8_t> stamped = request.bytes;
    ByteWriter w;
    w.Bytes(stamped);
    w.At(22).U32(from);
    stamped = w.Take();
    const Endpoint sender{request.ip, request.port};
    for (std::size_t i = 0; i < crowd->UsedMemberSlots(); ++i) {
        const std::uint32_t member = crowd->Members[i];
        const std::vector<Endpoint> endpoints = EndpointsOf(member);
        // Recorded for every member, the sender included; the last value is false for a member
        // with no endpoint, who is sent nothing.
        relays_.push_back({request.code, from, member, !endpoints.empty()});
        // Only the endpoint that sent the message is skipped, so another endpoint of the same user
        // still gets it.
        for (const Endpoint& endpoint : endpoints)
            if (endpoint != sender) out.push_back(ToEndpoint(endpoint, stamped));
    }
}

}  // namespace kal::test
