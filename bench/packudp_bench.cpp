// Throughput of the acknowledged channel on loopback, with and without TEA, against two
// baselines measured in the same run: raw UDP carrying the same bytes as 818-byte datagrams
// (the channel's fragment size, unacknowledged), and ENet's reliable packets (the Debian
// package's library). Each case runs with 1, 16 and 64 messages in flight, five times, and
// prints the median MB/s, the median ratio to ENet with its spread, and the datagrams the
// kernel dropped for want of receive buffer (UDP RcvbufErrors of /proc/net/snmp).
#include <arpa/inet.h>
#include <enet/enet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "platform/base/Tick.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t kKey = 0x2468ACE1;
// Together these make the 818 bytes of a full datagram. The reported rates count message payload
// only, so header bytes cost time without adding to the figure.
constexpr std::size_t kFragment = 800, kHeader = 18;

// Rates are in millions of payload bytes per second. The drops are the growth of a system-wide
// counter, so other programs' UDP traffic during the run shows up in them too.
struct Result {
    double megabytesPerSecond = 0;
    long kernelDrops = 0;
    int lost = 0;
};

// UDP receive-buffer drops so far, system-wide.
long RcvbufErrors() {
    std::ifstream snmp("/proc/net/snmp");
    std::string line, names;
    while (std::getline(snmp, line)) {
        // A search pinned to position 0 tests the prefix only, which also keeps out the "UdpLite:"
        // lines. The first matching line holds the column names and the second their values.
        if (line.rfind("Udp:", 0) != 0) continue;
        if (names.empty()) {
            names = line;
            continue;
        }
        // Walking both lines in step finds the value by column name, so the column's position does
        // not matter. If the file or the column is absent, the function returns 0.
        std::istringstream n(names), v(line);
        std::string name, value;
        while (n >> name && v >> value)
            if (name == "RcvbufErrors") return std::stol(value);
    }
    return 0;
}

// Sends `count` messages, never more than `inFlight` ahead of `delivered`. After two seconds
// without progress the rest counts as lost (raw UDP has no way to recover).
Result Measure(int count, std::size_t size, int inFlight, const std::function<void(int)>& send,
               const std::atomic<int>& delivered, const std::function<void()>& idle) {
    const long dropsBefore = RcvbufErrors();
    const auto start = Clock::now();
    int lost = 0;
    // Returns once delivered plus lost messages reach the target; any delivery restarts the
    // two-second clock. The loss is set as a running total, not added to: with target 50 and 47
    // delivered it becomes 3, and later targets still count those 3.
    auto waitUntil = [&](int target) {
        auto progress = Clock::now();
        int seen = delivered.load();
        while (delivered.load() + lost < target) {
            // Runs on every pass because some transports make progress only here: the ENet client
            // is serviced and the channel's resend timer is driven from this call.
            idle();
            if (delivered.load() != seen) {
                seen = delivered.load();
                progress = Clock::now();
            } else if (Clock::now() - progress > std::chrono::seconds(2)) {
                lost = target - seen;
            }
        }
    };
    for (int i = 0; i < count; ++i) {
        // With 16 in flight, messages 0 to 15 have targets of 0 or less and go out at once, while
        // message 16 waits for the first delivery. With 1 in flight, each message waits for the
        // one before it.
        waitUntil(i - inFlight + 1);
        send(i);
    }
    waitUntil(count);
    // The time runs to the last delivery or write-off, so a two-second stall lowers the rate as
    // well as raising the lost count.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return {(count - lost) * static_cast<double>(size) / seconds / 1e6,
            RcvbufErrors() - dropsBefore, lost};
}

std::uint32_t Loopback() { return htonl(INADDR_LOOPBACK); }

