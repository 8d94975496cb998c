#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "messenger/core/DateTime.h"
#include "messenger/core/FindUserRecord.h"
#include "messenger/core/UserRecord.h"

// The server's session, contact and settings answers and notices as the client reads them.
// Each kSize is the smallest packet that holds every fixed field of its layout (offsets from
// the start of the packet); the dispatcher drops anything shorter. Counts, text lengths and
// length bytes from the server are cut to their fields and to the bytes that really came, so a
// lying packet yields less, never a read past its end. Texts come back as UTF-8.
namespace kal {

using SessionPacket = std::span<const std::uint8_t>;

// The emoticon catalogue (10132) and the 3D-emoticon price list (10137), program-wide, handed
// to every chat panel.
struct TEmotionItem {
    static constexpr std::size_t kNameCapacity = 30;  // GBK bytes
    std::uint32_t ID = 0;
    std::string Name;
    bool operator==(const TEmotionItem&) const = default;
};

struct TEmotion3DPrice {
    std::uint32_t ID = 0;
    std::uint32_t Price = 0;  // coins
    bool operator==(const TEmotion3DPrice&) const = default;
};

// 10002, the login answer: +14 u32 user id, +18 i32 result (0 accepted, anything else
// refused), +22 short string[24] failure text (read when refused), +47 the complete 756-byte
// record of the user.
struct TLoginAnswer {
    static constexpr std::size_t kOffUserID = 14;
    static constexpr std::size_t kOffResult = 18;
    static constexpr std::size_t kOffFailureText = 22;
    static constexpr std::size_t kOffRecord = 47;
    static constexpr std::size_t kFailureTextCapacity = kOffRecord - kOffFailureText - 1;
    static constexpr std::size_t kSize = kOffRecord + TUserRecord::kSize;
    std::uint32_t UserID = 0;
    std::int32_t Result = 0;
    std::string FailureText;
    TUserRecord Record;
    bool Accepted() const { return Result == 0; }
};
std::optional<TLoginAnswer> ParseLoginAnswer(SessionPacket p);

// 10012: +18 u32 reason (1: the account logged in elsewhere), +22 u8 new own status.
struct TOwnStatusNotice {
    static constexpr std::size_t kSize = 23;
    static constexpr std::uint32_t kReasonLoggedInElsewhere = 1;
    std::uint32_t Reason = 0;
    std::uint8_t Status = 0;
};
std::optional<TOwnStatusNotice> ParseOwnStatusNotice(SessionPacket p);

// 10013: +14 u32 the friend, +22 u8 new status.
struct TFriendStatusNotice {
    static constexpr std::size_t kSize = 23;
    std::uint32_t UserID = 0;
    std::uint8_t Status = 0;
};
std::optional<TFriendStatusNotice> ParseFriendStatusNotice(SessionPacket p);

// 10037: +22 u32 kind, +26 u32 count, from +30 the 79-byte search records back to back.
struct TFindUserAnswer {
    static constexpr std::size_t kSize = 30;
    static constexpr std::size_t kRecordsOffset = 30;
    static constexpr std::uint32_t kKindOnline = 10, kKindById = 11, kKindByNickName = 12;
    std::uint32_t Kind = 0;
    std::vector<TFindUserRecord> Records;  // as they came, nicknames untouched
};
std::optional<TFindUserAnswer> ParseFindUserAnswer(SessionPacket p);

// 10047: +18 u32 result (0 added, 1 refused), +22 u32 the user asked for, +26 that user's
// 756-byte record.
struct TAddFriendAnswer {
    static constexpr std::size_t kRecordOffset = 26;
    static constexpr std::size_t kSize = kRecordOffset + TUserRecord::kSize;
    static constexpr std::uint32_t kAdded = 0, kRefused = 1;
    std::uint32_t Result = 0;
    std::uint32_t FriendID = 0;
    TUserRecord Record;
};
std::optional<TAddFriendAnswer> ParseAddFriendAnswer(SessionPacket p);

// 10057: +14 u32 user id, +18 u32 result (0 done).
struct TPasswordAnswer {
    static constexpr std::size_t kSize = 22;
    std::uint32_t UserID = 0;
    std::uint32_t Result = 0;
};
std::optional<TPasswordAnswer> ParsePasswordAnswer(SessionPacket p);

// 10059: +14 u32 user id, +18 i32 result (0 done, -2 not enough coins), +22 u8 the new
// limit-login flag, +23 i32 the new coin balance (meaningful when the flag is set).
struct TLimitLoginAnswer {
    static constexpr std::size_t kSize = 27;
    static constexpr std::int32_t kDone = 0, kNotEnoughCoins = -2;
    std::uint32_t UserID = 0;
    std::int32_t Result = 0;
    std::uint8_t LimitLogin = 0;
    std::int32_t CoinBalance = 0;
};
std::optional<TLimitLoginAnswer> ParseLimitLoginAnswer(SessionPacket p);

// 10062: +18 u32 result (0 found), +22 u32 the asking window's handle (echoed), +26 u32 user
// id, +30 the user's 756-byte record.
struct TUserDetailsAnswer {
    static constexpr std::size_t kRecordOffset = 30;
    static constexpr std::size_t kSize = kRecordOffset + TUserRecord::kSize;
    std::uint32_t Result = 0;
    std::uint32_t Handle = 0;
    std::uint32_t UserID = 0;
    TUserRecord Record;
};
std::optional<TUserDetailsAnswer> ParseUserDetailsAnswer(SessionPacket p);

// 10067: +14 u32 user id, +18 u32 result (0 saved), +22 the 756-byte record as saved.
struct TOwnDetailsAnswer {
    static constexpr std::size_t kRecordOffset = 22;
    static constexpr std::size_t kSize = kRecordOffset + TUserRecord::kSize;
    std::uint32_t UserID = 0;
    std::uint32_t Result = 0;
    TUserRecord Record;
};
std::optional<TOwnDetailsAnswer> ParseOwnDetailsAnswer(SessionPacket p);

// 10072: +18 u32 new user id, +22 short string[32] password, +55 short string[30] nickname.
struct TRegisterAnswer {
    static constexpr std::size_t kSize = 86;
    static constexpr std::size_t kPasswordCapacity = 32, kNameCapacity = 30;
    std::uint32_t UserID = 0;
    std::string Password;
    std::string NickName;
};
std::optional<TRegisterAnswer> ParseRegisterAnswer(SessionPacket p);

// 10082: +22 u32 the user the friend request went to.
struct TFriendRequestAnswer {
    static constexpr std::size_t kSize = 26;
    std::uint32_t TargetID = 0;
};
std::optional<TFriendRequestAnswer> ParseFriendRequestAnswer(SessionPacket p);

// 10122: +14 u32 sender (1000: the system), +22 f64 send time, +34 u32 text length, +38 text.
struct TStoredMessage {
    static constexpr std::size_t kSize = 38;
    static constexpr std::size_t kTextOffset = 38;
    static constexpr std::uint32_t kSystemSender = 1000;
    std::uint32_t SenderID = 0;
    TDateTime SendTime = 0;
    std::string Text;
};
std::optional<TStoredMessage> ParseStoredMessage(SessionPacket p);

// 10132: +22 u32 count, from +26 entries of 36 bytes: u32 id, short string[30] name, a pad.
inline constexpr std::size_t kEmotionAnswerSize = 26;
inline constexpr std::size_t kEmotionEntrySize = 36;
std::optional<std::vector<TEmotionItem>> ParseEmotionAnswer(SessionPacket p);

// 10137: +22 u32 count, from +26 entries of 8 bytes: u32 id, u32 price.
inline constexpr std::size_t kEmotion3DPriceAnswerSize = 26;
inline constexpr std::size_t kEmotion3DPriceEntrySize = 8;
std::optional<std::vector<TEmotion3DPrice>> ParseEmotion3DPriceAnswer(SessionPacket p);

// 19001: +26 u32 notice type, +34 u32 requesting user (type 3), +38 short string[30] nickname,
// +69 u32 the user (types 1, 2 and 4), +73 short string request text (type 3).
struct TFriendNotice {
    static constexpr std::size_t kSize = 73;
    static constexpr std::size_t kTextOffset = 73;
    static constexpr std::size_t kNameCapacity = 30;
    enum : std::uint32_t { kAddedYou = 1, kAgreed = 2, kAsks = 3, kRefused = 4 };
    std::uint32_t Type = 0;
    std::uint32_t RequesterID = 0;  // +34
    std::string NickName;
    std::uint32_t UserID = 0;  // +69
    std::string RequestText;   // type 3 only; empty when the packet ends before it
    // The user the notice is about: +34 for type 3, +69 otherwise.
    std::uint32_t Subject() const { return Type == kAsks ? RequesterID : UserID; }
};
std::optional<TFriendNotice> ParseFriendNotice(SessionPacket p);

// 19010: +14 u8 kind (0 text, 1 web page), +19 short string text or address.
struct TServerNotice {
    static constexpr std::size_t kSize = 20;
    static constexpr std::size_t kTextOffset = 19;
    enum : std::uint8_t { kText = 0, kWebPage = 1 };
    std::uint8_t Kind = 0;
    std::string Text;
};
std::optional<TServerNotice> ParseServerNotice(SessionPacket p);

// 19051: +14 u32 user id, +18 u32 media relay IPv4 (network-order bytes), +22 u16 port.
struct TRelayAddressAnswer {
    static constexpr std::size_t kSize = 24;
    std::uint32_t UserID = 0;
    std::uint32_t RelayIP = 0;
    std::uint16_t RelayPort = 0;
};
std::optional<TRelayAddressAnswer> ParseRelayAddressAnswer(SessionPacket p);

// 30016: +26 u32 count, from +30 entries of 60 bytes: short string[20] key, +21 short string
// name (to the entry's end).
struct TRoomCategoryEntry {
    static constexpr std::size_t kEntrySize = 60;
    static constexpr std::size_t kKeyCapacity = 20;
    static constexpr std::size_t kOffName = 21;
    static constexpr std::size_t kNameCapacity = kEntrySize - kOffName - 1;
    std::string Key;
    std::string Name;
};
// 30012 and 30014: +26 u32 count, from +30 entries of 87 bytes: short string[20] key, +52 u32
// room id, +56 short string[30] room name.
struct TRoomEntry {
    static constexpr std::size_t kEntrySize = 87;
    static constexpr std::size_t kKeyCapacity = 20;
    static constexpr std::size_t kOffRoomID = 52;
    static constexpr std::size_t kOffName = 56;
    static constexpr std::size_t kNameCapacity = 30;
    std::string CategoryKey;
    std::uint32_t RoomID = 0;
    std::string Name;
};
inline constexpr std::size_t kRoomAnswerSize = 30;
std::optional<std::vector<TRoomCategoryEntry>> ParseRoomCategoryAnswer(SessionPacket p);
std::optional<std::vector<TRoomEntry>> ParseRoomAnswer(SessionPacket p);

// 30090, 61 bytes, as the inviting friend sent it: +8 u32 inviter's public IPv4, +12 u16 port,
// +18 u32 inviter, +22 short string[30] inviter's nickname, +53 u32 the invited user, +57 u32
// room id.
struct TRoomInvitation {
    static constexpr std::size_t kSize = 61;
    static constexpr std::size_t kNameCapacity = 30;
    std::uint32_t PublicAddress = 0;
    std::uint16_t PublicPort = 0;
    std::uint32_t InviterID = 0;
    std::string InviterName;
    std::uint32_t FriendID = 0;
    std::uint32_t RoomID = 0;
};
std::optional<TRoomInvitation> ParseRoomInvitation(SessionPacket p);

}  // namespace kal
