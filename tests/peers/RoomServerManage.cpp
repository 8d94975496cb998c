// The room server's management and notices: mutes, kicks, managers and vice owners, the room
// settings and lists, seal and bookmark, room notices, dice and addresses.
#include <algorithm>
#include <chrono>
#include <thread>

#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

using namespace hallcheck;

namespace {

using roompackets::Head;

// A role given or taken: its id, name and sort key in the member's role record.
void SetRole(RoomUserBytes& record, std::uint8_t role) {
    // The role is laid out in a scratch buffer first, then copied over the member's record in one
    // piece.
    ByteWriter w(kRoomRankSize);
    // Any role but 12, 13 and 14 gets an empty name, which is how role 0 takes a title away.
    const char* name = role == 12 ? "副房主" : role == 13 ? "管理员" : role == 14 ? "临管" : "";
    w.U8(role).At(roomuser::kRankName);
    Gbk::WriteShortUtf8(w, name, 10);
    // Only the first 27 bytes of the role record are replaced. The sort key has its own write next
    // and equals the role number, 13 for a manager for example.
    std::copy_n(w.Data().begin(), 27, record.begin() + roomuser::kRole);
    PutU16(record, roomuser::kRole + roomuser::kRankSortKey, role);
}

}  // namespace

// 19111 and 19003, 31 bytes: +26 operation or kind; +27 member.
void RoomServer::CheckOperationMember(const HallRequest& request, HallFaults& faults) const {
    // One check serves both codes: a mute allows operations 0 and 1, a kick allows kinds 1 to 3.
    // The code decides the range and the wording of the fault.
    const std::uint8_t op = request.bytes[26];
    const bool mute = request.code == 19111;
    if (mute ? op > 1 : (op < 1 || op > 3))
        faults.push_back(std::string(mute ? "operation " : "kind ") + std::to_string(op));
    if (U32(request.bytes, 27) == 0) faults.push_back("member 0 at +27");
}

// 19112, 25 bytes: +16 result; +20 operation; +21 member. 8007 to the room on success.
HallServer::Answers RoomServer::Answer19111(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    const std::uint8_t operation = request.bytes[26];
    const std::uint32_t id = U32(request.bytes, 27);
    RoomMember* m = Find(id);
    // An absent member forces result 1, so a result of 0 also means that m is not null below.
    const std::uint32_t result = m == nullptr ? 1 : rooms_.muteResult;
    Answers outs;
    auto answer = Head(25, 19112);
    answer.At(16).U32(result).U8(operation).U32(id);
    To(outs, *op, answer.Take());
    if (result != 0) return outs;
    // The stored flag is the reverse of the operation: operation 0 mutes and sets 1, operation 1
    // lifts the mute and sets 0.
    PutU8(m->record, roomuser::kMuted, operation == 0 ? 1 : 0);
    auto notice = Head(23, 8007);
    // The minutes are narrowed to 16 bits to fit between the operation at +16 and the member at
    // +19, which fills the 23 bytes exactly.
    notice.U32(op->Id()).At(16).U8(operation).U16(static_cast<std::uint16_t>(rooms_.muteMinutes));
    notice.U32(id);
    ToRoom(outs, *room, notice.Take());
    return outs;
}

// 19004, 25 bytes: +16 result; +20 forced-leave reason; +21 member. 9005 to the room (21 bytes:
// +8 operator; +16 kind; +17 member), and the member is out.
HallServer::Answers RoomServer::Answer19003(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    const std::uint8_t kind = request.bytes[26];
    const std::uint32_t id = U32(request.bytes, 27);
    // Unlike the mute, an absent member does not change the result: the operator still gets the
    // scripted one, and the check after the answer stops the rest.
    const std::uint32_t result = rooms_.kickResult;
    Answers outs;
    auto answer = Head(25, 19004);
    answer.At(16).U32(result).U8(rooms_.kickReason).U32(id);
    To(outs, *op, answer.Take());
    if (result != 0 || Find(id) == nullptr) return outs;
    auto out = Head(21, 9005);
    out.U32(op->Id()).At(16).U8(kind).U32(id);
    // The notice is queued before Drop removes the member.
    ToRoom(outs, *room, out.Take());
    // Kind 2 also puts the member on the black list. This has to come before Drop, because the
    // nickname is read from the record that Find still returns. The list holds UTF-8, the record
    // GBK.
    if (kind == 2) rooms_.blackUsers.push_back({id, Gbk::ToUtf8(RoomUserNick(Find(id)->record))});
    Drop(*room, id, outs, true);
    return outs;
}

