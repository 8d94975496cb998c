#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "chatroom/hall/HallPackets.h"

// The room's two records: the member record (881 bytes, with its level and role records of 402
// bytes each) and the room record (1045 bytes). Both are kept as the raw bytes the servers send,
// so that the bytes nobody interprets travel unchanged; the accessors read and write the known
// fields at their offsets. Texts are GBK short strings on the wire and UTF-8 here.
namespace kal::room {

namespace records {
// Little-endian field access inside a byte array; callers pass offsets inside the array.
// Inline: the member trees read keys and ids of many records while they place a node.
inline std::uint32_t U32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint16_t U16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
void SetU32(std::uint8_t* p, std::uint32_t v);
void SetU16(std::uint8_t* p, std::uint16_t v);
// A short string of `capacity` bytes at p (length byte first): UTF-8, length clamped.
std::string ShortString(const std::uint8_t* p, std::size_t capacity);
// The same as raw GBK bytes.
std::string ShortStringGbk(const std::uint8_t* p, std::size_t capacity);
// Writes a UTF-8 text as GBK, cut on a character boundary to the capacity, zero-filled.
void SetShortString(std::uint8_t* p, std::size_t capacity, std::string_view utf8);
void SetShortStringGbk(std::uint8_t* p, std::size_t capacity, std::string_view gbk);
}  // namespace records

// A 256-bit set of level and role numbers (bit n = byte n / 8, bit n % 8).
class TRightSet {
public:
    static constexpr std::size_t kSize = 32;
    TRightSet() = default;
    explicit TRightSet(std::span<const std::uint8_t, kSize> bytes);

    bool Has(unsigned n) const { return n < 256 && (bits_[n / 8] >> (n % 8)) & 1; }
    bool Any() const;
    void Set(unsigned n, bool on = true);
    TRightSet operator|(const TRightSet& other) const;
    const std::array<std::uint8_t, kSize>& Bytes() const { return bits_; }

private:
    std::array<std::uint8_t, kSize> bits_{};
};

// The flag rights of a rank record: one byte each, granted when not 0.
enum class RankFlag : std::size_t {
    ChangeSettings = 35,  // room management window
    PostNotice = 36,
    ArrangeQueue = 293,
    AddMicTime = 294,
    ExchangeGifts = 397,
    PrivateMic = 399,  // spared the automatic gifts of paid private microphones
    SealRoom = 401,
};

// The set rights of a rank record: 32-byte sets of level and role numbers.
enum class RankSet : std::size_t {
    Managers = 37,
    TempManagers = 69,
    RemoveBlackUsers = 101,
    BlackIP = 133,
    Kick = 165,
    ForceMic = 229,
    ForbidChat = 295,
    SeeHidden = 328,
    SeeIP = 360,
};

// Bits of the microphone-rights byte (rank offset 396).
inline constexpr std::uint8_t kMicRightQueue = 64;
inline constexpr std::uint8_t kMicRightPublic = 2;

// Rank record TUserRank, 402 bytes (offsets relative to the record), seen through a pointer into
// a member record: the level record at 58, the role record at 460.
//   0 u8 id | 5 short string[10] name | 16 short string[10] welcome text | 27 u32 colour
//   31 i16 sort key | 35.. flag rights (RankFlag) | 37.. set rights (RankSet)
//   396 u8 microphone rights | the other bytes are not interpreted
template <class Byte>
class BasicUserRank {
    static constexpr bool kMutable = !std::is_const_v<Byte>;

public:
    static constexpr std::size_t kSize = 402;
    static constexpr std::size_t kId = 0, kName = 5, kWelcome = 16, kColor = 27, kSortKey = 31,
                                 kMicRights = 396;

    explicit BasicUserRank(Byte* p) : p_(p) {}

