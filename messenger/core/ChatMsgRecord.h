#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kal {

// What the history hands out beside each stored message: the sender and the send time.
// Texts are UTF-8 and, like the short strings they stand for, fit their capacities in GBK bytes.
struct TChatMsgRecord {
    static constexpr std::size_t kNameCapacity = 30;
    static constexpr std::size_t kTimeCapacity = 20;

    std::uint32_t UserID = 0;
    std::string Name;  // at most kNameCapacity GBK bytes
    std::string Time;  // "yyyy-MM-dd HH:mm:ss"

    bool operator==(const TChatMsgRecord&) const = default;
};

// One message of a handed-out list: its content (the chat panel's HTML) and its record.
struct ChatMsgLine {
    std::string Content;
    TChatMsgRecord Record;

    bool operator==(const ChatMsgLine&) const = default;
};

using ChatMsgList = std::vector<ChatMsgLine>;

// The longest prefix of UTF-8 text that takes at most `capacity` bytes once written as GBK,
// cut on a character boundary. Every non-ASCII character counts two bytes (what GBK takes for
// it, or more than the '?' that stands for one it cannot hold).
std::string CutToGbkCapacity(std::string_view utf8, std::size_t capacity);

}  // namespace kal
