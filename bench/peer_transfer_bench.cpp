// A file between two transfer sessions on loopback against the ceiling of their protocol,
// measured in the same run. The sessions keep 20 blocks of 1,300 bytes in flight, each asked
// for separately, so the ceiling is a raw-UDP echo of the same shape: 20 requests of 142 bytes
// in flight, each answered with 1,454 bytes, the answering side taking the MD5 of each block.
// Then (b) the sessions over channels that went direct before the file was offered, and (c)
// the sessions relayed through the scripted transfer server, five rounds of all three. Prints bytes
// per second of each, (b) and (c) over (a), the data records that passed the server, and the
// allocations the whole process made per block while the file moved (beyond those of a one-block
// file; in (c) the scripted server, in the same process, copies every datagram it records).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/MD5.h"
#include "messenger/peer/MySocketFileChannel.h"
#include "tests/peers/TransServer.h"
#include "tests/peers/TransferPair.h"

// Every allocation of the process is counted, so that a run can say how many each block took.
namespace {
std::atomic<std::size_t> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileSize = 8 * 1024 * 1024;
constexpr std::size_t kBlock = 1300;
constexpr std::size_t kRequestBytes = 142, kAnswerBytes = 1454;
constexpr int kInFlight = 20;
constexpr std::uint32_t kIdA = 1001, kIdB = 1002;

int BoundSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

sockaddr_in NameOf(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return addr;
}

// (a) The asking side keeps 20 requests out, each naming a block; the answering side reads the
// block from memory, digests it and answers with a datagram of a data record's size. A request
// or answer lost on the way is asked for again after 200 ms.
double EchoCeiling(const std::vector<char>& file) {
    const int asker = BoundSocket(), answerer = BoundSocket();
    const sockaddr_in askerName = NameOf(asker), answererName = NameOf(answerer);
    const std::size_t blocks = (file.size() + kBlock - 1) / kBlock;
    std::thread answering([&] {
        std::uint8_t request[2048], answer[kAnswerBytes] = {};
        pollfd p{answerer, POLLIN, 0};
        while (::poll(&p, 1, 1000) == 1) {
            if (::recv(answerer, request, sizeof request, 0) != kRequestBytes) continue;
            std::uint32_t index = 0;
            std::memcpy(&index, request + 1, sizeof index);
            if (index == UINT32_MAX) break;
            const std::size_t at = index * kBlock, n = std::min(kBlock, file.size() - at);
            std::memcpy(answer + 1, &index, sizeof index);
            std::memcpy(answer + 109, file.data() + at, n);
            const auto digest = kal::MD5String({file.data() + at, n});
            std::memcpy(answer + 1409, digest.data(), digest.size());
            ::sendto(answerer, answer, sizeof answer, 0,
                     reinterpret_cast<const sockaddr*>(&askerName), sizeof askerName);
        }
    });
    std::uint8_t request[kRequestBytes] = {}, answer[2048];
    const auto ask = [&](std::uint32_t index) {
        std::memcpy(request + 1, &index, sizeof index);
        ::sendto(asker, request, sizeof request, 0,
                 reinterpret_cast<const sockaddr*>(&answererName), sizeof answererName);
    };
    std::vector<bool> got(blocks, false);
    std::size_t next = 0, received = 0;
    const auto start = Clock::now();
    for (; next < blocks && next < kInFlight; ++next) ask(static_cast<std::uint32_t>(next));
    pollfd p{asker, POLLIN, 0};
    while (received < blocks) {
        if (::poll(&p, 1, 200) != 1) {
            for (std::size_t i = 0; i < next; ++i)
                if (!got[i]) ask(static_cast<std::uint32_t>(i));
            continue;
        }
        if (::recv(asker, answer, sizeof answer, 0) != kAnswerBytes) continue;
        std::uint32_t index = 0;
        std::memcpy(&index, answer + 1, sizeof index);
        if (index >= blocks || got[index]) continue;
        got[index] = true;
        ++received;
        if (next < blocks) ask(static_cast<std::uint32_t>(next++));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    ask(UINT32_MAX);
    answering.join();
    ::close(asker);
    ::close(answerer);
    return file.size() / seconds;
}

// Steps channels every 2 ms, as the owners' timers would, until destroyed.
class Stepper {
public:
    explicit Stepper(std::vector<kal::TMySocketFileChannel*> channels)
        : thread_([channels](std::stop_token stop) {
              while (!stop.stop_requested()) {
                  for (auto* c : channels) c->Step();
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          }) {}

private:
    std::jthread thread_;
};

bool WaitUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A pair of channels that registered, exchanged addresses and went direct; the ends' sessions
// take them (the first session of each end), so that the file is offered on a direct channel.
struct PunchedChannels {
    std::mutex lock;
    std::unique_ptr<kal::TMySocketFileChannel> a, b;

    bool Punch(const kal::test::TransServer& server) {
        const auto& clock = kal::SystemClock::Instance();
        a = std::make_unique<kal::TMySocketFileChannel>(kIdA, kIdB, server.Ip(), server.Port(),
                                                        clock);
        b = std::make_unique<kal::TMySocketFileChannel>(kIdB, kIdA, server.Ip(), server.Port(),
                                                        clock);
        Stepper stepper({a.get(), b.get()});
        if (!WaitUntil([&] { return a->Ready() && b->Ready(); })) return false;
        a->SetPeerAddresses(b->LocalAddresses());
        b->SetPeerAddresses(a->LocalAddresses());
        b->Connect();
        a->Connect();
        return WaitUntil([&] { return a->Socket().Mode() == 0 && b->Socket().Mode() == 0; });
    }

    kal::TFileChannelFactory Factory(bool forA) {
        return [this, forA](std::uint32_t ownId, std::uint32_t peerId, std::uint32_t relayIP,
                            std::uint16_t port) -> std::unique_ptr<kal::TFileChannel> {
            std::lock_guard guard(lock);
            auto& held = forA ? a : b;
            if (held) return std::move(held);
            return kal::MySocketChannelFactory(kal::SystemClock::Instance())(ownId, peerId, relayIP,
                                                                             port);
        };
    }
};

struct Transfer {
    double rate = 0;
    int relayed = 0;              // data records forwarded by the server
    std::size_t allocations = 0;  // in the whole process while the file moved
};

// The file `source` from A to B through two ends of transfer sessions; `punched` hands them
// channels that are direct already, otherwise the server never forwards a punch answer.
Transfer Sessions(const std::filesystem::path& dir, const std::filesystem::path& source,
                  bool punched) {
    const std::size_t size = std::filesystem::file_size(source);
    kal::test::TransServerKnobs knobs;
    if (!punched)
        knobs.dropRule = [](std::uint8_t type, const kal::test::TransPacket&) {
            return type == 0xAF;
        };
    kal::test::TransServer server(knobs);
    PunchedChannels channels;
    if (punched && !channels.Punch(server)) {
        std::fprintf(stderr, "the channels did not go direct\n");
        return {};
    }
    Transfer result;
    {
        kal::test::TransferPair pair(server.Ip(), server.Port(), dir / source.stem(),
                                     punched ? channels.Factory(true) : nullptr,
                                     punched ? channels.Factory(false) : nullptr);
        const auto start = Clock::now();
        const std::size_t allocatedBefore = allocations.load();
        if (pair.a->Offer(source)) {
            std::fprintf(stderr, "the offer was refused\n");
            return {};
        }
        while (pair.b->CompletedKeys().empty() && Clock::now() - start < std::chrono::minutes(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        result.allocations = allocations.load() - allocatedBefore;
        if (kal::test::FileBytes(pair.b->SavedPath()) == kal::test::FileBytes(source))
            result.rate = static_cast<double>(size) / seconds;
        else
            std::fprintf(stderr, "the file did not arrive intact\n");
    }
    std::filesystem::remove_all(dir / source.stem());  // the ends' folders, for the next round
    const auto s = server.Stats();
    result.relayed = s.forwarded.count(0x98) ? s.forwarded.at(0x98) : 0;
    if (s.violations != 0) std::fprintf(stderr, "the server saw %d faults\n", s.violations);
    return result;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One measure over the rounds: its rates, and its ratios to (a) of the same round.
struct Rounds {
    std::vector<double> rates, ratios;
    std::size_t allocations = 0;
    int relayed = 0;

    void Add(const Transfer& t, double ceiling) {
        rates.push_back(t.rate);
        ratios.push_back(t.rate / ceiling);
        allocations += t.allocations;
        relayed += t.relayed;
    }
    void Print(const char* what, std::size_t blocks, std::size_t oneBlockAllocations) const {
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        const double n = static_cast<double>(rates.size());
        std::printf(
            "  %s  %12.0f B/s  %.3fx (a) (%.3f-%.3f)  %.0f of %zu records through the "
            "server\n",
            what, Median(rates), Median(ratios), *low, *high, relayed / n, blocks);
        std::printf("      allocations a block, beyond a one-block file's %zu: %.3f\n",
                    oneBlockAllocations,
                    (allocations / n - static_cast<double>(oneBlockAllocations)) /
                        static_cast<double>(blocks - 1));
    }
};

}  // namespace

// Five rounds, each measuring (a), (b) and (c) in turn, so that a ratio compares measures made
// side by side on a machine whose load changes; the medians and the spread are printed.
int main() {
    constexpr int kRounds = 5;
    char name[] = "/tmp/kal-peer-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(name);
    kal::test::WriteRandomFile(dir / "bench.bin", kFileSize, 1);
    const auto file = kal::test::FileBytes(dir / "bench.bin");
    const std::size_t blocks = (kFileSize + kBlock - 1) / kBlock;
    std::printf(
        "%zu bytes on loopback, %zu blocks, %d in flight; median of %d rounds, ratios "
        "with their lowest and highest\n",
        kFileSize, blocks, kInFlight, kRounds);

    // What a session costs in allocations whatever its length: a file of one block.
    kal::test::WriteRandomFile(dir / "one.bin", kBlock, 2);
    const std::size_t oneDirect = Sessions(dir, dir / "one.bin", true).allocations;
    const std::size_t oneRelayed = Sessions(dir, dir / "one.bin", false).allocations;
    std::vector<double> ceilings;
    Rounds direct, relayed;
    for (int round = 0; round < kRounds; ++round) {
        const double ceiling = EchoCeiling(file);
        ceilings.push_back(ceiling);
        direct.Add(Sessions(dir, dir / "bench.bin", true), ceiling);
        relayed.Add(Sessions(dir, dir / "bench.bin", false), ceiling);
    }
    std::filesystem::remove_all(dir);
    std::printf("  (a) raw UDP echo, MD5 per block %12.0f B/s\n", Median(ceilings));
    direct.Print("(b) direct after the punch     ", blocks, oneDirect);
    relayed.Print("(c) relayed through the server ", blocks, oneRelayed);
    const auto failed = [](const Rounds& r) {
        return std::find(r.rates.begin(), r.rates.end(), 0.0) != r.rates.end();
    };
    return failed(direct) || failed(relayed) ? 1 : 0;
}
