/*
 * Converts between IPv4 addresses and text, resolves host names and passes on the hardware
 * address. Addresses keep network byte order throughout, so no function here swaps bytes.
 */
#include "chatroom/hall/uNetFun.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

#include "messenger/core/HardwareInfo.h"

namespace kal::room {

std::string AddrToStr(std::uint32_t address) {
    in_addr in{};
    in.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

std::uint32_t GetHostAddr(std::string_view name) {
    const std::string host(name);
    // An embedded NUL would end the C string early and resolve a different, shorter name.
    if (host.empty() || host.find('\0') != std::string::npos) return 0;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return 0;
    // Frees the list on both returns below.
    const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, &::freeaddrinfo);
    for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET && ai->ai_addr)
            return reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    }
    return 0;
}

std::string GetMacAddress() { return THardwareInfo::GetMACAddress(0); }

}  // namespace kal::room
