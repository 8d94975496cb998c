// A file between two transfer sessions on loopback (the channels punched and direct, no loss)
// against a baseline measured in the same run: the same bytes as raw 1,300-byte UDP datagrams
// (a file record's data, unacknowledged, one socket to another). Prints bytes per second of
// each and their ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/peers/TransServer.h"
#include "tests/peers/TransferPair.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFileSize = 8 * 1024 * 1024;
constexpr std::size_t kDatagram = 1300;

int BoundSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int size = 8 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    return fd;
}

// Bytes per second that arrived of kFileSize sent as raw datagrams; what the kernel drops is
// simply not counted.
double RawUdp() {
    const int rx = BoundSocket(), tx = BoundSocket();
    sockaddr_in to{};
    socklen_t len = sizeof to;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&to), &len);
    std::size_t received = 0;
    Clock::time_point last;
    std::thread reader([&] {
        std::vector<char> buf(2048);
        pollfd p{rx, POLLIN, 0};
        while (::poll(&p, 1, 500) == 1) {
            const ssize_t n = ::recv(rx, buf.data(), buf.size(), 0);
            if (n <= 0) break;
            received += static_cast<std::size_t>(n);
            last = Clock::now();
            if (received >= kFileSize) break;
        }
    });
    std::vector<char> block(kDatagram, 'x');
    const auto start = Clock::now();
    for (std::size_t sent = 0; sent < kFileSize; sent += kDatagram)
        ::sendto(tx, block.data(), std::min(kDatagram, kFileSize - sent), 0,
                 reinterpret_cast<sockaddr*>(&to), sizeof to);
    reader.join();
    ::close(rx);
    ::close(tx);
    return received / std::chrono::duration<double>(last - start).count();
}

double Sessions() {
    char name[] = "/tmp/kal-peer-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(name);
    const auto source = dir / "bench.bin";
    kal::test::WriteRandomFile(source, kFileSize, 1);
    kal::test::TransServer server;
    double rate = 0;
    {
        kal::test::TransferPair pair(server.Ip(), server.Port(), dir);
        const auto start = Clock::now();
        if (pair.a->Offer(source)) {
            std::fprintf(stderr, "the offer was refused\n");
        } else {
            while (pair.b->CompletedKeys().empty() &&
                   Clock::now() - start < std::chrono::minutes(5))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            if (kal::test::FileBytes(pair.b->SavedPath()) == kal::test::FileBytes(source))
                rate = kFileSize / seconds;
            else
                std::fprintf(stderr, "the file did not arrive intact\n");
        }
        const auto s = server.Stats();
        const int relayed = s.forwarded.count(0x98) ? s.forwarded.at(0x98) : 0;
        std::printf("  data records through the server: %d of %zu\n", relayed,
                    (kFileSize + kDatagram - 1) / kDatagram);
    }
    std::filesystem::remove_all(dir);
    return rate;
}

}  // namespace

int main() {
    std::printf("%zu bytes on loopback\n", kFileSize);
    const double raw = RawUdp();
    const double file = Sessions();
    std::printf("  raw 1300-byte UDP   %12.0f B/s\n", raw);
    std::printf("  file, two sessions  %12.0f B/s   %.4fx raw\n", file, file / raw);
    return file > 0 ? 0 : 1;
}
