// Feeds the chat-room hall's receive path with hostile datagrams: the channel's callback
// (decipher, magic, code, the probe answer's sender stamp, queue) and the hall's handlers in
// every state they count in, and each answer reader on its own. Nothing may crash or read
// outside a packet. Each input gets a new hall, so every finding replays alone.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/RoomHallCore.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "platform/base/ByteIO.h"

namespace {

namespace hall = kal::room::hall;

class Clock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 1000;
};

class NullChannel final : public kal::room::THallChannel {
public:
    void Send(std::uint32_t, std::uint16_t, const hall::Bytes& sealed) override {
        if (sealed.size() < 12) std::abort();
    }
};

// A hall with a room open once one is admitted, so that every branch of the entry runs.
class View final : public kal::room::TRoomHallView {
public:
    bool IsRoomOpen() const override { return open; }
    void OpenRoom(std::uint32_t, const hall::RoomUserRecord&, const hall::RoomRecord&) override {
        open = true;
    }
    void CloseRoom() override { open = false; }
    bool AskOkCancel(const std::string&, const std::string&) override { return true; }
    bool open = false;
};

constexpr std::uint16_t kPort = 23456;
const std::uint32_t kServer = ::inet_addr("127.0.0.1");

kal::room::TEncrypt& Cipher() {
    static kal::room::TEncrypt cipher("fuzz-hall-packet-key-0123456789");
    return cipher;
}

void ReadEveryAnswer(std::span<const std::uint8_t> packet) {
    (void)hall::ReadLoginAnswer(packet);
    (void)hall::ReadKeepAliveAnswer(packet);
    (void)hall::ReadRestartOrder(packet);
    (void)hall::ReadFavouriteDeleted(packet);
    (void)hall::ReadSelfInfoAnswer(packet);
    (void)hall::ReadRoomServerAnswer(packet);
    if (auto answer = hall::ReadEnterRoomAnswer(packet)) {
        hall::PrepareRoomRecord(answer->Room, kServer);
        if (hall::RoomRecordServerAddr(answer->Room) != kServer) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Clock clock;
    View view;
    NullChannel channel;
    kal::room::TkalChatCFG config;
    config.ServerCount = 1;
    config.HallServers[0] = kServer;
    config.PortHall = kPort;
    kal::room::THallUserInfo user;  // a guest: nothing is written to disk
    kal::room::TRoomHallCore core(
        {view, channel, Cipher(), config, user, "/nonexistent/LoginInfo.dat", {}, clock});
    core.Create();
    core.Show();

    auto deliver = [&](std::span<const std::uint8_t> datagram, std::uint16_t port) {
        core.OnHallUdpReceive(kServer, port, datagram.data(), datagram.size());
        clock.now += 100;
        core.OnTimer(clock.now);
    };
    auto deliverPlain = [&](hall::Bytes plain, std::uint16_t port) {
        const auto sealed = hall::Seal(Cipher(), std::move(plain));
        deliver(sealed, port);
    };

    // How far the hall gets before the hostile packets: probing, answered, or logged in.
    const int stage = input.ConsumeIntegralInRange<int>(0, 2);
    auto bare = [](std::size_t size, std::uint32_t code) {
        kal::ByteWriter w(size);
        w.U32(hall::kMagic).U32(code);
        return w.Take();
    };
    if (stage >= 1) deliverPlain(bare(28, hall::kProbeAnswer), kPort);
    if (stage >= 2) {
        deliverPlain(bare(690, hall::kLoginAnswer), kPort);
        clock.now += 3000;
        core.RequestRoomEntry(205, 1);
    }
    while (input.remaining_bytes() > 0) {
        const bool raw = input.ConsumeBool();
        const bool entryPort = input.ConsumeBool();
        const auto bytes =
            input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 4096));
        ReadEveryAnswer(bytes);
        const std::uint16_t port = entryPort ? core.RoomServerPort() : kPort;
        if (raw) {
            deliver(bytes, port);
        } else {
            deliverPlain(bytes, port);
        }
    }
    core.Destroy();
    return 0;
}
