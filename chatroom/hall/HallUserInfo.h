#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kal::room {

// The own user's hall record, 504 bytes, as the hall login answer delivers it. The program uses
// the fields below; every other byte is kept exactly as received.
//
//   +0    u32  user id (0 = guest)
//   +4    short string[32]  MD5 hex of the login password
//   +37   short string[32]  MD5 hex of the exchange password
//   +70   short string[30]  nickname (GBK on the wire, UTF-8 here)
//   +117  u8   has a camera (set by the client after the login answer)
//   +413  u8   hidden-login flag
//   +488  u32  per-login value
//   +492  u32  session value (from the last keep-alive answer)
//   +496  u16  session word (from the last keep-alive answer)
class THallUserInfo {
public:
    static constexpr std::size_t kSize = 504;

    static constexpr std::size_t kOffUserID = 0;
    static constexpr std::size_t kOffPasswordDigest = 4;
    static constexpr std::size_t kOffExchangeDigest = 37;
    static constexpr std::size_t kOffNickName = 70;
    static constexpr std::size_t kOffHasCamera = 117;
    static constexpr std::size_t kOffHideLogin = 413;
    static constexpr std::size_t kOffLoginValue = 488;
    static constexpr std::size_t kOffSessionValue = 492;
    static constexpr std::size_t kOffSessionWord = 496;

    static constexpr std::size_t kDigestCapacity = 32;
    static constexpr std::size_t kNickNameCapacity = 30;

    using Bytes = std::array<std::uint8_t, kSize>;

    // All zero: a guest with nothing known yet.
    THallUserInfo() = default;
    // The first kSize bytes; nothing when fewer are given.
    static std::optional<THallUserInfo> Parse(std::span<const std::uint8_t> bytes);

    const Bytes& Data() const { return bytes_; }

    std::uint32_t UserID() const;
    void SetUserID(std::uint32_t id);
    // The digests are 32 hex digits; longer text is cut.
    std::string PasswordDigest() const;
    void SetPasswordDigest(std::string_view digest);
    std::string ExchangeDigest() const;
    std::string NickName() const;
    // Cut to 30 GBK bytes on a character boundary.
    void SetNickName(std::string_view utf8);
    bool HasCamera() const;
    void SetHasCamera(bool has);
    std::uint8_t HideLogin() const;
    std::uint32_t LoginValue() const;
    std::uint32_t SessionValue() const;
    std::uint16_t SessionWord() const;
    void SetSession(std::uint32_t value, std::uint16_t word);

private:
    Bytes bytes_{};
};

}  // namespace kal::room