    std::uint8_t Id() const { return p_[kId]; }
    std::string Name() const { return records::ShortString(p_ + kName, 10); }
    std::string Welcome() const { return records::ShortString(p_ + kWelcome, 10); }
    std::uint32_t Color() const { return records::U32(p_ + kColor); }
    std::int16_t SortKey() const { return static_cast<std::int16_t>(records::U16(p_ + kSortKey)); }
    bool Flag(RankFlag f) const { return p_[static_cast<std::size_t>(f)] != 0; }
    TRightSet Set(RankSet s) const {
        return TRightSet(std::span<const std::uint8_t, TRightSet::kSize>(
            p_ + static_cast<std::size_t>(s), TRightSet::kSize));
    }
    std::uint8_t MicRights() const { return p_[kMicRights]; }
    std::span<const std::uint8_t, kSize> Bytes() const {
        return std::span<const std::uint8_t, kSize>(p_, kSize);
    }

    void SetId(std::uint8_t v) requires kMutable { p_[kId] = v; }
    void SetName(std::string_view utf8) requires kMutable {
        records::SetShortString(p_ + kName, 10, utf8);
    }
    void SetWelcome(std::string_view utf8) requires kMutable {
        records::SetShortString(p_ + kWelcome, 10, utf8);
    }
    void SetColor(std::uint32_t v) requires kMutable { records::SetU32(p_ + kColor, v); }
    void SetSortKey(std::int16_t v) requires kMutable {
        records::SetU16(p_ + kSortKey, static_cast<std::uint16_t>(v));
    }
    void SetFlag(RankFlag f, bool on) requires kMutable {
        p_[static_cast<std::size_t>(f)] = on ? 1 : 0;
    }
    void SetSet(RankSet s, const TRightSet& set) requires kMutable {
        for (std::size_t i = 0; i < TRightSet::kSize; ++i) {
            p_[static_cast<std::size_t>(s) + i] = set.Bytes()[i];
        }
    }
    void SetMicRights(std::uint8_t v) requires kMutable { p_[kMicRights] = v; }
    void Assign(std::span<const std::uint8_t, kSize> bytes) requires kMutable {
        for (std::size_t i = 0; i < kSize; ++i) p_[i] = bytes[i];
    }

private:
    Byte* p_;
};
using TUserRank = BasicUserRank<std::uint8_t>;
using TConstUserRank = BasicUserRank<const std::uint8_t>;

// Microphone types (offset 862).
enum TInMicType : std::uint8_t {
    mt_NotInMic = 0,
    mt_PubMic = 1,
    mt_AllPriMic = 2,
    mt_FriPriMic = 3,
    mt_ChePriMic = 4,
    mt_ChaPriMic = 5,
    mt_SetterMic = 6,
};

// Level number of a visitor (an unregistered member); 15 is the lowest registered level.
inline constexpr std::uint8_t kVisitorLevel = 16;
inline constexpr std::uint8_t kRegisteredLevel = 15;

// Room user record TUserInfo_Chat, 881 bytes:
//   0 u32 user id (0 = 大家) | 4 u32 per-login value | 8 short string[38] nickname
//   47 u32 coins | 51 u32 gift value | 55 u8 status picture | 58 level rank | 460 role rank
//   862 u8 microphone type | 863 u32 microphone time used (ms) | 867 u32 allowed (ms)
//   871 i16 queue place | 873 u8 hidden | 874 u8 muted | 875 6 bytes not interpreted
class TUserInfo_Chat {
public:
    static constexpr std::size_t kSize = 881;
    static constexpr std::size_t kUserID = 0, kLoginValue = 4, kNickName = 8, kCoins = 47,
                                 kGiftValue = 51, kStatusPicture = 55, kLevel = 58, kRole = 460,
                                 kMicType = 862, kMicTimeUsed = 863, kMicTimeAllowed = 867,
                                 kQueuePlace = 871, kHidden = 873, kMuted = 874;
    static constexpr std::size_t kNickNameCapacity = 38;

