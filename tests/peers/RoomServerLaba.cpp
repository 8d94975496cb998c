// The room server's loudspeaker and big gifts: a member's loudspeaker (81018) charged and told
// to the room as 8003, and a big gift told as every room server tells it (8004 to every client,
// then its room's big-gift list, 8002).
#include <algorithm>

#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

using namespace hallcheck;

namespace {

using roompackets::Head;

// The sender type of a member's loudspeaker in 8003 (0 official, 1 and 2 system).
constexpr std::uint32_t kMemberLoudspeaker = 5;

// The room's name as its record holds it (GBK).
std::string RoomName(const RoomInfoBytes& record) {
    const std::size_t n = std::min<std::size_t>(record[roominfo::kName], 50);
    return std::string(record.begin() + roominfo::kName + 1,
                       record.begin() + static_cast<std::ptrdiff_t>(roominfo::kName + 1 + n));
}

}  // namespace

// 81018, 118 + n bytes: +26 zeros; +32 short string[30] own nickname; +63 the 51-byte block,
// its first u32 the own id; +114 n (below 800); +118 the text.
void RoomServer::Check81018(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    if (b.size() < 118) return faults.push_back("shorter than its 118-byte head");
    Zero(faults, b, 26, 32, "the bytes before the nickname");
    const std::string nick = Short(faults, b, 32, 30, "nickname");
    if (const RoomMember* m = Sender(request)) {
        if (nick != RoomUserNick(m->record)) faults.push_back("another nickname than the own");
        if (U32(b, 63) != m->Id()) faults.push_back("the block's first u32 is not the own id");
    }
    Short(faults, b, 63 + 18, 15, "the block's font name");
    if (b[63 + 8] > 4 || b[63 + 8] == 2) faults.push_back("kind " + std::to_string(b[63 + 8]));
    if (b[63 + 9] > 6) faults.push_back("background " + std::to_string(b[63 + 9]));
    if (U32(b, 63 + 43) != 0 || U32(b, 63 + 47) != 0) faults.push_back("link lengths not 0");
    const std::uint32_t n = U32(b, 114);
    if (n == 0 || n >= 800) faults.push_back("text length " + std::to_string(n));
    if (118 + std::size_t{n} != b.size())
        faults.push_back("text length " + std::to_string(n) + " but " +
                         std::to_string(b.size() - 118) + " bytes follow");
}

// 81020, 24 bytes: +8 user; +16 result; +20 coin balance. The message goes to the room as
// 8003, 106 + n bytes: +8 sender; +12 room; +16 short string[30] nickname; +47 the block;
// +98 n; +102 sender type; +106 the text.
HallServer::Answers RoomServer::Answer81018(const HallRequest& request) {
    RoomState* room = nullptr;
    RoomMember* m = Sender(request, &room);
    if (m == nullptr) return {};
    std::uint32_t result = rooms_.loudspeakerResult;
    const std::uint32_t coins = U32(m->record, roomuser::kCoins);
    if (result == 0 && coins < rooms_.loudspeakerPrice) result = 7;
    if (result == 0) PutU32(m->record, roomuser::kCoins, coins - rooms_.loudspeakerPrice);
    Answers outs;
    auto answer = Head(24, 81020);
    answer.U32(m->Id()).At(16).U32(result).U32(U32(m->record, roomuser::kCoins));
    To(outs, *m, answer.Take());
    if (result != 0) return outs;
    const auto& b = request.bytes;
    const std::uint32_t n = std::min<std::uint32_t>(U32(b, 114), b.size() - 118);
    auto message = Head(106 + n, 8003);
    message.U32(m->Id()).U32(U32(room->record, roominfo::kId));
    Gbk::WriteShort(message, RoomUserNick(m->record), 30);
    message.Bytes(std::span(b).subspan(63, 51)).U32(n).U32(kMemberLoudspeaker);
    message.Bytes(std::span(b).subspan(118, n));
    ToRoom(outs, *room, message.Take());
    return outs;
}

bool RoomServer::PushBigGift(std::uint32_t roomId, const BigGiftScript& gift) {
    Answers outs;
    {
        std::lock_guard guard(Lock());
        RoomState* room = RoomOf(roomId);
        if (room == nullptr) return false;
        // 8004, 94 bytes, to every client: +8 giver; +16 room; +20 receiver; +24 and +55 the
        // two nicknames; +86 gift; +90 count.
        auto big = Head(94, 8004);
        big.U32(gift.giver).At(16).U32(roomId).U32(gift.receiver);
        Gbk::WriteShortUtf8(big, gift.giverNick, 30);
        Gbk::WriteShortUtf8(big, gift.receiverNick, 30);
        big.U32(gift.gift).U32(gift.count);
        const HallPacket told = big.Take();
        for (const auto& [id, each] : rooms_.rooms) ToRoom(outs, each, told);
        // 8002: +16 count; from +20 the 216-byte records: +0 key; +4 giver; +8 short
        // string[31] nickname; +40 receiver; +44 nickname; +76 gift; +80 count; +84 short
        // string[11] gift name; +96 f64 time; +104 u16 kind 0; +106 short string[40]
        // dedication; +147 short string[52] room name; +200 room; +204 short string[11] unit.
        auto list = Head(20 + 216, 8002);
        list.At(16).U32(1).U32(1).U32(gift.giver);
        Gbk::WriteShortUtf8(list, gift.giverNick, 31);
        list.U32(gift.receiver);
        Gbk::WriteShortUtf8(list, gift.receiverNick, 31);
        list.U32(gift.gift).U32(gift.count);
        Gbk::WriteShortUtf8(list, gift.giftName, 11);
        list.F64(gift.time).U16(0);
        Gbk::WriteShortUtf8(list, gift.dedication, 40);
        Gbk::WriteShort(list, RoomName(room->record), 52);
        list.U32(roomId);
        Gbk::WriteShortUtf8(list, gift.unit, 11);
        ToRoom(outs, *room, list.Take());
    }
    SendAnswers(outs);
    return !outs.empty();
}

bool RoomServer::PushLoudspeaker(std::uint32_t fromRoom, std::uint32_t sender,
                                 std::string_view nickUtf8, std::uint8_t kind,
                                 std::string_view textUtf8) {
    const std::string text = Gbk::FromUtf8(textUtf8);
    auto message = Head(106 + text.size(), 8003);
    message.U32(sender).U32(fromRoom);
    Gbk::WriteShortUtf8(message, nickUtf8, 30);
    // The record: sender, room, kind, no background, shown once, 宋体 9, black, no links.
    message.U32(sender).U32(fromRoom).U8(kind).U8(0).U32(1).U32(0);
    Gbk::WriteShortUtf8(message, "宋体", 15);
    message.U32(9).U32(0).U8(0).U32(0).U32(0);
    message.U32(static_cast<std::uint32_t>(text.size())).U32(kMemberLoudspeaker).Bytes(text);
    const HallPacket told = message.Take();
    Answers outs;
    {
        std::lock_guard guard(Lock());
        for (const auto& [id, room] : rooms_.rooms) ToRoom(outs, room, told);
    }
    SendAnswers(outs);
    return !outs.empty();
}

}  // namespace kal::test
