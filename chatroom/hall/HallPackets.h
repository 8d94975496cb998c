#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chatroom/hall/HallUserInfo.h"
#include "chatroom/hall/SelfInfoChange.h"

// The hall packets: little-endian records that start with the magic and the command code,
// enciphered whole with the program's packet cipher. Every layout of the hall and of the room
// entry has its one home here; the hall (TRoomHallCore) and the scripted hall server of the
// tests build and read them through these functions.
namespace kal::room {

class TEncrypt;

namespace hall {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kMagic = 824156;
inline constexpr std::uint32_t kMaxCode = 99999;

enum Code : std::uint32_t {
    kDeleteFavourite = 10003,
    kFavouriteDeleted = 10004,
    kProbe = 10008,
    kProbeAnswer = 10009,
    kKeepAlive = 10021,
    kKeepAliveAnswer = 10022,
    kLogin = 11000,
    kLoginAnswer = 11001,
    kLogout = 11002,
    kRestartOrder = 11003,
    kSelfInfo = 19021,
    kSelfInfoAnswer = 19022,
    kRoomServerRequest = 20007,
    kRoomServerAnswer = 20008,
    kEnterRoom = 20010,
    kEnterRoomAnswer = 20011,
};

// Sizes of what the hall sends; every byte that a layout does not set is zero.
inline constexpr std::size_t kProbeSize = 69;
inline constexpr std::size_t kLoginSize = 69;
inline constexpr std::size_t kLogoutSize = 28;
inline constexpr std::size_t kKeepAliveSize = 32;
inline constexpr std::size_t kSelfInfoSize = 191;
inline constexpr std::size_t kDeleteFavouriteSize = 30;
inline constexpr std::size_t kRoomServerRequestSize = 34;
inline constexpr std::size_t kEnterRoomSize = 88;

// The two records that a room admission hands to the room window.
inline constexpr std::size_t kRoomUserRecordSize = 881;
inline constexpr std::size_t kRoomRecordSize = 1045;
using RoomUserRecord = std::array<std::uint8_t, kRoomUserRecordSize>;
using RoomRecord = std::array<std::uint8_t, kRoomRecordSize>;

// The code at offset 4 of a plain packet (0 when it is shorter than 8 bytes).
std::uint32_t CodeOf(std::span<const std::uint8_t> packet);

// --- what the hall sends ---
Bytes Probe(const THallUserInfo& user);
Bytes Login(std::uint32_t token, std::uint32_t userId, std::string_view passwordDigest,
            std::uint32_t hallUrlId);
Bytes Logout(const THallUserInfo& user);
Bytes KeepAlive(const THallUserInfo& user);

Bytes SelfInfo(const THallUserInfo& user, const TSelfInfoChange& change);
Bytes DeleteFavourite(const THallUserInfo& user, std::uint32_t roomId);
Bytes RoomServerRequest(const THallUserInfo& user, std::uint32_t roomId);
// The room password is UTF-8 (the room password dialog's text).
Bytes EnterRoom(const THallUserInfo& user, std::uint32_t roomId, std::string_view roomPassword,
                std::uint8_t entryMode);

// --- what the hall reads; nothing when the packet is too short for its layout ---
// A probe answer has at least this many bytes (the sender's address and port go at +22, +26).
inline constexpr std::size_t kProbeAnswerMinSize = 28;
struct LoginAnswer {
    std::string Refusal;  // as sent (UTF-8); empty = accepted
    std::uint32_t MediaRegistration = 0;
    std::string PageAddress;
    THallUserInfo User;
    std::string ChatFilter;  // the length field is clamped to the bytes received
};
std::optional<LoginAnswer> ReadLoginAnswer(std::span<const std::uint8_t> packet);

struct KeepAliveAnswer {
    std::uint32_t SessionValue = 0;
    std::uint16_t SessionWord = 0;
};
std::optional<KeepAliveAnswer> ReadKeepAliveAnswer(std::span<const std::uint8_t> packet);

std::optional<std::uint32_t> ReadRestartOrder(std::span<const std::uint8_t> packet);

struct FavouriteDeleted {
    std::uint32_t RoomID = 0;
    std::uint16_t Result = 0;
};
std::optional<FavouriteDeleted> ReadFavouriteDeleted(std::span<const std::uint8_t> packet);

std::optional<std::uint32_t> ReadSelfInfoAnswer(std::span<const std::uint8_t> packet);

struct RoomServerAnswer {
    std::uint32_t RoomID = 0;
    std::uint32_t Result = 0;
    std::uint32_t Line = 0;
};
std::optional<RoomServerAnswer> ReadRoomServerAnswer(std::span<const std::uint8_t> packet);

struct EnterRoomAnswer {
    std::uint32_t RoomID = 0;
    std::string Refusal;  // UTF-8; empty = admitted
    RoomUserRecord Self{};
    RoomRecord Room{};
};
inline constexpr std::size_t kEnterRoomAnswerMinSize = 952 + kRoomRecordSize;
std::optional<EnterRoomAnswer> ReadEnterRoomAnswer(std::span<const std::uint8_t> packet);

// --- the fields of the room record that the hall reads and sets ---
std::uint32_t RoomRecordID(const RoomRecord& room);
std::string RoomRecordName(const RoomRecord& room);  // UTF-8
std::string RoomRecordStyle(const RoomRecord& room);
std::uint32_t RoomRecordServerAddr(const RoomRecord& room);
// The welcome style trimmed of blanks and the room server address set, as the room window
// takes the record.
void PrepareRoomRecord(RoomRecord& room, std::uint32_t roomServerAddr);

// A plain packet enciphered for the wire.
Bytes Seal(TEncrypt& cipher, Bytes plain);

}  // namespace hall
}  // namespace kal::room
