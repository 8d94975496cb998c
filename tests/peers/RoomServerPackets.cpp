// What the room server sends unasked, and the hostile packets it can send.
#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

namespace roompackets {

// Starts a packet of the given total size with the magic and the code, which leaves the writer at
// +8. Builders go on from there with the user's id or jump with At, so the size they pass must
// cover their last field.
ByteWriter Head(std::size_t size, std::uint32_t code) {
    ByteWriter w(size);
    w.U32(kHallMagic).U32(code);
    return w;
}

// 8041, 901 bytes: +8 user id; +20 the record.
HallPacket MemberEntered(const RoomUserBytes& record) {
    // The record of 881 bytes starts at +20, which gives the 901.
    auto w = Head(901, 8041);
    w.U32(RoomUserId(record)).At(20).Bytes(std::span<const std::uint8_t>(record));
    return w.Take();
}

// 8016, 12 bytes: +8 user id.
HallPacket MemberLeft(std::uint32_t userId) {
    auto w = Head(12, 8016);
    w.U32(userId);
    return w.Take();
}

// 20121: +20 count; from +24 the records, 881 bytes each.
HallPacket MemberList(std::span<const RoomUserBytes> records) {
    // The size follows from the count: two records make 24 + 1762 = 1786 bytes. The records follow
    // the count directly, so no further positioning is needed.
    auto w = Head(24 + kRoomUserSize * records.size(), 20121);
    w.At(20).U32(static_cast<std::uint32_t>(records.size()));
    for (const auto& r : records) w.Bytes(std::span<const std::uint8_t>(r));
    return w.Take();
}

// 8001: +217 length n; +221 the text.
HallPacket Announcement(std::string_view utf8) {
    // Converted first, because both the packet's size and the length at +217 count GBK bytes, not
    // UTF-8 bytes. Nine Chinese characters are 18 bytes in GBK, which makes a packet of 239 bytes.
    const std::string text = Gbk::FromUtf8(utf8);
    auto w = Head(221 + text.size(), 8001);
    w.At(217).U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
    return w.Take();
}

// 8002: +16 count; from +20 big-gift records of 216 bytes (key, giver, receiver, kind 0).
HallPacket BigGifts(std::uint32_t count) {
    auto w = Head(20 + 216 * count, 8002);
    w.At(16).U32(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Each record is written from its own base, so the gaps between its fields need no filler.
        // For the second one the base is 236: key 2 at 236, giver 1001 at 240 and receiver 2001 at
        // 276.
        const std::size_t base = 20 + 216 * i;
        w.At(base).U32(i + 1).U32(1000 + i);
        w.At(base + 40).U32(2000 + i);
        w.At(base + 76).U32(1).U32(1);
    }
    return w.Take();
}

// 8005: +16 short string reason.
HallPacket RestartNotice(std::string_view reasonUtf8) {
    // The length has a single byte, so the text is cut to 255 after the conversion, where its GBK
    // length is known. The longest packet is therefore 272 bytes.
    const std::string reason = Gbk::Cut(Gbk::FromUtf8(reasonUtf8), 255);
    auto w = Head(17 + reason.size(), 8005);
    w.At(16).U8(static_cast<std::uint8_t>(reason.size())).Bytes(reason);
    return w.Take();
}

// 8032, 24 bytes: +8 operator; +16 owner; +20 result.
HallPacket PrivateMicClosed(std::uint32_t op, std::uint32_t owner, std::uint32_t result) {
    auto w = Head(24, 8032);
    w.U32(op).At(16).U32(owner).U32(result);
    return w.Take();
}

// 9015, 19 bytes: +16 open; +17 slot.
HallPacket SlotSwitched(bool open, std::int16_t slot) {
    auto w = Head(19, 9015);
    // The slot is numbered from 0, as FreeSlot counts it.
    w.At(16).U8(open ? 1 : 0).U16(static_cast<std::uint16_t>(slot));
    return w.Take();
}

// 10140, 24 bytes: +20 own coin balance.
HallPacket CoinBalance(std::uint32_t coins) {
    auto w = Head(24, 10140);
    w.At(20).U32(coins);
    return w.Take();
}

// 19013, 92 bytes: +8 own id; +57 owner; +61 short string[30] owner's nickname.
HallPacket PaidViewEnded(std::uint32_t userId, std::uint32_t owner, std::string_view ownerNick) {
    auto w = Head(92, 19013);
    // Writing the owner's id leaves the writer at +61, where the nickname's length byte belongs;
    // 61 + 1 + 30 gives the 92 bytes.
    w.U32(userId).At(57).U32(owner);
    Gbk::WriteShortUtf8(w, ownerNick, 30);
    return w.Take();
}

// 20221, 30 bytes: +8 user; +26 amount.
HallPacket CoinsCredited(std::uint32_t userId, std::int32_t amount) {
    auto w = Head(30, 20221);
    // The amount is written as a signed number, unlike the balance in 10140.
    w.U32(userId).At(26).I32(amount);
    return w.Take();
}

// 21099, 30 bytes: +8 own id; +26 owner.
HallPacket ViewingForbidden(std::uint32_t userId, std::uint32_t owner) {
    auto w = Head(30, 21099);
    w.U32(userId).At(26).U32(owner);
    return w.Take();
}

// 21100, 55 bytes: +16 flag; +20 viewer; +24 short string[30] his nickname.
HallPacket ViewerJoined(std::uint32_t flag, std::uint32_t viewer, std::string_view nick) {
    auto w = Head(55, 21100);
    // Flag and viewer end at +24, where the nickname starts; 24 + 1 + 30 gives 55.
    w.At(16).U32(flag).U32(viewer);
    Gbk::WriteShortUtf8(w, nick, 30);
    return w.Take();
}

// 21101, 28 bytes: +16 owner; +20 gift; +24 count.
HallPacket PaidMicCondition(std::uint32_t owner, std::uint32_t gift, std::uint32_t count) {
    auto w = Head(28, 21101);
    w.At(16).U32(owner).U32(gift).U32(count);
    return w.Take();
}

}  // namespace roompackets