    TUserInfo_Chat() = default;
    explicit TUserInfo_Chat(const hall::RoomUserRecord& bytes) : Bytes(bytes) {}
    // The record at `offset` of a packet; nothing when the packet is too short for it.
    static std::optional<TUserInfo_Chat> Read(std::span<const std::uint8_t> packet,
                                              std::size_t offset);
    // The same on the heap, for a list that keeps it (one copy out of the packet).
    static std::unique_ptr<TUserInfo_Chat> ReadOwned(std::span<const std::uint8_t> packet,
                                                     std::size_t offset);

    std::uint32_t UserID() const { return records::U32(&Bytes[kUserID]); }
    std::uint32_t LoginValue() const { return records::U32(&Bytes[kLoginValue]); }
    std::string NickName() const { return records::ShortString(&Bytes[kNickName], 38); }
    std::string NickNameGbk() const { return records::ShortStringGbk(&Bytes[kNickName], 38); }
    std::uint32_t Coins() const { return records::U32(&Bytes[kCoins]); }
    std::uint32_t GiftValue() const { return records::U32(&Bytes[kGiftValue]); }
    std::uint8_t StatusPicture() const { return Bytes[kStatusPicture]; }
    TConstUserRank Level() const { return TConstUserRank(&Bytes[kLevel]); }
    TConstUserRank Role() const { return TConstUserRank(&Bytes[kRole]); }
    TUserRank Level() { return TUserRank(&Bytes[kLevel]); }
    TUserRank Role() { return TUserRank(&Bytes[kRole]); }
    std::uint8_t MicType() const { return Bytes[kMicType]; }
    std::uint32_t MicTimeUsed() const { return records::U32(&Bytes[kMicTimeUsed]); }
    std::uint32_t MicTimeAllowed() const { return records::U32(&Bytes[kMicTimeAllowed]); }
    std::int16_t QueuePlace() const {
        return static_cast<std::int16_t>(records::U16(&Bytes[kQueuePlace]));
    }
    bool Hidden() const { return Bytes[kHidden] != 0; }
    std::uint8_t Muted() const { return Bytes[kMuted]; }

    void SetUserID(std::uint32_t v) { records::SetU32(&Bytes[kUserID], v); }
    void SetLoginValue(std::uint32_t v) { records::SetU32(&Bytes[kLoginValue], v); }
    void SetNickName(std::string_view utf8) {
        records::SetShortString(&Bytes[kNickName], 38, utf8);
    }
    void SetNickNameGbk(std::string_view gbk) {
        records::SetShortStringGbk(&Bytes[kNickName], 38, gbk);
    }
    void SetCoins(std::uint32_t v) { records::SetU32(&Bytes[kCoins], v); }
    void SetGiftValue(std::uint32_t v) { records::SetU32(&Bytes[kGiftValue], v); }
    void SetStatusPicture(std::uint8_t v) { Bytes[kStatusPicture] = v; }
    void SetMicType(std::uint8_t v) { Bytes[kMicType] = v; }
    void SetMicTimeUsed(std::uint32_t v) { records::SetU32(&Bytes[kMicTimeUsed], v); }
    void SetMicTimeAllowed(std::uint32_t v) { records::SetU32(&Bytes[kMicTimeAllowed], v); }
    void SetQueuePlace(std::int16_t v) {
        records::SetU16(&Bytes[kQueuePlace], static_cast<std::uint16_t>(v));
    }
    void SetHidden(bool v) { Bytes[kHidden] = v ? 1 : 0; }
    void SetMuted(std::uint8_t v) { Bytes[kMuted] = v; }

