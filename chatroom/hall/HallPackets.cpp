/*
 * Builds the hall's request packets and reads its answers, both laid out as integers and GBK short
 * strings at fixed offsets. A request starts with the magic number and its code from Head; the
 * builder then writes the fields in wire order, so the order of the calls is the layout. The Read
 * functions compare the size first and give nullopt for a packet too short for their fields. Room
 * records stay raw bytes, in which a few fields are read or replaced by offset. Seal turns a plain
 * packet into its encrypted form.
 */
#include "chatroom/hall/HallPackets.h"

#include <algorithm>

#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/kalUtils.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room::hall {
namespace {

constexpr std::size_t kDigestCapacity = THallUserInfo::kDigestCapacity;

// Leaves the writer at offset 8, where the request's own fields begin. Offsets later given to the
// writer's At count from the start of the packet, these 8 bytes included.
ByteWriter Head(std::size_t size, std::uint32_t code) {
    ByteWriter w(size);
    w.U32(kMagic).U32(code);
    return w;
}

// The size is not compared here, so a caller with a packet of variable length does that first.
ByteReader At(std::span<const std::uint8_t> packet, std::size_t offset) {
    ByteReader r(packet);
    r.At(offset);
    return r;
}

std::uint32_t U32At(std::span<const std::uint8_t> packet, std::size_t offset) {
    return At(packet, offset).U32();
}

// Offsets of the room record that the hall touches.
constexpr std::size_t kRoomOffID = 0;
constexpr std::size_t kRoomOffName = 4;
constexpr std::size_t kRoomNameCapacity = 50;
constexpr std::size_t kRoomOffStyle = 933;
constexpr std::size_t kRoomStyleCapacity = 100;
constexpr std::size_t kRoomOffServerAddr = 1039;

}  // namespace

std::uint32_t CodeOf(std::span<const std::uint8_t> packet) {
    // The code takes bytes 4 to 7, so anything under 8 bytes gives 0, which a caller cannot tell
    // from a packet whose code is 0.
    return packet.size() < 8 ? 0 : U32At(packet, 4);
}

Bytes Probe(const THallUserInfo& user) {
    auto w = Head(kProbeSize, kProbe);
    w.U32(user.LoginValue()).U32(user.UserID());
    return w.Take();
}

Bytes Login(std::uint32_t token, std::uint32_t userId, std::string_view passwordDigest,
            std::uint32_t hallUrlId) {
    auto w = Head(kLoginSize, kLogin);
    w.U32(token).U32(userId);
    Gbk::WriteShort(w, passwordDigest, kDigestCapacity);
    w.U32(hallUrlId);
    return w.Take();
}

Bytes Logout(const THallUserInfo& user) {
    auto w = Head(kLogoutSize, kLogout);
    w.U32(user.LoginValue()).U32(user.UserID()).U32(user.SessionValue()).U16(user.SessionWord());
    return w.Take();
}

Bytes KeepAlive(const THallUserInfo& user) {
    auto w = Head(kKeepAliveSize, kKeepAlive);
    // The order differs from Logout: the user id is at 8, a zero at 12 and the login value at 16,
    // while Logout has the login value at 8 and the id at 12.
    w.U32(user.UserID()).U32(0).U32(user.LoginValue()).U32(user.SessionValue());
    w.U16(user.SessionWord());
    return w.Take();
}

Bytes SelfInfo(const THallUserInfo& user, const TSelfInfoChange& change) {
    auto w = Head(kSelfInfoSize, kSelfInfo);
    w.U32(change.UserID).U32(user.LoginValue()).U32(user.SessionValue()).U16(user.SessionWord());
    // The fields so far end at 8 + 4 + 4 + 4 + 2 = 22; the jump passes over 22 to 27 and puts the
    // nickname at 28.
    w.At(28);
    Gbk::WriteShortUtf8(w, change.NickName, THallUserInfo::kNickNameCapacity);
    // The list is in wire order, so rearranging it would swap the digests in the packet.
    for (const auto* digest : {&change.LoginDigest, &change.NewLoginDigest, &change.ExchangeDigest,
                               &change.NewExchangeDigest}) {
        Gbk::WriteShort(w, *digest, kDigestCapacity);
    }
    return w.Take();
}

Bytes DeleteFavourite(const THallUserInfo& user, std::uint32_t roomId) {
    auto w = Head(kDeleteFavouriteSize, kDeleteFavourite);
    w.U32(user.SessionValue()).U16(user.SessionWord());
    // The session fields end at 14; the jump puts the user id at 20 and the room id at 24.
    w.At(20).U32(user.UserID()).U32(roomId);
    return w.Take();
}

Bytes RoomServerRequest(const THallUserInfo& user, std::uint32_t roomId) {
    auto w = Head(kRoomServerRequestSize, kRoomServerRequest);
    w.U32(user.LoginValue()).U32(user.UserID()).U32(roomId).U32(user.SessionValue());
    w.U16(user.SessionWord());
    return w.Take();
}

Bytes EnterRoom(const THallUserInfo& user, std::uint32_t roomId, std::string_view roomPassword,
                std::uint8_t entryMode) {
    auto w = Head(kEnterRoomSize, kEnterRoom);
    w.U32(user.UserID()).U32(roomId).U32(user.LoginValue());
    Gbk::WriteShort(w, user.PasswordDigest(), kDigestCapacity);
    Gbk::WriteShortUtf8(w, roomPassword, 20);
    w.U8(user.HasCamera() ? 1 : 0).U8(entryMode);
    return w.Take();
}

