// The room server's microphones: public, private and the queue, one-to-one viewing of private
// microphones and recording requests relayed between members.
#include <algorithm>

#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

using namespace hallcheck;

namespace {

using roompackets::Head;

// Builds the 20-byte answer shared by 30002, 30012 and 30032: the user's id follows the code at +8
// and the result fills the last four bytes at +16.
HallPacket Result20(std::uint32_t code, std::uint32_t userId, std::uint32_t result) {
    auto w = Head(20, code);
    w.U32(userId).At(16).U32(result);
    return w.Take();
}

}  // namespace

// Returns the lowest of the four public slots that is open in the room record and held by no
// member, or -1 when there is none. Callers test for -1 before they grant a public microphone, so
// that GrantMic never has to place a member without a slot.
std::int16_t RoomServer::FreeSlot(const RoomState& room) {
    const std::uint32_t slots = U32(room.record, roominfo::kMicSlots);
    for (std::int16_t s = 0; s < 4; ++s) {
        // Each slot takes two bits of the word and the lower one says that it is open. With 0x41
        // bits 0 and 6 are set, so slots 0 and 3 are open; if a member holds slot 0, the answer is
        // 3.
        const bool open = (slots >> (2 * s)) & 1u;
        const bool taken = std::any_of(room.members.begin(), room.members.end(),
                                       [&](const RoomMember& m) { return m.slot == s; });
        if (open && !taken) return s;
    }
    return -1;
}

// Moves a member to microphone type 1 to 7, updates his record, his slot and the room's queue
// together, then tells him and the room. It checks nothing itself: the callers have already
// refused a type he holds and a public microphone without a free slot.
void RoomServer::GrantMic(RoomState& room, RoomMember& member, std::uint8_t type,
                          std::uint32_t operatorId, Answers& outs) {
    auto& r = member.record;
    // Read before the record is overwritten, because 8033 reports both the old and the new type.
    const std::uint8_t previous = RoomUserMicType(r);
    // He leaves the queue whatever he is granted, so a queued member put on a public microphone
    // does not stay in line, and type 6 below cannot list him twice.
    std::erase(room.queue, member.Id());
    member.slot = type == 1 ? FreeSlot(room) : -1;
    std::int16_t place = -1;
    // Type 6 is the queue. The place is the size before he is appended, so the first in line gets
    // 0 and one who comes behind two others gets 2. Other types keep -1, which goes into the
    // record and the packet as 0xFFFF.
    if (type == 6) {
        place = static_cast<std::int16_t>(room.queue.size());
        room.queue.push_back(member.Id());
    }
    // Time is limited on a public microphone alone; the other types carry 0 here.
    const std::uint32_t allowed = type == 1 ? rooms_.micTimeAllowed : 0;
    PutU8(r, roomuser::kMicType, type);
    PutU32(r, roomuser::kMicUsed, 0);
    PutU32(r, roomuser::kMicAllowed, allowed);
    PutU16(r, roomuser::kQueuePlace, static_cast<std::uint16_t>(place));

    // The member himself gets 11107 with the relay's address, and the room gets 8033 with the
    // change. In 8033 the operator is the member's own id when he asked himself, and the id of
    // whoever put him on after 30031.
    auto granted = Head(43, 11107);
    granted.At(32).U32(member.Id()).U8(type).U32(rooms_.relayIp).U16(rooms_.relayPort);
    To(outs, member, granted.Take());
    auto changed = Head(44, 8033);
    changed.U32(member.Id()).At(16).U32(operatorId).At(24).U8(previous).U8(type);
    changed.U16(static_cast<std::uint16_t>(member.slot)).U32(rooms_.relayIp).U16(rooms_.relayPort);
    changed.U32(0).U32(allowed).U16(static_cast<std::uint16_t>(place));
    ToRoom(outs, room, changed.Take());
}