namespace {
// Must match the cases of UnaskedPacket: a code listed here without a case yields an empty packet
// there, and PushUnasked then returns false.
constexpr std::uint32_t kUnasked[] = {8000,  8001,  8002,  8005,  8011,  8032,  9015,
                                      10140, 19013, 20121, 20221, 21099, 21100, 21101};
}  // namespace

// The span points into a constant array that lasts as long as the program, so callers may keep it.
std::span<const std::uint32_t> RoomServer::UnaskedCodes() { return kUnasked; }

// Builds a sample of one unasked packet, filled in for the given user and, where a second person
// is needed, for another member of his room. An unknown user or code gives an empty packet. A user
// alone in his room gets 0 and an empty nickname for the other member.
HallPacket RoomServer::UnaskedPacket(std::uint32_t code, std::uint32_t userId) const {
    std::uint32_t roomId = 0, other = 0;
    std::string otherNick;
    {
        // The member pointers are used under the lock alone. The room's id, the other's id and a
        // copy of his nickname are what the code after the block works with.
        std::lock_guard guard(Lock());
        const RoomMember* self = Find(userId);
        if (self == nullptr) return {};
        // The room is found by the address of the member object, which identifies the very entry
        // that Find returned.
        for (const auto& [id, room] : rooms_.rooms)
            for (const RoomMember& m : room.members)
                if (&m == self) roomId = id;
        for (const RoomMember& m : rooms_.rooms.at(roomId).members)
            if (m.Id() != userId && other == 0) {
                // The first other member is taken; 0 marks that none has been found yet. His
                // nickname is turned into UTF-8 because the packet builders convert from UTF-8
                // themselves.
                other = m.Id();
                otherNick = Gbk::ToUtf8(RoomUserNick(m.record));
            }
    }
    using namespace roompackets;
    // The user's part differs by code: in 8032 he is the owner whose microphone the other member
    // closed, while in 19013, 21099 and 21101 the other member is the owner. The lists 8000, 8011
    // and 20121 come from the room's own state.
    switch (code) {
        case 8000:
            return MicListPacket(roomId);
        case 8001:
            return Announcement("服务器将于今晚维护");
        case 8002:
            return BigGifts(2);
        case 8005:
            return RestartNotice("系统升级");
        case 8011:
            return QueueListPacket(roomId);
        case 8032:
            return PrivateMicClosed(other, userId, 0);
        case 9015:
            return SlotSwitched(false, 3);
        case 10140:
            return CoinBalance(8888);
        case 19013:
            return PaidViewEnded(userId, other, otherNick);
        case 20121:
            return MemberListPacket(roomId);
        case 20221:
            return CoinsCredited(userId, 500);
        case 21099:
            return ViewingForbidden(userId, other);
        case 21100:
            return ViewerJoined(1, other, otherNick);
        case 21101:
            return PaidMicCondition(other, 1, 1);
        default:
            return {};
    }
}

