#pragma once

#include <cstdint>
#include <string>

namespace kal::room {

// A change of the own details as the personal-data window hands it to the hall, which sends it
// (19021). Digests are 32 lower-case hex digits of MD5; a new digest left empty keeps the
// password as it is.
struct TSelfInfoChange {
    std::uint32_t UserID = 0;
    std::string NickName;  // UTF-8
    std::string LoginDigest;
    std::string NewLoginDigest;
    std::string ExchangeDigest;
    std::string NewExchangeDigest;

    friend bool operator==(const TSelfInfoChange&, const TSelfInfoChange&) = default;
};

}  // namespace kal::room
