/*
 * Checks IPv4 conversion between text and number, host lookup with zero for failure, and the MAC
 * address text.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "chatroom/hall/uNetFun.h"
#include "messenger/core/HardwareInfo.h"

namespace kal::room {
namespace {

TEST(NetFunTest, AddressesTurnIntoDottedTextAndBack) {
    for (const char* dotted : {"127.0.0.1", "10.1.2.3", "255.255.255.255", "0.0.0.0"}) {
        EXPECT_EQ(AddrToStr(::inet_addr(dotted)), dotted);
    }
    EXPECT_EQ(GetHostAddr("127.0.0.1"), ::inet_addr("127.0.0.1"));
    EXPECT_EQ(GetHostAddr("192.0.2.7"), ::inet_addr("192.0.2.7"));
    EXPECT_EQ(GetHostAddr("localhost"), ::inet_addr("127.0.0.1"));
}

TEST(NetFunTest, NamesThatDoNotResolveGiveZero) {
    // The length 8 keeps the embedded NUL; without it the view would end at "bad".
    for (const std::string_view name :
         {std::string_view(""), std::string_view("kal-no-such-host.invalid"),
          std::string_view("bad\0name", 8)}) {
        EXPECT_EQ(GetHostAddr(name), 0u) << name;
    }
}

TEST(NetFunTest, TheMacAddressIsTheMessagingClientsFirstAdapter) {
    const std::string mac = GetMacAddress();
    EXPECT_EQ(mac, THardwareInfo::GetMACAddress(0));
    // An empty result passes; any other must be twelve uppercase hex digits with no separators.
    if (!mac.empty()) {
        EXPECT_EQ(mac.size(), 12u);
        EXPECT_EQ(mac.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    }
}

}  // namespace
}  // namespace kal::room