Result RawUdp(int count, std::size_t size, int inFlight) {
    const int rx = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = Loopback();
    ::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // The bind asked for port 0, so the kernel picked one. Reading it back into the same address
    // makes that address the destination of the sends below.
    socklen_t len = sizeof addr;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
    // Without a timeout the reader could block in recv after the last datagram and never see the
    // stop flag, and the join would hang.
    timeval timeout{0, 200000};
    ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    // The forced option may exceed the system's limit but needs privilege; otherwise the ordinary
    // option applies, capped by that limit.
    const int rcvbuf = kal::ThxUDPSocket::kDefaultRecvBufSize;
    if (::setsockopt(rx, SOL_SOCKET, SO_RCVBUFFORCE, &rcvbuf, sizeof rcvbuf) != 0)
        ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);

    // Rounds up: 1024 bytes take 2 datagrams and 65000 take 82.
    const int pieces = static_cast<int>((size + kFragment - 1) / kFragment);
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<std::uint8_t> buf(2048);
        long datagrams = 0;
        while (!stop) {
            // Datagrams carry no message number, so deliveries are the datagrams received divided
            // by the pieces per message, rounded down. After a drop, pieces of the next message
            // fill the gap.
            if (::recv(rx, buf.data(), buf.size(), 0) > 0 && ++datagrams % pieces == 0) ++delivered;
        }
    });
    const std::vector<std::uint8_t> payload(size, 0x5A);
    std::uint8_t datagram[kHeader + kFragment] = {};
    const auto result = Measure(
        count, size, inFlight,
        [&](int) {
            for (std::size_t off = 0; off < size; off += kFragment) {
                // The last piece carries the remainder: 1024 bytes go out as 800 and then 224.
                const std::size_t n = std::min(kFragment, size - off);
                std::memcpy(datagram + kHeader, payload.data() + off, n);
                ::sendto(tx, datagram, kHeader + n, 0, reinterpret_cast<sockaddr*>(&addr),
                         sizeof addr);
            }
        },
        delivered, [] { std::this_thread::yield(); });
    stop = true;
    reader.join();
    ::close(rx);
    ::close(tx);
    return result;
}

Result Enet(int count, std::size_t size, int inFlight) {
    ENetAddress address{};
    address.host = ENET_HOST_ANY;
    address.port = 0;
    ENetHost* server = enet_host_create(&address, 1, 1, 0, 0);
    ENetAddress bound{};
    enet_socket_get_address(server->socket, &bound);
    ENetHost* client = enet_host_create(nullptr, 1, 1, 0, 0);
    // The server listens on any address at a port the system chose. Only the host part is replaced
    // here, so the port just read back is kept.
    enet_address_set_host(&bound, "127.0.0.1");
    ENetPeer* peer = enet_host_connect(client, &bound, 1, 0);
    ENetEvent event;
    bool connected = false;
    // Both ends are serviced in turn on this thread because the handshake needs replies from each.
    // Once the reader starts, the server belongs to that thread and the client to this one, as an
    // ENet host must not be used by two threads at once.
    while (!connected) {
        enet_host_service(server, &event, 1);
        if (enet_host_service(client, &event, 1) > 0 && event.type == ENET_EVENT_TYPE_CONNECT)
            connected = true;
    }
    std::atomic<int> delivered{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        ENetEvent e;
        while (!stop) {
            if (enet_host_service(server, &e, 1) > 0 && e.type == ENET_EVENT_TYPE_RECEIVE) {
                if (e.packet->dataLength == size) ++delivered;
                // A received packet belongs to the application, which has to free it.
                enet_packet_destroy(e.packet);
            }
        }
    });
    const std::vector<std::uint8_t> payload(size, 0x5A);
    const auto result = Measure(
        count, size, inFlight,
        [&](int) {
            enet_peer_send(peer, 0,
                           enet_packet_create(payload.data(), size, ENET_PACKET_FLAG_RELIABLE));
            // Sending only queues the packet; the flush puts it on the wire now instead of at the
            // next service call.
            enet_host_flush(client);
        },
        delivered,
        [&] {
            // A zero timeout handles acknowledgements and resends that are due without blocking
            // the wait loop.
            ENetEvent e;
            enet_host_service(client, &e, 0);
        });
    stop = true;
    // The reader must have ended before the server host it services is destroyed.
    reader.join();
    enet_peer_reset(peer);
    enet_host_destroy(client);
    enet_host_destroy(server);
    return result;
}

