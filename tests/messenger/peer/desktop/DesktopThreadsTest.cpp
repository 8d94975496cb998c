// The desktop stream's threads together, free of Qt so that the thread checker runs it: a
// sharer's desktop state grabs a moving synthetic screen on its capture thread and sends it
// through a real peer channel on 127.0.0.1, relayed by the scripted transfer server that loses
// chunks; a viewer's desktop state reassembles on its channel's receive thread, asks again for
// what was lost (the sharer answers on its own receive thread) and decodes. Stop runs on either
// side, and on both at once, while chunks and re-requests are in flight.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <stop_token>
#include <thread>
#include <tuple>
#include <vector>

#include "messenger/peer/DesktopState.h"
#include "messenger/peer/MySocket.h"
#include "messenger/peer/PeerRecords.h"
#include "tests/peers/TransServer.h"
#include "tests/support/VideoQuality.h"
#include "tests/support/WaitFor.h"

namespace kal {
namespace {

using test::WaitFor;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kSharerId = 300001;
constexpr std::uint32_t kViewerId = 300002;
constexpr int kWidth = 320, kHeight = 240;
constexpr int kStride = kWidth * 4 + 64;  // wider than the picture, as X servers give
constexpr double kMinPsnr = 30;

// Every picture the capture thread grabbed, so that a decoded one can be matched with its own.
class Captures {
public:
    void Add(Bytes picture) {
        std::lock_guard guard(lock_);
        pictures_.push_back(std::move(picture));
    }
    // The best PSNR of a decoded picture (BGRX rows of kWidth × 4) against any capture.
    double BestPsnr(const Bytes& decoded) const {
        std::lock_guard guard(lock_);
        double best = 0;
        for (const Bytes& capture : pictures_) best = std::max(best, Psnr(capture, decoded));
        return best;
    }
    void Clear() {
        std::lock_guard guard(lock_);
        pictures_.clear();
    }

private:
    static double Psnr(const Bytes& capture, const Bytes& decoded) {
        Bytes a, b;
        a.reserve(kWidth * kHeight * 3);
        b.reserve(kWidth * kHeight * 3);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                for (int c = 0; c < 3; ++c) {
                    a.push_back(capture[static_cast<std::size_t>(y) * kStride + x * 4 + c]);
                    b.push_back(decoded[(static_cast<std::size_t>(y) * kWidth + x) * 4 + c]);
                }
        return test::Psnr(a.data(), b.data(), a.size());
    }

