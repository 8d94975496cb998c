// The room server's base: its table, the header checks, the room state, and entering, joining,
// keeping alive and leaving a room.
#include "peers/RoomServer.h"

#include <algorithm>

#include "peers/HallAnswers.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

// ---- the dispatch table: one row per room request code ----
namespace {
using S = RoomServer;
using H = HallServer;
using R = RoomHead;
// Marks a row as served on a room's own line. CheckRow does not take the value literally: it works
// out from the room's record which line that room uses.
constexpr HallPort L = HallPort::RoomLine;

// The hall server's table holds its own member pointers; the room rows are the room server's,
// which the hall server calls on the room server only.
H::CheckFn C(void (S::*fn)(const HallRequest&, HallFaults&) const) {
    // Converting a derived member pointer to a base one is legal, but calling through it is
    // defined only on an object that really is a RoomServer.
    return static_cast<H::CheckFn>(fn);
}
H::AnswerFn A(H::Answers (S::*fn)(const HallRequest&)) { return static_cast<H::AnswerFn>(fn); }

// Each row gives the code, the channel, the exact size (0 for a variable length), an optional body
// check, the answer, and how much of the header CheckHead compares. Full reads through +25, so a
// fixed-size Full row needs at least 26 bytes; shorter requests such as 20098 (21 bytes) use
// NoSession, which reads no further than +20. Codes must stay unique, because the lookups by code
// stop at the first match.
const S::RoomRow kRoomRows[] = {
    // entering (the hall's entry request, served on the room's line), joining, leaving
    {{20007, HallPort::Hall, 34, &H::Check20007, A(&S::Answer20007Room)}, R::Entry},
    {{20010, L, 88, C(&S::Check20010Room), A(&S::Answer20010Room)}, R::Entry},
    {{20013, L, 72, C(&S::Check20013), A(&S::Answer20013)}, R::Join},
    {{10021, L, 32, C(&S::Check10021Room), A(&S::Answer10021Room)}, R::Full},
    {{20015, L, 26, nullptr, A(&S::Answer20015)}, R::Full},
    // members and chat
    {{19012, L, 0, C(&S::Check19012), A(&S::Answer19012)}, R::Full},
    {{20022, L, 131, C(&S::Check20022), A(&S::Answer20022)}, R::Full},
    {{19001, L, 30, C(&S::CheckMemberAt26), A(&S::Answer19001)}, R::Full},
    {{20120, L, 30, C(&S::Check20120), A(&S::Answer20120)}, R::NoSession},
    // microphones
    {{30001, L, 31, C(&S::Check30001), A(&S::Answer30001)}, R::Full},
    {{30021, L, 26, nullptr, A(&S::Answer30021)}, R::Full},
    {{20098, L, 21, C(&S::Check20098), A(&S::Answer20098)}, R::NoSession},
    {{30011, L, 30, C(&S::CheckMemberAt26), A(&S::Answer30011)}, R::Full},
    {{30031, L, 37, C(&S::Check30031), A(&S::Answer30031)}, R::Full},
    {{30033, L, 31, C(&S::CheckMemberAt26), A(&S::Answer30033)}, R::Full},
    {{30035, L, 40, C(&S::Check30035), A(&S::Answer30035)}, R::Full},
    // private microphones and recording
    {{20091, L, 33, C(&S::Check20091), A(&S::Answer20091)}, R::Full},
    {{20092, L, 25, C(&S::Check20092), A(&S::Answer20092)}, R::NoSession},
    {{21098, L, 61, C(&S::Check21098), A(&S::Answer21098)}, R::NoSession},
    {{81014, L, 30, C(&S::CheckMemberAt26), A(&S::Answer81014)}, R::Full},
    {{81015, L, 26, C(&S::Check81015), A(&S::Answer81015)}, R::Record},
    // gifts
    {{20020, L, 131, C(&S::Check20020), A(&S::Answer20020)}, R::Full},
    {{20030, L, 63, C(&S::Check20030), A(&S::Answer20030)}, R::Full},
    {{21105, L, 43, C(&S::Check21105), A(&S::Answer21105)}, R::NoSession},
    // management and notices
    {{19111, L, 31, C(&S::CheckOperationMember), A(&S::Answer19111)}, R::Full},
    {{19003, L, 31, C(&S::CheckOperationMember), A(&S::Answer19003)}, R::Full},
    {{19017, L, 30, C(&S::CheckMemberAt26), A(&S::Answer19017)}, R::Full},
    {{19018, L, 30, C(&S::CheckMemberAt26), A(&S::Answer19018)}, R::Full},
    {{80012, L, 32, C(&S::CheckWordOperation), A(&S::Answer80012)}, R::Full},
    {{80006, L, 32, C(&S::CheckWordOperation), A(&S::Answer80006)}, R::Full},
    {{80015, L, 32, C(&S::CheckWordOperation), A(&S::Answer80015)}, R::Full},
    {{80009, L, 44, C(&S::Check80009), A(&S::Answer80009)}, R::Full},
    {{80027, L, 32, C(&S::Check80027), A(&S::Answer80027)}, R::Full},
    {{80001, L, 26, nullptr, A(&S::Answer80001)}, R::Full},
    {{80003, L, 1071, C(&S::Check80003), A(&S::Answer80003)}, R::Full},
    {{80014, L, 127, C(&S::Check80014), A(&S::Answer80014)}, R::Full},
    {{80004, L, 26, nullptr, A(&S::AnswerList)}, R::Full},
    {{80007, L, 26, nullptr, A(&S::AnswerList)}, R::Full},
    {{80010, L, 26, nullptr, A(&S::AnswerList)}, R::Full},
    {{80025, L, 26, nullptr, A(&S::AnswerList)}, R::Full},
    {{80021, L, 26, C(&S::CheckZeroBody), A(&S::Answer80021)}, R::NoSession},
    {{19019, L, 26, nullptr, A(&S::Answer19019)}, R::Full},
    {{10187, L, 0, C(&S::Check10187), A(&S::Answer10187)}, R::Full},
    {{81018, L, 0, C(&S::Check81018), A(&S::Answer81018)}, R::Full},
    {{81041, L, 32, C(&S::CheckZeroBody), A(&S::Answer81041)}, R::NoSession},
    {{19009, L, 32, C(&S::Check19009), A(&S::Answer19009)}, R::NoSession},
};

using namespace hallcheck;

// The line a room record selects. Selectors 1 to 3 are the numeric values of HallPort itself;
// anything else, 0 or 4 for instance, falls back to RoomLine, so a record without a usable
// selector still has a line.
HallPort LineOf(const RoomInfoBytes& record) {
    const std::uint16_t selector = U16(record, roominfo::kPortSelector);
    return selector >= 1 && selector <= 3 ? static_cast<HallPort>(selector) : HallPort::RoomLine;
}

}  // namespace

