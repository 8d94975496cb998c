#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "messenger/core/DateTime.h"
#include "messenger/core/IMRequests.h"

namespace kal {

struct TUserRecord;

// The one-to-one chat message 10086, sent by the chat windows and relayed unchanged by the
// server to the partner:
//   +0  the 26-byte request header (the sender's user id at +18)
//   +26 short string[30]  the sender's nickname without tags
//   +57 f64               send time (TDateTime, local)
//   +65 u32               the receiver's user id
//   +69 u32               total price of the text's 3D emoticons
//   +73 u8                reserved, 0
//   +74 u32               length n of the text in GBK bytes
//   +78 n bytes           the text (the chat panel's HTML), no terminator
struct TChatMessage {
    static constexpr std::size_t kTextOffset = 78;  // also the smallest message
    static constexpr std::size_t kNickCapacity = 30;

    std::uint32_t SenderID = 0;
    std::string SenderName;  // UTF-8
    TDateTime SendTime = 0;
    std::uint32_t ReceiverID = 0;
    std::uint32_t Price = 0;
    std::string Text;  // UTF-8

    bool operator==(const TChatMessage&) const = default;
};

// The message from the own user to a friend: the header from the own record, the own
// nickname with its tags removed (cut to 30 GBK bytes on a character boundary) and the text
// as GBK.
IMPacket BuildChatMessage(const TUserRecord& own, std::uint32_t friendId, std::string_view html,
                          std::uint32_t price, TDateTime sendTime);

// Reads a received message. Nothing for a packet shorter than the fixed part, nor for one whose
// nickname length exceeds its field or whose text length exceeds the bytes that came.
std::optional<TChatMessage> ParseChatMessage(std::span<const std::uint8_t> packet);

}  // namespace kal
