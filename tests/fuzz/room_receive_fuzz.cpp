// Feeds the room window's receive path (the channel's callback: sender check, decipher, magic,
// code, queue) and its dispatcher with every area of the room: hostile datagrams, packets of
// every code at any length, and time jumps for the pump's keep-alive, silence limit, gift
// display and request time-outs, and floods faster than the pump. Nothing may crash or read
// outside a packet, the queue keeps its bounds, and no gift notice fills the pane with lines.
// Each input gets a new room, so every finding replays alone.
#include <arpa/inet.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "chatroom/hall/HallPackets.h"
#include "chatroom/hall/kalChatCFG.h"
#include "chatroom/hall/kalEncrypt.h"
#include "chatroom/hall/kalTypeCFG.h"
#include "chatroom/room/RoomCodes.h"
#include "chatroom/room/RoomCore.h"
#include "chatroom/room/RoomGifts.h"
#include "chatroom/room/RoomPacket.h"

namespace {

namespace room = kal::room;

class Clock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now; }
    std::uint32_t now = 1000;
};

// Every command the room sends must at least hold the magic and the code.
class NullChannel final : public room::TRoomChannel {
public:
    void Send(std::uint32_t, std::uint16_t, const room::hall::Bytes& sealed) override {
        if (sealed.size() < 12) std::abort();
    }
};

// A window that answers every question with the fuzzer's choice, and counts the gift lines.
class View final : public room::TRoomView {
public:
    bool AskOkCancel(const std::string&, const std::string&) override { return answer; }
    bool AskYesNo(const std::string&, const std::string&) override { return answer; }
    void AddGiftLine(const room::TGiftLine&) override { ++giftLines; }
    bool answer = true;
    std::size_t giftLines = 0;
};

constexpr std::uint32_t kGiftNotice = 9083;
constexpr std::size_t kGiftNoticeSize = 140;

constexpr std::uint16_t kPort = 20011;
const std::uint32_t kServer = ::inet_addr("127.0.0.1");

room::TEncrypt& Cipher() {
    static room::TEncrypt cipher("fuzz-room-packet-key-0123456789");
    return cipher;
}

template <std::size_t N>
void Fill(FuzzedDataProvider& input, std::array<std::uint8_t, N>& record) {
    const auto bytes = input.ConsumeBytes<std::uint8_t>(N);
    std::copy(bytes.begin(), bytes.end(), record.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    Clock clock;
    View view;
    NullChannel channel;
    room::TkalChatCFG config;
    config.PortRoom1 = kPort;
    room::TkalTypeCFG levels;
    room::TRoomCore core({view,
                          channel,
                          Cipher(),
                          config,
                          levels,
                          clock,
                          [] { return std::string("00A0C9112233"); },
                          {}});

    // The two records of the admission: zero, or the fuzzer's bytes (rights and levels steer
    // the handlers), always on the configured port of this server.
    room::hall::RoomUserRecord self{};
    room::hall::RoomRecord record{};
    if (input.ConsumeBool()) {
        Fill(input, self);
        Fill(input, record);
    }
    room::TRoomInfo_Chat info(record);
    info.SetPortSelector(1);
    info.SetServerAddr(kServer);
    std::copy(info.Bytes.begin(), info.Bytes.end(), record.begin());
    view.answer = input.ConsumeBool();
    if (!core.EnterRoom(self, record)) std::abort();

    const auto codes = room::RoomCodes();
    // Ticks (each packet's and the runs') and flooded packets each have a budget, so that an
    // input stays inside the per-input time limit (a tick of the whole room costs about 0.2 ms
    // here); the 1001-tick keep-alive is left to the room's own tests.
    int ticksLeft = 200, packetsLeft = 300;
    auto spend = [](int& budget, int wanted) {
        const int n = std::min(wanted, budget);
        budget -= n;
        return n;
    };
    auto tick = [&] {
        if (spend(ticksLeft, 1) == 0) return;
        clock.now += room::TRoomCore::kPumpInterval;
        core.OnTimer(clock.now);
    };
    auto deliver = [&](std::span<const std::uint8_t> datagram, std::uint16_t port) {
        core.OnRoomUdpReceive(kServer, port, datagram.data(), datagram.size());
        tick();
    };
    // However many notices came, none is shown in more than its share of lines.
    std::size_t giftNotices = 0;
    auto deliverPlain = [&](room::RoomPacket plain) {
        if (plain.size() >= kGiftNoticeSize && room::RoomPacketReader(plain).U32(4) == kGiftNotice)
            ++giftNotices;
        const auto sealed = room::hall::Seal(Cipher(), std::move(plain));
        deliver(sealed, kPort);
    };
    auto checkBounds = [&] {
        if (core.QueuedPackets() > room::TRoomPacketQueue::kMaxPackets) std::abort();
        if (core.QueuedBytes() > room::TRoomPacketQueue::kMaxBytes) std::abort();
        if (view.giftLines > giftNotices * room::TRoomGifts::kMaxGiftLines) std::abort();
    };
    // A packet of a known code, at any length around its minimum.
    auto codedPacket = [&] {
        const auto& code = codes[input.ConsumeIntegralInRange<std::size_t>(0, codes.size() - 1)];
        const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(
            8, std::max<std::size_t>(code.MinSize * 2, 64));
        room::RoomPacket packet = input.ConsumeBytes<std::uint8_t>(length);
        packet.resize(std::max<std::size_t>(packet.size(), 8));
        room::RoomPacketWriter header(8, code.Code);
        std::copy(header.Data().begin(), header.Data().end(), packet.begin());
        return packet;
    };

    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
                deliverPlain(codedPacket());
                break;
            case 5: {  // a flood: one packet many times over before the pump's next tick
                const auto sealed = room::hall::Seal(Cipher(), codedPacket());
                for (int i = spend(packetsLeft, input.ConsumeIntegralInRange<int>(0, 3000)); i > 0;
                     --i) {
                    core.OnRoomUdpReceive(kServer, kPort, sealed.data(), sealed.size());
                    checkBounds();
                }
                tick();
                break;
            }
            case 1:  // a plain packet as it comes
                deliverPlain(input.ConsumeBytes<std::uint8_t>(
                    input.ConsumeIntegralInRange<std::size_t>(0, 4096)));
                break;
            case 2: {  // a raw datagram, from the server's port or another
                const std::uint16_t port = input.ConsumeBool() ? kPort : kPort + 1;
                deliver(input.ConsumeBytes<std::uint8_t>(
                            input.ConsumeIntegralInRange<std::size_t>(0, 4096)),
                        port);
                break;
            }
            case 3:  // time passes: time-outs, automatic gifts, gift display steps
                clock.now += input.ConsumeIntegralInRange<std::uint32_t>(0, 400000);
                tick();
                break;
            default:  // a run of ticks
                for (int i = input.ConsumeIntegralInRange<int>(0, 1100); i > 0 && ticksLeft > 0;
                     --i)
                    tick();
                break;
        }
        checkBounds();
    }
    core.Leave();
    return 0;
}