// The table is static, so row pointers taken from it stay valid for the whole run.
std::span<const RoomServer::RoomRow> RoomServer::RoomTable() { return kRoomRows; }

// Looks up by code alone, whatever channel the request used. CheckRow and CheckZeroBody use the
// result without a null test, so they must only be reached for codes in the table.
const RoomServer::RoomRow* RoomServer::FindRoomRow(std::uint32_t code) const {
    for (const RoomRow& r : RoomTable())
        if (r.row.code == code) return &r;
    return nullptr;
}

// Distinguishes only the hall from everything else: a row marked L matches on any room line. 10021
// therefore gives its row with onHall false and null with onHall true.
const RoomServer::RoomRow* RoomServer::FindRoomRow(std::uint32_t code, bool onHall) const {
    for (const RoomRow& r : RoomTable())
        if (r.row.code == code && (r.row.at == HallPort::Hall) == onHall) return &r;
    return nullptr;
}

const HallServer::Row* RoomServer::FindRow(const HallRequest& request) const {
    // The room server's rows first where they are served on the channel the request came to: a
    // code that both sides know (10021) is the room's on a room line, the hall's on the hall.
    if (const RoomRow* r = FindRoomRow(request.code, request.at == HallPort::Hall)) return &r->row;
    if (const Row* r = HallServer::FindRow(request)) return r;
    // Last resort for a room code that came in on the wrong side, 30001 on the hall channel for
    // example: it still gets its row, and with it the room checks.
    if (const RoomRow* r = FindRoomRow(request.code)) return &r->row;
    return nullptr;
}

// ---- construction and state ----

