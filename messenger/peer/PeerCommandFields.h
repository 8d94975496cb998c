#pragma once

// The fields that every enciphered peer-session command (file transfers and desktop sessions)
// lays out alike: the request header, the command code, the sending user and the pair of
// address blocks. One home for both record families.
#include <cstddef>
#include <cstdint>
#include <span>

#include "messenger/core/UserRecord.h"
#include "messenger/peer/TransferRecords.h"
#include "platform/base/ByteIO.h"

namespace kal::peer_fields {

inline constexpr std::size_t kOffCode = 4;
inline constexpr std::size_t kOffFromUser = 18;

// The request header: the own address and session from the own record, the login value 0.
ByteWriter Header(const TUserRecord& own, std::uint32_t code, std::size_t size);
// The command code of a record; 0 for one too short to carry it.
std::uint32_t CodeOf(std::span<const std::uint8_t> record);
// The sending user (+18); the caller has checked the record's size.
std::uint32_t FromUser(std::span<const std::uint8_t> record);

void PutAddresses(ByteWriter& w, std::size_t offset, const TPeerAddresses& a);
TPeerAddresses GetAddresses(ByteReader& r, std::size_t offset);

}  // namespace kal::peer_fields
