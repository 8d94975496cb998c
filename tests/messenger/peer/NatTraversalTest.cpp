// Two channel peers behind real NATs (network namespaces and nftables), the transfer server on
// the wan between them: who punches through and goes direct, and that nothing of the data
// passes the server once a side is direct.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/NetNamespaces.h"

namespace kal {
namespace {

using test::ChildProcess;
using test::NetNamespaces;
using Nat = NetNamespaces::Nat;
using Where = NetNamespaces::Where;

constexpr int kRecords = 40;
constexpr auto kPatience = std::chrono::seconds(60);

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// A program in a namespace that answers lines; Ask skips what it says unasked.
class LineProgram {
public:
    explicit LineProgram(std::vector<std::string> argv) : child_(argv) {}
    std::vector<std::string> Expect(const std::string& word) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        while (std::chrono::steady_clock::now() < end) {
            const auto w = Words(child_.ReadLine(1000));
            if (!w.empty() && w[0] == word) return w;
            if (!w.empty() && w[0] == "REGISTER_FAILED") break;
        }
        ADD_FAILURE() << "no " << word << " line";
        return {};
    }
    std::vector<std::string> Ask(const std::string& command, const std::string& word) {
        child_.WriteLine(command);
        return Expect(word);
    }

private:
    ChildProcess child_;
};

struct Address {
    std::string ip;
    std::string port;
    bool operator==(const Address&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Address& a) { return os << a.ip << ":" << a.port; }

struct Registered {
    Address lan, pub;
};

class ChannelPeer : public LineProgram {
public:
    ChannelPeer(const NetNamespaces& net, Where host, int id, int peer)
        : LineProgram(net.In(host, {std::string(KAL_TESTS_DIR) + "/peer_client", "--id",
                                    std::to_string(id), "--peer", std::to_string(peer), "--server",
                                    NetNamespaces::kServerIp, "--port", "7500"})) {
        const auto w = Expect("PORT");
        port = w.size() == 2 ? static_cast<std::uint16_t>(std::stoi(w[1])) : 0;
    }
    Registered Wait() {
        const auto w = Expect("REGISTERED");
        if (w.size() != 5) return {};
        return {{w[1], w[2]}, {w[3], w[4]}};
    }
    void Introduce(const Registered& other) {
        Ask("peer " + other.lan.ip + " " + other.lan.port + " " + other.pub.ip + " " +
                other.pub.port,
            "OK");
    }
    // Mode and direct address.
    std::pair<int, Address> Mode() {
        const auto w = Ask("mode", "MODE");
        if (w.size() < 2) return {-1, {}};
        return {std::stoi(w[1]), w.size() == 4 ? Address{w[2], w[3]} : Address{}};
    }
    std::pair<int, int> Count() {
        const auto w = Ask("count", "COUNT");
        if (w.size() != 3) return {-1, -1};
        return {std::stoi(w[1]), std::stoi(w[2])};
    }

