// Feeds the media relay clients' answer handling with hostile datagrams: the sender's endpoint
// (3001 answers, resend requests, anything) and the receiver's control socket (1502 answers,
// anything), each from the relay's address or from a stranger, with the registration timers
// stepping between them. Nothing may crash or read outside a datagram; the sender is accepted
// only by a 13-byte status-0 3001 for its own user from the relay, the receiver subscribes only
// on a 218-byte 1502 with an address from the relay, and a stranger changes nothing. Answers
// that name a media address are pointed at a local sink before they are delivered, so that the
// fuzzer never makes the client send anywhere but this machine.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "avengine/MediaRelayPackets.h"
#include "avengine/RecvClient.h"
#include "avengine/SendClient.h"
#include "platform/base/Keys.h"

namespace {

class Clock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 1000000;
};

constexpr std::uint32_t kUser = 10001;
const std::uint32_t kLoopback = htonl(INADDR_LOOPBACK);

std::uint16_t SinkPort() {
    static const std::uint16_t port = [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = kLoopback;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        return ntohs(addr.sin_port);
    }();
    return port;
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | b[at + i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto file = std::filesystem::temp_directory_path() / "relay_answers_fuzz_keys.ini";
    std::ofstream(file) << "[Keys]\nHexString=fuzzhexkey123\n";
    kal::Keys::SetFile(file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Clock clock;
    const std::uint16_t relayPort = SinkPort();
    kal::TSendClient sender(kUser, 1000, clock);
    kal::TRecvClient receiver(kUser, 1000, clock);
    receiver.SetChannel(input.ConsumeIntegralInRange<int>(-1, 34), true);
    sender.Start(kLoopback, relayPort);
    receiver.Start(kLoopback, relayPort);

    while (input.remaining_bytes() > 0) {
        const int op = input.ConsumeIntegralInRange<int>(0, 4);
        if (op == 4) {
            clock.now += input.ConsumeIntegralInRange<std::uint32_t>(0, 40000);
            sender.Step(clock.now);
            receiver.Step(clock.now);
            continue;
        }
        const bool fromRelay = input.ConsumeIntegralInRange<int>(0, 3) != 0;
        const std::uint16_t port = fromRelay ? relayPort : relayPort + 1;
        std::vector<std::uint8_t> bytes;
        if (op == 0) {  // shaped like a 3001
            bytes =
                input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(4, 16));
            bytes.resize(std::max<std::size_t>(bytes.size(), 4));
            std::memcpy(bytes.data(), "\xB9\x0B\x00\x00", 4);
        } else if (op == 1) {  // shaped like a 1502
            bytes =
                input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(4, 220));
            bytes.resize(std::max<std::size_t>(bytes.size(), 4));
            std::memcpy(bytes.data(), "\xDE\x05\x00\x00", 4);
        } else {
            bytes = input.ConsumeBytes<std::uint8_t>(
                input.ConsumeIntegralInRange<std::size_t>(0, 2100));
        }
        if (bytes.size() == kal::kReceiverAnswerSize && U32(bytes, 12) != 0) {
            std::memcpy(bytes.data() + 12, &kLoopback, 4);
            bytes[16] = static_cast<std::uint8_t>(relayPort);
            bytes[17] = static_cast<std::uint8_t>(relayPort >> 8);
        }
        const auto senderAnswer = kal::ParseSenderAnswer(bytes.data(), bytes.size());
        const auto receiverAnswer = kal::ParseReceiverAnswer(bytes.data(), bytes.size());
        if (receiverAnswer && receiverAnswer->text.size() > kal::kReceiverAnswerTextSize)
            std::abort();

        const auto senderBefore = sender.State();
        const auto receiverBefore = receiver.State();
        sender.Endpoint().DoRecv(kLoopback, port, bytes.data(), bytes.size());
        receiver.ControlSocket().DoRecv(kLoopback, port, bytes.data(), bytes.size());
        if (!fromRelay && (sender.State() != senderBefore || receiver.State() != receiverBefore))
            std::abort();
        if (sender.State() == kal::TRelayState::Accepted &&
            senderBefore != kal::TRelayState::Accepted &&
            !(senderAnswer && senderAnswer->status == 0 && senderAnswer->userId == kUser))
            std::abort();
        if (receiver.State() == kal::TRelayState::Accepted &&
            receiverBefore != kal::TRelayState::Accepted &&
            !(receiverAnswer && receiverAnswer->mediaIP != 0))
            std::abort();
        if (receiver.Subscribed() != receiver.MediaSocket().GetActive()) std::abort();
    }
    return 0;
}
