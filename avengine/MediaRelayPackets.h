#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kal {

// The media relay's control datagrams. Integers little-endian; the media address of 1502 is
// held as it is handed to the sockets (network-order bytes).
using RelayBytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kSenderRegister = 3000;
inline constexpr std::uint32_t kSenderAnswer = 3001;
inline constexpr std::uint32_t kReceiverRegister = 1501;
inline constexpr std::uint32_t kReceiverAnswer = 1502;
inline constexpr std::uint32_t kSubscribe = 1001;
inline constexpr std::uint32_t kLeave = 1002;

// TMediaRegister, 33 bytes: +0 u32 command (3000 or 1501), +4 u8 text length n (0..20),
// +5 char[20] text (zeros after n), +25 u32 user id (own or watched), +29 u32 0.
inline constexpr std::size_t kRegisterSize = 33;
inline constexpr std::size_t kRegisterTextCapacity = 20;
RelayBytes MakeMediaRegister(std::uint32_t command, const std::string& text, std::uint32_t userId);

// The registration text: the decimal `videoSingle` under the installation's hex string cipher,
// cut to 20 characters. Differs from call to call (the cipher's random start byte). Empty when
// the installation holds no usable key (the relay will refuse).
std::string RegistrationText(std::uint32_t videoSingle);

// TMediaRegAnswer, sender form, exactly 13 bytes: +0 u32 3001, +4 u8 status (0 accepted),
// +5 u32 user id, +9 four bytes not read.
inline constexpr std::size_t kSenderAnswerSize = 13;
struct TSenderAnswer {
    std::uint8_t status = 0;
    std::uint32_t userId = 0;
};
std::optional<TSenderAnswer> ParseSenderAnswer(const std::uint8_t* data, std::size_t len);

// TMediaRegAnswer, receiver form, exactly 218 bytes: +0 u32 1502, +4 eight bytes not read,
// +12 u32 media address (0 = refused), +16 u16 media port, +18 char[200] text.
inline constexpr std::size_t kReceiverAnswerSize = 218;
inline constexpr std::size_t kReceiverAnswerTextSize = 200;
struct TReceiverAnswer {
    std::uint32_t mediaIP = 0;
    std::uint16_t mediaPort = 0;
    std::string text;  // up to the first zero
};
std::optional<TReceiverAnswer> ParseReceiverAnswer(const std::uint8_t* data, std::size_t len);

// Subscription, 12 bytes: +0 u32 1001, +4 u32 watched user id, +8 u32 channel mask (bit n-1 =
// channel n). Leave, 8 bytes: +0 u32 1002, +4 u32 watched user id.
inline constexpr std::size_t kSubscribeSize = 12;
inline constexpr std::size_t kLeaveSize = 8;
RelayBytes MakeSubscribe(std::uint32_t userId, std::uint32_t mask);
RelayBytes MakeLeave(std::uint32_t userId);

}  // namespace kal