Result Channel(int count, std::size_t size, int inFlight, bool tea) {
    kal::TkalUDP sender, receiver;
    std::atomic<int> delivered{0};
    // The handler is set before either end is activated, so no message can arrive without one.
    receiver.OnRecv = [&](kal::TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                          std::size_t len) {
        if (!tea) {
            if (len == size) ++delivered;
            return;
        }
        // The incoming buffer is const and deciphering works in place, hence the copy, whose cost
        // is part of the TEA figure.
        std::vector<std::uint8_t> plain(buf, buf + len);
        kal::TEADecryptStream(plain, kal::TeaKeyFromSession(kKey));
        if (plain.size() == size) ++delivered;
    };
    sender.SetActive(true);
    receiver.SetActive(true);
    const std::vector<std::uint8_t> payload(size, 0x5A);
    auto last = kal::Tick();
    return Measure(
        count, size, inFlight,
        [&](int) {
            if (tea)
                sender.SendEnc(Loopback(), receiver.BoundPort(), payload.data(), size, kKey);
            else
                sender.SendCopy(Loopback(), receiver.BoundPort(), payload.data(), size);
        },
        delivered,
        [&] {
            std::this_thread::yield();
            const auto now = kal::Tick();
            // Resends are driven at most every 500 ms, and only while the sending loop is waiting.
            if (kal::TickDiff(now, last) >= 500) {
                sender.OnResendTimer(now);
                last = now;
            }
        });
}

// One case's runs: MB/s of each run, and the ratio to ENet of the same run.
struct Runs {
    std::vector<double> rates, ratios;
    long drops = 0;
    int lost = 0;

    void Add(const Result& r, const Result& enet) {
        rates.push_back(r.megabytesPerSecond);
        ratios.push_back(r.megabytesPerSecond / enet.megabytesPerSecond);
        drops += r.kernelDrops;
        lost += r.lost;
    }
};

// Takes a copy, so sorting leaves the caller's run order intact. Five runs give the third smallest
// value; an even count averages the middle two. The list must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void Print(const char* name, const Runs& r) {
    const auto [low, high] = std::minmax_element(r.ratios.begin(), r.ratios.end());
    std::printf("  %-14s %9.1f MB/s  %6.3fx ENet (%5.3f-%5.3f)  drops %ld  lost %d\n", name,
                Median(r.rates), Median(r.ratios), *low, *high, r.drops, r.lost);
}

}  // namespace

// Every case runs five times, each run measuring all four in turn, so that a ratio compares
// runs made side by side; the medians and the spread of the ratios are printed.
int main() {
    if (enet_initialize() != 0) return 1;
    constexpr int kRuns = 5;
    struct Case {
        const char* name;
        std::size_t size;
        int count;
    };
    // 65000 bytes: the largest round size that is one ENet packet and one enciphered message.
    const Case cases[] = {{"1 KiB", 1024, 6000}, {"64 KiB", 65000, 400}};
    std::printf("median of %d runs; ratios to ENet with their lowest and highest\n", kRuns);
    for (const auto& c : cases) {
        for (int inFlight : {1, 16, 64}) {
            std::printf("%s, %d in flight\n", c.name, inFlight);
            // Fresh for each size and in-flight count, so medians never mix cases.
            Runs raw, enet, plain, tea;
            for (int run = 0; run < kRuns; ++run) {
                const Result rawRun = RawUdp(c.count, c.size, inFlight);
                const Result enetRun = Enet(c.count, c.size, inFlight);
                raw.Add(rawRun, enetRun);
                // ENet measured against itself gives a ratio of 1, which lets its row share the
                // format of the others.
                enet.Add(enetRun, enetRun);
                plain.Add(Channel(c.count, c.size, inFlight, false), enetRun);
                tea.Add(Channel(c.count, c.size, inFlight, true), enetRun);
            }
            Print("raw 818 B", raw);
            Print("ENet", enet);
            Print("channel", plain);
            Print("channel+TEA", tea);
        }
    }
    enet_deinitialize();
    return 0;
}