RoomServer::RoomServer(RoomWorld rooms, HallWorld hall, HallServerPorts ports, std::uint32_t ip,
                       const Clock& clock)
    : HallServer(std::move(hall), ports, ip, clock) {
    // The base is already constructed here, so rooms_ is filled under the lock that its readers
    // take.
    std::lock_guard guard(Lock());
    rooms_ = std::move(rooms);
}

// Shutdown has to run here, while the room state still exists. By the time the base destructor
// runs, rooms_ and handedOut_ are gone, and a request served then would touch destroyed members.
RoomServer::~RoomServer() { Shutdown(); }

// Returns a snapshot; later joins and leaves do not show in it.
RoomWorld RoomServer::Rooms() const {
    std::lock_guard guard(Lock());
    return rooms_;
}

// Takes no lock of its own: the public methods hold Lock() around it. An unknown room gives null
// and is not created.
RoomState* RoomServer::RoomOf(std::uint32_t roomId) {
    const auto it = rooms_.rooms.find(roomId);
    return it == rooms_.rooms.end() ? nullptr : &it->second;
}

const RoomState* RoomServer::RoomOf(std::uint32_t roomId) const {
    const auto it = rooms_.rooms.find(roomId);
    return it == rooms_.rooms.end() ? nullptr : &it->second;
}

// Brings an unknown room to life from the template, and returns a known one untouched. The id goes
// into the script before Build, since CheckHead later compares the room id in requests with the
// one read from this record.
RoomState& RoomServer::RoomOrNew(std::uint32_t roomId) {
    if (RoomState* room = RoomOf(roomId)) return *room;
    RoomInfoScript script = rooms_.roomTemplate;
    script.id = roomId;
    RoomState& room = rooms_.rooms[roomId];
    room.record = script.Build();
    return room;
}

// Searches every room and stops at the first hit. The pointer leads into that room's member list,
// so it must not be used after Drop has removed the member. `in` is written only on a hit; callers
// set it to null beforehand.
RoomMember* RoomServer::Find(std::uint32_t userId, RoomState** in) {
    for (auto& [id, room] : rooms_.rooms)
        for (RoomMember& m : room.members)
            if (m.Id() == userId) {
                if (in) *in = &room;
                return &m;
            }
    return nullptr;
}

// The cast only shares the search; the non-const Find changes nothing itself.
const RoomMember* RoomServer::Find(std::uint32_t userId) const {
    return const_cast<RoomServer*>(this)->Find(userId);
}

// Identifies the sender by the address he joined from, not by the id in his datagram, which is
// what lets CheckHead test that id. Members without a client are passed over, whatever address
// they hold.
RoomMember* RoomServer::Sender(const HallRequest& request, RoomState** in) {
    for (auto& [id, room] : rooms_.rooms)
        for (RoomMember& m : room.members)
            if (m.client && m.ip == request.ip && m.port == request.port) {
                if (in) *in = &room;
                return &m;
            }
    return nullptr;
}

// Unlike the non-const form, this one always writes `in`, with null when no member matches.
const RoomMember* RoomServer::Sender(const HallRequest& request, const RoomState** in) const {
    RoomState* room = nullptr;
    const RoomMember* m = const_cast<RoomServer*>(this)->Sender(request, &room);
    if (in) *in = room;
    return m;
}

// Members put in by a script have no client behind them and are skipped silently. A real one is
// answered on the channel and address recorded at his join.
void RoomServer::To(Answers& outs, const RoomMember& member, HallPacket bytes) {
    if (member.client) outs.push_back({member.at, member.ip, member.port, std::move(bytes)});
}

void RoomServer::ToRoom(Answers& outs, const RoomState& room, const HallPacket& bytes,
                        std::uint32_t except) {
    for (const RoomMember& m : room.members)
        if (m.Id() != except) To(outs, m, bytes);
}

// The member is erased before the notice is built, so he does not receive word of his own leaving.
// His place in the microphone queue goes too. Pointers to him are dead afterwards, which is why
// the id is passed by value.
void RoomServer::Drop(RoomState& room, std::uint32_t userId, Answers& outs, bool quietly) {
    std::erase_if(room.members, [&](const RoomMember& m) { return m.Id() == userId; });
    std::erase(room.queue, userId);
    if (!quietly) ToRoom(outs, room, roompackets::MemberLeft(userId));
}

