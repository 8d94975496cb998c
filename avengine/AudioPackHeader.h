#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kal {

// The 16-byte header in front of every audio packet, little-endian:
//   +0 u32 9990, +4 u32 sequence number (0 for the first packet after each start of the
//   sender), +8 u32 sender tick in ms (strictly increasing), +12 u32 data length n,
//   +16 n bytes of encoder output.
// The chat room's own audio sender writes the same header over its own payload, so the
// receiving side trusts the length field, not the magic.
struct TAudioPackHeader {
    static constexpr std::size_t kSize = 16;
    static constexpr std::uint32_t kMagic = 9990;
    static constexpr std::size_t kOffSeq = 4;
    static constexpr std::size_t kOffTick = 8;
    static constexpr std::size_t kOffLength = 12;

    std::uint32_t Magic = kMagic;
    std::uint32_t Seq = 0;
    std::uint32_t Tick = 0;
    std::uint32_t Length = 0;

    // A well-formed packet holds the header and exactly Length data bytes behind it.
    static std::optional<TAudioPackHeader> Parse(std::span<const std::uint8_t> packet);
    // Writes kSize bytes.
    void Write(std::uint8_t* out) const;
    // The header and `data` as one packet.
    static std::vector<std::uint8_t> Packet(std::uint32_t seq, std::uint32_t tick,
                                            std::span<const std::uint8_t> data);
    // Stamps the tick field of a packet in place (the sender's own clock replaces the
    // capture's).
    static void SetTick(std::uint8_t* packet, std::uint32_t tick);
};

}  // namespace kal