// Takes a member off whatever microphone or queue place he has and announces it with 9014. The
// callers make sure that his type is not 0. They pass his own id with reason 0 when he leaves by
// himself, and the operator's id with reason 3 when he is taken off.
void RoomServer::LeaveMic(RoomState& room, RoomMember& member, std::int32_t operatorId,
                          std::int16_t reason, Answers& outs) {
    // The packet is filled before the state is cleared, since it must name the slot he is leaving;
    // after the reset below it would read 0xFFFF. A member who was on no public slot is reported
    // with 0xFFFF anyway.
    auto left = Head(24, 9014);
    left.I32(operatorId).At(16).U32(member.Id());
    left.U16(static_cast<std::uint16_t>(member.slot)).U16(static_cast<std::uint16_t>(reason));
    auto& r = member.record;
    PutU8(r, roomuser::kMicType, 0);
    PutU32(r, roomuser::kMicUsed, 0);
    PutU32(r, roomuser::kMicAllowed, 0);
    // 0xFFFF is -1 as 16 bits, the mark for no queue place; 0 would mean first in line.
    PutU16(r, roomuser::kQueuePlace, 0xFFFF);
    member.slot = -1;
    std::erase(room.queue, member.Id());
    ToRoom(outs, room, left.Take());
}

// 30001, 31 bytes: +26 requested type 1 to 7; +27 u16 gift; +29 u16 count (both 0 but for a
// paid private microphone, type 5, where both are at least 1).
void RoomServer::Check30001(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    const std::uint8_t type = b[26];
    if (type < 1 || type > 7) faults.push_back("requested type " + std::to_string(type));
    // Gift and count must come together with type 5 and stay 0 otherwise: type 5 with gift 3 and
    // count 0 is a fault, and so is type 1 with gift 3.
    const std::uint16_t gift = U16(b, 27), count = U16(b, 29);
    if (type == 5 && (gift == 0 || count == 0)) faults.push_back("a paid microphone without gift");
    if (type != 5 && (gift != 0 || count != 0))
        faults.push_back("a gift with type " + std::to_string(type));
}

HallServer::Answers RoomServer::Answer30001(const HallRequest& request) {
    RoomState* room = nullptr;
    RoomMember* m = Sender(request, &room);
    if (m == nullptr) return {};
    const std::uint8_t type = request.bytes[26];
    // A scripted refusal comes first, and the server's own rules are tried only while the result
    // is still 0: 7 when he already has that type, 6 when a public microphone is asked for and no
    // slot is free.
    std::uint32_t result = rooms_.micRefusal;
    if (result == 0 && RoomUserMicType(m->record) == type) result = 7;
    if (result == 0 && type == 1 && FreeSlot(*room) < 0) result = 6;
    Answers outs;
    // 30002 is sent for refusals alone. A success is answered by the 11107 and 8033 that GrantMic
    // adds.
    if (result != 0)
        To(outs, *m, Result20(30002, m->Id(), result));
    else
        GrantMic(*room, *m, type, m->Id(), outs);
    return outs;
}

// A member on no microphone, or a sender who is not found, gets no answer and changes nothing. The
// type test also keeps LeaveMic from announcing a departure that did not happen.
HallServer::Answers RoomServer::Answer30021(const HallRequest& request) {
    RoomState* room = nullptr;
    RoomMember* m = Sender(request, &room);
    Answers outs;
    if (m != nullptr && RoomUserMicType(m->record) != 0)
        LeaveMic(*room, *m, static_cast<std::int32_t>(m->Id()), 0, outs);
    return outs;
}

// 20098, 21 bytes: header fields to +20; +20 own video on (0 or 1).
void RoomServer::Check20098(const HallRequest& request, HallFaults& faults) const {
    if (request.bytes[20] > 1) faults.push_back("video flag beyond 1");
}

HallServer::Answers RoomServer::Answer20098(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* m = Sender(request, &room);
    if (m == nullptr) return {};
    // 8009 carries the sender's id at +8 and passes his flag on unchanged at +20.
    auto w = Head(21, 8009);
    w.U32(m->Id()).At(20).U8(request.bytes[20]);
    Answers outs;
    ToRoom(outs, *room, w.Take(), m->Id());
    return outs;
}

// 30011, 30 bytes: +26 the member to take off his microphone. 30012: +16 result; 9014 reason 3.
HallServer::Answers RoomServer::Answer30011(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    // The lookup may fail. The operator still gets his 30012 with the scripted result, and the
    // test below keeps the null pointer from being used.
    RoomMember* m = Find(U32(request.bytes, 26));
    const std::uint32_t result = rooms_.takeOffResult;
    Answers outs;
    To(outs, *op, Result20(30012, op->Id(), result));
    // The room hears 9014 only when the scripted result is 0 and the member really has a
    // microphone or a queue place, so 30012 may report 0 with no 9014 behind it.
    if (result == 0 && m != nullptr && RoomUserMicType(m->record) != 0)
        LeaveMic(*room, *m, static_cast<std::int32_t>(op->Id()), 3, outs);
    return outs;
}