void RoomServer::AddMember(std::uint32_t roomId, const RoomUserBytes& record) {
    Answers outs;
    {
        std::lock_guard guard(Lock());
        RoomState& room = RoomOrNew(roomId);
        // A quiet drop makes a repeated add replace the old record in this room: the others see
        // one more entry notice, but no leave.
        Drop(room, RoomUserId(record), outs, true);
        RoomMember member;
        member.record = record;
        room.members.push_back(member);
        ToRoom(outs, room, roompackets::MemberEntered(record), RoomUserId(record));
    }
    // The datagrams are collected under the lock and sent after its release, so no sending happens
    // while it is held.
    SendAnswers(outs);
}

void RoomServer::RemoveMember(std::uint32_t userId) {
    Answers outs;
    {
        std::lock_guard guard(Lock());
        RoomState* room = nullptr;
        // For an unknown member nothing is dropped and `outs` stays empty.
        if (Find(userId, &room)) Drop(*room, userId, outs);
    }
    SendAnswers(outs);
}

std::optional<RoomUserBytes> RoomServer::Member(std::uint32_t userId) const {
    std::lock_guard guard(Lock());
    const RoomMember* m = Find(userId);
    if (m == nullptr) return std::nullopt;
    return m->record;
}

// Empty both for an unknown member and for one who is in a room without a client.
std::optional<HallPort> RoomServer::ClientLine(std::uint32_t userId) const {
    std::lock_guard guard(Lock());
    const RoomMember* m = Find(userId);
    if (m == nullptr || !m->client) return std::nullopt;
    return m->at;
}

bool RoomServer::PushToMember(std::uint32_t userId, std::span<const std::uint8_t> bytes,
                              bool encipher) {
    // A copy, because the member may leave or be replaced once the lock is released, and his
    // address is still needed for the push.
    RoomMember member;
    {
        std::lock_guard guard(Lock());
        const RoomMember* m = Find(userId);
        if (m == nullptr || !m->client) return false;
        member = *m;
    }
    return PushTo(member.ip, member.port, bytes, member.at, encipher);
}

bool RoomServer::PushToRoom(std::uint32_t roomId, std::span<const std::uint8_t> bytes) {
    Answers outs;
    {
        std::lock_guard guard(Lock());
        const RoomState* room = RoomOf(roomId);
        if (room == nullptr) return false;
        ToRoom(outs, *room, HallPacket(bytes.begin(), bytes.end()));
    }
    SendAnswers(outs);
    // True means at least one member with a client was addressed, not that anything arrived. A
    // room holding scripted members only gives false, as an unknown room does.
    return !outs.empty();
}

bool RoomServer::PushRoomHostile(std::uint32_t userId) {
    bool all = true;
    // The push stands before `&& all` so that it runs every time; the other way round, the first
    // failure would stop all later packets from being sent.
    for (const auto& hostile : RoomHostilePackets())
        all = PushToMember(userId, hostile.bytes, hostile.encipher) && all;
    return all;
}

// An unknown room gives a list of no members rather than a failure.
HallPacket RoomServer::MemberListPacket(std::uint32_t roomId) const {
    std::lock_guard guard(Lock());
    std::vector<RoomUserBytes> records;
    if (const RoomState* room = RoomOf(roomId))
        for (const RoomMember& m : room->members) records.push_back(m.record);
    return roompackets::MemberList(records);
}

// 8000: +16 n; from +20 entries of 21 bytes: id, i16 slot, type, relay address and port, time
// used and allowed (the 21 bytes hold no further byte, whatever the layout's note of one unread).
HallPacket RoomServer::MicListPacket(std::uint32_t roomId) const {
    std::lock_guard guard(Lock());
    const RoomState* room = RoomOf(roomId);
    std::vector<const RoomMember*> on;
    if (room)
        for (const RoomMember& m : room->members)
            if (RoomUserMicType(m.record) == 1) on.push_back(&m);
    // An entry is 4+2+1+4+2+4+4 = 21 bytes, so two members on microphones give 20 + 42 = 62.
    // Writing the count at +16 leaves the writer at +20, where the entries start.
    auto w = roompackets::Head(20 + 21 * on.size(), 8000);
    w.At(16).U32(static_cast<std::uint32_t>(on.size()));
    for (const RoomMember* m : on) {
        const auto& r = m->record;
        // The type can be written as a plain 1 because the loop above kept only members of that
        // type.
        w.U32(m->Id()).U16(static_cast<std::uint16_t>(m->slot)).U8(1);
        w.U32(rooms_.relayIp).U16(rooms_.relayPort);
        w.U32(U32(r, roomuser::kMicUsed)).U32(U32(r, roomuser::kMicAllowed));
    }
    return w.Take();
}