// 19017 and 19018, 30 bytes: +26 the member. 9018 and 9019, 897 bytes: +8 operator; +16 the
// member's record with role 14 or 13.
HallServer::Answers RoomServer::Answer19017(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    RoomMember* m = Find(U32(request.bytes, 26));
    // With the operator or the member absent nothing is sent, not even a refusal.
    if (op == nullptr || m == nullptr) return {};
    // One body serves both requests: 19018 gives role 13 and answers 9019, 19017 gives role 14 and
    // answers 9018.
    const bool manager = request.code == 19018;
    // The role is set before the record is copied into the packet, so the room receives the new
    // one.
    SetRole(m->record, manager ? 13 : 14);
    auto w = Head(897, manager ? 9019 : 9018);
    w.U32(op->Id()).At(16).Bytes(std::span<const std::uint8_t>(m->record));
    Answers outs;
    ToRoom(outs, *room, w.Take());
    return outs;
}

// The shared body tells the two apart by request.code, so the request is passed on untouched.
HallServer::Answers RoomServer::Answer19018(const HallRequest& request) {
    return Answer19017(request);
}

// 80012, 80006 and 80015, 32 bytes: +26 u16 operation 1 (add) or 2 (remove); +28 member.
void RoomServer::CheckWordOperation(const HallRequest& request, HallFaults& faults) const {
    // Here the operation takes two bytes, which moves the member to +28, against one byte and +27
    // in CheckOperationMember.
    const std::uint16_t op = U16(request.bytes, 26);
    if (op != 1 && op != 2) faults.push_back("operation " + std::to_string(op));
    if (U32(request.bytes, 28) == 0) faults.push_back("member 0 at +28");
}

// 80040, 77 bytes: +18 result; +22 short string[50] nickname; +73 member. 8014 to the room
// (930 bytes: +8 operator; +16 his nickname[30]; +47 u16 operation; +49 the member's record).
HallServer::Answers RoomServer::Answer80012(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    const std::uint16_t operation = U16(request.bytes, 26);
    const std::uint32_t id = U32(request.bytes, 28);
    RoomMember* m = Find(id);
    std::uint32_t result = rooms_.managerResult;
    // A visitor cannot become a manager.
    if (result == 0 && m != nullptr && operation == 1 && RoomUserLevel(m->record) == 16) result = 3;
    // A plain success is turned into the number that names the outcome: 6 for an absent member, 7
    // for one added, 5 for one removed. A scripted number other than 0 passes through unchanged.
    if (result == 0) result = m == nullptr ? 6 : operation == 1 ? 7 : 5;
    Answers outs;
    auto answer = Head(77, 80040);
    answer.At(18).U32(result);
    // An absent member gets an empty nickname. The field keeps its 51 bytes from +22, so the id
    // still lands at +73.
    Gbk::WriteShort(answer, m ? RoomUserNick(m->record) : std::string(), 50);
    answer.U32(id);
    To(outs, *op, answer.Take());
    // The script can set 5 or 7 directly, even for an absent member, so m is tested separately
    // before its record is touched.
    if (m == nullptr || (result != 5 && result != 7)) return outs;
    // What is done to the role follows the operation asked for, not the number in the result.
    SetRole(m->record, operation == 1 ? 13 : 0);
    auto notice = Head(930, 8014);
    notice.U32(op->Id()).At(16);
    Gbk::WriteShort(notice, RoomUserNick(op->record), 30);
    // The record goes in after SetRole and so carries the new role. Nickname and operation end at
    // +49, and the 881 record bytes fill the packet to 930.
    notice.U16(operation).Bytes(std::span<const std::uint8_t>(m->record));
    ToRoom(outs, *room, notice.Take());
    return outs;
}

