#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The records of the peer datagram channel: one home for each layout, its size and where its
// relay target lies. A datagram is either direct (type byte, record, payload) or relayed
// (the brand "kalvo", type byte, record, payload) to the transfer server, which strips the
// brand and forwards the rest to the address inside the record.
namespace kal::peer {

inline constexpr std::string_view kBrand = "kalvo";
inline constexpr std::size_t kBrandSize = 5;
// Receive area, payload area and the longest datagram the channel sends.
inline constexpr std::size_t kAreaSize = 2048;
// An address text: a length byte and up to 15 characters, zero-filled.
inline constexpr std::size_t kAddressTextSize = 16;

enum Type : std::uint8_t {
    kRegister = 0xAB,
    kAddressExchange = 0xAC,
    kPunch = 0xAD,
    kPunchRequest = 0xAE,
    kPunchAnswer = 0xAF,
    kFileData = 0x98,
    kFileRequest = 0x99,
    kType9E = 0x9E,
    kTypeA7 = 0xA7,
    kSessionData = 0xB7,
    kSessionHeader = 0xB8,
    kRateProbe = 0xE9,
    kKeepAlive = 0xF0,
};

// Record bytes of a type (without the type byte); 0 for a type the channel does not know.
constexpr std::size_t RecordSize(std::uint8_t type) {
    switch (type) {
        case kRegister:
            return 44;
        case kAddressExchange:
            return 68;
        case kPunch:
            return 28;
        case kPunchRequest:
            return 28;
        case kPunchAnswer:
            return 68;
        case kFileData:
            return 1448;
        case kFileRequest:
            return 136;
        case kType9E:
            return 1012;
        case kTypeA7:
            return 32;
        case kSessionData:
            return 56;
        case kSessionHeader:
            return 56;
        case kRateProbe:
            return 108;
        default:
            return 0;
    }
}

// Where a record that the server forwards names its target (address text, then u32 port);
// nullopt for records that stay with the server or go direct only.
constexpr std::optional<std::size_t> RelayTargetOffset(std::uint8_t type) {
    switch (type) {
        case kAddressExchange:
        case kPunchRequest:
        case kPunchAnswer:
            return 8;
        case kFileData:
            return 1428;
        case kFileRequest:
            return 108;
        case kSessionData:
        case kSessionHeader:
            return 36;
        default:
            return std::nullopt;
    }
}

// Session header fields (the 56-byte header of the desktop stream) that the channel reads.
inline constexpr std::size_t kHeaderChunkCount = 8;
inline constexpr std::size_t kHeaderChunkIndex = 12;
inline constexpr std::size_t kHeaderChunkLength = 16;
inline constexpr std::size_t kHeaderTotalLength = 20;
// 0xA7: payload length at +8.
inline constexpr std::size_t kA7PayloadLength = 8;

// An IPv4 endpoint as the channel keeps it: address in host order, port as the record has it.
struct PeerAddress {
    std::uint32_t ip = 0;
    std::uint32_t port = 0;
    bool operator==(const PeerAddress&) const = default;
    auto operator<=>(const PeerAddress&) const = default;
};

// Dotted text of a host-order address, and back (0 for a text that is not a dotted address).
std::string DottedText(std::uint32_t hostOrderIp);
std::uint32_t ParseDotted(std::string_view text);

// Little-endian u32 at an offset of a record the caller sized.
std::uint32_t ReadU32(const std::uint8_t* record, std::size_t offset);
void WriteU32(std::uint8_t* record, std::size_t offset, std::uint32_t value);
// Address text (16 bytes) and u32 port at `offset`/`offset + 16`.
void WriteAddress(std::uint8_t* record, std::size_t offset, std::string_view text,
                  std::uint32_t port);
std::string ReadAddressText(const std::uint8_t* record, std::size_t offset);
PeerAddress ReadAddress(const std::uint8_t* record, std::size_t offset);

// Register (0xAB, 44): +0 sender id, +4/+20 LAN address, +24/+40 public address (filled by
// the server in its answer).
struct RegisterRecord {
    static constexpr std::size_t kSize = 44;
    std::uint32_t userId = 0;
    std::string lanIP;
    std::uint32_t lanPort = 0;
    std::string publicIP;
    std::uint32_t publicPort = 0;
    std::array<std::uint8_t, kSize> Pack() const;
    static RegisterRecord Parse(const std::uint8_t* record);
};

// Address exchange (0xAC, 68): +0 target id, +4 sender id, +8/+24 the target's public address,
// +28/+44 the sender's LAN address, +48/+64 the sender's public address.
struct AddressExchangeRecord {
    static constexpr std::size_t kSize = 68;
    std::uint32_t targetId = 0;
    std::uint32_t senderId = 0;
    std::string targetPublicIP;
    std::uint32_t targetPublicPort = 0;
    std::string senderLanIP;
    std::uint32_t senderLanPort = 0;
    std::string senderPublicIP;
    std::uint32_t senderPublicPort = 0;
    std::array<std::uint8_t, kSize> Pack() const;
    static AddressExchangeRecord Parse(const std::uint8_t* record);
};

// Punch (0xAD) and punch request (0xAE), 28 bytes: +0 target id, +4 sender id, +8/+24 an
// address (the one punched; the target's public address).
struct PunchRecord {
    static constexpr std::size_t kSize = 28;
    std::uint32_t targetId = 0;
    std::uint32_t senderId = 0;
    std::string ip;
    std::uint32_t port = 0;
    std::array<std::uint8_t, kSize> Pack() const;
    static PunchRecord Parse(const std::uint8_t* record);
};

// Punch answer (0xAF, 68): +0 target id, +4 sender id, +8/+24 the target's public address,
// +28/+44 where the target's punch arrived, +48/+64 the punch's source as the socket saw it.
struct PunchAnswerRecord {
    static constexpr std::size_t kSize = 68;
    std::uint32_t targetId = 0;
    std::uint32_t senderId = 0;
    std::string targetPublicIP;
    std::uint32_t targetPublicPort = 0;
    std::string arrivedIP;
    std::uint32_t arrivedPort = 0;
    std::string sourceIP;
    std::uint32_t sourcePort = 0;
    std::array<std::uint8_t, kSize> Pack() const;
    static PunchAnswerRecord Parse(const std::uint8_t* record);
};

// Rate probe (0xE9, 108): +0 tick when sent, +4 the sending channel's creation tick.
struct RateProbeRecord {
    static constexpr std::size_t kSize = 108;
    std::uint32_t sentTick = 0;
    std::uint32_t createdTick = 0;
    std::array<std::uint8_t, kSize> Pack() const;
    static RateProbeRecord Parse(const std::uint8_t* record);
};

// A whole datagram: the brand when relayed, the type, the record, then the payload.
std::vector<std::uint8_t> Datagram(bool relayed, std::uint8_t type,
                                   std::span<const std::uint8_t> record,
                                   std::span<const std::uint8_t> payload = {});
// The longest datagram a channel sends: brand, type, session header, a full payload, the zero.
inline constexpr std::size_t kMaxDatagram = kBrandSize + 1 + 56 + kAreaSize + 1;
// The same datagram written into `out`; its length, or 0 when `out` is too short.
std::size_t WriteDatagram(std::span<std::uint8_t> out, bool relayed, std::uint8_t type,
                          std::span<const std::uint8_t> record,
                          std::span<const std::uint8_t> payload = {});

}  // namespace kal::peer
