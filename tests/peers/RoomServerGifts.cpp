// The room server's gifts: a gift shown to the room with the balances it leaves, the exchange of
// gift value for coins, and the gift that opens a paid private microphone.
#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

using namespace hallcheck;

// 20020, 131 bytes: +26 receiver; +30 gift; +34 count; +38 anonymous (0 or 1); +39 short
// string[40] dedication; +80 short string[50] room name.
void RoomServer::Check20020(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    if (Find(U32(b, 26)) == nullptr) faults.push_back("a receiver not in the room");
    if (U32(b, 30) == 0) faults.push_back("gift 0");
    if (U32(b, 34) == 0) faults.push_back("count 0");
    if (b[38] > 1) faults.push_back("anonymous flag beyond 1");
    Short(faults, b, 39, 40, "dedication");
    Short(faults, b, 80, 50, "room name");
}

// The giver gets 20021 whatever the outcome. Balances move and the room is told only for results 6
// and 7, so every other result ends after that one packet.
HallServer::Answers RoomServer::Answer20020(const HallRequest& request) {
    const auto& b = request.bytes;
    RoomState* room = nullptr;
    RoomMember* giver = Sender(request, &room);
    if (giver == nullptr) return {};
    RoomMember* receiver = Find(U32(b, 26));
    const std::uint32_t gift = U32(b, 30), count = U32(b, 34);
    // An absent receiver forces result 3 over the scripted one. The early return on anything but 6
    // and 7 therefore also guarantees that receiver is not null where its record is used below.
    const std::uint32_t result = receiver == nullptr ? 3 : rooms_.giftResult;
    Answers outs;
    auto answer = roompackets::Head(63, 20021);
    answer.At(16).U32(result).U32(U32(b, 26)).At(59).U32(count);
    To(outs, *giver, answer.Take());
    if (result != 7 && result != 6) return outs;

    auto& g = giver->record;
    auto& r = receiver->record;
    const std::uint32_t cost = rooms_.giftPrice * count, credit = rooms_.giftCredit * count;
    const std::uint32_t coins = U32(g, roomuser::kCoins);
    // The charge stops at zero instead of wrapping: with 30 coins and a cost of 50 the giver is
    // left with 0, with 80 coins he is left with 30.
    PutU32(g, roomuser::kCoins, coins > cost ? coins - cost : 0);
    if (rooms_.giftCreditInCoins) {
        // The balance is read afresh after the charge was written. If giver and receiver are the
        // same member, 100 coins with a cost of 10 and a credit of 5 end at 95.
        PutU32(r, roomuser::kCoins, U32(r, roomuser::kCoins) + credit);
    } else {
        PutU32(r, roomuser::kGiftValue, U32(r, roomuser::kGiftValue) + credit);
    }
    // 9083, 140 bytes: the giver, the receiver, the gift and the balances it leaves.
    auto shown = roompackets::Head(140, 9083);
    shown.U32(giver->Id()).At(16).U32(receiver->Id());
    Gbk::WriteShort(shown, RoomUserNick(g), 30);
    Gbk::WriteShort(shown, RoomUserNick(r), 30);
    shown.U32(gift).U32(0).U32(count).U32(rooms_.giftPrice).U32(rooms_.giftCredit);
    // These four balances are read back from the records, so this must stay below the charge and
    // the credit; earlier it would show the room the old values.
    shown.U32(U32(g, roomuser::kCoins)).U32(U32(g, roomuser::kGiftValue));
    shown.U32(U32(r, roomuser::kCoins)).U32(U32(r, roomuser::kGiftValue));
    shown.U8(rooms_.giftCreditInCoins ? 1 : 0);
    // The anonymous byte is passed on unchanged as the last byte of the packet.
    shown.At(139).U8(b[38]);
    ToRoom(outs, *room, shown.Take());
    // The threshold is inclusive: a count equal to bigGiftCount is already told everywhere.
    if (count >= rooms_.bigGiftCount) {
        // 8004, 94 bytes, to every room: +8 giver; +16 room; +20 receiver; +24 and +55 the two
        // nicknames; +86 gift; +90 count.
        auto big = roompackets::Head(94, 8004);
        big.U32(giver->Id()).At(16).U32(U32(room->record, 0));
        big.U32(receiver->Id());
        Gbk::WriteShort(big, RoomUserNick(g), 30);
        Gbk::WriteShort(big, RoomUserNick(r), 30);
        big.U32(gift).U32(count);
        // The packet is built once and sent to each room in turn, the giver's own room included,
        // which thus gets both 9083 and 8004.
        const HallPacket packet = big.Take();
        for (const auto& [id, each] : rooms_.rooms) ToRoom(outs, each, packet);
    }
    return outs;
}