HallPacket RoomServer::QueueListPacket(std::uint32_t roomId) const {
    std::lock_guard guard(Lock());
    const RoomState* room = RoomOf(roomId);
    const std::size_t n = room ? room->queue.size() : 0;
    // Each waiting member takes eight bytes, his id and a zero word, so three give 44. For an
    // unknown room n is 0 and the loop never touches the null pointer.
    auto w = roompackets::Head(20 + 8 * n, 8011);
    w.At(16).U32(static_cast<std::uint32_t>(n));
    for (std::size_t i = 0; i < n; ++i) w.U32(room->queue[i]).U32(0);
    return w.Take();
}

// ---- the checks every room request gets ----

void RoomServer::CheckRow(const Row& row, const HallRequest& request, HallFaults& faults) const {
    // Rows served on the hall, 20007 among them, get the base's checks alone; CheckHead is for
    // rows on a room line.
    if (row.at != HallPort::RoomLine) return HallServer::CheckRow(row, request, faults);
    const RoomRow* roomRow = FindRoomRow(row.code);
    // The room the request is for: for an entry or a join the one it names (or the one that
    // will be made for it), else the sender's.
    const bool byHeader = roomRow->head == RoomHead::Join || roomRow->head == RoomHead::Entry;
    const RoomState* room = nullptr;
    if (byHeader)
        room = RoomOf(U32(request.bytes, 12));
    else
        Sender(request, &room);
    // A room not yet made is expected on the template's line, because RoomOrNew will build it from
    // that template. When the sender is in no room, the request's own channel is taken as right,
    // so CheckHead's fault about not having joined stands alone.
    const HallPort line = room != nullptr ? LineOf(room->record)
                          : byHeader      ? LineOf(rooms_.roomTemplate.Build())
                                          : request.at;
    if (line != request.at)
        faults.push_back(std::string("came to ") + HallPortName(request.at) + ", expected " +
                         HallPortName(line));
    // The header is compared only when the length fits, which keeps its fixed offsets inside the
    // datagram. Variable requests need 26 bytes, the end of the session word at +24.
    if (row.size == 0 ? request.bytes.size() >= 26 : request.bytes.size() == row.size)
        CheckHead(roomRow->head, request, faults);
}

void RoomServer::CheckHead(RoomHead head, const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    if (head == RoomHead::Entry) return;  // the hall's layout, checked by its row
    if (head == RoomHead::Join) {
        const std::uint32_t id = U32(b, 8);
        const auto it = handedOut_.find(id);
        // A join without an earlier entry is no fault here: Answer20013 makes a record for such a
        // member.
        if (it != handedOut_.end() && U32(b, 16) != RoomUserPerLogin(it->second))
            faults.push_back("per-login value " + std::to_string(U32(b, 16)) + ", handed out " +
                             std::to_string(RoomUserPerLogin(it->second)));
        Zero(faults, b, 20, 26, "the session fields of a join");
        return;
    }
    const RoomState* room = nullptr;
    const RoomMember* sender = Sender(request, &room);
    // Everything compared below comes from the sender's own record, so without one there is
    // nothing to go on with.
    if (sender == nullptr) {
        faults.push_back("from a client that has not joined a room");
        return;
    }
    // Adds a line only on a mismatch, such as "own id at +8 is 5, expected 7".
    auto expect = [&](std::size_t at, std::uint32_t got, std::uint32_t want, const char* what) {
        if (got != want)
            faults.push_back(std::string(what) + " at +" + std::to_string(at) + " is " +
                             std::to_string(got) + ", expected " + std::to_string(want));
    };
    expect(8, U32(b, 8), sender->Id(), "own id");
    expect(12, U32(b, 12), U32(room->record, roominfo::kId), "room id");
    if (head == RoomHead::Record) {
        Zero(faults, b, 16, 20, "the word after the room id");
        return;
    }
    expect(16, U32(b, 16), RoomUserPerLogin(sender->record), "per-login value");
    // These are the two values that Answer20013 gave the member in 20111; he must repeat them at
    // the same offsets.
    if (head == RoomHead::Full) {
        expect(20, U32(b, 20), sender->sessionValue, "session value");
        expect(24, U16(b, 24), sender->sessionWord, "session word");
    }
}

