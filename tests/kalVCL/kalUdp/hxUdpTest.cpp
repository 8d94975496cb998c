/*
 * Drives one UDP socket class over real loopback traffic, directly and through a scripted SOCKS5
 * proxy. A test sets the socket's fields and callbacks first, then calls SetActive(true); from
 * then on datagrams reach OnDataReady on the socket's receive thread, and the handler fetches them
 * with RecvBuf. Handlers store what they read and raise an atomic counter last, while the test
 * thread polls that counter with WaitFor before it looks at the results. Failures are checked on
 * two paths: an exception from the call, or OnError, whose code argument the handler can set to
 * zero to silence it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/hxUdp.h"
#include "support/Socks5Peer.h"
#include "support/UdpCapture.h"
#include "support/WaitFor.h"

namespace kal {
namespace {

using test::UdpCapture;
using test::WaitFor;
using namespace std::chrono_literals;

// A socket that reads every datagram into `got` from its receive thread.
struct RecordingSocket {
    ThxUDPSocket socket;
    std::vector<std::vector<std::uint8_t>> got;
    std::vector<TPeerAddr> from;
    // Raised after both vectors have been filled, so a test that has seen the count reach n may
    // read the first n entries without a lock.
    std::atomic<int> count{0};

    // The handler captures this, so the object has to stay where it was built; the atomic member
    // already rules out copying and moving.
    RecordingSocket() {
        socket.OnDataReady = [this](ThxUDPSocket& s, const TPeerAddr* peer) {
            std::vector<std::uint8_t> buf(4096);
            std::uint32_t ip;
            std::uint16_t port;
            const std::size_t n = s.RecvBuf(buf.data(), buf.size(), ip, port);
            // A zero length means nothing was received into the buffer, so neither vector grows
            // and the two stay in step, index for index.
            if (n == 0) return;
            buf.resize(n);
            got.push_back(buf);
            from.push_back(*peer);
            ++count;
        };
    }
};

TEST(ThxUDPSocket, PortZeroBindsAnEphemeralPortAndReadsItBack) {
    ThxUDPSocket socket;
    socket.SetActive(true);
    EXPECT_TRUE(socket.Active());
    EXPECT_NE(socket.Port(), 0);
}

TEST(ThxUDPSocket, EphemeralPortsAreNeverShared) {
    // Hundreds of endpoints open at once, as parallel programs and tests make them: each must
    // own its port, or one would read the other's datagrams.
    constexpr int kSockets = 600;
    // Holding every socket to the end of the test keeps all the ports taken at once. If sockets
    // closed inside the loop, the system could hand the same number out again and the count would
    // prove nothing.
    std::vector<std::unique_ptr<ThxUDPSocket>> sockets;
    std::set<int> ports;
    for (int i = 0; i < kSockets; ++i) {
        sockets.push_back(std::make_unique<ThxUDPSocket>());
        sockets.back()->SetActive(true);
        ports.insert(sockets.back()->Port());
    }
    // The set drops duplicates, so a single port given to two sockets would leave 599 entries
    // instead of 600.
    EXPECT_EQ(ports.size(), static_cast<std::size_t>(kSockets));
}

TEST(ThxUDPSocket, SwitchingTwiceOpensOnceAndClosingAClosedSocketDoesNothing) {
    ThxUDPSocket socket;
    socket.SetActive(false);
    socket.SetActive(true);
    const int port = socket.Port();
    // No port was set, so opening a second time would bind a new ephemeral port. An unchanged
    // number shows that the call left the open socket alone.
    socket.SetActive(true);
    EXPECT_EQ(socket.Port(), port);
    socket.SetActive(false);
    socket.SetActive(false);
    EXPECT_FALSE(socket.Active());
}

TEST(ThxUDPSocket, SendingToAllOnesRaisesWhateverBroadcastSays) {
    for (const bool broadcast : {false, true}) {
        ThxUDPSocket socket;
        socket.Broadcast = broadcast;
        socket.SetActive(true);
        const char data[] = "x";
        try {
            socket.SendBuf(data, 1, 0xFFFFFFFFu, 9);
            FAIL() << "no exception";
        } catch (const TUDPException& e) {
            EXPECT_STREQ(e.what(), "无效的远程主机地址!");
        }
    }
}

TEST(ThxUDPSocket, DeliversDatagramsWithTheirSender) {
    RecordingSocket receiver;
    receiver.socket.SetActive(true);
    UdpCapture sender;
    sender.SendTo(static_cast<std::uint16_t>(receiver.socket.Port()), {1, 2, 3});
    // A fatal assertion, because indexing the vectors below would be undefined if nothing had
    // arrived.
    ASSERT_TRUE(WaitFor([&] { return receiver.count == 1; }));
    EXPECT_EQ(receiver.got[0], (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(receiver.from[0].IP, UdpCapture::Loopback());
    EXPECT_EQ(receiver.from[0].Port, sender.Port());
}

// The buffer holds 16 bytes: a datagram of 17 is reported to OnError as kind 2, and one of 16 just
// fits. As the handler sets the code to zero, RecvBuf returns 0 instead of raising.
TEST(ThxUDPSocket, OversizedDatagramRaisesAReceiveErrorThatOnErrorCanSilence) {
    ThxUDPSocket socket;
    std::atomic<int> errors{0}, oversized{0}, delivered{0};
    socket.OnError = [&](ThxUDPSocket&, int kind, int& code) {
        EXPECT_EQ(kind, 2);
        ++errors;
        code = 0;
    };
    socket.OnDataReady = [&](ThxUDPSocket& s, const TPeerAddr*) {
        std::uint8_t buf[16];
        std::uint32_t ip;
        std::uint16_t port;
        const std::size_t n = s.RecvBuf(buf, sizeof buf, ip, port);
        (n == 0 ? oversized : delivered)++;
    };
    socket.SetActive(true);
    UdpCapture sender;
    sender.SendTo(static_cast<std::uint16_t>(socket.Port()), std::vector<std::uint8_t>(17, 7));
    // The fitting datagram goes last. Once it is delivered, the oversized one ahead of it has been
    // dealt with, and the two other counters can be checked without more waiting.
    sender.SendTo(static_cast<std::uint16_t>(socket.Port()), std::vector<std::uint8_t>(16, 7));
    ASSERT_TRUE(WaitFor([&] { return delivered == 1; }));
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(oversized, 1);
}

TEST(ThxUDPSocket, ClosingWhileTheThreadWaitsEndsItPromptly) {
    // The thread waits forever by default: closing returns only if it wakes the thread.
    ThxUDPSocket socket;
    socket.SetActive(true);
    // Closing runs on another thread so that the test can put a time limit on it and report a
    // close that hangs.
    auto closing = std::async(std::launch::async, [&] { socket.SetActive(false); });
    ASSERT_EQ(closing.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(socket.Active());
}

TEST(ThxUDPSocket, WaitTimeoutRaisesOnTimeout) {
    ThxUDPSocket socket;
    std::atomic<int> timeouts{0};
    socket.WaitTimeout = 5;
    socket.OnTimeout = [&] { ++timeouts; };
    socket.SetActive(true);
    // Waiting for a second timeout shows that the thread goes on waiting after the first one.
    EXPECT_TRUE(WaitFor([&] { return timeouts >= 2; }));
}

TEST(ThxUDPSocket, OpeningErrorsGoThroughOnErrorWithTheSystemCode) {
    UdpCapture holder;  // holds the port without SO_REUSEADDR
    // Both runs hit the same taken port. Unsilenced, the opening throws with the system code in
    // its text; silenced, SetActive returns normally, and only Active() tells the caller that the
    // socket did not open.
    for (const bool silence : {false, true}) {
        ThxUDPSocket socket;
        socket.SetPort(holder.Port());
        int seen = 0;
        socket.OnError = [&](ThxUDPSocket&, int kind, int& code) {
            EXPECT_EQ(kind, 0);
            // Saved before the code may be cleared, since code is a reference that the socket
            // reads back after the handler.
            seen = code;
            if (silence) code = 0;
        };
        if (silence) {
            EXPECT_NO_THROW(socket.SetActive(true));
        } else {
            try {
                socket.SetActive(true);
                FAIL() << "opened a taken port";
            } catch (const TUDPException& e) {
                EXPECT_EQ(std::string(e.what()),
                          "初始化套接字发生错误，错误码是" + std::to_string(EADDRINUSE));
            }
        }
        EXPECT_EQ(seen, EADDRINUSE);
        EXPECT_FALSE(socket.Active());
    }
}

TEST(ThxUDPSocket, UnreachableProxyFailsTheOpeningWithItsOwnMessage) {
    ThxUDPSocket socket;
    socket.UseProxy = true;
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = 1;  // nothing listens there
    try {
        socket.SetActive(true);
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        // rfind with position 0 matches only at the very start, so this is a prefix test that
        // leaves the error code at the end open.
        EXPECT_EQ(std::string(e.what()).rfind("无法连接到代理服务器，错误码是", 0), 0u);
    }
    EXPECT_FALSE(socket.Active());
}

TEST(ThxUDPSocket, Socks5AssociationWithoutAuthenticationRelaysBothWays) {
    test::Socks5Peer proxy({});
    UdpCapture far;
    ThxUDPSocket socket;
    socket.UseProxy = true;
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = proxy.TcpPort();
    std::vector<std::uint8_t> got;
    std::atomic<int> count{0};
    TPeerAddr peer;
    socket.OnDataReady = [&](ThxUDPSocket& s, const TPeerAddr* p) {
        std::uint8_t buf[64];
        std::uint32_t ip;
        std::uint16_t port;
        const std::size_t n = s.RecvBuf(buf, sizeof buf, ip, port);
        got.assign(buf, buf + n);
        peer = *p;
        ++count;
    };
    socket.SetActive(true);
    ASSERT_TRUE(socket.Active());
    // SOCKS version 5, one method offered, method 0: no authentication.
    EXPECT_EQ(proxy.Greeting(), (std::vector<std::uint8_t>{5, 1, 0}));
    EXPECT_EQ(socket.RelayAddrPort(), proxy.RelayPort());

    const std::uint8_t hello[] = {'h', 'i'};
    EXPECT_TRUE(socket.SendBuf(hello, 2, UdpCapture::Loopback(), far.Port()));
    auto d = far.Receive();
    ASSERT_TRUE(d);
    // The far end gets the two payload bytes alone, with no SOCKS5 header left in front.
    EXPECT_EQ(d->bytes, (std::vector<std::uint8_t>{'h', 'i'}));

    // The proxy names 4242 as the origin's port. The peer given to the handler must carry that
    // origin and not the proxy's own relay port.
    proxy.RelayFrom(UdpCapture::Loopback(), 4242, {9, 8, 7});
    ASSERT_TRUE(WaitFor([&] { return count == 1; }));
    EXPECT_EQ(got, (std::vector<std::uint8_t>{9, 8, 7}));
    EXPECT_EQ(peer.IP, UdpCapture::Loopback());
    EXPECT_EQ(peer.Port, 4242u);
}

TEST(ThxUDPSocket, Socks5UserPasswordIsSentAsTheStandardSubnegotiation) {
    test::Socks5Peer proxy({.user = "alice", .password = "s3cret"});
    ThxUDPSocket socket;
    socket.UseProxy = true;
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = proxy.TcpPort();
    socket.ProxyUser = "alice";
    socket.ProxyPassword = "s3cret";
    socket.SetActive(true);
    EXPECT_TRUE(socket.Active());
    // With a user name set, two methods are offered: 0 for no authentication and 2 for user name
    // and password.
    EXPECT_EQ(proxy.Greeting(), (std::vector<std::uint8_t>{5, 2, 0, 2}));
    // Subnegotiation version 1, then each string behind its length byte: 5 for "alice" and 6 for
    // "s3cret".
    EXPECT_EQ(proxy.Credentials(), (std::vector<std::uint8_t>{1, 5, 'a', 'l', 'i', 'c', 'e', 6, 's',
                                                              '3', 'c', 'r', 'e', 't'}));
}

TEST(ThxUDPSocket, Socks5RefusedCredentialsFailTheOpening) {
    test::Socks5Peer proxy({.user = "alice", .password = "right"});
    ThxUDPSocket socket;
    socket.UseProxy = true;
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = proxy.TcpPort();
    socket.ProxyUser = "alice";
    socket.ProxyPassword = "wrong";
    try {
        socket.SetActive(true);
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        // Looks for the text anywhere in the message, so words before it and the code after it may
        // vary.
        EXPECT_NE(std::string(e.what()).find("代理服务器身份验证失败!错误码是"), std::string::npos);
    }
    EXPECT_FALSE(socket.Active());
}

// Three datagrams meet an 8-byte buffer: a payload of 9 and a header with address type 3 (a domain
// name, where IPv4 is 1) must both raise, and a payload of exactly 8 must arrive.
TEST(ThxUDPSocket, Socks5ReceiveIsBoundedByTheCallersBufferAndChecksTheHeader) {
    test::Socks5Peer proxy({});
    ThxUDPSocket socket;
    socket.UseProxy = true;
    socket.ProxyHost = "127.0.0.1";
    socket.ProxyPort = proxy.TcpPort();
    std::atomic<int> failures{0}, delivered{0};
    socket.OnDataReady = [&](ThxUDPSocket& s, const TPeerAddr*) {
        std::uint8_t buf[8];
        std::uint32_t ip;
        std::uint16_t port;
        // Caught inside the handler and counted, so that the receive thread can go on to the next
        // datagram.
        try {
            if (s.RecvBuf(buf, sizeof buf, ip, port) > 0) ++delivered;
        } catch (const std::exception&) {
            ++failures;
        }
    };
    socket.SetActive(true);
    proxy.RelayFrom(UdpCapture::Loopback(), 1, std::vector<std::uint8_t>(9, 1));  // too long
    proxy.RelayRaw({0, 0, 0, 3, 1, 2});                                           // not IPv4
    // Sent last, so its delivery also shows that the two bad datagrams did not stop the receiving.
    proxy.RelayFrom(UdpCapture::Loopback(), 1, std::vector<std::uint8_t>(8, 1));  // fits
    ASSERT_TRUE(WaitFor([&] { return delivered == 1 && failures == 2; }));
}

}  // namespace
}  // namespace kal