// 80013: +26 i16 result; +28 member; +32 short string[30] nickname.
HallServer::Answers RoomServer::Answer80006(const HallRequest& request) {
    const RoomMember* op = Sender(request);
    if (op == nullptr) return {};
    const std::uint16_t operation = U16(request.bytes, 26);
    const std::uint32_t id = U32(request.bytes, 28);
    const RoomMember* m = Find(id);
    // The member need not be present: his entry is then listed by id with an empty nickname.
    const std::string nick = m ? RoomUserNick(m->record) : std::string();
    std::int16_t result = rooms_.blackUserResult;
    // A visitor is refused with -2 for both operations, adding and removing.
    if (result == 0 && m && RoomUserLevel(m->record) == 16) result = -2;
    // Success has two numbers: 0 for an addition and 3 for a removal.
    if (result == 0 && operation == 2) result = 3;
    auto& list = rooms_.blackUsers;
    // The list follows the result, not the operation: 0 appends, 3 removes, and any other number
    // leaves it alone. Appending does not look for an existing entry, while removing takes out
    // every entry with that id.
    if (result == 0) list.push_back({id, Gbk::ToUtf8(nick)});
    if (result == 3) std::erase_if(list, [&](const RoomListEntry& e) { return e.id == id; });
    auto answer = Head(63, 80013);
    // The cast keeps the bits of a negative result, so -2 goes out as 0xFFFE and reads back as -2
    // from a signed field.
    answer.At(26).U16(static_cast<std::uint16_t>(result)).U32(id);
    Gbk::WriteShort(answer, nick, 30);
    Answers outs;
    To(outs, *op, answer.Take());
    return outs;
}

// 9099, 950 bytes: +8 operator; +16 the member's record; +897 operation; +899 short string[50]
// refusal. A refusal goes to the operator alone; otherwise the room sees the new role.
HallServer::Answers RoomServer::Answer80015(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    if (op == nullptr) return {};
    const std::uint16_t operation = U16(request.bytes, 26);
    RoomMember* m = Find(U32(request.bytes, 28));
    const std::string& refusal = rooms_.viceOwnerRefusal;
    // Builds both forms of 9099. Without a record the packet skips from +16 straight to +897, so
    // operation and text keep their places in a refusal.
    auto w = [&](const RoomUserBytes* record, std::string_view text) {
        auto packet = Head(950, 9099);
        packet.U32(op->Id()).At(16);
        if (record) packet.Bytes(std::span<const std::uint8_t>(*record));
        packet.At(897).U8(static_cast<std::uint8_t>(operation)).At(899);
        Gbk::WriteShortUtf8(packet, text, 50);
        return packet.Take();
    };
    Answers outs;
    // A scripted refusal comes first and is sent even if the member is present; an absent member
    // without one gets the fixed text. Past this return m is not null.
    if (!refusal.empty() || m == nullptr) {
        To(outs, *op, w(nullptr, refusal.empty() ? "用户不存在" : refusal));
        return outs;
    }
    // This precedes the packet, since the lambda copies the record at the moment it is called.
    SetRole(m->record, operation == 1 ? 12 : 0);
    ToRoom(outs, *room, w(&m->record, ""));
    return outs;
}

// 80009, 44 bytes: +26 u16 operation; +28 short string[15] the address text. No answer.
void RoomServer::Check80009(const HallRequest& request, HallFaults& faults) const {
    const std::uint16_t op = U16(request.bytes, 26);
    if (op != 1 && op != 2) faults.push_back("operation " + std::to_string(op));
    const std::string ip = Short(faults, request.bytes, 28, 15, "address");
    // Only the characters are tested, digits and dots, along with the text not being empty; the
    // number of parts and their ranges are not.
    if (ip.empty() || ip.find_first_not_of("0123456789.") != std::string::npos)
        faults.push_back("address \"" + ip + "\" is no dotted address");
}

