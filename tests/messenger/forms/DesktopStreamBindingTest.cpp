// The program's desktop stream as the main window binds it: the viewer window it opens and
// closes, what a user's close of that window raises, and the receive thread's chunks and
// pictures that must not reach anything once the stream has stopped. The channel's handlers
// are called here as its receive thread calls them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <vector>

#include "FormsTestApp.h"
#include "messenger/peer/DesktopStream.h"
#include "messenger/peer/MySocket.h"
#include "messenger/peer/PobbleXvid.h"
#include "messenger/peer/widgets/DesktopStreamBinding.h"
#include "support/FakeClock.h"

namespace kal::test {
namespace {

constexpr std::uint32_t kOwnId = 10002;
constexpr std::uint32_t kSharerId = 10001;
constexpr std::uint32_t kChatWindow = 77;
constexpr int kWidth = 64;
constexpr int kHeight = 48;

// A channel socket that sends nowhere and receives nothing by itself.
class SilentTransport final : public PeerTransport {
public:
    bool SendTo(std::uint32_t, std::uint16_t, const std::uint8_t*, std::size_t) override {
        return true;
    }
    std::uint16_t LocalPort() const override { return 5000; }
    std::uint32_t LocalAddressToward(std::uint32_t, std::uint16_t) const override {
        return 0x7F000001u;
    }
};

// A screen of one colour in place of the X screen.
class FlatScreen final : public DesktopScreen {
public:
    FlatScreen() : bits_(kWidth * kHeight * 4, 0x80) {}
    bool Grab() override { return true; }
    const std::uint8_t* Bits() const override { return bits_.data(); }
    int BytesPerLine() const override { return kWidth * 4; }
    int Width() const override { return kWidth; }
    int Height() const override { return kHeight; }

private:
    std::vector<std::uint8_t> bits_;
};

// One encoded key frame of the sharer, as the chunks (header, payload) that carry it.
std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> KeyFrameChunks(
    TPobbleXVIDReostClass& codec) {
    std::vector<std::uint8_t> picture(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 7);
    const int length = codec.Encode(picture.data(), kWidth * 4, true);
    if (length <= 0) return {};
    const auto total = static_cast<std::uint32_t>(length);
    const std::uint32_t count = (total + desktop::kChunkSize - 1) / desktop::kChunkSize;
    std::vector<std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>>> chunks;
    for (std::uint32_t i = 1; i <= count; ++i) {
        const std::uint32_t from = (i - 1) * desktop::kChunkSize;
        const std::uint32_t size = std::min<std::uint32_t>(desktop::kChunkSize, total - from);
        desktop::FrameHeader h;
        h.secondId = kSharerId;
        h.count = count;
        h.index = i;
        h.length = size;
        h.total = total;
        h.width = kWidth;
        h.height = kHeight;
        h.frame = 0;
        const auto packed = h.Pack();
        chunks.emplace_back(std::vector<std::uint8_t>(packed.begin(), packed.end()),
                            std::vector<std::uint8_t>(codec.EncodedBuffer() + from,
                                                      codec.EncodedBuffer() + from + size));
    }
    return chunks;
}

class DesktopStreamBindingTest : public ::testing::Test {
protected:
    void SetUp() override { FormsApp(); }