void RoomServer::CheckZeroBody(const HallRequest& request, HallFaults& faults) const {
    const RoomRow* row = FindRoomRow(request.code);
    // Without session fields the zero range begins at +20, so for 81041 it covers +20 to +31. Only
    // a Full header would push the start to +26.
    Zero(faults, request.bytes, row->head == RoomHead::Full ? 26 : 20, request.bytes.size(),
         "the bytes after the header");
}

// Requests whose body is one member at +26 (19001, 19017, 19018, 30011, 30033, 81014); what
// follows him is zero.
void RoomServer::CheckMemberAt26(const HallRequest& request, HallFaults& faults) const {
    if (U32(request.bytes, 26) == 0) faults.push_back("member 0 at +26");
    // For the 30-byte requests this range is empty; for 30033, at 31 bytes, it covers the one last
    // byte.
    Zero(faults, request.bytes, 30, request.bytes.size(), "the bytes after the member");
}

// ---- entering, joining, keeping alive, leaving ----

HallServer::Answers RoomServer::Answer20007Room(const HallRequest& request) {
    const std::uint32_t roomId = U32(request.bytes, 16);
    const RoomState* room = RoomOf(roomId);
    // Asking for the line does not create the room: an unknown one is answered from the template.
    // The selector goes out as stored, without the fallback of LineOf.
    const std::uint16_t line =
        U16(room ? room->record : rooms_.roomTemplate.Build(), roominfo::kPortSelector);
    return {Reply(request,
                  room::hall::answers::RoomServerAnswer(roomId, WorldLocked().roomResult, line))};
}

// 20010 on the room's line: as the hall server checks it; answered with the records of the room
// and of the member as the room server holds them.
void RoomServer::Check20010Room(const HallRequest& request, HallFaults& faults) const {
    HallServer::Check20010(request, faults);
}

HallServer::Answers RoomServer::Answer20010Room(const HallRequest& request) {
    const auto& b = request.bytes;
    const HallWorld& hall = WorldLocked();
    const std::uint32_t roomId = U32(b, 12);
    // A refusal returns before anything is stored, so it creates no room and hands out no record.
    if (!hall.enterRefusal.empty())
        return {Reply(request,
                      room::hall::answers::EnterRoomAnswer(roomId, hall.enterRefusal, {}, {}))};
    const RoomState& room = RoomOrNew(roomId);
    std::uint32_t id = U32(b, 8);
    RoomUserBytes record;
    // A scripted account comes first, then id 0 as a visitor, then any other id with the hall's
    // nickname. Visitors are numbered in turn: if visitorId is 9000, the first gets 9000 and the
    // next 9001.
    if (const auto it = rooms_.accounts.find(id); it != rooms_.accounts.end()) {
        record = it->second;
    } else if (id == 0) {
        id = rooms_.visitorId++;
        record = RoomMemberBuilder(id)
                     .Nick("游客" + std::to_string(id))
                     .Level(RoomMemberBuilder::Visitor())
                     .Build();
    } else {
        record = RoomMemberBuilder(id).Nick(hall.nickName).Build();
    }
    ByteWriter w(kRoomUserSize);
    // Copies the whole record, then goes back to overwrite its per-login field with the value the
    // request brought at +16. CheckHead expects that same value in the join.
    w.Bytes(std::span<const std::uint8_t>(record)).At(roomuser::kPerLogin).U32(U32(b, 16));
    std::copy_n(w.Data().begin(), kRoomUserSize, record.begin());
    // Stored under the final id, which for a visitor is his new number and not the 0 he sent,
    // since his join will arrive under it.
    handedOut_[id] = record;
    return {Reply(request, room::hall::answers::EnterRoomAnswer(roomId, "", record, room.record))};
}