HallServer::Answers RoomServer::Answer80009(const HallRequest& request) {
    // Short needs a list to report to. Check80009 reads the same field and reports its faults, so
    // those found here are dropped.
    HallFaults ignored;
    const std::string ip = Short(ignored, request.bytes, 28, 15, "address");
    auto& list = rooms_.blackIps;
    if (U16(request.bytes, 26) == 1)
        list.push_back({0, ip});
    else
        std::erase_if(list, [&](const RoomListEntry& e) { return e.text == ip; });
    return {};
}

// 80027, 32 bytes: +26 member; +30 u16 operation 2. 8028 to the room (86 bytes: +8 operator;
// +16 his nickname[30]; +47 member; +55 his nickname[30]).
void RoomServer::Check80027(const HallRequest& request, HallFaults& faults) const {
    if (U32(request.bytes, 26) == 0) faults.push_back("member 0 at +26");
    if (U16(request.bytes, 30) != 2)
        faults.push_back("operation " + std::to_string(U16(request.bytes, 30)));
}

HallServer::Answers RoomServer::Answer80027(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* op = Sender(request, &room);
    RoomMember* m = Find(U32(request.bytes, 26));
    if (op == nullptr || m == nullptr) return {};
    SetRole(m->record, 0);
    // The role and the list of temporary managers are kept separately, so both must be cleared or
    // the member would still appear in the list answer.
    std::erase_if(rooms_.tempManagers, [&](const RoomListEntry& e) { return e.id == m->Id(); });
    auto w = Head(86, 8028);
    w.U32(op->Id()).At(16);
    Gbk::WriteShort(w, RoomUserNick(op->record), 30);
    // The id ends at +51 and the four bytes up to +55 are skipped. The nickname's 31 bytes then
    // end the packet at 86.
    w.U32(m->Id()).At(55);
    Gbk::WriteShort(w, RoomUserNick(m->record), 30);
    Answers outs;
    ToRoom(outs, *room, w.Take());
    return outs;
}

// 80002, 1065 bytes: +20 the room record.
HallServer::Answers RoomServer::Answer80001(const HallRequest& request) {
    RoomState* room = nullptr;
    // The sender is looked up only to find the room; without one there is no answer.
    if (Sender(request, &room) == nullptr) return {};
    auto w = Head(1065, 80002);
    w.At(20).Bytes(std::span<const std::uint8_t>(room->record));
    return {Reply(request, w.Take())};
}

namespace {
// 8013, 1061 bytes: +16 the room record.
HallPacket RoomChanged(const RoomInfoBytes& record) {
    // The same 1045-byte record as in 80002, but placed four bytes earlier. Answer80003 and
    // Answer80014 both announce their changes with it.
    auto w = Head(1061, 8013);
    w.At(16).Bytes(std::span<const std::uint8_t>(record));
    return w.Take();
}
}  // namespace

// 80003, 1071 bytes: +26 the room record: its own id, its short strings sound, a selector of
// 1 to 3 and a gift display interval of the six offered.
void RoomServer::Check80003(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    // Offsets written r + x are those of the room record itself, so the display interval at 429 is
    // byte 455 of the request.
    constexpr std::size_t r = 26;
    const RoomState* room = nullptr;
    // The id is compared only when the sender is in a room; otherwise room stays null and must not
    // be read.
    if (Sender(request, &room) != nullptr && U32(b, r) != U32(room->record, roominfo::kId))
        faults.push_back("another room's id in the record");
    Short(faults, b, r + 4, 50, "room name");
    Short(faults, b, r + 74, 20, "room password");
    const std::uint16_t selector = U16(b, r + 95);
    if (selector < 1 || selector > 3) faults.push_back("port selector " + std::to_string(selector));
    Short(faults, b, r + 97, 100, "description");
    Short(faults, b, r + 198, 200, "welcome text");
    const std::uint32_t interval = U32(b, r + 429);
    if (interval != 200 && interval != 125 && interval != 100 && interval != 70 && interval != 50 &&
        interval != 30)
        faults.push_back("gift display interval " + std::to_string(interval));
    Short(faults, b, r + 933, 100, "welcome style");
    // The record's bytes that no field names go out as zero.
    for (const auto& [from, to] :
         {std::pair<std::size_t, std::size_t>{405, 429}, {437, 445}, {449, 454}, {1035, 1039}})
        Zero(faults, b, r + from, r + to, "an unnamed byte of the room record");
}

