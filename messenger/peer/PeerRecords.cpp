/*
 * Converts between typed peer records and their fixed byte layouts, and frames them as datagrams.
 * Pack fills a zeroed array through WriteU32 and WriteAddress, and Parse reads the same offsets
 * back, so a layout change has to be made in both. The raw pointer readers and writers check no
 * bounds; callers provide at least the record's size. Datagram and WriteDatagram then join the
 * optional brand, the type, the record and the payload.
 */
#include "messenger/peer/PeerRecords.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/base/ByteIO.h"
#include "platform/base/Gbk.h"

namespace kal::peer {

namespace {

constexpr std::size_t kTextCapacity = kAddressTextSize - 1;

}  // namespace

std::string DottedText(std::uint32_t hostOrderIp) {
    in_addr addr{};
    addr.s_addr = htonl(hostOrderIp);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    return text;
}

std::uint32_t ParseDotted(std::string_view text) {
    if (text.empty() || text.size() >= INET_ADDRSTRLEN) return 0;
    // inet_pton needs a zero-terminated string, which a string_view does not guarantee.
    const std::string copy(text);
    in_addr addr{};
    if (::inet_pton(AF_INET, copy.c_str(), &addr) != 1) return 0;
    return ntohl(addr.s_addr);
}

std::uint32_t ReadU32(const std::uint8_t* record, std::size_t offset) {
    // Each byte is widened before its shift, because a plain byte would promote to signed int and
    // a high byte shifted by 24 could overflow it. Bytes 78 56 34 12 (hex) read as 0x12345678.
    return static_cast<std::uint32_t>(record[offset]) |
           static_cast<std::uint32_t>(record[offset + 1]) << 8 |
           static_cast<std::uint32_t>(record[offset + 2]) << 16 |
           static_cast<std::uint32_t>(record[offset + 3]) << 24;
}

void WriteU32(std::uint8_t* record, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void WriteAddress(std::uint8_t* record, std::size_t offset, std::string_view text,
                  std::uint32_t port) {
    ByteWriter w;
    Gbk::WriteShort(w, text, kTextCapacity);
    // Copies the full 16 bytes, so the text field written by WriteShort must span the length byte
    // and all 15 characters, even for a short address.
    std::memcpy(record + offset, w.Data().data(), kAddressTextSize);
    WriteU32(record, offset + kAddressTextSize, port);
}

std::string ReadAddressText(const std::uint8_t* record, std::size_t offset) {
    ByteReader r(record + offset, kAddressTextSize);
    return Gbk::ReadShort(r, kTextCapacity);
}

PeerAddress ReadAddress(const std::uint8_t* record, std::size_t offset) {
    // A text that does not parse gives ip 0, but the port is still read, so check ip before using
    // the result.
    return {ParseDotted(ReadAddressText(record, offset)),
            ReadU32(record, offset + kAddressTextSize)};
}

std::array<std::uint8_t, RegisterRecord::kSize> RegisterRecord::Pack() const {
    std::array<std::uint8_t, kSize> out{};
    WriteU32(out.data(), 0, userId);
    // An address block takes 20 bytes, 16 of text and 4 of port: the one at 4 has its port at 20
    // and ends at 24, where the next begins, and that one ends at 44, the record size.
    WriteAddress(out.data(), 4, lanIP, lanPort);
    WriteAddress(out.data(), 24, publicIP, publicPort);
    return out;
}

RegisterRecord RegisterRecord::Parse(const std::uint8_t* record) {
    // The values fill the struct by position, so they must follow the order in which its members
    // are declared; swapping two members of the same type would still compile.
    return {ReadU32(record, 0), ReadAddressText(record, 4), ReadU32(record, 20),
            ReadAddressText(record, 24), ReadU32(record, 40)};
}

std::array<std::uint8_t, AddressExchangeRecord::kSize> AddressExchangeRecord::Pack() const {
    std::array<std::uint8_t, kSize> out{};
    WriteU32(out.data(), 0, targetId);
    WriteU32(out.data(), 4, senderId);
    // Three 20-byte address blocks follow the two ids: 8 + 3 * 20 = 68.
    WriteAddress(out.data(), 8, targetPublicIP, targetPublicPort);
    WriteAddress(out.data(), 28, senderLanIP, senderLanPort);
    WriteAddress(out.data(), 48, senderPublicIP, senderPublicPort);
    return out;
}

AddressExchangeRecord AddressExchangeRecord::Parse(const std::uint8_t* record) {
    return {ReadU32(record, 0),          ReadU32(record, 4),          ReadAddressText(record, 8),
            ReadU32(record, 24),         ReadAddressText(record, 28), ReadU32(record, 44),
            ReadAddressText(record, 48), ReadU32(record, 64)};
}

std::array<std::uint8_t, PunchRecord::kSize> PunchRecord::Pack() const {
    std::array<std::uint8_t, kSize> out{};
    WriteU32(out.data(), 0, targetId);
    WriteU32(out.data(), 4, senderId);
    WriteAddress(out.data(), 8, ip, port);
    return out;
}

PunchRecord PunchRecord::Parse(const std::uint8_t* record) {
    return {ReadU32(record, 0), ReadU32(record, 4), ReadAddressText(record, 8),
            ReadU32(record, 24)};
}

std::array<std::uint8_t, PunchAnswerRecord::kSize> PunchAnswerRecord::Pack() const {
    std::array<std::uint8_t, kSize> out{};
    WriteU32(out.data(), 0, targetId);
    WriteU32(out.data(), 4, senderId);
    WriteAddress(out.data(), 8, targetPublicIP, targetPublicPort);
    WriteAddress(out.data(), 28, arrivedIP, arrivedPort);
    WriteAddress(out.data(), 48, sourceIP, sourcePort);
    return out;
}

PunchAnswerRecord PunchAnswerRecord::Parse(const std::uint8_t* record) {
    return {ReadU32(record, 0),          ReadU32(record, 4),          ReadAddressText(record, 8),
            ReadU32(record, 24),         ReadAddressText(record, 28), ReadU32(record, 44),
            ReadAddressText(record, 48), ReadU32(record, 64)};
}

std::array<std::uint8_t, RateProbeRecord::kSize> RateProbeRecord::Pack() const {
    // Only the first 8 bytes carry values; the other 100 stay zero as padding up to the fixed
    // record size.
    std::array<std::uint8_t, kSize> out{};
    WriteU32(out.data(), 0, sentTick);
    WriteU32(out.data(), 4, createdTick);
    return out;
}

RateProbeRecord RateProbeRecord::Parse(const std::uint8_t* record) {
    return {ReadU32(record, 0), ReadU32(record, 4)};
}

std::vector<std::uint8_t> Datagram(bool relayed, std::uint8_t type,
                                   std::span<const std::uint8_t> record,
                                   std::span<const std::uint8_t> payload) {
    // Reserves one spare byte for the closing zero of session data, and the resize below trims it
    // for other types. A direct register record allocates 1 + 44 + 1 = 46 bytes and ends up with
    // 45.
    std::vector<std::uint8_t> out((relayed ? kBrandSize : 0) + 1 + record.size() + payload.size() +
                                  1);
    out.resize(WriteDatagram(out, relayed, type, record, payload));
    return out;
}

std::size_t WriteDatagram(std::span<std::uint8_t> out, bool relayed, std::uint8_t type,
                          std::span<const std::uint8_t> record,
                          std::span<const std::uint8_t> payload) {
    // Session data ends with one zero byte after its payload.
    const bool closing = type == kSessionData;
    const std::size_t length =
        (relayed ? kBrandSize : 0) + 1 + record.size() + payload.size() + (closing ? 1 : 0);
    // The check comes before the first write, so a buffer that is too short is left untouched.
    if (out.size() < length) return 0;
    std::uint8_t* p = out.data();
    if (relayed) p = std::copy(kBrand.begin(), kBrand.end(), p);
    *p++ = type;
    // record and payload must not lie in the part of out being written, since the copies run front
    // to back and could overwrite bytes not yet read.
    p = std::copy(record.begin(), record.end(), p);
    p = std::copy(payload.begin(), payload.end(), p);
    if (closing) *p = 0;
    return length;
}

}  // namespace kal::peer
