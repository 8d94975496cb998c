// Two channel peers behind real NATs (network namespaces and nftables), the transfer server on
// the wan between them: who punches through and goes direct, and that nothing of the data
// passes the server once a side is direct.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/TransferPair.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/NetNamespaces.h"
#include "tests/support/TempFolder.h"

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

// A program in a namespace that answers lines. A reader thread takes everything it says:
// "CMD" lines (commands for the other end) go to OnCommand at once, so that neither end waits
// on a line the test has not read yet; the rest waits for Expect, which skips what it does not
// look for.
class LineProgram {
public:
    explicit LineProgram(std::vector<std::string> argv)
        : child_(argv), reader_([this](std::stop_token stop) { Read(stop); }) {}
    ~LineProgram() {
        reader_.request_stop();
        reader_.join();
    }
    std::vector<std::string> Expect(const std::string& word) {
        const auto end = std::chrono::steady_clock::now() + kPatience;
        std::unique_lock guard(lock_);
        while (true) {
            while (!lines_.empty()) {
                const auto w = Words(lines_.front());
                lines_.pop_front();
                if (!w.empty() && w[0] == word) return w;
            }
            if (changed_.wait_until(guard, end) == std::cv_status::timeout && lines_.empty()) break;
        }
        ADD_FAILURE() << "no " << word << " line";
        return {};
    }
    std::vector<std::string> Ask(const std::string& command, const std::string& word) {
        Write(command);
        return Expect(word);
    }
    // The next line as it came.
    std::string NextLine() {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, kPatience, [&] { return !lines_.empty(); })) return {};
        std::string line = lines_.front();
        lines_.pop_front();
        return line;
    }
    void Write(const std::string& line) {
        std::lock_guard guard(writeLock_);
        child_.WriteLine(line);
    }
    void SetOnCommand(std::function<void(const std::string& hex)> onCommand) {
        std::lock_guard guard(lock_);
        onCommand_ = std::move(onCommand);
    }

private:
    void Read(std::stop_token stop) {
        while (!stop.stop_requested()) {
            const std::string line = child_.ReadLine(100);
            if (line.empty()) continue;
            std::unique_lock guard(lock_);
            if (line.rfind("CMD ", 0) == 0) {
                auto forward = onCommand_;
                guard.unlock();
                if (forward) forward(line.substr(4));
                continue;
            }
            lines_.push_back(line);
            changed_.notify_all();
        }
    }

    ChildProcess child_;
    std::mutex lock_, writeLock_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    std::function<void(const std::string&)> onCommand_;
    std::jthread reader_;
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
    ChannelPeer(const NetNamespaces& net, Where host, int id, int peer,
                const std::filesystem::path& data)
        : LineProgram(
              net.In(host, {std::string(KAL_TESTS_DIR) + "/peer_client", "--id", std::to_string(id),
                            "--peer", std::to_string(peer), "--server", NetNamespaces::kServerIp,
                            "--port", "7500", "--data", data.string()})) {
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
    // Transfers completed at this end.
    int Files() {
        const auto w = Ask("files", "FILES");
        return w.size() >= 2 ? std::stoi(w[1]) : -1;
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

// The server's faults, one line each.
std::vector<std::string> Violations(LineProgram& server) {
    const auto w = server.Ask("violations", "VIOLATIONS");
    std::vector<std::string> out;
    const int n = w.size() == 2 ? std::stoi(w[1]) : 0;
    for (int i = 0; i < n; ++i) out.push_back(server.NextLine());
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

// The messaging server's part for two peer processes: each end's commands reach the other.
// The route is cut before the processes go.
class CommandRoute {
public:
    CommandRoute(ChannelPeer& a, ChannelPeer& b) : a_(a), b_(b) {
        a_.SetOnCommand([&to = b_](const std::string& hex) { to.Write("cmd " + hex); });
        b_.SetOnCommand([&to = a_](const std::string& hex) { to.Write("cmd " + hex); });
    }
    ~CommandRoute() {
        a_.SetOnCommand({});
        b_.SetOnCommand({});
    }

private:
    ChannelPeer& a_;
    ChannelPeer& b_;
};

// A offers a file of `size` random bytes; true when B's copy is byte-identical.
bool OfferAndReceive(ChannelPeer& a, ChannelPeer& b, const std::filesystem::path& dir,
                     std::size_t size) {
    const auto source = dir / "offered.bin";
    test::WriteRandomFile(source, size, static_cast<std::uint32_t>(size));
    if (a.Ask("offer " + source.string(), "OFFERED").empty()) return false;
    if (!Eventually([&] { return b.Files() == 1; })) return false;
    return test::FileBytes(dir / "b" / "saved" / "offered.bin") == test::FileBytes(source);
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

    test::TempFolder dir("kal-nat");
    ChannelPeer a(net, Where::HostA, 1001, 1002, dir.Path() / "a");
    ChannelPeer b(net, Where::HostB, 1002, 1001, dir.Path() / "b");
    CommandRoute route(a, b);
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
    EXPECT_EQ(Violations(server), std::vector<std::string>{});

    // Then a file, through transfer sessions with channels of their own.
    EXPECT_TRUE(OfferAndReceive(a, b, dir.Path(), 300'001));
    EXPECT_EQ(Violations(server), std::vector<std::string>{});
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
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace kal

namespace kal {
namespace {

TEST(NatTraversalLoss, AMillionAndOneRandomBytesArriveIdenticalDirectWhileTheNatDropsTenPercent) {
    if (!NetNamespaces::Root())
        GTEST_SKIP() << "network namespaces need root: run this test as root (sudo ctest -R "
                        "NatTraversal)";
    NetNamespaces net({Nat::Masquerade, Nat::Masquerade, false});
    LineProgram server(net.In(Where::Wan, {std::string(KAL_TESTS_DIR) + "/trans_server", "--ip",
                                           NetNamespaces::kServerIp, "--port", "7500"}));
    ASSERT_EQ(server.Expect("PORT").size(), 2u);
    test::TempFolder dir("kal-nat");
    ChannelPeer a(net, Where::HostA, 1001, 1002, dir.Path() / "a");
    ChannelPeer b(net, Where::HostB, 1002, 1001, dir.Path() / "b");
    CommandRoute route(a, b);
    a.Wait();
    b.Wait();
    // Only what goes straight between the NATs is lost: the sessions punch through, and the
    // blocks that the direct path drops must be asked for again.
    net.SetLoss(Where::NatA, 10, true);
    // The server forwards no data at all: every block has to come the direct way.
    server.Write("droptype 0x98 on");
    server.Ask("clear", "CLEARED");
    EXPECT_TRUE(OfferAndReceive(a, b, dir.Path(), 1'000'001));
    EXPECT_GT(net.Dropped(Where::NatA), 0);
    EXPECT_EQ(Forwarded(server).count(0x98), 0u);
}

}  // namespace
}  // namespace kal