    static void Settle() {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    std::unique_ptr<TMySocket> Channel() {
        auto channel = std::make_unique<TMySocket>(kOwnId, kSharerId, 0x0100007Fu, 7500,
                                                   std::make_unique<SilentTransport>(), clock);
        channel->ChunkSize = desktop::kChunkSize;
        return channel;
    }

    FakeClock clock{100000};
    DesktopStreamBinding binding{clock, [] { return std::make_unique<FlatScreen>(); }};
    std::vector<std::uint32_t> closed;
};

TEST_F(DesktopStreamBindingTest, TheUsersCloseIsRaisedOnceAndAStoppedWindowRaisesNothing) {
    binding.OnViewerClosed = [this](std::uint32_t window) { closed.push_back(window); };
    EXPECT_EQ(binding.OwnScreen().Width, static_cast<std::uint32_t>(kWidth));
    EXPECT_EQ(binding.OwnScreen().Height, static_cast<std::uint32_t>(kHeight));
    auto channel = Channel();

    binding.StartViewing(*channel, kChatWindow, {kWidth, kHeight});
    QPointer<TReostForm> viewer = binding.Viewer();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_EQ(viewer->ChatWindow(), kChatWindow);
    EXPECT_EQ(viewer->VideoDisp->BitmapInfo(), QSize(kWidth, kHeight));
    EXPECT_TRUE(binding.Running());
    // A second stream while one runs is not started.
    auto other = Channel();
    binding.StartViewing(*other, kChatWindow + 1, {kWidth, kHeight});
    EXPECT_EQ(binding.Viewer(), viewer.data());

    viewer->close();
    viewer->close();
    EXPECT_EQ(closed, std::vector<std::uint32_t>{kChatWindow});
    binding.Stop();
    Settle();
    EXPECT_FALSE(viewer) << "the window freed itself";
    EXPECT_FALSE(binding.Running());

    binding.StartViewing(*channel, kChatWindow, {kWidth, kHeight});
    viewer = binding.Viewer();
    binding.Stop();
    Settle();
    EXPECT_FALSE(viewer);
    EXPECT_EQ(closed.size(), 1u) << "closed by the stream's stop: nobody is told";
}

// Pictures decoded on the receive thread reach the window by posts that a stop (and a new
// stream) turns into nothing; the stopped stream's handlers no longer reach the state.
TEST_F(DesktopStreamBindingTest, PostsAndHandlersOfAStoppedStreamReachNothing) {
    TPobbleXVIDReostClass codec;
    if (!codec.Open(kWidth, kHeight)) GTEST_SKIP() << "the codec library is not installed";
    const auto chunks = KeyFrameChunks(codec);
    ASSERT_FALSE(chunks.empty());
    auto channel = Channel();

    // A stream that shows the frame: the picture reaches the window once posted.
    binding.StartViewing(*channel, kChatWindow, {kWidth, kHeight});
    for (const auto& [header, payload] : chunks)
        channel->OnSessionData(header.data(), payload.data());
    ASSERT_FALSE(binding.Picture().isNull());
    EXPECT_TRUE(binding.Viewer()->VideoDisp->Frame().isNull()) << "not before the post runs";
    Settle();
    EXPECT_FALSE(binding.Viewer()->VideoDisp->Frame().isNull());
    EXPECT_TRUE(binding.Viewer()->windowTitle().endsWith(QStringLiteral("K/S")));
    binding.Stop();

    // A frame decoded just before a stop: its post finds the next stream's window untouched.
    binding.StartViewing(*channel, kChatWindow, {kWidth, kHeight});
    const auto handler = channel->OnSessionData.Handler();
    for (const auto& [header, payload] : chunks) handler(header.data(), payload.data());
    binding.Stop();
    binding.StartViewing(*channel, kChatWindow, {kWidth, kHeight});
    Settle();
    ASSERT_NE(binding.Viewer(), nullptr);
    EXPECT_TRUE(binding.Viewer()->VideoDisp->Frame().isNull());
    EXPECT_EQ(binding.Viewer()->windowTitle(), QStringLiteral("远程协助"));
    EXPECT_TRUE(binding.Picture().isNull());

    // The first stream's handler, called late by the receive thread, reaches nothing.
    for (const auto& [header, payload] : chunks) handler(header.data(), payload.data());
    Settle();
    EXPECT_TRUE(binding.Picture().isNull());
    EXPECT_TRUE(binding.Viewer()->VideoDisp->Frame().isNull());
    binding.Stop();
}

}  // namespace
}  // namespace kal::test