HallServer::Answers RoomServer::Answer80003(const HallRequest& request) {
    RoomState* room = nullptr;
    if (Sender(request, &room) == nullptr) return {};
    // The server keeps its own address and port in the record.
    RoomInfoBytes record{};
    std::copy_n(request.bytes.begin() + 26, kRoomInfoSize, record.begin());
    // The six bytes come from the old record, so this has to follow the copy of the request, which
    // overwrites them, and precede the assignment to room->record, which would lose them.
    std::copy_n(room->record.begin() + roominfo::kServerAddr, 6,
                record.begin() + roominfo::kServerAddr);
    room->record = record;
    Answers outs;
    ToRoom(outs, *room, RoomChanged(record));
    return outs;
}

// 80014, 127 bytes: +26 short string[100] the new welcome style.
void RoomServer::Check80014(const HallRequest& request, HallFaults& faults) const {
    Short(faults, request.bytes, 26, 100, "welcome style");
}

HallServer::Answers RoomServer::Answer80014(const HallRequest& request) {
    RoomState* room = nullptr;
    if (Sender(request, &room) == nullptr) return {};
    // The field is copied whole, one length byte and 100 of text, so a shorter style also replaces
    // whatever followed the old one.
    std::copy_n(request.bytes.begin() + 26, 101, room->record.begin() + roominfo::kWelcomeStyle);
    Answers outs;
    ToRoom(outs, *room, RoomChanged(room->record));
    return outs;
}

// The four list requests, each answered request + 1: +20 n; from +24 entries of 35 bytes (id,
// nickname[30]) or, for the black addresses, of 16 (address text[15]).
HallServer::Answers RoomServer::AnswerList(const HallRequest& request) {
    const bool addresses = request.code == 80007;
    // The last branch takes every code not named before it, so a new list request needs its own
    // case here.
    const auto& list = request.code == 80004   ? rooms_.blackUsers
                       : request.code == 80007 ? rooms_.blackIps
                       : request.code == 80010 ? rooms_.managers
                                               : rooms_.tempManagers;
    // An entry is 4 + 1 + 30 = 35 bytes with an id, or 1 + 15 = 16 for an address. Three black
    // users make a packet of 24 + 105 = 129 bytes. The size must match what the loop writes.
    const std::size_t entry = addresses ? 16 : 35;
    auto w = Head(24 + entry * list.size(), request.code + 1);
    w.At(20).U32(static_cast<std::uint32_t>(list.size()));
    for (const RoomListEntry& e : list) {
        if (!addresses) w.U32(e.id);
        Gbk::WriteShortUtf8(w, e.text, addresses ? 15 : 30);
    }
    return {Reply(request, w.Take())};
}

// 80022, 20 bytes: +16 result.
HallServer::Answers RoomServer::Answer80021(const HallRequest& request) {
    auto w = Head(20, 80022);
    // The result is written as signed, so a script can use negative numbers.
    w.At(16).I32(rooms_.sealResult);
    return {Reply(request, w.Take())};
}

// 19020, 20 bytes: +12 room; +16 result.
HallServer::Answers RoomServer::Answer19019(const HallRequest& request) {
    auto w = Head(20, 19020);
    // The room number is echoed from the request header; neither the room nor the sender is looked
    // up.
    w.At(12).U32(U32(request.bytes, 12)).U32(rooms_.bookmarkResult);
    return {Reply(request, w.Take())};
}

// 10187, 34 + n bytes: +26 zeros; +30 n (below 800); +34 the text.
void RoomServer::Check10187(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    // The length varies, so the head must be known to be complete before the count at +30 is read.
    if (b.size() < 34) return faults.push_back("shorter than its 34-byte head");
    Zero(faults, b, 26, 30, "the bytes before the length");
    const std::uint32_t n = U32(b, 30);
    if (n == 0 || n >= 800) faults.push_back("notice length " + std::to_string(n));
    // The count is widened before the addition; where size_t has 64 bits, a huge count cannot wrap
    // round to a matching size.
    if (34 + std::size_t{n} != b.size())
        faults.push_back("notice length " + std::to_string(n) + " but " +
                         std::to_string(b.size() - 34) + " bytes follow");
}

