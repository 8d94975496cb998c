/*
 * Converts loudspeaker messages between packed network bytes and UTF-8 structures, and words the
 * title and link shown with them. TLoudspeakerPacket::Read has TLoudspeakerBlock::Decode parse the
 * embedded record, then uses that record's two link lengths to cut the trailing text into three
 * parts. Encode writes the same fields in the order Decode reads them, so the two must change
 * together.
 */
#include "chatroom/room/LoudspeakerRecord.h"

#include <algorithm>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {

std::array<std::uint8_t, TLoudspeakerBlock::kSize> TLoudspeakerBlock::Encode() const {
    ByteWriter w(kSize);
    w.U32(UserID).U32(RoomID).U8(Kind).U8(Background).U32(RepeatCount).U32(ShownCount);
    // The capacity must match the one in Decode: 18 bytes of numbers come before the name, which
    // fills 16 (a length byte and 15 of text), so the font size lands at 34.
    Gbk::WriteShortUtf8(w, FontName, kFontNameCapacity);
    w.U32(FontSize).U32(FontColor).U8(FontStyle).U32(LinkTextLength).U32(LinkTargetLength);
    std::array<std::uint8_t, kSize> out{};
    std::copy_n(w.Data().begin(), kSize, out.begin());
    return out;
}

std::optional<TLoudspeakerBlock> TLoudspeakerBlock::Decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kSize) return std::nullopt;
    ByteReader r(bytes.first(kSize));
    TLoudspeakerBlock b;
    b.UserID = r.U32();
    b.RoomID = r.U32();
    b.Kind = r.U8();
    b.Background = r.U8();
    b.RepeatCount = r.U32();
    b.ShownCount = r.U32();
    b.FontName = Gbk::ReadShortUtf8(r, kFontNameCapacity);
    b.FontSize = r.U32();
    b.FontColor = r.U32();
    b.FontStyle = r.U8();
    b.LinkTextLength = r.U32();
    b.LinkTargetLength = r.U32();
    return b;
}

std::uint8_t LoudspeakerKind(bool big, bool roomLink) {
    if (big) return roomLink ? TLoudspeakerBlock::kBigWithRoomLink : TLoudspeakerBlock::kBig;
    return roomLink ? TLoudspeakerBlock::kSmallWithRoomLink : TLoudspeakerBlock::kSmall;
}

}  // namespace kal::room

namespace kal::room {

std::optional<TLoudspeakerPacket> TLoudspeakerPacket::Read(std::span<const std::uint8_t> packet) {
    if (packet.size() < kText) return std::nullopt;
    ByteReader r(packet);
    TLoudspeakerPacket m;
    m.SenderID = r.At(kSenderID).U32();
    m.NickName = Gbk::ReadShortUtf8(r.At(kNickName), kNickNameCapacity);
    // The size check above makes this dereference valid: from offset 47 at least 106 - 47 = 59
    // bytes remain, more than the 51 Decode asks for.
    m.Block = *TLoudspeakerBlock::Decode(packet.subspan(kBlock));
    const std::uint64_t total = r.At(kTotalLength).U32();
    // Reads on from the total at 98, which leaves the reader at 106, where the texts begin.
    m.SenderType = r.U32();
    const std::uint64_t linkText = m.Block.LinkTextLength, linkTarget = m.Block.LinkTargetLength;
    // The sums are 64-bit because 32-bit lengths of 0xFFFFFFFF and 2 would wrap to 1 and pass.
    // With a total of 20 and links of 6 and 4, the message takes the first 10 bytes.
    if (linkText + linkTarget > total || total > packet.size() - kText) return std::nullopt;
    const std::size_t message = static_cast<std::size_t>(total - linkText - linkTarget);
    const auto text = [&](std::size_t n) {
        const auto bytes = r.Bytes(n);
        return Gbk::ToUtf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    };
    m.Message = text(message);
    m.LinkText = text(static_cast<std::size_t>(linkText));
    m.LinkTarget = text(static_cast<std::size_t>(linkTarget));
    return m;
}

std::string LoudspeakerTitle(std::uint32_t senderType, std::string_view nickname,
                             std::uint32_t senderId) {
    if (senderType == TLoudspeakerPacket::kOfficial) return "官方公告：";
    if (senderType == TLoudspeakerPacket::kSystem || senderType == TLoudspeakerPacket::kSystem2)
        return "系统消息：";
    return std::string(nickname) + "[" + std::to_string(senderId) + "]:";
}

TLoudspeakerLink RoomLink(std::uint32_t roomId) {
    if (roomId == 0) return {};
    const std::string id = std::to_string(roomId);
    return {"【" + id + "房间】", "RoomID:" + id};
}

TLoudspeakerLink LoudspeakerLink(int kind, std::uint32_t roomId, std::string_view linkText,
                                 std::string_view linkTarget) {
    if (!linkText.empty() || !linkTarget.empty())
        return {std::string(linkText), std::string(linkTarget)};
    if (kind < TLoudspeakerBlock::kBigWithRoomLink) return {};
    return RoomLink(roomId);
}

}  // namespace kal::room