// 30031, 37 bytes: +26 seven zero bytes; +33 the member to put on a public microphone.
void RoomServer::Check30031(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 26, 33, "the bytes before the member");
    if (U32(request.bytes, 33) == 0) faults.push_back("member 0 at +33");
}

HallServer::Answers RoomServer::Answer30031(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    RoomMember* m = Find(U32(request.bytes, 33));
    // The first reason found wins: the scripted result, then 4 for an unknown member, 5 for one
    // already on a public microphone, 6 for one on types 2 to 5, and 3 when no slot is free. The
    // null test has to stay first, because the later ones read the member's record whenever the
    // result is still 0.
    std::int32_t result = rooms_.putOnResult;
    if (result == 0 && m == nullptr) result = 4;
    if (result == 0 && RoomUserMicType(m->record) == 1) result = 5;
    if (result == 0 && RoomUserMicType(m->record) >= 2 && RoomUserMicType(m->record) <= 5)
        result = 6;
    if (result == 0 && FreeSlot(*room) < 0) result = 3;
    Answers outs;
    To(outs, *op, Result20(30032, op->Id(), static_cast<std::uint32_t>(result)));
    // A queued member, type 6, passes the tests above; GrantMic then takes him out of the queue.
    // The operator's 30032 stands before the 11107 and 8033 in the answers.
    if (result == 0) GrantMic(*room, *m, 1, op->Id(), outs);
    return outs;
}

// 30033, 31 bytes: +26 the member to get a minute more. 30034, 31 bytes: +30 result; 8034.
HallServer::Answers RoomServer::Answer30033(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    RoomMember* m = Find(U32(request.bytes, 26));
    std::uint8_t result = rooms_.micTimeResult;
    // The null test must precede the type test, which reads the record only while the result is 0.
    // A member who is not on a public microphone gives 3.
    if (result == 0 && m == nullptr) result = 1;
    if (result == 0 && RoomUserMicType(m->record) != 1) result = 3;
    Answers outs;
    auto answer = Head(31, 30034);
    answer.At(30).U8(result);
    To(outs, *op, answer.Take());
    if (result != 0) return outs;
    // The allowance is counted in milliseconds, so 60000 is the minute: 120000 becomes 180000. The
    // used time is left as it is.
    PutU32(m->record, roomuser::kMicAllowed, U32(m->record, roomuser::kMicAllowed) + 60000);
    auto added = Head(82, 8034);
    added.U32(op->Id()).At(16);
    // Nicknames read from a record are already GBK, so they are written without conversion. Each
    // takes a length byte and 30 bytes: 16 + 31 brings the member's id to +47, and 51 + 31 ends
    // the packet at 82.
    Gbk::WriteShort(added, RoomUserNick(op->record), 30);
    added.At(47).U32(m->Id());
    Gbk::WriteShort(added, RoomUserNick(m->record), 30);
    ToRoom(outs, *room, added.Take());
    return outs;
}

// 30035, 40 bytes: +26 five zero bytes; +31 member; +35 his queue place; +39 move 0 to 3.
void RoomServer::Check30035(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    Zero(faults, b, 26, 31, "the bytes before the member");
    if (b[39] > 3) faults.push_back("move " + std::to_string(b[39]) + " beyond 3");
    const RoomState* room = nullptr;
    // Called for the room it finds; the place is not checked if there is none. The size test below
    // comes before the indexing, so a place beyond the queue is reported and not read.
    Sender(request, &room);
    const std::uint32_t place = U32(b, 35);
    if (room && (place >= room->queue.size() || room->queue[place] != U32(b, 31)))
        faults.push_back("member " + std::to_string(U32(b, 31)) + " is not at queue place " +
                         std::to_string(place));
}

