/*
 * Runs a real room core and its UDP channel against a small server on the loopback address. The
 * core sends its join, the server decrypts it and answers, and the channel hands that answer back
 * to the core, which takes its session values from it. Both sides use the same cipher object.
 * Leaving must close the channel, but not before the leave packet has gone out.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "RoomRig.h"
#include "chatroom/room/RoomChannel.h"
#include "tests/support/WaitFor.h"

namespace kal::room::test {
namespace {

// A room server on 127.0.0.1 that answers the join with 20111.
class LoopbackServer {
public:
    // The handler is set before the socket is activated, so no datagram can arrive without one. It
    // decrypts a copy, because the received buffer is const, and records each code, but answers
    // the join alone.
    explicit LoopbackServer(TEncrypt& cipher) : cipher_(cipher) {
        udp_.OnRecv = [this](TPackUdp&, std::uint32_t ip, std::uint16_t port,
                             const std::uint8_t* buf, std::size_t len) {
            hall::Bytes plain(buf, buf + len);
            cipher_.Decrypt(plain);
            std::lock_guard guard(lock_);
            codes_.push_back(RoomCodeOf(plain));
            if (RoomCodeOf(plain) == 20013) {
                // 77 and 7 are arbitrary marks that the test looks for later as SessionValue and
                // SessionWord.
                const hall::Bytes answer =
                    hall::Seal(cipher_, Incoming(20111, 34).U32(20, 77).U16(24, 7).Take());
                udp_.SendCopy(ip, port, answer.data(), answer.size());
            }
        };
        // Port 0 lets the system choose a free port, which Port() reads back for the room
        // configuration.
        udp_.SetPort(0);
        udp_.SetActive(true);
    }
    std::uint16_t Port() const { return udp_.BoundPort(); }
    // Returns a copy made under the lock, since the receive handler may be adding a code
    // meanwhile.
    std::vector<std::uint32_t> Codes() {
        std::lock_guard guard(lock_);
        return codes_;
    }

private:
    TEncrypt& cipher_;
    TPackUdp udp_{TPackUdp::kChatRoomSends};
    std::mutex lock_;
    std::vector<std::uint32_t> codes_;
};

TEST(RoomChannelTest, TheRoomJoinsItsServerOverLoopbackAndLeavesIt) {
    TEncrypt cipher(kTestRoomKey);
    LoopbackServer server(cipher);
    ASSERT_NE(server.Port(), 0);
    TkalChatCFG config;
    config.PortRoom1 = server.Port();
    TkalTypeCFG levels;
    RecordingRoomView view;
    TPackUdpRoomChannel channel;
    TRoomCore core({view,
                    channel,
                    cipher,
                    config,
                    levels,
                    SystemClock::Instance(),
                    [] { return std::string("001122334455"); },
                    {}});
    // The receiver refers to the core, so it can be set only now, yet it must be in place before
    // EnterRoom or the answer would have nowhere to go.
    channel.SetReceiver(
        [&core](std::uint32_t ip, std::uint16_t port, const std::uint8_t* data,
                std::size_t length) { core.OnRoomUdpReceive(ip, port, data, length); });
    hall::RoomUserRecord self{};
    hall::RoomRecord room{};
    const TRoomInfo_Chat info = MakeRoom(205, "r", 1, Ip("127.0.0.1"));
    std::copy(info.Bytes.begin(), info.Bytes.end(), room.begin());
    ASSERT_TRUE(core.EnterRoom(self, room));
    EXPECT_TRUE(channel.Active());
    ASSERT_TRUE(kal::test::WaitFor([&] {
        core.OnTimer(Tick());
        return core.Context().SessionValue == 77;
    }));
    EXPECT_EQ(core.Context().SessionWord, 7);
    core.Leave();
    EXPECT_FALSE(channel.Active());
    // The leave goes out before the channel closes: one transmission, which loopback keeps.
    ASSERT_TRUE(kal::test::WaitFor([&] { return server.Codes().size() == 2; }));
    // The whole list is compared, so a repeated join or a leave that overtook it would fail here.
    EXPECT_EQ(server.Codes(), (std::vector<std::uint32_t>{20013, 20015}));
}

}  // namespace
}  // namespace kal::room::test