    std::uint16_t port = 0;
};

// Forwarded counts by type from the server's stats line.
std::map<int, int> Forwarded(LineProgram& server) {
    std::map<int, int> out;
    const auto w = server.Ask("stats", "STATS");
    bool inForwarded = false;
    for (const auto& word : w) {
        if (word == "forwarded")
            inForwarded = true;
        else if (word == "dropped")
            inForwarded = false;
        else if (inForwarded && word.find('=') != std::string::npos)
            out[std::stoi(word.substr(0, word.find('=')))] =
                std::stoi(word.substr(word.find('=') + 1));
    }
    return out;
}

template <class Pred>
bool Eventually(Pred done) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

enum class Goes { Relayed, DirectToLan, DirectToPublic };

struct NatRow {
    const char* name;
    NetNamespaces::Plan plan;
    Goes a, b;
};

void PrintTo(const NatRow& row, std::ostream* os) { *os << row.name; }

class NatTraversal : public ::testing::TestWithParam<NatRow> {};

TEST_P(NatTraversal, ChannelsGoDirectExactlyWhereTheNatsLetPunchesThrough) {
    if (!NetNamespaces::Root())
        GTEST_SKIP() << "network namespaces need root: run this test as root (sudo ctest -R "
                        "NatTraversal)";
    const NatRow row = GetParam();
    NetNamespaces net(row.plan);
    LineProgram server(net.In(Where::Wan, {std::string(KAL_TESTS_DIR) + "/trans_server", "--ip",
                                           NetNamespaces::kServerIp, "--port", "7500"}));
    ASSERT_EQ(server.Expect("PORT").size(), 2u);

    ChannelPeer a(net, Where::HostA, 1001, 1002);
    ChannelPeer b(net, Where::HostB, 1002, 1001);
    ASSERT_NE(b.port, 0);
    if (row.plan.natB == Nat::FullCone) net.ForwardPort(Where::HostB, b.port);
    const Registered ra = a.Wait(), rb = b.Wait();
    // Each learns its LAN address from the route to the server and its public one from it.
    EXPECT_EQ(ra.lan.ip, NetNamespaces::kHostAIp);
    EXPECT_EQ(rb.lan.ip, net.HostBIp());
    EXPECT_EQ(ra.pub.ip, net.NatWanIp(Where::HostA));
    EXPECT_EQ(rb.pub.ip, net.NatWanIp(Where::HostB));

    // The negotiation hands each the other's addresses; the receiving end connects first.
    a.Introduce(rb);
    b.Introduce(ra);
    b.Ask("connect", "OK");
    a.Ask("connect", "OK");

    // Every punch request (one per Connect, one per address exchange received) has passed
    // the server: the punches they ask for are out.
    constexpr int kPunchRequests = 2 + 2 * 3;
    ASSERT_TRUE(Eventually([&] { return Forwarded(server)[0xAE] >= kPunchRequests; }));
    const auto expected = [&](Goes goes, const Registered& peer) {
        return goes == Goes::DirectToLan ? peer.lan : peer.pub;
    };
    for (auto [side, goes, peer] : {std::tuple{&a, row.a, rb}, std::tuple{&b, row.b, ra}}) {
        if (goes == Goes::Relayed) continue;
        ASSERT_TRUE(Eventually([&] { return side->Mode().first == 0; }));
        EXPECT_EQ(side->Mode().second, expected(goes, peer));
    }

    // Data one way, requests the other: the server carries only a relayed side's records.
    server.Ask("clear", "CLEARED");
    a.Ask("data " + std::to_string(kRecords), "SENT");
    b.Ask("requests " + std::to_string(kRecords), "SENT");
    ASSERT_TRUE(Eventually([&] { return b.Count().first == kRecords; }));
    ASSERT_TRUE(Eventually([&] { return a.Count().second == kRecords; }));
    const auto forwarded = Forwarded(server);
    const auto count = [&](int type) { return forwarded.count(type) ? forwarded.at(type) : 0; };
    EXPECT_EQ(count(0x98), row.a == Goes::Relayed ? kRecords : 0);
    EXPECT_EQ(count(0x99), row.b == Goes::Relayed ? kRecords : 0);
    EXPECT_EQ(a.Mode().first, row.a == Goes::Relayed ? 1 : 0);
    EXPECT_EQ(b.Mode().first, row.b == Goes::Relayed ? 1 : 0);
    EXPECT_EQ(server.Ask("violations", "VIOLATIONS"),
              (std::vector<std::string>{"VIOLATIONS", "0"}));
}

INSTANTIATE_TEST_SUITE_P(Table, NatTraversal,
                         ::testing::Values(NatRow{"OneNatOneLan",
                                                  {Nat::Masquerade, Nat::Masquerade, true},
                                                  Goes::DirectToLan,
                                                  Goes::DirectToLan},
                                           NatRow{"MasqueradeMasquerade",
                                                  {Nat::Masquerade, Nat::Masquerade, false},
                                                  Goes::DirectToPublic,
                                                  Goes::DirectToPublic},
                                           NatRow{"RandomMasquerade",
                                                  {Nat::MasqueradeRandom, Nat::Masquerade, false},
                                                  Goes::Relayed,
                                                  Goes::Relayed},
                                           NatRow{"RandomFullCone",
                                                  {Nat::MasqueradeRandom, Nat::FullCone, false},
                                                  Goes::DirectToPublic,
                                                  Goes::Relayed}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kal
