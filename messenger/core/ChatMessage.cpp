#include "messenger/core/ChatMessage.h"

#include "messenger/core/ClientUtils.h"
#include "messenger/core/UserRecord.h"
#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal {

IMPacket BuildChatMessage(const TUserRecord& own, std::uint32_t friendId, std::string_view html,
                          std::uint32_t price, TDateTime sendTime) {
    const std::string text = Gbk::FromUtf8(html);
    ByteWriter w = HeaderRecord(own, cmd::SingleChat, TChatMessage::kTextOffset + text.size());
    Gbk::WriteShortUtf8(w.At(26), StripTags(own.NickName), TChatMessage::kNickCapacity);
    w.At(57).F64(sendTime).U32(friendId).U32(price).U8(0);
    w.At(74).U32(static_cast<std::uint32_t>(text.size())).Bytes(text);
    return w.Take();
}

std::optional<TChatMessage> ParseChatMessage(std::span<const std::uint8_t> packet) {
    if (packet.size() < TChatMessage::kTextOffset) return std::nullopt;
    ByteReader r(packet);
    // A record whose lengths claim more than its fields or its bytes is no message: trimmed,
    // it would show a copy of whatever real message it was made from.
    if (r.At(26).U8() > TChatMessage::kNickCapacity) return std::nullopt;
    const std::size_t n = r.At(74).U32();
    if (n > packet.size() - TChatMessage::kTextOffset) return std::nullopt;
    TChatMessage m;
    m.SenderID = r.At(18).U32();
    m.SenderName = Gbk::ReadShortUtf8(r.At(26), TChatMessage::kNickCapacity);
    m.SendTime = r.At(57).F64();
    m.ReceiverID = r.U32();
    m.Price = r.U32();
    m.Text =
        Gbk::ToUtf8({reinterpret_cast<const char*>(packet.data() + TChatMessage::kTextOffset), n});
    return m;
}

}  // namespace kal