    mutable std::mutex lock_;
    std::vector<Bytes> pictures_;
};

// A screen whose picture moves at every grab: a textured page that scrolls under a few
// coloured bars, enough change for P-frames of several chunks.
class MovingScreen final : public DesktopScreen {
public:
    explicit MovingScreen(Captures& captures)
        : captures_(captures), bits_(static_cast<std::size_t>(kStride) * kHeight) {}
    bool Grab() override {
        ++phase_;
        // Soft ridges of grey (a desktop's page, not noise, which no codec keeps at 30 dB).
        const auto ridge = [](int t) { return std::abs(t % 32 - 16); };
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                std::uint8_t* p = bits_.data() + static_cast<std::size_t>(y) * kStride + x * 4;
                const int grey = 40 + ridge(x + phase_ * 4 + y * phase_ / 24) * (3 + phase_ % 3) +
                                 ridge(y + phase_ * 2) * (4 - phase_ % 2);
                p[0] = static_cast<std::uint8_t>(grey + 20);
                p[1] = static_cast<std::uint8_t>(grey + 10);
                p[2] = static_cast<std::uint8_t>(grey);
                p[3] = 0;
            }
        for (int bar = 0; bar < 4; ++bar) {
            const int top = 24 + bar * 48, left = (phase_ * (4 + bar * 2)) % (kWidth - 64);
            for (int y = top; y < top + 24; ++y)
                for (int x = left; x < left + 64; ++x) {
                    std::uint8_t* p = bits_.data() + static_cast<std::size_t>(y) * kStride + x * 4;
                    p[0] = static_cast<std::uint8_t>(120 + 30 * bar);
                    p[1] = 200;
                    p[2] = static_cast<std::uint8_t>(230 - 30 * bar);
                }
        }
        captures_.Add(bits_);
        return true;
    }
    const std::uint8_t* Bits() const override { return bits_.data(); }
    int BytesPerLine() const override { return kStride; }
    int Width() const override { return kWidth; }
    int Height() const override { return kHeight; }

private:
    Captures& captures_;
    Bytes bits_;
    int phase_ = 0;
};

// The transfer server's loss: the first copy of a seeded share of the chunks that the viewer
// asks for again while the sharer still holds their frame (between the first and the last: the
// next chunk shows the gap while the sender paces the rest); a resent copy always passes. A
// lost first chunk loses the whole frame; a lost last chunk is asked for by the end marker,
// which races the next frame's encoding and saving, so the request often finds the saved frame
// moved on. A lost frame leaves its successors decoded against the wrong picture until the next
// key frame: such loss would test the stream's design, not its threads.
class ChunkLoss {
public:
    test::TransDropRule Rule() {
        return [this](std::uint8_t type, const test::TransPacket& record) {
            if (type != peer::kSessionData || record.size() < desktop::FrameHeader::kSize + 1)
                return false;
            const auto h = desktop::FrameHeader::Parse(record.data() + 1);
            if (h.index < 2 || h.index >= h.count || h.length == 0) return false;
            std::lock_guard guard(lock_);
            if (!seen_.insert({round_, h.frame, h.index}).second) return false;
            if (!coin_(rng_)) return false;
            ++dropped_;
            return true;
        };
    }
    void NextRound() {
        std::lock_guard guard(lock_);
        ++round_;
    }
    int Dropped() const {
        std::lock_guard guard(lock_);
        return dropped_;
    }

private:
    mutable std::mutex lock_;
    std::mt19937 rng_{20261217};
    std::bernoulli_distribution coin_{0.15};
    std::set<std::tuple<int, std::uint32_t, std::uint32_t>> seen_;
    int round_ = 0;
    int dropped_ = 0;
};

// One end: its peer channel and the program's desktop state, joined as the session joins them.
// Both handlers are installed on each channel; only the role that runs acts on them.
struct End {
    End(std::uint32_t ownId, std::uint32_t peerId, const test::TransServer& server)
        : channel(ownId, peerId, server.Ip(), server.Port()) {
        channel.ChunkSize = desktop::kChunkSize;
        channel.OnSessionData = [this](const std::uint8_t* header, const std::uint8_t* payload) {
            ++chunksIn;
            state.HandleFrameChunk(header, payload);
        };
        channel.OnSessionHeader = [this](const std::uint8_t* header) {
            ++requestsIn;
            state.HandleResendRequest(header, [this](const std::uint8_t* h, const std::uint8_t* p) {
                ++resent;
                return channel.SendSessionData(h, p);
            });
        };
        // The channel's own pacing between chunks: it spaces a frame's chunks far enough apart
        // for the viewer's once-per-100-ms re-requests to reach a chunk lost in the frame before.
        channel.Pause = [](std::uint32_t ms) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        };
    }
    ~End() { state.Stop(); }  // before the channel: nothing uses it once Stop returned

    bool Share(Captures& captures) {
        return state.StartSharing(
            channel.OwnId(),
            [&captures]() -> std::unique_ptr<DesktopScreen> {
                return std::make_unique<MovingScreen>(captures);
            },
            [this](const std::uint8_t* header, const std::uint8_t* data, std::size_t total,
                   std::stop_token stop) {
                std::atomic<bool> stopped{false};
                std::stop_callback onStop(stop, [&stopped] { stopped = true; });
                return channel.SendSessionFrame(header, data, total, &stopped);
            });
    }
    bool View() {
        return state.StartViewing(channel.PeerId(), kWidth, kHeight, SystemClock::Instance(),
                                  [this](const std::uint8_t* header) {
                                      ++requestsOut;
                                      return channel.SendSessionHeader(header,
                                                                       desktop::FrameHeader::kSize);
                                  });
    }

