/*
 * Follows an incoming packet from the receive callback to its handler, without a socket.
 * TCommandReceiver filters by sender, deciphers and pushes into TPackQueue; TPackDriveThread posts
 * turns to the main thread, and a turn takes a packet and hands it to TPackManage, which picks the
 * handler by command code and checks the size. The drive thread tests fill the queue directly and
 * use test::MainQueue as the main thread, so a turn runs only when the test pumps it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "messenger/core/IMRequests.h"
#include "messenger/core/PackDriveThread.h"
#include "messenger/core/PackManage.h"
#include "messenger/core/PackQueue.h"
#include "messenger/core/ServerList.h"
#include "messenger/core/kalChatCFG.h"
#include "platform/base/ByteIO.h"
#include "support/MainQueue.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Writes the two header fields, marker at 0 and command code at 4, so a size of 8 is a bare
// header. Passing another marker gives a packet that deciphers correctly and must still be
// refused.
Bytes Command(std::uint32_t code, std::size_t size = 26, std::uint32_t marker = kIMMarker) {
    ByteWriter w(size);
    w.At(0).U32(marker).U32(code);
    return w.Take();
}

// Works on its own copy, since the cipher changes the bytes in place and the caller may still need
// the plain ones.
Bytes Enciphered(Bytes plain, std::uint32_t key) {
    TEAEncryptStream(plain, TeaKeyFromSession(key));
    return plain;
}

// Members are declared in order of dependence: cfg takes servers, and receiver takes cfg and
// queue. Tests change cfg after the receiver is built and expect the next packet to be judged by
// the new values.
struct ReceiverFixture : ::testing::Test {
    TServerList servers;
    TkalChatCFG cfg{servers};
    TPackQueue queue;
    TCommandReceiver receiver{cfg, queue};
    const std::uint32_t server = inet_addr("127.0.0.1");
    static constexpr std::uint16_t kCmdPort = 40001;

    bool Feed(std::uint32_t from, std::uint16_t port, const Bytes& payload) {
        return receiver.OnRecv(from, port, payload.data(), payload.size());
    }
};

TEST_F(ReceiverFixture, QueuesOnlyDecipheredCommandsFromTheSessionServersAddressAndPort) {
    cfg.CipherKey = 0xABCDEF01;
    cfg.CmdPort = kCmdPort;
    const Bytes command = Enciphered(Command(10022), 0xABCDEF01);
    struct Case {
        const char* what;
        bool sessionSet;
        std::uint32_t from;
        std::uint16_t port;
        Bytes payload;
        bool queued;
    };
    // The rows after the accepted one come from the right address and port, so they test the later
    // checks. In the last row the final four bytes read 9, but just eight bytes stand before them.
    const Case cases[] = {
        {"no session yet", false, server, kCmdPort, command, false},
        {"a stranger's address", true, inet_addr("127.0.0.2"), kCmdPort, command, false},
        {"another port of the server's address", true, server, kCmdPort + 1, command, false},
        {"the token port of the server's address", true, server, kCmdPort - 1, command, false},
        {"a command from the server", true, server, kCmdPort, command, true},
        {"another key", true, server, kCmdPort, Enciphered(Command(10022), 0x12345678), false},
        {"not a messaging command", true, server, kCmdPort,
         Enciphered(Command(10022, 26, 57), 0xABCDEF01), false},
        {"too short to decipher", true, server, kCmdPort, Bytes{1, 2, 3, 4, 5}, false},
        {"a trailer longer than the data", true, server, kCmdPort,
         Bytes{0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        // An address of 0 stands for no session, and even the server's own packet is then refused.
        cfg.SessionServer = c.sessionSet ? server : 0;
        // Taken afresh for each row, because the accepted packet stays in the queue while the
        // later rows run.
        const std::size_t before = queue.Count();
        EXPECT_EQ(Feed(c.from, c.port, c.payload), c.queued) << c.what;
        EXPECT_EQ(queue.Count(), before + (c.queued ? 1 : 0)) << c.what;
    }
    auto packet = queue.TakeFirst();
    ASSERT_TRUE(packet);
    EXPECT_EQ(*packet, Command(10022));  // deciphered, with its own length
}

TEST(TPackManage, ChecksTheLayoutSizeAndSurvivesAFailingHandler) {
    TPackManage manage;
    std::vector<std::uint32_t> ran;
    manage.Register(10022, 26, [&](auto) { ran.push_back(10022); });
    manage.Register(10032, 26, [&](auto) -> void { throw ByteRangeError("short"); });
    // The registered size is a minimum: 26 bytes pass and 25 don't. The 40-byte packet below
    // passes the size check too, so its false comes from the exception, which Dispatch catches.
    EXPECT_TRUE(manage.Dispatch(Command(10022, 26)));
    EXPECT_FALSE(manage.Dispatch(Command(10022, 25)));   // shorter than its layout
    EXPECT_FALSE(manage.Dispatch(Command(10099, 100)));  // no handler
    EXPECT_FALSE(manage.Dispatch(Command(10032, 40)));   // handler threw
    // Too short to hold the marker and the command code.
    EXPECT_FALSE(manage.Dispatch(Bytes{56, 0, 0}));
    EXPECT_EQ(ran, (std::vector<std::uint32_t>{10022}));
}

TEST(TPackDriveThread, DispatchesABurstInArrivalOrderOneTurnAtATime) {
    test::MainQueue main;
    TPackQueue queue;
    TPackManage manage;
    std::vector<std::uint32_t> order;
    for (std::uint32_t code : {1u, 2u, 3u})
        manage.Register(code, 8, [&order, code, &queue](auto) {
            order.push_back(code);
            // The packet is taken out before its handler runs. Four are queued, so code 1 sees 3
            // left, code 2 sees 2 and code 3 sees 1.
            EXPECT_EQ(queue.Count(), 4 - code);  // one packet per turn
        });
    TPackDriveThread drive(queue, manage, main.Poster());
    queue.Push(Command(1, 8));
    queue.Push(Command(2, 8));
    queue.Push(Command(3, 8));
    queue.Push(Command(77, 8));  // no handler: taken and ignored
    drive.Start();
    ASSERT_TRUE(main.PumpUntil([&] { return queue.Count() == 0; }));
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 2, 3}));
    drive.Stop();
}

TEST(TPackDriveThread, StopsWhileATurnIsStillPostedAndTheTurnThenDoesNothing) {
    test::MainQueue main;  // never pumped before the stop
    // Atomic because the drive thread counts up while the test thread polls.
    std::atomic<int> posted{0};
    const auto poster = main.Poster();
    TPackQueue queue;
    TPackManage manage;
    int ran = 0;
    manage.Register(1, 8, [&](auto) { ++ran; });
    // Counts after forwarding, so a count of 1 means the turn is already in the main queue. The
    // unique_ptr lets the test destroy the thread object while the queue and the turn live on.
    auto drive = std::make_unique<TPackDriveThread>(queue, manage, [&](std::function<void()> fn) {
        poster(std::move(fn));
        ++posted;
    });
    queue.Push(Command(1, 8));
    drive->Start();
    // The thread now waits for its turn, which the main thread never runs before the stop.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (posted == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_EQ(posted, 1);
    // Destroyed on another thread so that this one can time it. Nothing pumps the main queue
    // meanwhile, so a stop that waited for the turn would not finish.
    auto stopped = std::async(std::launch::async, [&] { drive.reset(); });
    ASSERT_EQ(stopped.wait_for(10s), std::future_status::ready) << "the stop waited for the turn";
    main.Pump();  // the stale turn finds the thread gone and does nothing
    EXPECT_EQ(ran, 0);
    // A packet leaves the queue inside a turn, so a turn that does nothing loses none.
    EXPECT_EQ(queue.Count(), 1u);
}

}  // namespace
}  // namespace kal
