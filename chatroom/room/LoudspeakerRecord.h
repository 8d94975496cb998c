#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kal::room {

// The loudspeaker record: what the composer fills, the room window carries at +63 of 81018 and
// the server hands back unchanged at +47 of 8003. 51 bytes, little-endian, packed:
//   +0 u32 user id | +4 u32 room id | +8 u8 kind | +9 u8 background number
//   +10 u32 repeat count | +14 u32 shown count | +18 short string[15] font name (GBK)
//   +34 u32 font size | +38 u32 font colour (red in the low byte)
//   +42 u8 font style (bit 0 bold, 1 italic, 2 underline, 3 strike-out)
//   +43 u32 link text length | +47 u32 link target length
struct TLoudspeakerBlock {
    static constexpr std::size_t kSize = 51;
    static constexpr std::size_t kUserID = 0, kRoomID = 4, kKind = 8, kBackground = 9,
                                 kRepeatCount = 10, kShownCount = 14, kFontName = 18,
                                 kFontSize = 34, kFontColor = 38, kFontStyle = 42,
                                 kLinkTextLength = 43, kLinkTargetLength = 47;
    static constexpr std::size_t kFontNameCapacity = 15;

    // Kinds: the small or big loudspeaker, with or without a link to the sender's room.
    static constexpr std::uint8_t kSmall = 0, kBig = 1, kBigWithRoomLink = 3,
                                  kSmallWithRoomLink = 4;

    std::uint32_t UserID = 0;
    std::uint32_t RoomID = 0;
    std::uint8_t Kind = kSmall;
    std::uint8_t Background = 0;  // 0 none, 1-6 LabaBk_<n>.gif
    std::uint32_t RepeatCount = 1;
    std::uint32_t ShownCount = 0;
    std::string FontName = "宋体";  // UTF-8 here, GBK on the wire
    std::uint32_t FontSize = 9;
    std::uint32_t FontColor = 0;
    std::uint8_t FontStyle = 0;
    std::uint32_t LinkTextLength = 0;
    std::uint32_t LinkTargetLength = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    // Nothing when fewer than 51 bytes are given; bytes beyond the record are ignored.
    static std::optional<TLoudspeakerBlock> Decode(std::span<const std::uint8_t> bytes);

    bool operator==(const TLoudspeakerBlock&) const = default;
};

// The composer's kind from its two radios and its room-link box.
std::uint8_t LoudspeakerKind(bool big, bool roomLink);

// Room command 8003, a loudspeaker message as the server passes it on (deciphered; texts GBK on
// the wire, UTF-8 here):
//   +0 u32 824156 | +4 u32 8003 | +8 u32 sender id | +16 short string[30] sender nickname
//   +47 the 51-byte loudspeaker record | +98 u32 total text length (message + link text + link
//   target, the last two as long as the record says) | +102 u32 sender type
//   +106 message, then link text, then link target
struct TLoudspeakerPacket {
    static constexpr std::size_t kSenderID = 8, kNickName = 16, kBlock = 47, kTotalLength = 98,
                                 kSenderType = 102, kText = 106;
    static constexpr std::size_t kNickNameCapacity = 30;
    // Sender types: 0 an official notice, 1 and 2 a system message, any other a member.
    static constexpr std::uint32_t kOfficial = 0, kSystem = 1, kSystem2 = 2;

    std::uint32_t SenderID = 0;
    std::string NickName;
    TLoudspeakerBlock Block;
    std::uint32_t SenderType = 0;
    std::string Message;  // the member's text as sent (HTML with face codes)
    std::string LinkText;
    std::string LinkTarget;

    // Nothing when the packet is shorter than its fixed part, when the record's link lengths
    // exceed the total, or when the total runs past the bytes received: the lengths come from
    // the network and are checked without wrap-around.
    static std::optional<TLoudspeakerPacket> Read(std::span<const std::uint8_t> packet);
};

// The title of a loudspeaker line: "官方公告：", "系统消息：", or nickname + "[" + id + "]:".
std::string LoudspeakerTitle(std::uint32_t senderType, std::string_view nickname,
                             std::uint32_t senderId);

// The link of a loudspeaker line: the server's when it gave one, else for kinds 3 and up from a
// room other than 0 the sender's room, "【id房间】" to "RoomID:id"; else none.
struct TLoudspeakerLink {
    std::string Text;
    std::string Target;
    bool operator==(const TLoudspeakerLink&) const = default;
};
TLoudspeakerLink LoudspeakerLink(int kind, std::uint32_t roomId, std::string_view linkText,
                                 std::string_view linkTarget);
// The big-gift notice's link into the room where the gift was given (none for room 0).
TLoudspeakerLink RoomLink(std::uint32_t roomId);

}  // namespace kal::room
