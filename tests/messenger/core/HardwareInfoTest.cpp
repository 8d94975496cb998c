/*
 * Pins how a machine code is derived: adapters are filtered and ordered, one hardware address
 * becomes 12 upper-case hex digits, and the MD5 digest of that text is the code. The picking is
 * tested on made-up adapter lists, so those cases do not depend on the hardware. The last test
 * runs the real chain and compares each stage with the next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "kalVCL/kalUdp/Crypt.h"
#include "messenger/core/HardwareInfo.h"

namespace kal {
namespace {

NetAdapter Adapter(int index, std::vector<std::uint8_t> address, bool loopback = false) {
    return {index, loopback, std::move(address)};
}

TEST(MachineText, PicksTheAdapterByInterfaceOrder) {
    // Interfaces 3, 4 and 9 are usable here. The list is deliberately unsorted: interface 3 stands
    // behind 4 and 7 but must come first.
    const std::vector<NetAdapter> machine = {
        Adapter(1, {0, 0, 0, 0, 0, 0}, true),     // loopback
        Adapter(4, {0x02, 0xfc, 0, 0, 0, 0x01}),  // eth0
        Adapter(7, {}),                           // a tunnel: no hardware address
        Adapter(3, {0xaa, 0x6c, 0x15, 0xc2, 0x51, 0x77}),
        Adapter(5, {10, 0, 0, 1}),       // a 4-byte link address
        Adapter(6, {0, 0, 0, 0, 0, 0}),  // all zero
        Adapter(9, {0xde, 0xad, 0xbe, 0xef, 0x00, 0x09}),
    };
    // The index counts usable adapters in interface order, not list positions or interface
    // numbers, and is clamped at both ends: 1 gives interface 4, 100 gives the last one, 9, and -1
    // gives 3.
    const std::pair<int, const char*> cases[] = {
        {0, "AA6C15C25177"},   {1, "02FC00000001"},
        {2, "DEADBEEF0009"},   {3, "DEADBEEF0009"},  // beyond the last: the last
        {100, "DEADBEEF0009"}, {-1, "AA6C15C25177"},
    };
    for (const auto& [index, text] : cases) {
        EXPECT_EQ(THardwareInfo::PickMACAddress(machine, index), text) << index;
    }
}

TEST(MachineText, EmptyWithoutAnAdapter) {
    EXPECT_EQ(THardwareInfo::PickMACAddress({}, 0), "");
    // The second address would be usable by its bytes, so the loopback flag alone must rule it
    // out.
    EXPECT_EQ(THardwareInfo::PickMACAddress(
                  {Adapter(1, {0, 0, 0, 0, 0, 0}, true), Adapter(2, {1, 2, 3, 4, 5, 6}, true)}, 0),
              "");
    // The machine code of such a machine is the digest of the empty text.
    EXPECT_EQ(TCrypt::MD5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(MachineCode, IsTheDigestOfThisMachinesAdapterAddress) {
    const std::string text = THardwareInfo::GetMachineText();
    // The empty text is allowed, since the machine running the test may have no usable adapter.
    EXPECT_TRUE(text.empty() || text.size() == 12) << text;
    EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) {
        // The cast is needed because isdigit is undefined for negative char values.
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    })) << text;
    EXPECT_EQ(text, THardwareInfo::PickMACAddress(THardwareInfo::ListAdapters(), 0));

    const std::string code = THardwareInfo::MachineCode();
    ASSERT_EQ(code.size(), 32u);
    EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
    })) << code;
    EXPECT_EQ(code, TCrypt::MD5Hex(text));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(THardwareInfo::MachineCode(), code);
}

}  // namespace
}  // namespace kal