std::optional<LoginAnswer> ReadLoginAnswer(std::span<const std::uint8_t> packet) {
    constexpr std::size_t kOffFilter = 690;
    // The filter text starts at 690, right after its length, so this check covers all the fields
    // before it. A packet of exactly 690 bytes passes and has an empty filter.
    if (packet.size() < kOffFilter) return std::nullopt;
    LoginAnswer answer;
    auto r = At(packet, 8);
    answer.Refusal = Gbk::ReadShortUtf8(r, 64);
    answer.MediaRegistration = r.U32();
    answer.PageAddress = Gbk::ReadShortUtf8(r, 100);
    answer.User = *THallUserInfo::Parse(r.Bytes(THallUserInfo::kSize));
    const std::size_t claimed = r.U32();
    // The length comes from the packet itself, so it is cut to the bytes that are there: 1000
    // claimed in a packet of 700 gives 700 - 690 = 10. The check above keeps the subtraction from
    // wrapping below zero.
    const std::size_t length = std::min(claimed, packet.size() - kOffFilter);
    const auto filter = packet.subspan(kOffFilter, length);
    answer.ChatFilter = Gbk::ToUtf8({reinterpret_cast<const char*>(filter.data()), filter.size()});
    return answer;
}

std::optional<KeepAliveAnswer> ReadKeepAliveAnswer(std::span<const std::uint8_t> packet) {
    // The session value is at 20 and the word at 24, so the last byte needed is 25.
    if (packet.size() < 26) return std::nullopt;
    auto r = At(packet, 20);
    KeepAliveAnswer answer;
    answer.SessionValue = r.U32();
    answer.SessionWord = r.U16();
    return answer;
}

std::optional<std::uint32_t> ReadRestartOrder(std::span<const std::uint8_t> packet) {
    if (packet.size() < 12) return std::nullopt;
    return U32At(packet, 8);
}

std::optional<FavouriteDeleted> ReadFavouriteDeleted(std::span<const std::uint8_t> packet) {
    // Room id at 24 and a two-byte result at 28 make 30 bytes.
    if (packet.size() < 30) return std::nullopt;
    auto r = At(packet, 24);
    FavouriteDeleted answer;
    answer.RoomID = r.U32();
    answer.Result = r.U16();
    return answer;
}

std::optional<std::uint32_t> ReadSelfInfoAnswer(std::span<const std::uint8_t> packet) {
    if (packet.size() < 20) return std::nullopt;
    return U32At(packet, 16);
}

std::optional<RoomServerAnswer> ReadRoomServerAnswer(std::span<const std::uint8_t> packet) {
    // Three four-byte fields from offset 12 end at 24.
    if (packet.size() < 24) return std::nullopt;
    auto r = At(packet, 12);
    RoomServerAnswer answer;
    answer.RoomID = r.U32();
    answer.Result = r.U32();
    answer.Line = r.U32();
    return answer;
}

std::optional<EnterRoomAnswer> ReadEnterRoomAnswer(std::span<const std::uint8_t> packet) {
    if (packet.size() < kEnterRoomAnswerMinSize) return std::nullopt;
    EnterRoomAnswer answer;
    answer.RoomID = U32At(packet, 12);
    // Bytes 16 to 19 are passed over. The refusal text starts at 20, and the two records follow it
    // directly, so they have to be read in this order.
    auto r = At(packet, 20);
    answer.Refusal = Gbk::ReadShortUtf8(r, 50);
    const auto self = r.Bytes(kRoomUserRecordSize);
    std::copy(self.begin(), self.end(), answer.Self.begin());
    const auto room = r.Bytes(kRoomRecordSize);
    std::copy(room.begin(), room.end(), answer.Room.begin());
    return answer;
}

std::uint32_t RoomRecordID(const RoomRecord& room) { return U32At(room, kRoomOffID); }

std::string RoomRecordName(const RoomRecord& room) {
    auto r = At(room, kRoomOffName);
    return Gbk::ReadShortUtf8(r, kRoomNameCapacity);
}

std::string RoomRecordStyle(const RoomRecord& room) {
    auto r = At(room, kRoomOffStyle);
    return Gbk::ReadShortUtf8(r, kRoomStyleCapacity);
}

std::uint32_t RoomRecordServerAddr(const RoomRecord& room) {
    return U32At(room, kRoomOffServerAddr);
}

// Trims the style text and puts in the room server's address. The work is done on a copy of the
// whole record, so the fields not named here come back unchanged. The style is read and written
// with ReadShort and WriteShort, which spares it the way through UTF-8 that RoomRecordStyle takes.
void PrepareRoomRecord(RoomRecord& room, std::uint32_t roomServerAddr) {
    auto r = At(room, kRoomOffStyle);
    const std::string style(TrimBlanks(Gbk::ReadShort(r, kRoomStyleCapacity)));
    ByteWriter w(kRoomRecordSize);
    w.Bytes(std::span<const std::uint8_t>(room)).At(kRoomOffStyle);
    Gbk::WriteShort(w, style, kRoomStyleCapacity);
    w.At(kRoomOffServerAddr).U32(roomServerAddr);
    std::copy_n(w.Data().begin(), kRoomRecordSize, room.begin());
}

// The packet is taken by value and encrypted in place, so a caller that passes an lvalue keeps its
// plain bytes, and one that moves its packet in saves the copy.
Bytes Seal(TEncrypt& cipher, Bytes plain) {
    cipher.Encrypt(plain);
    return plain;
}

}  // namespace kal::room::hall