// 8888, 55 + n bytes: +8 publisher; +20 his nickname[30]; +51 n; +55 the text.
HallServer::Answers RoomServer::Answer10187(const HallRequest& request) {
    const auto& b = request.bytes;
    RoomState* room = nullptr;
    const RoomMember* m = Sender(request, &room);
    // The size is tested here too, because b.size() - 34 is unsigned and would turn into a huge
    // number for a shorter request.
    if (m == nullptr || b.size() < 34) return {};
    // The count is cut to the bytes really there: a request claiming 100 with 40 following is told
    // to the room as 40, and subspan stays inside the request.
    const std::size_t n = std::min<std::size_t>(U32(b, 30), b.size() - 34);
    auto w = Head(55 + n, 8888);
    w.U32(m->Id()).At(20);
    Gbk::WriteShort(w, RoomUserNick(m->record), 30);
    w.U32(static_cast<std::uint32_t>(n)).Bytes(std::span(b).subspan(34, n));
    Answers outs;
    ToRoom(outs, *room, w.Take());
    return outs;
}

// 8006, 28 bytes: +8 member; +16, +20, +24 the dice.
HallServer::Answers RoomServer::Answer81041(const HallRequest& request) {
    RoomState* room = nullptr;
    const RoomMember* m = Sender(request, &room);
    if (m == nullptr) return {};
    auto w = Head(28, 8006);
    w.U32(m->Id()).At(16);
    // The dice are the values held in rooms_; nothing is rolled here.
    for (const std::uint32_t d : rooms_.dice) w.U32(d);
    Answers outs;
    ToRoom(outs, *room, w.Take());
    return outs;
}

// 19009, 32 bytes: magic, code, id, room, per-login; +20 member; +24 eight zeros.
void RoomServer::Check19009(const HallRequest& request, HallFaults& faults) const {
    if (U32(request.bytes, 20) == 0) faults.push_back("member 0 at +20");
    Zero(faults, request.bytes, 24, 32, "the bytes after the member");
}

// 19010, 32 bytes: +20 member; +24 address; +28 state.
HallServer::Answers RoomServer::Answer19009(const HallRequest& request) {
    const std::uint32_t id = U32(request.bytes, 20);
    const RoomMember* m = Find(id);
    const std::int32_t state = m == nullptr ? -1 : rooms_.addressState;
    // A scripted address wins over the member's own. An absent member without a scripted one
    // leaves 0.
    const std::uint32_t ip = rooms_.addressIp != 0 ? rooms_.addressIp : (m ? m->ip : 0);
    auto w = Head(32, 19010);
    // The address is given only with state 0. For an absent member the state is -1, so even a
    // scripted address goes out as 0.
    w.At(20).U32(id).U32(state == 0 ? ip : 0).I32(state);
    return {Reply(request, w.Take())};
}

// ---- the hall_server program's lines about management and notices ----------------------------

