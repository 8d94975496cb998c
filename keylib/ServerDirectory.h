#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The server directory that the key library hands the chat-room program: one record of
// 610 bytes, little-endian.
//
//   +0    i32  number of servers
//   +4    slot 1: u8 length (0-100), then 100 characters, zero behind the text
//   +105  slot 2 ... +509 slot 6
//
// A filled slot holds one hall-server name enciphered as AES hex text under the installation's
// key-library key.
namespace kal::keylib {

inline constexpr std::size_t kRecordSize = 610;
inline constexpr std::size_t kOffCount = 0;
inline constexpr std::size_t kOffFirstSlot = 4;
inline constexpr std::size_t kSlotCount = 6;
inline constexpr std::size_t kSlotCapacity = 100;
inline constexpr std::size_t kSlotSize = 1 + kSlotCapacity;

using Record = std::array<std::uint8_t, kRecordSize>;

// A record with that count and those slot texts, each at most kSlotCapacity bytes (more than
// kSlotCount slots or a longer text throws std::invalid_argument). The count is written as
// given, so that a record may claim more or fewer servers than it fills.
Record MakeRecord(std::int32_t count, const std::vector<std::string>& slots);

// The count as the record states it.
std::int32_t RecordCount(const Record& record);

// The texts of slots 1 to count, the count limited to 0..kSlotCount and each length byte to
// kSlotCapacity: whatever a library reports, the reader stays inside the record.
std::vector<std::string> ReadEntries(const Record& record);

}  // namespace kal::keylib