    std::atomic<int> chunksIn{0}, requestsIn{0}, requestsOut{0}, resent{0};
    // The state outlives the channel, whose receive thread calls its handlers until the
    // channel is gone; the channel outlives the stream, which Stop ends first.
    TDesktopState state;
    TMySocket channel;
};

class DesktopThreads : public ::testing::Test {
protected:
    void SetUp() override {
        server.UpdateKnobs([&](test::TransServerKnobs& k) { k.dropRule = loss.Rule(); });
        stepper = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                sharer.channel.Step();
                viewer.channel.Step();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        ASSERT_TRUE(WaitFor([&] {
            return sharer.channel.LocalPublicPort() != 0 && viewer.channel.LocalPublicPort() != 0;
        }));
        Introduce(sharer.channel, viewer.channel);
        Introduce(viewer.channel, sharer.channel);
        // The viewer's receive thread reads pictures as they come; the test thread checks them.
        viewer.state.OnPicture = [this](int, int) { ++pictures; };
    }
    void TearDown() override { stepper = {}; }

    static void Introduce(TMySocket& to, const TMySocket& about) {
        to.SetPeerLanIP(about.LocalLanIP());
        to.SetPeerLanPort(about.LocalLanPort());
        to.SetPeerPublicIP(about.LocalPublicIP());
        to.SetPeerPublicPort(about.LocalPublicPort());
    }

    // Waits, checking every new picture against the captures, until `enough` pictures have
    // been checked and the sharer has answered a re-request in this round.
    void WatchUntil(int enough, int resentBefore) {
        int checked = 0, seen = pictures.load();
        ASSERT_TRUE(WaitFor(
            [&] {
                if (pictures.load() != seen) {
                    seen = pictures.load();
                    int w = 0, h = 0;
                    const Bytes picture = viewer.state.Picture(&w, &h);
                    if (w == kWidth && h == kHeight) {
                        psnrs.push_back(captures.BestPsnr(picture));
                        ++checked;
                    }
                }
                return checked >= enough && sharer.resent.load() > resentBefore;
            },
            std::chrono::seconds(60)))
            << checked << " pictures checked, " << sharer.resent.load() - resentBefore
            << " chunks resent";
    }

    // Everything that the server forwarded has reached its channel, so that no datagram of a
    // round meets the next one.
    void Drain() {
        ASSERT_TRUE(WaitFor([&] {
            const auto forwarded = server.Stats().forwarded;
            const auto count = [&](std::uint8_t type) {
                const auto it = forwarded.find(type);
                return it == forwarded.end() ? 0 : it->second;
            };
            return viewer.chunksIn.load() == count(peer::kSessionData) &&
                   sharer.requestsIn.load() == count(peer::kSessionHeader);
        }));
    }

    // In the order of use: the server's thread asks the loss, the capture thread fills the
    // captures, the viewer's receive thread counts pictures.
    ChunkLoss loss;
    Captures captures;
    std::atomic<int> pictures{0};
    std::vector<double> psnrs;
    test::TransServer server;
    End sharer{kSharerId, kViewerId, server};
    End viewer{kViewerId, kSharerId, server};
    std::jthread stepper;
};

