// Two processes on loopback exchange messages through a seeded shim that drops, duplicates and
// reorders datagrams: the peer process echoes every message, and each one must come back
// exactly once and intact.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kalVCL/kalUdp/TEACrypt.h"
#include "kalVCL/kalUdp/kalUDP.h"
#include "platform/base/Tick.h"
#include "support/ChildProcess.h"
#include "support/LossyShim.h"
#include "support/UdpCapture.h"

namespace kal {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::uint32_t kSessionKey = 0x5A17C3E1;

// Distinct payloads: the index in the first bytes where there is room, random bytes after.
std::vector<Bytes> Messages(const std::vector<std::size_t>& sizes, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        Bytes m(sizes[i]);
        for (auto& b : m) b = static_cast<std::uint8_t>(rng());
        for (std::size_t k = 0; k < 4 && k < m.size(); ++k)
            m[k] = static_cast<std::uint8_t>(i >> (8 * k));
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<std::size_t> Sizes(std::vector<std::size_t> fixed, std::size_t maxSize,
                               std::uint32_t seed) {
    std::mt19937 rng(seed);
    for (int i = 0; i < 40; ++i) fixed.push_back(4 + rng() % (i % 4 == 0 ? maxSize - 4 : 5000));
    return fixed;
}

struct Exchange {
    bool messenger;
    std::vector<std::size_t> fixedSizes;
    std::size_t maxSize;
};

void RunExchange(const Exchange& x, std::uint32_t seed) {
    const std::string peerPath = std::string(KAL_TESTS_DIR) + "/packudp_echo";
    test::ChildProcess peer(
        x.messenger ? std::vector<std::string>{peerPath, "messenger", std::to_string(kSessionKey)}
                    : std::vector<std::string>{peerPath, "chatroom"});
    const std::string hello = peer.ReadLine();
    ASSERT_EQ(hello.rfind("PORT ", 0), 0u) << hello;
    const auto peerPort = static_cast<std::uint16_t>(std::stoi(hello.substr(5)));

    const int sends = x.messenger ? TPackUdp::kMessengerSends : TPackUdp::kChatRoomSends;
    test::LossyShim shim(peerPort, {.seed = seed, .protectedCopy = sends});

    std::unique_ptr<TPackUdp> channel;
    TkalUDP* enciphering = nullptr;
    if (x.messenger) {
        auto kal = std::make_unique<TkalUDP>();
        enciphering = kal.get();
        channel = std::move(kal);
    } else {
        channel = std::make_unique<TPackUdp>(TPackUdp::kChatRoomSends);
    }

    const auto messages = Messages(Sizes(x.fixedSizes, x.maxSize, seed), seed);
    std::map<Bytes, int> outstanding;
    for (const auto& m : messages) ++outstanding[m];
    std::mutex lock;
    int unexpected = 0, received = 0;
    channel->OnRecv = [&](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                          std::size_t len) {
        Bytes m(buf, buf + len);
        if (x.messenger) {
            try {
                TEADecryptStream(m, TeaKeyFromSession(kSessionKey));
            } catch (const TeaError&) {
                std::lock_guard g(lock);
                ++unexpected;
                return;
            }
        }
        std::lock_guard g(lock);
        ++received;
        auto it = outstanding.find(m);
        if (it == outstanding.end() || it->second == 0) {
            ++unexpected;  // a duplicate, or corrupted bytes
            return;
        }
        if (--it->second == 0) outstanding.erase(it);
    };
    channel->SetActive(true);

    const std::uint32_t shimIp = test::UdpCapture::Loopback();
    for (const auto& m : messages) {
        if (enciphering)
            ASSERT_TRUE(
                enciphering->SendEnc(shimIp, shim.FrontPort(), m.data(), m.size(), kSessionKey));
        else
            ASSERT_TRUE(channel->SendCopy(shimIp, shim.FrontPort(), m.data(), m.size()));
        channel->OnResendTimer(Tick());
        std::this_thread::sleep_for(5ms);
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        {
            std::lock_guard g(lock);
            if (outstanding.empty()) break;
        }
        channel->OnResendTimer(Tick());
        std::this_thread::sleep_for(50ms);
    }
    // A message delivered twice shows once no late resend can come: neither side has anything
    // left to resend. Then a short spell lets the copies the shim still holds (40 ms at most)
    // through.
    const auto settleBy = std::chrono::steady_clock::now() + 60s;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < settleBy) {
        channel->OnResendTimer(Tick());
        peer.WriteLine("pending");
        settled = peer.ReadLine() == "PENDING 0" && channel->PendingCount() == 0 &&
                  channel->WaitingCount() == 0;
        if (!settled) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(settled) << "resends still pending";
    for (int i = 0; i < 6; ++i) {
        channel->OnResendTimer(Tick());
        std::this_thread::sleep_for(50ms);
    }
    channel->SetActive(false);

    std::lock_guard g(lock);
    EXPECT_TRUE(outstanding.empty())
        << outstanding.size() << " of " << messages.size() << " messages never came back";
    EXPECT_EQ(unexpected, 0);
    EXPECT_EQ(received, static_cast<int>(messages.size()));
    EXPECT_GT(shim.Counts().dropped, 0);
    EXPECT_GT(shim.Counts().duplicated, 0);
    EXPECT_GT(shim.Counts().delayed, 0);
    peer.WriteLine("stats");
    EXPECT_EQ(peer.ReadLine(), "RECEIVED " + std::to_string(messages.size()) + " BAD 0");
}

TEST(PackUdpLoss, EncipheredMessagesArriveExactlyOnceThroughALossyPath) {
    // The longest plain command is 65528 bytes: its cipher text fills the 16-bit length.
    RunExchange({true, {0, 1, 800, 801, 65528}, 65528}, 20240611);
}

TEST(PackUdpLoss, ChatRoomMessagesArriveExactlyOnceThroughALossyPath) {
    RunExchange({false, {1, 800, 801, 65535}, 65535}, 77);
}

// With every send exposed to loss (the last one too), a message either arrives exactly once or
// its sender is told it gave the message up; nothing vanishes unannounced.
TEST(PackUdpLoss, EveryMessageArrivesOnceOrItsSenderIsToldItWasGivenUp) {
    TPackUdp receiver;
    std::mutex lock;
    std::map<std::uint16_t, int> arrivals;  // by the index in each message's first two bytes
    receiver.OnRecv = [&](TPackUdp&, std::uint32_t, std::uint16_t, const std::uint8_t* buf,
                          std::size_t len) {
        if (len < 2) return;
        std::lock_guard g(lock);
        ++arrivals[static_cast<std::uint16_t>(buf[0] | buf[1] << 8)];
    };
    receiver.SetActive(true);
    test::LossyShim shim(receiver.BoundPort(), {.seed = 2024, .protectedCopy = 0});

    TPackUdp sender;
    std::map<std::uint16_t, int> givenUp;  // by message id, on the timer's (this) thread
    sender.OnGiveUp = [&](TPackUdp&, std::uint32_t, std::uint16_t port, std::uint16_t id) {
        EXPECT_EQ(port, shim.FrontPort());
        ++givenUp[id];
    };
    sender.SetActive(true);
    const auto messages = Messages(Sizes({2, 800, 801, 20000}, 20000, 5), 5);
    std::vector<std::uint16_t> ids(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        ASSERT_TRUE(sender.SendBuf(test::UdpCapture::Loopback(), shim.FrontPort(),
                                   messages[i].data(), messages[i].size(), true, &ids[i]));
        sender.OnResendTimer(Tick());
    }
    auto settled = [&] {
        std::lock_guard g(lock);
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (arrivals[static_cast<std::uint16_t>(i)] == 0 && givenUp[ids[i]] == 0) return false;
        return sender.PendingCount() == 0 && sender.WaitingCount() == 0;
    };
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!settled() && std::chrono::steady_clock::now() < deadline) {
        sender.OnResendTimer(Tick());
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(settled());
    int lost = 0;
    std::lock_guard g(lock);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const int arrived = arrivals[static_cast<std::uint16_t>(i)];
        EXPECT_LE(arrived, 1) << "message " << i << " delivered twice";
        EXPECT_LE(givenUp[ids[i]], 1) << "message " << i << " given up twice";
        EXPECT_TRUE(arrived == 1 || givenUp[ids[i]] == 1) << "message " << i << " vanished";
        lost += arrived == 0;
    }
    EXPECT_GT(shim.Counts().dropped, 0);
    std::printf("%d of %zu messages given up without arriving\n", lost, messages.size());
}

}  // namespace
}  // namespace kal
