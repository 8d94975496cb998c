#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The number registration's wire records.
namespace kal::room {

inline constexpr std::uint32_t kRoomMagic = 824156;
inline constexpr std::uint32_t kRegisterRequest = 10001;
inline constexpr std::uint32_t kRegisterAnswer = 10002;

// What a new user typed, UTF-8; the record carries GBK bytes cut to each field's capacity.
//
// TRegisterInfo, 551 bytes: +0 u32 user id (0 in the request); +4 short string[30] nickname;
// +35 short string[32] MD5 hex of the password; +68 u16 head picture; +70 u16 sex (0 "男",
// 1 "女"); +72 u16 age; +74 country[50]; +125 province[50]; +176 telephone[30]; +207
// mobile[30]; +238 e-mail[30]; +269 QQ[30]; +300 note[250].
struct TRegisterInfo {
    static constexpr std::size_t kSize = 551;

    std::uint32_t UserID = 0;
    std::string NickName;
    std::string PasswordDigest;
    std::uint16_t Head = 0;
    std::uint16_t Sex = 0;
    std::uint16_t Age = 18;
    std::string Country;
    std::string Province;
    std::string Phone;
    std::string Mobile;
    std::string Email;
    std::string QQ;
    std::string Note;
};

// 10001, 573 bytes: +0 magic, +4 code, +8 twelve zero bytes, +20 the record, +571 u16 0.
inline constexpr std::size_t kRegisterRequestSize = 573;
std::vector<std::uint8_t> BuildRegisterRequest(const TRegisterInfo& info);

// 10002: +20 u32 the new id, +571 i16 result (0 = registered).
struct TRegisterAnswer {
    std::int16_t Result = 0;
    std::uint32_t UserID = 0;
};
// Nothing when the packet is too short to hold the result, or is not a 10002.
std::optional<TRegisterAnswer> ParseRegisterAnswer(std::span<const std::uint8_t> bytes);

}  // namespace kal::room