HallServer::Answers RoomServer::Answer30035(const HallRequest& request) {
    const auto& b = request.bytes;
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    Answers outs;
    const std::uint32_t member = U32(b, 31), old = U32(b, 35);
    const std::uint8_t move = b[39];
    auto& q = room->queue;
    // Both the place and the member must match, so a request made from an outdated list moves
    // nobody: with the queue 5, 7, 9, place 1 and member 9 are refused. A place past the end stops
    // the test before the queue is indexed.
    if (rooms_.queueMoveRefused || old >= q.size() || q[old] != member) {
        auto refused = Head(27, 30036);
        refused.At(26).U8(1);
        To(outs, *op, refused.Take());
        return outs;
    }
    // The test above has shown that the queue holds at least one member, so the subtraction cannot
    // wrap.
    const std::size_t last = q.size() - 1;
    // Move 0 goes to the front, 1 one place forward, 2 one place back and 3 to the end. The ends
    // are clamped, so the first member moved forward stays at 0.
    const std::size_t to = move == 0   ? 0
                           : move == 1 ? (old == 0 ? 0 : old - 1)
                           : move == 2 ? std::min<std::size_t>(old + 1, last)
                                       : last;
    // The target is the final place, counted after the removal. From A, B, C, D, moving B back one
    // gives target 2: the removal leaves A, C, D and the insertion makes A, C, B, D. For move 3
    // the target equals the shortened size, which inserts at the end.
    q.erase(q.begin() + old);
    q.insert(q.begin() + static_cast<std::ptrdiff_t>(to), member);
    // Entries start at +40 and take 8 bytes, so three members make 64 bytes.
    auto moved = Head(40 + 8 * q.size(), 8035);
    moved.U32(op->Id()).At(23).U32(old).U32(member).U32(static_cast<std::uint32_t>(to)).U8(move);
    moved.U32(static_cast<std::uint32_t>(q.size()));
    for (std::size_t i = 0; i < q.size(); ++i) {
        moved.U32(q[i]).U32(0);
        // A move shifts others too, so the place in each record found is rewritten to agree with
        // the list sent.
        if (RoomMember* m = Find(q[i]))
            PutU16(m->record, roomuser::kQueuePlace, static_cast<std::uint16_t>(i));
    }
    ToRoom(outs, *room, moved.Take());
    return outs;
}

// ---- private microphones ----

// 20091, 33 bytes: +26 the owner asked for; +30 zero.
void RoomServer::Check20091(const HallRequest& request, HallFaults& faults) const {
    if (U32(request.bytes, 26) == 0) faults.push_back("owner 0 at +26");
    // The byte at +32 must be zero in a request; in the 20091 that the server sends to the owner
    // it is the flag that asks for his consent.
    Zero(faults, request.bytes, 30, 33, "the bytes after the owner");
}

namespace {
HallPacket ViewGranted(std::uint32_t asker, std::uint32_t owner, std::uint8_t type,
                       std::uint32_t relayIp, std::uint16_t relayPort) {
    auto w = Head(31, 20097);
    w.U32(asker).At(20).U32(owner).U8(type).U32(relayIp).U16(relayPort);
    return w.Take();
}
// Reason 1 stands for an owner who is unknown or on no private microphone, 2 for a friends'
// microphone.
HallPacket ViewFailed(std::uint32_t owner, std::uint32_t reason) {
    auto w = Head(59, 20090);
    w.At(51).U32(owner).U32(reason);
    return w.Take();
}
}  // namespace

// The owner of a confirm-type private microphone (4) is asked (20091 with +32 set) and answers
// 20092; other private microphones are granted at once (20097); a friends' microphone (3) and
// an owner on none fail (20090).
HallServer::Answers RoomServer::Answer20091(const HallRequest& request) {
    const RoomMember* asker = Sender(request);
    if (asker == nullptr) return {};
    const std::uint32_t ownerId = U32(request.bytes, 26);
    const RoomMember* owner = Find(ownerId);
    const std::uint8_t type = owner ? RoomUserMicType(owner->record) : 0;
    Answers outs;
    if (owner == nullptr || type < 2 || type > 5) {
        To(outs, *asker, ViewFailed(ownerId, 1));
    } else if (type == 3) {
        To(outs, *asker, ViewFailed(ownerId, 2));
    } else {
        // The ids change places on the way: the owner stands at +26 in the request, but here he is
        // at +8 and the asker at +26. The owner is told for types 2 and 5 as well, with 0 at +32,
        // while the asker gets his 20097 at once. For type 4 the asker hears nothing until the
        // owner's 20092 reaches Answer20092.
        auto asked = Head(33, 20091);
        asked.U32(ownerId).At(26).U32(asker->Id()).At(32).U8(type == 4 ? 1 : 0);
        To(outs, *owner, asked.Take());
        if (type != 4)
            To(outs, *asker,
               ViewGranted(asker->Id(), ownerId, type, rooms_.relayIp, rooms_.relayPort));
    }
    return outs;
}

