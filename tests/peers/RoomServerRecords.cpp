/*
 * Builds the fixed-size member and room records as bytes, and reads or changes single fields of a
 * member record in place. RoomMemberBuilder collects values through chained setters, and its Build
 * writes them at the roomuser offsets, using one helper for both the level and the role;
 * RoomInfoScript does the same for a room. The RoomUser readers and the Put functions work on
 * those bytes by offset, so the record itself is the state and no parsed copy has to be kept in
 * step. Reads beyond the end give 0 or an empty string, and writes beyond it are dropped.
 */
#include "peers/RoomServerRecords.h"

#include <algorithm>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::test {

namespace {

// Level and role share one layout, so each offset is taken relative to the base of the rank being
// written. At sets the position and the short string is then written there.
void WriteRank(ByteWriter& w, std::size_t base, const RoomRank& rank) {
    using namespace roomuser;
    w.At(base + kRankId).U8(rank.id);
    w.At(base + kRankName);
    Gbk::WriteShortUtf8(w, rank.name, 10);
    w.At(base + kRankShort);
    Gbk::WriteShortUtf8(w, rank.shortText, 10);
    w.At(base + kRankColour).U32(rank.colour);
    w.At(base + kRankSortKey).U16(static_cast<std::uint16_t>(rank.sortKey));
    w.At(base + kRankMicRights).U8(rank.micRights);
    // Only the flags listed are set to 1; the bytes of the others are not touched.
    for (const RoomFlag flag : rank.flags) w.At(base + static_cast<std::size_t>(flag)).U8(1);
    for (const auto& [set, members] : rank.sets) {
        // A set is a bitmap of 256 bits, one for each possible number, lowest bit first. Number 10
        // sets bit 2 of byte 1, which is 0x04. A number listed twice does no harm, since the bits
        // are ORed.
        std::array<std::uint8_t, 32> bits{};
        for (const std::uint8_t n : members)
            bits[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
        w.At(base + static_cast<std::size_t>(set)).Bytes(std::span<const std::uint8_t>(bits));
    }
}

// A field that does not fit completely reads as 0: at offset 4 of a 7-byte record one byte is
// lacking, so nothing is read.
std::uint32_t U32At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    if (offset + 4 > bytes.size()) return 0;
    return ByteReader(bytes).At(offset).U32();
}

std::uint8_t U8At(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return offset < bytes.size() ? bytes[offset] : 0;
}

}  // namespace

// The default nickname contains the id, so members with different ids can be told apart without
// calling Nick.
RoomMemberBuilder::RoomMemberBuilder(std::uint32_t id)
    : id_(id), nick_("成员" + std::to_string(id)) {}