// 20013, 72 bytes: the header with zero session fields; +26 short string[12] the MAC address as
// twelve hex digits; +39 to the end zero.
void RoomServer::Check20013(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    const std::string mac = Short(faults, b, 26, 12, "MAC address");
    // The length test is needed because all_of also holds for an empty string. The cast matters
    // too: isxdigit is undefined for negative char values.
    const bool hex = mac.size() == 12 && std::all_of(mac.begin(), mac.end(), [](char c) {
                         return std::isxdigit(static_cast<unsigned char>(c)) != 0;
                     });
    if (!hex) faults.push_back("the MAC address is not twelve hex digits");
    // The length byte at +26 and twelve characters end at +38, so the zeros start at +39.
    Zero(faults, b, 39, 72, "the bytes after the MAC address");
}

HallServer::Answers RoomServer::Answer20013(const HallRequest& request) {
    const auto& b = request.bytes;
    const std::uint32_t id = U32(b, 8);
    RoomState& room = RoomOrNew(U32(b, 12));
    Answers outs;
    RoomMember member;
    // The entry is left in handedOut_, so a member who leaves can join again with the same record.
    if (const auto it = handedOut_.find(id); it != handedOut_.end()) {
        member.record = it->second;
    } else {
        // Not entered through the hall: the account's record, with the header's per-login.
        const auto acc = rooms_.accounts.find(id);
        member.record = acc != rooms_.accounts.end() ? acc->second : RoomMemberBuilder(id).Build();
        // Later requests are compared with the record's per-login value, so it has to be the one
        // this client really uses.
        PutU32(member.record, roomuser::kPerLogin, U32(b, 16));
    }
    // A second join of the same member replaces the first; a first place elsewhere learns that
    // he entered again from another (19004, forced-leave reason 10).
    RoomState* old = nullptr;
    if (const RoomMember* first = Find(id, &old)) {
        // Only a different address gets the 19004; a client that repeats its join from the same
        // place is simply replaced. This must come before Drop, which destroys `first`.
        if (first->client && (first->ip != request.ip || first->port != request.port)) {
            auto elsewhere = roompackets::Head(25, 19004);
            elsewhere.At(20).U8(10).U32(id);
            To(outs, *first, elsewhere.Take());
        }
        // Within the same room the drop is quiet, since the entry notice below covers it. Members
        // of a different room are told that he left.
        Drop(*old, id, outs, old == &room);
    }
    member.client = true;
    member.at = request.at;
    member.ip = request.ip;
    member.port = request.port;
    // Each join moves both values on by one: from a base of 100, the third join gets 102. The word
    // wraps at 16 bits, so 65535 is followed by 0.
    member.sessionValue = rooms_.sessionValue + sessions_;
    member.sessionWord = static_cast<std::uint16_t>(rooms_.sessionWord + sessions_);
    ++sessions_;
    // He is added before the list is built, so the list he receives includes himself.
    room.members.push_back(member);

    // The answers are queued in order: his session values, the member list, then the notice to the
    // others, which leaves him out by id.
    auto joined = roompackets::Head(34, 20111);
    joined.At(20).U32(member.sessionValue).U16(member.sessionWord);
    To(outs, member, joined.Take());
    std::vector<RoomUserBytes> records;
    for (const RoomMember& m : room.members) records.push_back(m.record);
    To(outs, member, roompackets::MemberList(records));
    ToRoom(outs, room, roompackets::MemberEntered(member.record), id);
    return outs;
}

// 10021 on the room's line, 32 bytes: the header; six zero bytes.
void RoomServer::Check10021Room(const HallRequest& request, HallFaults& faults) const {
    Zero(faults, request.bytes, 26, 32, "the bytes after the header");
}

HallServer::Answers RoomServer::Answer10021Room(const HallRequest& request) {
    const RoomMember* m = Sender(request);
    // A sender in no room gets no answer. A member gets the same session values as at his join;
    // keeping alive does not renew them.
    if (m == nullptr) return {};
    return {Reply(request, room::hall::answers::KeepAliveAnswer(m->sessionValue, m->sessionWord))};
}

HallServer::Answers RoomServer::Answer20015(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* m = Sender(request, &room);
    Answers outs;
    // The leaver himself gets no reply; the others get the leave notice. The room stays in the
    // table even when this empties it.
    if (m != nullptr) Drop(*room, m->Id(), outs);
    return outs;
}

}  // namespace kal::test
