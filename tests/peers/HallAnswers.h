#pragma once

// What a hall server and a room server send to the hall, built at the offsets that the hall
// reads (chatroom/hall/HallPackets.h), for the scripted hall server and the hall's tests.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/HallUserInfo.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room::hall::answers {

inline ByteWriter Head(std::size_t size, std::uint32_t code) {
    ByteWriter w(size);
    w.U32(kMagic).U32(code);
    return w;
}

// A probe answer; the hall's receive path writes the sender at +22 and +26.
inline Bytes ProbeAnswer() { return Head(28, kProbeAnswer).Take(); }

// 11001. `filterLength` is what the length field claims (the filter's size unless given).
inline Bytes LoginAnswer(std::string_view refusal, std::uint32_t media, std::string_view page,
                         const THallUserInfo& user, std::string_view filter,
                         std::int64_t filterLength = -1) {
    auto w = Head(690, kLoginAnswer);
    Gbk::WriteShortUtf8(w, refusal, 64);
    w.U32(media);
    Gbk::WriteShortUtf8(w, page, 100);
    w.Bytes(std::span<const std::uint8_t>(user.Data()));
    w.U32(static_cast<std::uint32_t>(filterLength < 0 ? filter.size() : filterLength));
    w.At(690).Bytes(Gbk::FromUtf8(filter));
    return w.Take();
}

inline Bytes KeepAliveAnswer(std::uint32_t value, std::uint16_t word) {
    auto w = Head(26, kKeepAliveAnswer);
    w.At(20).U32(value).U16(word);
    return w.Take();
}

inline Bytes RestartOrder(std::uint32_t userId) {
    auto w = Head(12, kRestartOrder);
    w.U32(userId);
    return w.Take();
}

inline Bytes FavouriteDeleted(std::uint32_t roomId, std::uint16_t result) {
    auto w = Head(30, kFavouriteDeleted);
    w.At(24).U32(roomId).U16(result);
    return w.Take();
}

inline Bytes SelfInfoAnswer(std::uint32_t result) {
    auto w = Head(20, kSelfInfoAnswer);
    w.At(16).U32(result);
    return w.Take();
}

inline Bytes RoomServerAnswer(std::uint32_t roomId, std::uint32_t result, std::uint32_t line) {
    auto w = Head(24, kRoomServerAnswer);
    w.At(12).U32(roomId).U32(result).U32(line);
    return w.Take();
}

// A room record with the fields the hall reads: id, name and the welcome style.
inline RoomRecord MakeRoomRecord(std::uint32_t roomId, std::string_view name,
                                 std::string_view style) {
    ByteWriter w(kRoomRecordSize);
    w.U32(roomId);
    Gbk::WriteShortUtf8(w, name, 50);
    w.At(933);
    Gbk::WriteShortUtf8(w, style, 100);
    RoomRecord room{};
    std::copy_n(w.Data().begin(), kRoomRecordSize, room.begin());
    return room;
}

// 20011: admitted when `refusal` is empty.
inline Bytes EnterRoomAnswer(std::uint32_t roomId, std::string_view refusal,
                             const RoomUserRecord& self, const RoomRecord& room) {
    auto w = Head(kEnterRoomAnswerMinSize, kEnterRoomAnswer);
    w.At(12).U32(roomId).At(20);
    Gbk::WriteShortUtf8(w, refusal, 50);
    w.Bytes(std::span<const std::uint8_t>(self)).Bytes(std::span<const std::uint8_t>(room));
    return w.Take();
}

}  // namespace kal::room::hall::answers
