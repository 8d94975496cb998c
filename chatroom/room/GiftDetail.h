#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kal::room {

// One line of the gift tallies, 97 bytes, packed, little-endian (texts GBK short strings, held
// here as UTF-8):
//   +0  u32              giver id
//   +4  short string[30] giver nickname
//   +35 u32              receiver id
//   +39 short string[30] receiver nickname
//   +70 u32              gift id
//   +74 short string[10] text of the gift notice (the gift's name)
//   +85 u32              count
//   +89 u32              giver's cost per gift
//   +93 u32              receiver's credit per gift
struct TGiftDetailRec {
    static constexpr std::size_t kSize = 97;
    static constexpr std::size_t kGiverNameAt = 4, kReceiverAt = 35, kReceiverNameAt = 39,
                                 kGiftAt = 70, kTextAt = 74, kCountAt = 85, kCostAt = 89,
                                 kCreditAt = 93;
    static constexpr std::size_t kNickCapacity = 30, kTextCapacity = 10;

    std::uint32_t GiverID = 0;
    std::string GiverName;
    std::uint32_t ReceiverID = 0;
    std::string ReceiverName;
    std::uint32_t GiftID = 0;
    std::string Text;
    std::uint32_t Count = 0;
    std::uint32_t GiverCost = 0;
    std::uint32_t ReceiverCredit = 0;

    static TGiftDetailRec Parse(std::span<const std::uint8_t, kSize> bytes);
    std::array<std::uint8_t, kSize> Bytes() const;
};

// The gifts the own user received and gave while the room window is open. A gift of a kind
// already listed adds its count and amounts to that line, which keeps the other party's
// nickname of its first gift; since only the own user's gifts come here, each list holds one
// line per gift id.
class TGiftDetail {
public:
    // Keyed by (receiver, gift).
    void AddReceived(const TGiftDetailRec& record);
    // Keyed by (giver, gift).
    void AddSent(const TGiftDetailRec& record);

    const std::vector<TGiftDetailRec>& Received() const { return received_; }
    const std::vector<TGiftDetailRec>& Sent() const { return sent_; }
    void ClearReceived() { received_.clear(); }
    void ClearSent() { sent_.clear(); }

private:
    std::vector<TGiftDetailRec> received_;
    std::vector<TGiftDetailRec> sent_;
};

}  // namespace kal::room