TEST_F(DesktopThreads, StopOnEitherSideOrBothWhileChunksAndReRequestsFlyLeavesRightPictures) {
    enum class Order { SharerFirst, ViewerFirst, Together };
    for (const Order order : {Order::SharerFirst, Order::ViewerFirst, Order::Together,
                              Order::ViewerFirst, Order::SharerFirst}) {
        ASSERT_TRUE(viewer.View());
        ASSERT_TRUE(sharer.Share(captures));
        ASSERT_TRUE(sharer.state.CodecOpen()) << "the codec library (libxvidcore.so.4) is missing";
        WatchUntil(3, sharer.resent.load());
        // The stream is running at full pace: chunks, markers and re-requests are on the way.
        switch (order) {
            case Order::SharerFirst:
                sharer.state.Stop();
                viewer.state.Stop();
                break;
            case Order::ViewerFirst:
                viewer.state.Stop();
                sharer.state.Stop();
                break;
            case Order::Together: {
                std::jthread other([&] { viewer.state.Stop(); });
                sharer.state.Stop();
                break;
            }
        }
        EXPECT_EQ(sharer.state.Running(), TDesktopState::Role::None);
        EXPECT_EQ(viewer.state.Running(), TDesktopState::Role::None);
        Drain();
        captures.Clear();
        loss.NextRound();
    }
    EXPECT_GT(loss.Dropped(), 0);
    EXPECT_GT(viewer.requestsOut.load(), 0);
    ASSERT_FALSE(psnrs.empty());
    for (const double psnr : psnrs) EXPECT_GE(psnr, kMinPsnr);
    EXPECT_TRUE(server.Violations().empty()) << server.Violations().front();
}

// The channel's events are replaced while its receive thread raises them: an owner that clears
// a handler and then frees what it used must find the handler's running call ended.
TEST(DesktopChannelEvents, ClearingAHandlerReturnsOnlyAfterItsRunningCallHasEnded) {
    PeerEvent<void(const std::uint8_t*)> event;
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false, clearing = false, release = false, finished = false,
         finishedWhenCleared = false;
    event = [&](const std::uint8_t*) {
        std::unique_lock guard(lock);
        entered = true;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        finished = true;
    };
    std::jthread receive([&] { event(nullptr); });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
    }
    std::jthread owner([&] {
        {
            std::lock_guard guard(lock);
            clearing = true;
        }
        changed.notify_all();
        event = nullptr;
        std::lock_guard guard(lock);
        finishedWhenCleared = finished;
    });
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return clearing; });
        release = true;
    }
    changed.notify_all();
    owner.join();
    receive.join();
    EXPECT_TRUE(finishedWhenCleared);
    EXPECT_FALSE(event);
}

// A display that refuses new connections once its last client has left (a bare Xvfb resets
// then, and clears its screen): the capture thread must keep the screen that sharing opened.
class ResettingDisplay {
public:
    std::function<std::unique_ptr<DesktopScreen>()> Opener(Captures& captures) {
        return [this, &captures]() -> std::unique_ptr<DesktopScreen> {
            std::lock_guard guard(lock_);
            ++opens_;
            if (reset_) return nullptr;
            ++clients_;
            return std::make_unique<Client>(*this, captures);
        };
    }
    int Opens() const {
        std::lock_guard guard(lock_);
        return opens_;
    }

private:
    class Client final : public DesktopScreen {
    public:
        Client(ResettingDisplay& display, Captures& captures)
            : display_(display), screen_(captures) {}
        ~Client() override { display_.Leave(); }
        bool Grab() override { return screen_.Grab(); }
        const std::uint8_t* Bits() const override { return screen_.Bits(); }
        int BytesPerLine() const override { return screen_.BytesPerLine(); }
        int Width() const override { return screen_.Width(); }
        int Height() const override { return screen_.Height(); }

    private:
        ResettingDisplay& display_;
        MovingScreen screen_;
    };
    void Leave() {
        std::lock_guard guard(lock_);
        if (--clients_ == 0) reset_ = true;
    }

    mutable std::mutex lock_;
    int clients_ = 0;
    int opens_ = 0;
    bool reset_ = false;
};

TEST(DesktopCaptureScreen, TheCaptureThreadKeepsTheScreenThatSharingOpened) {
    ResettingDisplay display;
    Captures captures;
    std::atomic<int> frames{0};
    TDesktopState state;
    ASSERT_TRUE(state.StartSharing(
        kSharerId, display.Opener(captures),
        [&](const std::uint8_t*, const std::uint8_t*, std::size_t, std::stop_token) {
            ++frames;
            return true;
        }));
    EXPECT_EQ(state.Bitmap().width, kWidth);
    ASSERT_TRUE(WaitFor([&] { return frames.load() >= 2; }));
    state.Stop();
    EXPECT_EQ(display.Opens(), 1);
}

}  // namespace
}  // namespace kal
