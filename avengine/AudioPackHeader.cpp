/*
 * Converts the packet header between its fields and its 16 wire bytes, checking on the way in that
 * the length matches the packet.
 */
#include "avengine/AudioPackHeader.h"

#include <cstring>

#include "platform/base/ByteIO.h"

namespace kal {

std::optional<TAudioPackHeader> TAudioPackHeader::Parse(std::span<const std::uint8_t> packet) {
    if (packet.size() < kSize) return std::nullopt;
    ByteReader r(packet);
    TAudioPackHeader h;
    h.Magic = r.U32();
    h.Seq = r.U32();
    h.Tick = r.U32();
    h.Length = r.U32();
    // Subtracting from the size, already known to be at least kSize, cannot wrap, whereas Length +
    // kSize could in 32 bits; 56 bytes pass only with Length 40.
    if (packet.size() - kSize != h.Length) return std::nullopt;
    return h;
}

void TAudioPackHeader::Write(std::uint8_t* out) const {
    ByteWriter w(kSize);
    w.U32(Magic).U32(Seq).U32(Tick).U32(Length);
    std::memcpy(out, w.Data().data(), kSize);
}

std::vector<std::uint8_t> TAudioPackHeader::Packet(std::uint32_t seq, std::uint32_t tick,
                                                   std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> packet(kSize + data.size());
    TAudioPackHeader{kMagic, seq, tick, static_cast<std::uint32_t>(data.size())}.Write(
        packet.data());
    if (!data.empty()) std::memcpy(packet.data() + kSize, data.data(), data.size());
    return packet;
}

void TAudioPackHeader::SetTick(std::uint8_t* packet, std::uint32_t tick) {
    // Low byte first whatever the host: 0x01020304 is stored as 04 03 02 01.
    for (int i = 0; i < 4; ++i) packet[kOffTick + i] = static_cast<std::uint8_t>(tick >> (8 * i));
}

}  // namespace kal