// 20092, 25 bytes: magic, code, id, room, per-login; +20 the member who asked; +24 accepted.
void RoomServer::Check20092(const HallRequest& request, HallFaults& faults) const {
    // Answer20092 sends nothing for an asker it cannot find, so the fault recorded here is what
    // shows the case.
    if (Find(U32(request.bytes, 20)) == nullptr) faults.push_back("an asker not in the room");
    if (request.bytes[24] > 1) faults.push_back("accepted byte beyond 1");
}

HallServer::Answers RoomServer::Answer20092(const HallRequest& request) {
    const RoomMember* owner = Sender(request);
    const RoomMember* asker = Find(U32(request.bytes, 20));
    if (owner == nullptr || asker == nullptr) return {};
    const std::uint8_t accepted = request.bytes[24];
    Answers outs;
    // The asker gets the owner's decision either way; a yes is followed by 20097 with the relay
    // address. The type in it is the one in the owner's record now, not the one he had when he was
    // asked.
    auto answer = Head(25, 20092);
    answer.U32(asker->Id()).At(20).U32(owner->Id()).U8(accepted);
    To(outs, *asker, answer.Take());
    if (accepted != 0)
        To(outs, *asker,
           ViewGranted(asker->Id(), owner->Id(), RoomUserMicType(owner->record), rooms_.relayIp,
                       rooms_.relayPort));
    return outs;
}

// 21098, 61 bytes: magic, code, id, room, per-login; +20 zeros; +57 the owner no longer watched.
void RoomServer::Check21098(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 20, 57, "the bytes before the owner");
    if (U32(request.bytes, 57) == 0) faults.push_back("owner 0 at +57");
}

HallServer::Answers RoomServer::Answer21098(const HallRequest& request) {
    const RoomMember* viewer = Sender(request);
    const RoomMember* owner = Find(U32(request.bytes, 57));
    if (viewer == nullptr || owner == nullptr) return {};
    // The ids are exchanged for the receiver: the owner's moves from +57 to +8 and the viewer's
    // goes to +57.
    auto w = Head(61, 21098);
    w.U32(owner->Id()).At(57).U32(viewer->Id());
    Answers outs;
    To(outs, *owner, w.Take());
    return outs;
}

// 81014, 30 bytes: +26 the member to be recorded; relayed to him as it came (he swaps the ids).
HallServer::Answers RoomServer::Answer81014(const HallRequest& request) {
    const RoomMember* m = Find(U32(request.bytes, 26));
    Answers outs;
    if (m != nullptr && Sender(request) != nullptr) To(outs, *m, request.bytes);
    return outs;
}

// 81015, 26 bytes: +8 own id; +12 room; +16 zero; +20 own microphone type; +21 requester; +25
// accepted. Relayed to the requester with +8 and +21 exchanged.
void RoomServer::Check81015(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    if (b[20] > 6) faults.push_back("microphone type beyond 6");
    if (Find(U32(b, 21)) == nullptr) faults.push_back("a requester not in the room");
    if (b[25] > 1) faults.push_back("accepted byte beyond 1");
}

HallServer::Answers RoomServer::Answer81015(const HallRequest& request) {
    const RoomMember* owner = Sender(request);
    const RoomMember* requester = Find(U32(request.bytes, 21));
    if (owner == nullptr || requester == nullptr) return {};
    // Works on a copy, so the microphone type at +20 and the accepted byte at +25 pass through
    // untouched. If 1001 answers 1002, the request has 1001 at +8 and 1002 at +21, and the relayed
    // packet has them the other way round.
    HallPacket relayed = request.bytes;
    PutU32(relayed, 8, requester->Id());
    PutU32(relayed, 21, owner->Id());
    Answers outs;
    To(outs, *requester, std::move(relayed));
    return outs;
}

}  // namespace kal::test
