#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kal {

// One network interface as the machine code sees it.
struct NetAdapter {
    int index = 0;  // the kernel's interface index
    bool loopback = false;
    std::vector<std::uint8_t> address;  // hardware address; 6 bytes on Ethernet-like links
};

// The network adapter address that, digested, is the machine code of the login. The adapters
// are the interfaces that have a 6-byte hardware address other than zero and are not loopback,
// ordered by interface index, so that the same machine gives the same code on every run.
class THardwareInfo {
public:
    // The address of adapter AdapterIndex (beyond the last: the last; below 0: the first) as 12
    // upper-case hex digits; empty when the machine has no such adapter.
    static std::string GetMACAddress(int AdapterIndex);
    // GetMACAddress(0). A machine without an adapter gives the empty text.
    static std::string GetMachineText();
    // The machine code stored in the own user record and sent at login: the lower-case MD5 hex
    // of GetMachineText(), so that of the empty text on a machine without an adapter.
    static std::string MachineCode();

    // The interfaces of this machine (getifaddrs, AF_PACKET).
    static std::vector<NetAdapter> ListAdapters();
    // GetMACAddress's choice among the given interfaces.
    static std::string PickMACAddress(std::vector<NetAdapter> adapters, int AdapterIndex);
};

}  // namespace kal
