/*
 * Derives the login's machine code from a network adapter's hardware address: ListAdapters asks
 * the system for its interfaces, PickMACAddress filters, orders and chooses one, and MachineCode
 * digests the hex text. Filter, order and letter case all feed the digest, so a change to one of
 * them can give an existing machine another code.
 */
#include "messenger/core/HardwareInfo.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "kalVCL/kalUdp/Crypt.h"

namespace kal {
namespace {

constexpr std::size_t kMacBytes = 6;

bool IsAdapter(const NetAdapter& a) {
    return !a.loopback && a.address.size() == kMacBytes &&
           std::any_of(a.address.begin(), a.address.end(), [](std::uint8_t b) { return b != 0; });
}

std::string UpperHex(const std::vector<std::uint8_t>& bytes) {
    std::string out;
    for (const std::uint8_t b : bytes) {
        // Two digits and the terminating zero.
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", b);
        out += pair;
    }
    return out;
}

}  // namespace

std::vector<NetAdapter> THardwareInfo::ListAdapters() {
    std::vector<NetAdapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return adapters;
    // Frees the list on every way out, also if push_back throws.
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    for (const ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
        if (!ifa->ifa_addr || ifa->ifa_addr->sa_family != AF_PACKET) continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(ifa->ifa_addr);
        // sll_halen is the length the link reports and can exceed the array, so the copy is
        // bounded by both.
        const std::size_t len = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
        adapters.push_back({ll->sll_ifindex, (ifa->ifa_flags & IFF_LOOPBACK) != 0,
                            std::vector<std::uint8_t>(ll->sll_addr, ll->sll_addr + len)});
    }
    return adapters;
}

std::string THardwareInfo::PickMACAddress(std::vector<NetAdapter> adapters, int AdapterIndex) {
    std::erase_if(adapters, [](const NetAdapter& a) { return !IsAdapter(a); });
    if (adapters.empty()) return {};
    std::stable_sort(adapters.begin(), adapters.end(),
                     [](const NetAdapter& a, const NetAdapter& b) { return a.index < b.index; });
    // Negative indexes become 0 before the cast, which would otherwise make them huge. size() - 1
    // relies on the empty check above. With two adapters, 5 picks the second.
    const std::size_t at = std::clamp<std::size_t>(
        static_cast<std::size_t>(std::max(AdapterIndex, 0)), 0, adapters.size() - 1);
    return UpperHex(adapters[at].address);
}

std::string THardwareInfo::GetMACAddress(int AdapterIndex) {
    return PickMACAddress(ListAdapters(), AdapterIndex);
}

std::string THardwareInfo::GetMachineText() { return GetMACAddress(0); }

std::string THardwareInfo::MachineCode() { return TCrypt::MD5Hex(GetMachineText()); }

}  // namespace kal
