#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Address functions of the chat-room program. Addresses are IPv4 values holding network-order
// bytes, as inet_addr gives them.
namespace kal::room {

// Dotted decimal form of the address.
std::string AddrToStr(std::uint32_t address);

// The first IPv4 address of a host name or dotted address; 0 when it does not resolve. A
// dotted address is read without asking a name server.
std::uint32_t GetHostAddr(std::string_view name);

// The first non-loopback network adapter's hardware address as 12 upper-case hex digits, the
// same adapter that the messaging client's machine code reads; empty when there is none.
std::string GetMacAddress();

}  // namespace kal::room
