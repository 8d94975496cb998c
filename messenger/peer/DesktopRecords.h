#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "messenger/core/CommandCodes.h"
#include "messenger/core/CommandTable.h"
#include "messenger/core/UserRecord.h"
#include "messenger/peer/TransferRecords.h"

// The four commands of a desktop session that the two ends exchange through the messaging
// server: 50015 invitation, 50016 cancel, 50017 answer, 50018 stop. Each starts with the 26-byte
// request header (see TransferRecords.h); Pack fills it from the own user record and Parse reads
// its +18 into FromUserID. Little-endian; address texts are a length byte and 15 characters.
//
// Parse refuses a record of another code or shorter than its layout; extra bytes are ignored.
namespace kal {

using DesktopBytes = std::span<const std::uint8_t>;

// 50015, 86 bytes: +26 u32 ServerAddress (the transfer server both channels use, network order
// as the configuration holds it), +30 u32 TargetID (the invited user), +34 u32 SharerID, +38 u32
// ScreenWidth, +42 u32 ScreenHeight, +46 the sharer's channel addresses.
struct TDesktopInvite {
    static constexpr std::size_t kSize = LayoutSize(cmd::DesktopInvite);
    static constexpr std::size_t kOffServerAddress = 26, kOffTargetID = 30, kOffSharerID = 34,
                                 kOffScreenWidth = 38, kOffScreenHeight = 42, kOffAddresses = 46;
    std::uint32_t FromUserID = 0;
    std::uint32_t ServerAddress = 0;
    std::uint32_t TargetID = 0;
    std::uint32_t SharerID = 0;
    std::uint32_t ScreenWidth = 0;
    std::uint32_t ScreenHeight = 0;
    TPeerAddresses Addresses;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    static std::optional<TDesktopInvite> Parse(DesktopBytes record);
};

// 50016 (cancel) and 50018 (stop), 34 bytes each: +26 u32 TargetID, +30 u32 SenderID (the own
// id of the side that sends it).
struct TDesktopCancelOrStop {
    static constexpr std::size_t kSize = LayoutSize(cmd::DesktopCancel);
    static_assert(kSize == LayoutSize(cmd::DesktopStop));
    static constexpr std::size_t kOffTargetID = 26, kOffSenderID = 30;
    std::uint32_t Code = cmd::DesktopCancel;  // or cmd::DesktopStop
    std::uint32_t FromUserID = 0;
    std::uint32_t TargetID = 0;
    std::uint32_t SenderID = 0;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    // Either code; nothing for another code or a short record.
    static std::optional<TDesktopCancelOrStop> Parse(DesktopBytes record);
};

// 50017, 75 bytes: +26 u32 TargetID (the sharer), +30 u32 AnswererID, +34 u8 accept flag, +35
// the answerer's channel addresses (zero when declining).
struct TDesktopAnswer {
    static constexpr std::size_t kSize = LayoutSize(cmd::DesktopAnswer);
    static constexpr std::size_t kOffTargetID = 26, kOffAnswererID = 30, kOffAccept = 34,
                                 kOffAddresses = 35;
    std::uint32_t FromUserID = 0;
    std::uint32_t TargetID = 0;
    std::uint32_t AnswererID = 0;
    bool Accept = false;
    TPeerAddresses Addresses;

    std::vector<std::uint8_t> Pack(const TUserRecord& own) const;
    static std::optional<TDesktopAnswer> Parse(DesktopBytes record);
};

static_assert(TDesktopInvite::kSize == 86 &&
              TDesktopInvite::kOffAddresses + TPeerAddresses::kSize == TDesktopInvite::kSize);
static_assert(TDesktopCancelOrStop::kSize == 34);
static_assert(TDesktopAnswer::kSize == 75 &&
              TDesktopAnswer::kOffAddresses + TPeerAddresses::kSize == TDesktopAnswer::kSize);

}  // namespace kal