namespace {
// Writes bytes as one script reply: the word HEX, a space, then two lowercase digits per byte,
// 0x1f becoming 1f.
std::string Hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "HEX ";
    for (const std::uint8_t b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}
// 9005, 21 bytes: +8 operator (negative: the system); +16 kind 1, a kick; +17 the member.
HallPacket PutOut(std::int32_t op, std::uint32_t member) {
    // The operator is signed so that the system's negative numbers can be sent; the kind is fixed
    // at 1.
    auto w = roompackets::Head(21, 9005);
    w.I32(op).At(16).U8(1).U32(member);
    return w.Take();
}

// A hostile server's flood at a member's client: public chat lines (9013) from a scripted
// member, and every sixth packet a join (8041) of one of 50 members, `rate` packets a second for
// `seconds`, paced in 10 ms steps. The number of packets sent.
std::uint64_t Flood(RoomServer& server, std::uint32_t member, std::uint32_t seconds,
                    std::uint32_t rate) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    std::uint64_t sent = 0;
    // Steps are counted from the start, not from the last wake-up, so delays do not add up. When a
    // step is already past, sleep_until returns at once and the loop catches up.
    for (auto step = start; step < end; step += std::chrono::milliseconds(10)) {
        std::this_thread::sleep_until(step);
        // The total due by the end of this step, not the share of one step, so low rates lose
        // nothing to rounding. At 50 a second the first step gives 10 * 50 / 1000 = 0 and the
        // second 1; after one second exactly 50 are due.
        const auto due =
            static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(step - start).count() + 10) *
            rate / 1000;
        for (; sent < due; ++sent) {
            HallPacket packet;
            if (sent % 6 == 0) {
                // The join number modulo 50 picks the member, giving ids 40000 to 40049 in turn.
                // Packet 306 is join 51 and brings back 40001.
                const auto id = static_cast<std::uint32_t>(40000 + sent / 6 % 50);
                packet = roompackets::MemberEntered(
                    RoomMemberBuilder(id).Nick("来客" + std::to_string(id)).Build());
            } else {
                const std::string text = "flood " + std::to_string(sent);
                auto w = roompackets::Head(61 + text.size(), 9013);
                w.U32(30001).At(57).U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
                packet = w.Take();
            }
            // The first failed push ends the run, and the packet that failed is not counted.
            if (!server.PushToMember(member, packet)) return sent;
        }
    }
    return sent;
}

}  // namespace

// Tries each verb in turn and returns nullopt when none fits or the arguments cannot be read. The
// verb is tested before anything is taken from the stream, so a foreign line stays unread.
std::optional<std::string> ManageScriptLine(RoomServer& server, const std::string& verb,
                                            std::istream& in) {
    std::uint32_t n = 0;
    if (verb == "lastrequest" && in >> n) {
        const auto requests = server.RequestsOf(n);
        // Only the latest request with that code is shown.
        return requests.empty() ? std::string("NONE") : Hex(requests.back().bytes);
    }
    if (verb == "roomrecord" && in >> n) {
        // The world is held in a local, which must outlive the iterator found in it.
        const RoomWorld world = server.Rooms();
        const auto room = world.rooms.find(n);
        return room == world.rooms.end() ? std::string("NONE") : Hex(room->second.record);
    }
    std::string list, text;
    // The text is the rest of the line after leading blanks, so it may contain spaces but not be
    // missing. The number is required for addresses too, although it is not stored for them.
    if (verb == "listed" && in >> list >> n && in >> std::ws && std::getline(in, text)) {
        const bool address = list == "ip";
        server.UpdateRooms([&](RoomWorld& world) {
            // The names manager, temp and black pick their lists; every other name goes to the
            // addresses. Entries are appended without looking for duplicates.
            auto& entries = list == "manager" ? world.managers
                            : list == "temp"  ? world.tempManagers
                            : list == "black" ? world.blackUsers
                                              : world.blackIps;
            entries.push_back({address ? 0 : n, text});
        });
        return std::string("OK");
    }
    std::uint32_t seconds = 0, rate = 0;
    // A rate of 0 is not accepted and falls through to nullopt.
    if (verb == "flood" && in >> n >> seconds >> rate && rate > 0)
        return "FLOODED " + std::to_string(Flood(server, n, seconds, rate));
    const auto sent = [](bool ok) { return ok ? std::string("SENT") : std::string("NOCLIENT"); };
    if (verb == "putout" && in >> n) {
        // From the system (-4): the member is forced out of the room.
        return sent(server.PushToMember(n, PutOut(-4, n)));
    }
    std::uint32_t member = 0;
    std::int32_t op = 0;
    // n is the client that receives the packet, member the one it says was put out; the two may
    // differ. No member is removed from the server's own room here.
    if (verb == "kick" && in >> n >> member >> op)
        return sent(server.PushToMember(n, PutOut(op, member)));
    // The nickname is read as a single word, unlike the text of listed, and the member is added to
    // room 205.
    if (verb == "visitor" && in >> n >> text) {
        server.AddMember(
            205, RoomMemberBuilder(n).Nick(text).Level(RoomMemberBuilder::Visitor()).Build());
        return std::string("OK");
    }
    return std::nullopt;
}

}  // namespace kal::test
