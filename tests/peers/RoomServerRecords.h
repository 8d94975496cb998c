#pragma once

// The room server's own view of the room records on the wire: the 881-byte member record with
// its two 402-byte rank records and the 1045-byte room record, built field by field at their
// wire offsets. Written apart from the client's record code on purpose: the server judges the
// client's bytes against the wire, not against the client's own idea of it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kal::test {

inline constexpr std::size_t kRoomUserSize = 881;
inline constexpr std::size_t kRoomRankSize = 402;
inline constexpr std::size_t kRoomInfoSize = 1045;
using RoomUserBytes = std::array<std::uint8_t, kRoomUserSize>;
using RoomInfoBytes = std::array<std::uint8_t, kRoomInfoSize>;

// Member record offsets.
namespace roomuser {
inline constexpr std::size_t kId = 0, kPerLogin = 4, kNick = 8, kCoins = 47, kGiftValue = 51,
                             kStatus = 55, kLevel = 58, kRole = 460, kMicType = 862, kMicUsed = 863,
                             kMicAllowed = 867, kQueuePlace = 871, kHidden = 873, kMuted = 874;
inline constexpr std::size_t kNickCapacity = 38;
// Offsets inside a rank record.
inline constexpr std::size_t kRankId = 0, kRankName = 5, kRankShort = 16, kRankColour = 27,
                             kRankSortKey = 31, kRankMicRights = 396;
}  // namespace roomuser

// Flag rights of a rank record: one byte each, at these offsets.
enum class RoomFlag : std::size_t {
    Settings = 35,
    Notice = 36,
    QueueOrder = 293,
    MicTime = 294,
    Exchange = 397,
    PrivateMicFree = 399,
    Seal = 401,
};
// Set rights of a rank record: a 32-byte bit set over the levels and roles, at these offsets.
enum class RoomSet : std::size_t {
    Managers = 37,
    TempManagers = 69,
    BlackUsers = 101,
    BlackIps = 133,
    Kick = 165,
    Microphone = 229,
    Mute = 295,
    SeeHidden = 328,
    SeeIp = 360,
};
// Bits of the microphone-rights byte: bit n allows microphone type n.
inline constexpr std::uint8_t kMicRightPublic = 1u << 1;
inline constexpr std::uint8_t kMicRightQueue = 1u << 6;

// A level or a role record.
struct RoomRank {
    std::uint8_t id = 0;
    std::string name;       // UTF-8, up to 10 GBK bytes
    std::string shortText;  // UTF-8, up to 10 GBK bytes
    std::uint32_t colour = 0;
    std::int16_t sortKey = 0;
    std::uint8_t micRights = 0;
    std::vector<RoomFlag> flags;
    std::vector<std::pair<RoomSet, std::vector<std::uint8_t>>> sets;  // the members of each set
};

// A member record, field by field; Build() lays it out.
class RoomMemberBuilder {
public:
    explicit RoomMemberBuilder(std::uint32_t id);

    RoomMemberBuilder& PerLogin(std::uint32_t value);
    RoomMemberBuilder& Nick(std::string utf8);
    RoomMemberBuilder& Coins(std::uint32_t coins);
    RoomMemberBuilder& GiftValue(std::uint32_t value);
    RoomMemberBuilder& Level(RoomRank level);
    RoomMemberBuilder& Role(RoomRank role);
    RoomMemberBuilder& Mic(std::uint8_t type, std::uint32_t used = 0, std::uint32_t allowed = 0,
                           std::int16_t queuePlace = -1);
    RoomMemberBuilder& Hidden(bool hidden = true);
    RoomMemberBuilder& Muted(bool muted = true);

    RoomUserBytes Build() const;

    // A registered member (level 15, "会员"), a visitor (level 16, "游客"), and a room owner
    // level holding every right.
    static RoomRank Registered();
    static RoomRank Visitor();
    static RoomRank Owner();

private:
    std::uint32_t id_;
    std::uint32_t perLogin_ = 0;
    std::string nick_;
    std::uint32_t coins_ = 0;
    std::uint32_t giftValue_ = 0;
    RoomRank level_ = Registered();
    RoomRank role_;
    std::uint8_t micType_ = 0;
    std::uint32_t micUsed_ = 0;
    std::uint32_t micAllowed_ = 0;
    std::int16_t queuePlace_ = -1;
    bool hidden_ = false;
    bool muted_ = false;
};

// A room record, field by field; Build() lays it out.
struct RoomInfoScript {
    std::uint32_t id = 205;
    std::string name = "测试房间";
    std::uint16_t type = 0;
    std::uint32_t owner = 0;
    std::array<std::uint32_t, 3> viceOwners{};
    std::string password;
    std::uint16_t portSelector = 2;  // PortRoom1..3
    std::string description = "欢迎来到测试房间";
    std::string welcome;
    std::int16_t panelSearch = 4;
    std::uint16_t maxMembers = 200;
    std::uint16_t minCoins = 0;
    std::uint32_t giftInterval = 200;  // ms
    std::uint32_t giftsPerLine = 10;
    std::uint32_t chatPermissions = 0x0F;
    std::uint32_t micSlots = 0x55;  // every slot open, no queue option
    std::uint32_t micTime = 0;
    std::uint16_t muteMinutes = 5;
    std::array<std::string, 4> linkCaptions;
    std::array<std::string, 4> linkAddresses;
    std::uint32_t chatInterval = 0;  // s
    std::string welcomeStyle = "font: 9pt";
    std::uint8_t giftOpensMic = 0;
    std::uint32_t serverAddr = 0;
    std::uint16_t serverPort = 0;

    RoomInfoBytes Build() const;
};

// Room record offsets the server reads.
namespace roominfo {
inline constexpr std::size_t kId = 0, kName = 4, kPortSelector = 95, kDescription = 97,
                             kMicSlots = 454, kWelcomeStyle = 933, kServerAddr = 1039,
                             kServerPort = 1043;
}  // namespace roominfo

// Readers over a member record (bounds are the record's own).
std::uint32_t RoomUserId(std::span<const std::uint8_t> record);
std::uint32_t RoomUserPerLogin(std::span<const std::uint8_t> record);
std::string RoomUserNick(std::span<const std::uint8_t> record);  // GBK bytes
std::uint8_t RoomUserLevel(std::span<const std::uint8_t> record);
std::uint8_t RoomUserRole(std::span<const std::uint8_t> record);
std::uint8_t RoomUserMicType(std::span<const std::uint8_t> record);

// Writers into a record in place (little-endian; nothing past its end).
void PutU8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value);
void PutU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value);
void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value);

}  // namespace kal::test
