// The room server's members and chat: chat relayed as the room sees it, fun words, profiles and
// a public microphone member's data.
#include "peers/RoomServer.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

using namespace hallcheck;

// 19012, 75 + n bytes: +26 target; +30 short string[8] time "H:mm:ss"; +39 whisper; +40
// auto-reply; +41 total price; +45 zero; +46 short string[15] font; +62 size; +66 colour; +70
// styles (bits 0 to 3); +71 n (at most 1000); +75 the text.
void RoomServer::Check19012(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    if (b.size() < 75) return faults.push_back("shorter than its 75-byte head");
    const std::string time = Short(faults, b, 30, 8, "time");
    if (time.size() < 7 || time[time.size() - 3] != ':' || time[time.size() - 6] != ':')
        faults.push_back("the time \"" + time + "\" is not H:mm:ss");
    if (b[39] > 1) faults.push_back("whisper flag beyond 1");
    if (b[40] > 1) faults.push_back("auto-reply flag beyond 1");
    Zero(faults, b, 45, 46, "the byte after the price");
    Short(faults, b, 46, 15, "font name");
    if (b[70] > 15) faults.push_back("font styles beyond bit 3");
    const std::uint32_t n = U32(b, 71);
    if (n > 1000) faults.push_back("text length " + std::to_string(n) + " beyond 1000");
    if (75 + std::size_t{n} != b.size())
        faults.push_back("text length " + std::to_string(n) + " but " +
                         std::to_string(b.size() - 75) + " bytes follow");
    const RoomMember* target = U32(b, 26) == 0 ? nullptr : Find(U32(b, 26));
    if (U32(b, 26) != 0 && target == nullptr) faults.push_back("a target not in the room");
}

HallServer::Answers RoomServer::Answer19012(const HallRequest& request) {
    const auto& b = request.bytes;
    RoomState* room = nullptr;
    const RoomMember* sender = Sender(request, &room);
    if (sender == nullptr || b.size() < 75) return {};
    Answers outs;
    if (rooms_.chatRefusal != 0) {
        auto w = roompackets::Head(24, 19015);
        w.At(20).U32(rooms_.chatRefusal);
        To(outs, *sender, w.Take());
        return outs;
    }
    const std::size_t n = std::min<std::size_t>(U32(b, 71), b.size() - 75);
    const std::uint32_t target = U32(b, 26);
    const bool whisper = b[39] != 0 && target != 0;
    // The received layout: +8 and +16 the two ids (19014: addressee first), +20 the time, +29
    // whisper, +30 auto-reply, +31 display flag, +32 font, +48 size, +52 colour, +56 styles,
    // +57 n, +61 the text.
    auto w = roompackets::Head(61 + n, whisper ? 19014 : 9013);
    w.U32(whisper ? target : sender->Id()).At(16).U32(whisper ? sender->Id() : target);
    w.At(20).Bytes(std::span(b).subspan(30, 9));
    w.U8(b[39]).U8(b[40]).U8(0);
    w.Bytes(std::span(b).subspan(46, 16));
    w.Bytes(std::span(b).subspan(62, 4)).Bytes(std::span(b).subspan(66, 4)).U8(b[70]);
    w.U32(static_cast<std::uint32_t>(n)).Bytes(std::span(b).subspan(75, n));
    HallPacket relayed = w.Take();
    if (whisper) {
        if (const RoomMember* to = Find(target)) To(outs, *to, relayed);
    } else {
        ToRoom(outs, *room, relayed, sender->Id());
    }
    return outs;
}

// 20022, 131 bytes: +26 target; +30 fun-word number; the rest zero.
void RoomServer::Check20022(const HallRequest& request, HallFaults& faults) const {
    if (U32(request.bytes, 26) == 0) faults.push_back("fun word to member 0");
    Zero(faults, request.bytes, 34, 131, "the bytes after the fun-word number");
}

HallServer::Answers RoomServer::Answer20022(const HallRequest& request) {
    const auto& b = request.bytes;
    RoomState* room = nullptr;
    const RoomMember* sender = Sender(request, &room);
    if (sender == nullptr) return {};
    const std::uint32_t target = U32(b, 26);
    std::uint32_t result = rooms_.funWordResult;
    if (result == 0 && target == sender->Id()) result = 1;
    if (result == 0 && Find(target) == nullptr) result = 2;
    Answers outs;
    auto answer = roompackets::Head(24, 20023);
    answer.At(16).U32(result).U32(target);
    To(outs, *sender, answer.Take());
    if (result == 0) {
        auto said = roompackets::Head(33, 9084);
        said.U32(sender->Id()).At(16).U32(target).U32(U32(b, 30));
        ToRoom(outs, *room, said.Take());
    }
    return outs;
}

// 19001, 30 bytes: +26 the member whose profile is asked for. 19002: +20 the profile record
// (756 bytes: +0 id, +4 nickname[30], ...).
HallServer::Answers RoomServer::Answer19001(const HallRequest& request) {
    const std::uint32_t id = U32(request.bytes, 26);
    const RoomMember* m = Find(id);
    auto w = roompackets::Head(20 + 756, 19002);
    w.At(20).U32(id);
    Gbk::WriteShort(w, m ? RoomUserNick(m->record) : std::string(), 30);
    return {Reply(request, w.Take())};
}

// 20120, 30 bytes: header fields to +20; +20 member; +24 session value; +28 session word.
void RoomServer::Check20120(const HallRequest& request, HallFaults& faults) const {
    const auto& b = request.bytes;
    const RoomMember* sender = Sender(request);
    if (sender == nullptr) return;
    if (U32(b, 24) != sender->sessionValue || U16(b, 28) != sender->sessionWord)
        faults.push_back("session fields at +24 and +28 are not those handed out");
    const RoomMember* m = Find(U32(b, 20));
    if (m == nullptr) faults.push_back("asked for a member not in the room");
}

// 20122, 41 bytes: +20 the member's microphone entry.
HallServer::Answers RoomServer::Answer20120(const HallRequest& request) {
    const RoomMember* m = Find(U32(request.bytes, 20));
    if (m == nullptr) return {};
    const auto& r = m->record;
    auto w = roompackets::Head(41, 20122);
    w.At(20).U32(m->Id());
    w.U16(static_cast<std::uint16_t>(m->slot)).U8(RoomUserMicType(r));
    w.U32(rooms_.relayIp).U16(rooms_.relayPort);
    w.U32(U32(r, roomuser::kMicUsed)).U32(U32(r, roomuser::kMicAllowed));
    return {Reply(request, w.Take())};
}

}  // namespace kal::test
