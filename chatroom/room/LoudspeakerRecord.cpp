#include "chatroom/room/LoudspeakerRecord.h"

#include <algorithm>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::room {

std::array<std::uint8_t, TLoudspeakerBlock::kSize> TLoudspeakerBlock::Encode() const {
    ByteWriter w(kSize);
    w.U32(UserID).U32(RoomID).U8(Kind).U8(Background).U32(RepeatCount).U32(ShownCount);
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