// Returns false without pushing when no packet could be built. The lock taken inside UnaskedPacket
// has been released by the time of the push.
bool RoomServer::PushUnasked(std::uint32_t code, std::uint32_t userId) {
    const HallPacket packet = UnaskedPacket(code, userId);
    return !packet.empty() && PushToMember(userId, packet);
}

std::vector<HallHostile> RoomHostilePackets() {
    using roompackets::Head;
    // Size and count are given separately, so a packet can claim more than it holds. For 20121
    // with 24 + 881 bytes and a count of 5, one record is present while five would need 4429
    // bytes.
    auto counted = [](std::uint32_t code, std::size_t size, std::size_t countAt,
                      std::uint32_t count) {
        auto w = Head(size, code);
        w.At(countAt).U32(count);
        return w.Take();
    };
    // Three kinds of packet are listed: counts larger than the entries present, text lengths that
    // run past the end, and packets cut before a field. With a count of 2^32-1, the count times
    // the record size no longer fits in 32 bits, so a length test done in that width would wrap.
    // The last entry is shorter than the eight bytes of magic and code.
    std::vector<HallHostile> out = {
        {"a 30-byte 9084 (its time is written at +24..+33)", Head(30, 9084).Take(), true},
        {"20121 claiming 5 records with one", counted(20121, 24 + 881, 20, 5), true},
        {"20121 claiming 2^32-1 records", counted(20121, 24, 20, 0xFFFFFFFFu), true},
        {"8000 claiming 10 entries with one", counted(8000, 20 + 21, 16, 10), true},
        {"8011 claiming 7 entries with none", counted(8011, 20, 16, 7), true},
        {"8002 claiming 3 records with none", counted(8002, 20, 16, 3), true},
        {"80011 claiming 4 entries with one", counted(80011, 24 + 35, 20, 4), true},
        {"8035 claiming 9 entries with none", counted(8035, 40, 36, 9), true},
        {"9013 whose text runs past the bytes", counted(9013, 61 + 4, 57, 4000), true},
        {"19014 whose text runs past the bytes", counted(19014, 61, 57, 100), true},
        {"8888 whose notice runs past the bytes", counted(8888, 55, 51, 70000), true},
        {"8001 whose announcement runs past the bytes", counted(8001, 221 + 2, 217, 999), true},
        {"8005 whose reason runs past the bytes", counted(8005, 17, 16, 200), true},
        {"8041 cut before its record", Head(100, 8041).Take(), true},
        {"81014 cut before the requester", Head(28, 81014).Take(), true},
        {"19010 cut before its state", Head(28, 19010).Take(), true},
        {"a code alone", Head(8, 8033).Take(), true},
        {"seven bytes", HallPacket{0x5C, 0x93, 0x0C, 0x00, 1, 2, 3}, true},
    };
    return out;
}

}  // namespace kal::test