    // --- rights: a right holds when it holds in the level record or in the role record ---
    bool HasRight(RankFlag f) const { return Level().Flag(f) || Role().Flag(f); }
    // The union of the level's and the role's set.
    TRightSet Rights(RankSet s) const { return Level().Set(s) | Role().Set(s); }
    // A management right: the union is not empty.
    bool HasRight(RankSet s) const { return Rights(s).Any(); }
    std::uint8_t MicRights() const { return Level().MicRights() | Role().MicRights(); }
    // Level 15 or 16 (the room's rules for registered members and visitors).
    bool IsRegisteredOrVisitor() const {
        return Level().Id() == kRegisteredLevel || Level().Id() == kVisitorLevel;
    }
    // Roles 12, 13 and 14 draw and sort like no role.
    bool HasDrawnRole() const {
        const std::uint8_t r = Role().Id();
        return r != 0 && (r < 12 || r > 14);
    }
    // The sort key of the member tree: the role's when it has a drawn role, else the level's.
    std::int16_t TreeKey() const { return HasDrawnRole() ? Role().SortKey() : Level().SortKey(); }

    std::array<std::uint8_t, kSize> Bytes{};
};

// Room record TRoomInfo_Chat, 1045 bytes (offsets in the constants below). Bytes not listed are
// kept as they came.
class TRoomInfo_Chat {
public:
    static constexpr std::size_t kSize = 1045;
    static constexpr std::size_t kRoomID = 0, kName = 4, kType = 55, kOwner = 57, kViceOwners = 61,
                                 kPassword = 74, kPortSelector = 95, kDescription = 97,
                                 kWelcome = 198, kPanelSearchCount = 399, kMaxUsers = 401,
                                 kMinCoins = 403, kGiftShowInterval = 429, kGiftsPerLine = 433,
                                 kChatPermissions = 445, kMicSlots = 454, kMicTime = 458,
                                 kUnmuteMinutes = 462, kLinkCaptions = 464, kLinkAddresses = 516,
                                 kChatInterval = 920, kWelcomeStyle = 933, kGiftOpensMic = 1034,
                                 kServerAddr = 1039, kServerPort = 1043;
    static constexpr int kLinks = 4;

    TRoomInfo_Chat() = default;
    explicit TRoomInfo_Chat(const hall::RoomRecord& bytes) : Bytes(bytes) {}
    static std::optional<TRoomInfo_Chat> Read(std::span<const std::uint8_t> packet,
                                              std::size_t offset);

    std::uint32_t RoomID() const { return records::U32(&Bytes[kRoomID]); }
    std::string Name() const { return records::ShortString(&Bytes[kName], 50); }
    std::uint16_t Type() const { return records::U16(&Bytes[kType]); }
    std::uint32_t Owner() const { return records::U32(&Bytes[kOwner]); }
    // Vice owner 0 to 2 (0 = none).
    std::uint32_t ViceOwner(int i) const { return records::U32(&Bytes[kViceOwners + 4 * i]); }
    std::string Password() const { return records::ShortString(&Bytes[kPassword], 20); }
    std::uint16_t PortSelector() const { return records::U16(&Bytes[kPortSelector]); }
    std::string Description() const { return records::ShortString(&Bytes[kDescription], 100); }
    std::string Welcome() const { return records::ShortString(&Bytes[kWelcome], 200); }
    std::int16_t PanelSearchCount() const {
        return static_cast<std::int16_t>(records::U16(&Bytes[kPanelSearchCount]));
    }
    std::uint16_t MaxUsers() const { return records::U16(&Bytes[kMaxUsers]); }
    std::uint16_t MinCoins() const { return records::U16(&Bytes[kMinCoins]); }
    std::uint32_t GiftShowInterval() const { return records::U32(&Bytes[kGiftShowInterval]); }
    std::uint32_t GiftsPerLine() const { return records::U32(&Bytes[kGiftsPerLine]); }
    std::uint32_t ChatPermissions() const { return records::U32(&Bytes[kChatPermissions]); }
    std::uint32_t MicSlots() const { return records::U32(&Bytes[kMicSlots]); }
    std::uint32_t MicTime() const { return records::U32(&Bytes[kMicTime]); }
    std::uint16_t UnmuteMinutes() const { return records::U16(&Bytes[kUnmuteMinutes]); }
    // Link 0 to 3.
    std::string LinkCaption(int i) const {
        return records::ShortString(&Bytes[kLinkCaptions + 13 * i], 12);
    }
    std::string LinkAddress(int i) const {
        return records::ShortString(&Bytes[kLinkAddresses + 101 * i], 100);
    }
    std::uint32_t ChatInterval() const { return records::U32(&Bytes[kChatInterval]); }
    std::string WelcomeStyle() const { return records::ShortString(&Bytes[kWelcomeStyle], 100); }
    bool GiftOpensMic() const { return Bytes[kGiftOpensMic] == 1; }
    std::uint32_t ServerAddr() const { return records::U32(&Bytes[kServerAddr]); }
    std::uint16_t ServerPort() const { return records::U16(&Bytes[kServerPort]); }