// 20030, 63 bytes: +26 short string[32] the exchange password; +59 the gift value to exchange.
void RoomServer::Check20030(const HallRequest& request, HallFaults& faults) const {
    Short(faults, request.bytes, 26, 32, "exchange password");
    if (U32(request.bytes, 59) == 0) faults.push_back("exchanging 0");
}

HallServer::Answers RoomServer::Answer20030(const HallRequest& request) {
    RoomMember* m = Sender(request);
    if (m == nullptr) return {};
    const std::uint32_t value = U32(request.bytes, 59);
    const std::uint32_t held = U32(m->record, roomuser::kGiftValue);
    std::uint32_t result = rooms_.exchangeResult;
    // Only a scripted success is checked against the held value, so a scripted refusal keeps its
    // own number.
    if (result == 0 && value > held) result = 4;
    // The exchange is one for one. Holding 300 and asking for 120 leaves 180 and adds 120 coins;
    // asking for 400 gives result 4 and both amounts 0, so the writes below change nothing. The
    // held value cannot go below zero, since a success implies value is at most held.
    const std::uint32_t coins = result == 0 ? value : 0, taken = result == 0 ? value : 0;
    PutU32(m->record, roomuser::kGiftValue, held - taken);
    PutU32(m->record, roomuser::kCoins, U32(m->record, roomuser::kCoins) + coins);
    auto w = roompackets::Head(28, 20031);
    w.U32(m->Id()).At(16).U32(result).U32(coins).U32(taken);
    Answers outs;
    To(outs, *m, w.Take());
    return outs;
}

// 21105, 43 bytes: header fields to +20; +20 owner; +24 gift; +28 count; +32 session value;
// +36 session word; +38 zeros.
void RoomServer::Check21105(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    if (const RoomMember* m = Sender(request))
        if (U32(b, 32) != m->sessionValue || U16(b, 36) != m->sessionWord)
            faults.push_back("session fields at +32 and +36 are not those handed out");
    if (Find(U32(b, 20)) == nullptr) faults.push_back("an owner not in the room");
    Zero(faults, b, 38, 43, "the bytes after the session word");
}

// The answer is the request sent back with three fields overwritten: the code at +4, the coin
// balance at +38 in place of the zeros, and the result in the last byte at +42. The balance is
// reported as it stands; no coins are taken here.
HallServer::Answers RoomServer::Answer21105(const HallRequest& request) {
    RoomMember* m = Sender(request);
    if (m == nullptr) return {};
    const RoomMember* owner = Find(U32(request.bytes, 20));
    std::uint8_t result = rooms_.paidGiftResult;
    // A scripted success still needs the owner to be present with microphone type 5, otherwise it
    // becomes 1.
    if (result == 0 && (owner == nullptr || RoomUserMicType(owner->record) != 5)) result = 1;
    HallPacket answer = request.bytes;
    PutU32(answer, 4, 21106);
    PutU32(answer, 38, U32(m->record, roomuser::kCoins));
    PutU8(answer, 42, result);
    Answers outs;
    To(outs, *m, std::move(answer));
    return outs;
}

// The room that the hall_server program serves to its clients.
constexpr std::uint32_t kScriptRoom = 205;
// Room record offsets of the gift display: interval (ms) and gifts per line.
constexpr std::size_t kGiftIntervalAt = 429, kGiftsPerLineAt = 433;

// Handles the verbs gifts and giftshow. Any other verb, or a giftshow without three readable
// numbers, gives nullopt.
std::optional<std::string> GiftScriptLine(RoomServer& server, const std::string& verb,
                                          std::istream& in) {
    if (verb == "gifts") {
        static constexpr char kDigits[] = "0123456789abcdef";
        std::string out;
        for (const HallRequest& r : server.Requests()) {
            if (r.code != 20020) continue;
            out += "GIFT ";
            for (const std::uint8_t b : r.bytes) {
                // High half first, so the byte 0x4e is written as 4e.
                out += kDigits[b >> 4];
                out += kDigits[b & 15];
            }
            out += "\n";
        }
        return out + "END";
    }
    std::uint32_t interval = 0, perLine = 0, coins = 0;
    // The verb is compared before the stream is read, so a line with another verb keeps its
    // arguments unread.
    if (verb == "giftshow" && in >> interval >> perLine >> coins) {
        server.UpdateRooms([&](RoomWorld& world) {
            world.giftCreditInCoins = coins != 0;
            // The credit mode is set even when the room is absent; only the two display fields
            // need its record.
            if (const auto room = world.rooms.find(kScriptRoom); room != world.rooms.end()) {
                PutU32(room->second.record, kGiftIntervalAt, interval);
                PutU32(room->second.record, kGiftsPerLineAt, perLine);
            }
        });
        return "OK";
    }
    return std::nullopt;
}

}  // namespace kal::test