RoomMemberBuilder& RoomMemberBuilder::PerLogin(std::uint32_t value) {
    perLogin_ = value;
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::Nick(std::string utf8) {
    nick_ = std::move(utf8);
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::Coins(std::uint32_t coins) {
    coins_ = coins;
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::GiftValue(std::uint32_t value) {
    giftValue_ = value;
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::Level(RoomRank level) {
    level_ = std::move(level);
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::Role(RoomRank role) {
    role_ = std::move(role);
    return *this;
}
// Sets the four microphone fields together, since they depend on each other. A queue place of -1
// means not queued.
RoomMemberBuilder& RoomMemberBuilder::Mic(std::uint8_t type, std::uint32_t used,
                                          std::uint32_t allowed, std::int16_t queuePlace) {
    micType_ = type;
    micUsed_ = used;
    micAllowed_ = allowed;
    queuePlace_ = queuePlace;
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::Hidden(bool hidden) {
    hidden_ = hidden;
    return *this;
}
RoomMemberBuilder& RoomMemberBuilder::Muted(bool muted) {
    muted_ = muted;
    return *this;
}

// Can be called repeatedly, as it leaves the builder unchanged and returns a fresh record.
RoomUserBytes RoomMemberBuilder::Build() const {
    using namespace roomuser;
    ByteWriter w(kRoomUserSize);
    // The login value and the nickname are written straight after the id with no offset of their
    // own, so they rely on these fields being adjacent; the readers look for them at kPerLogin and
    // kNick.
    w.At(kId).U32(id_).U32(perLogin_);
    Gbk::WriteShortUtf8(w, nick_, kNickCapacity);
    w.At(kCoins).U32(coins_).U32(giftValue_);
    WriteRank(w, kLevel, level_);
    WriteRank(w, kRole, role_);
    // From here six fields follow one another: type, used, allowed, queue place, hidden and muted.
    // Their order is the layout, and -1 as the place becomes 0xFFFF, the value LeaveMic also
    // stores.
    w.At(kMicType).U8(micType_).U32(micUsed_).U32(micAllowed_);
    w.U16(static_cast<std::uint16_t>(queuePlace_));
    w.U8(hidden_ ? 1 : 0).U8(muted_ ? 1 : 0);
    RoomUserBytes out{};
    std::copy_n(w.Data().begin(), kRoomUserSize, out.begin());
    return out;
}

RoomRank RoomMemberBuilder::Registered() {
    RoomRank rank;
    rank.id = 15;
    rank.name = "会员";
    rank.shortText = "会员";
    rank.sortKey = 15;
    // A registered member may take a public microphone or join the queue; Visitor sets no
    // microphone rights of its own.
    rank.micRights = kMicRightPublic | kMicRightQueue;
    return rank;
}

RoomRank RoomMemberBuilder::Visitor() {
    RoomRank rank;
    rank.id = 16;
    rank.name = "游客";
    rank.shortText = "游客";
    rank.sortKey = 16;
    return rank;
}

RoomRank RoomMemberBuilder::Owner() {
    RoomRank rank;
    rank.id = 1;
    rank.name = "房主";
    rank.shortText = "房主";
    rank.colour = 0x0000FF;
    rank.sortKey = 1;
    // Sets all eight bits of the rights byte.
    rank.micRights = 0xFF;
    rank.flags = {RoomFlag::Settings, RoomFlag::Notice,   RoomFlag::QueueOrder,
                  RoomFlag::MicTime,  RoomFlag::Exchange, RoomFlag::Seal};
    // Holds each value from 0 to 255, so WriteRank fills the 32 bytes of every set below with
    // 0xFF. The index is wider than a byte on purpose of the bound: an 8-bit counter would wrap to
    // 0 before reaching 256.
    std::vector<std::uint8_t> everyone(256);
    for (std::size_t i = 0; i < everyone.size(); ++i) everyone[i] = static_cast<std::uint8_t>(i);
    for (const RoomSet set :
         {RoomSet::Managers, RoomSet::TempManagers, RoomSet::BlackUsers, RoomSet::BlackIps,
          RoomSet::Kick, RoomSet::Microphone, RoomSet::Mute, RoomSet::SeeHidden, RoomSet::SeeIp})
        rank.sets.emplace_back(set, everyone);
    return rank;
}

// Writes the room record front to back, jumping with At where the next field does not follow
// directly. A short string takes its capacity plus a length byte: the name starts at 4 and 4 + 51
// = 55 is where the type goes.
RoomInfoBytes RoomInfoScript::Build() const {
    ByteWriter w(kRoomInfoSize);
    w.U32(id);
    Gbk::WriteShortUtf8(w, name, 50);
    w.At(55).U16(type).U32(owner);
    for (const std::uint32_t vice : viceOwners) w.U32(vice);
    w.At(74);
    Gbk::WriteShortUtf8(w, password, 20);
    w.At(roominfo::kPortSelector).U16(portSelector);
    Gbk::WriteShortUtf8(w, description, 100);
    w.At(198);
    Gbk::WriteShortUtf8(w, welcome, 200);
    w.At(399).U16(static_cast<std::uint16_t>(panelSearch)).U16(maxMembers).U16(minCoins);
    w.At(429).U32(giftInterval).U32(giftsPerLine);
    w.At(445).U32(chatPermissions);
    // The slot word is the one FreeSlot reads, two bits for each slot.
    w.At(roominfo::kMicSlots).U32(micSlots).U32(micTime).U16(muteMinutes);
    for (std::size_t i = 0; i < 4; ++i) {
        // Captions take 13 bytes and addresses 101, each with its length byte. The fourth caption
        // starts at 503 and ends at 516, where the addresses begin; the fourth address starts at
        // 819 and ends at 920, the place of the chat interval.
        w.At(464 + 13 * i);
        Gbk::WriteShortUtf8(w, linkCaptions[i], 12);
        w.At(516 + 101 * i);
        Gbk::WriteShortUtf8(w, linkAddresses[i], 100);
    }
    w.At(920).U32(chatInterval);
    w.At(roominfo::kWelcomeStyle);
    Gbk::WriteShortUtf8(w, welcomeStyle, 100);
    w.At(1034).U8(giftOpensMic);
    w.At(roominfo::kServerAddr).U32(serverAddr).U16(serverPort);
    RoomInfoBytes out{};
    std::copy_n(w.Data().begin(), kRoomInfoSize, out.begin());
    return out;
}

std::uint32_t RoomUserId(std::span<const std::uint8_t> record) {
    return U32At(record, roomuser::kId);
}
std::uint32_t RoomUserPerLogin(std::span<const std::uint8_t> record) {
    return U32At(record, roomuser::kPerLogin);
}
// Returns the nickname as the GBK bytes in the record, without conversion. The stored length is
// limited to the capacity, so a wrong length byte cannot pull in the fields behind it, and a
// record cut inside the name gives an empty string.
std::string RoomUserNick(std::span<const std::uint8_t> record) {
    const std::size_t length =
        std::min<std::size_t>(U8At(record, roomuser::kNick), roomuser::kNickCapacity);
    if (roomuser::kNick + 1 + length > record.size()) return {};
    return {reinterpret_cast<const char*>(record.data()) + roomuser::kNick + 1, length};
}
std::uint8_t RoomUserLevel(std::span<const std::uint8_t> record) {
    return U8At(record, roomuser::kLevel + roomuser::kRankId);
}
std::uint8_t RoomUserRole(std::span<const std::uint8_t> record) {
    return U8At(record, roomuser::kRole + roomuser::kRankId);
}
// 0 means on no microphone, and a record too short to hold the field reads the same.
std::uint8_t RoomUserMicType(std::span<const std::uint8_t> record) {
    return U8At(record, roomuser::kMicType);
}

void PutU8(std::span<std::uint8_t> bytes, std::size_t offset, std::uint8_t value) {
    if (offset < bytes.size()) bytes[offset] = value;
}
// Writes the low byte first, so 0x1234 is stored as 34 12.
void PutU16(std::span<std::uint8_t> bytes, std::size_t offset, std::uint16_t value) {
    for (std::size_t i = 0; i < 2; ++i)
        PutU8(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}
// Each byte is checked by itself, so a value that crosses the end is written in part: with two
// bytes left, its two low bytes are stored.
void PutU32(std::span<std::uint8_t> bytes, std::size_t offset, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i)
        PutU8(bytes, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace kal::test