    void SetRoomID(std::uint32_t v) { records::SetU32(&Bytes[kRoomID], v); }
    void SetName(std::string_view utf8) { records::SetShortString(&Bytes[kName], 50, utf8); }
    void SetType(std::uint16_t v) { records::SetU16(&Bytes[kType], v); }
    void SetOwner(std::uint32_t v) { records::SetU32(&Bytes[kOwner], v); }
    void SetViceOwner(int i, std::uint32_t v) { records::SetU32(&Bytes[kViceOwners + 4 * i], v); }
    void SetPassword(std::string_view utf8) {
        records::SetShortString(&Bytes[kPassword], 20, utf8);
    }
    void SetPortSelector(std::uint16_t v) { records::SetU16(&Bytes[kPortSelector], v); }
    void SetDescription(std::string_view utf8) {
        records::SetShortString(&Bytes[kDescription], 100, utf8);
    }
    void SetWelcome(std::string_view utf8) { records::SetShortString(&Bytes[kWelcome], 200, utf8); }
    void SetPanelSearchCount(std::int16_t v) {
        records::SetU16(&Bytes[kPanelSearchCount], static_cast<std::uint16_t>(v));
    }
    void SetMaxUsers(std::uint16_t v) { records::SetU16(&Bytes[kMaxUsers], v); }
    void SetMinCoins(std::uint16_t v) { records::SetU16(&Bytes[kMinCoins], v); }
    void SetGiftShowInterval(std::uint32_t v) { records::SetU32(&Bytes[kGiftShowInterval], v); }
    void SetGiftsPerLine(std::uint32_t v) { records::SetU32(&Bytes[kGiftsPerLine], v); }
    void SetChatPermissions(std::uint32_t v) { records::SetU32(&Bytes[kChatPermissions], v); }
    void SetMicSlots(std::uint32_t v) { records::SetU32(&Bytes[kMicSlots], v); }
    void SetMicTime(std::uint32_t v) { records::SetU32(&Bytes[kMicTime], v); }
    void SetUnmuteMinutes(std::uint16_t v) { records::SetU16(&Bytes[kUnmuteMinutes], v); }
    void SetLinkCaption(int i, std::string_view utf8) {
        records::SetShortString(&Bytes[kLinkCaptions + 13 * i], 12, utf8);
    }
    void SetLinkAddress(int i, std::string_view utf8) {
        records::SetShortString(&Bytes[kLinkAddresses + 101 * i], 100, utf8);
    }
    void SetChatInterval(std::uint32_t v) { records::SetU32(&Bytes[kChatInterval], v); }
    void SetWelcomeStyle(std::string_view utf8) {
        records::SetShortString(&Bytes[kWelcomeStyle], 100, utf8);
    }
    void SetGiftOpensMic(bool v) { Bytes[kGiftOpensMic] = v ? 1 : 0; }
    void SetServerAddr(std::uint32_t v) { records::SetU32(&Bytes[kServerAddr], v); }
    void SetServerPort(std::uint16_t v) { records::SetU16(&Bytes[kServerPort], v); }

    std::array<std::uint8_t, kSize> Bytes{};
};

}  // namespace kal::room
