// The room's own sender (H.264 through the engine's sender in its chat-room shape) filming the
// test pattern at 320 x 240 and 8 frames a second, registering as user 0 with a member's
// media value, through a relay that loses a tenth of the first copies, to a watcher who
// registers with another member's value. Every picture the watcher decodes must be the
// pattern it shows, above 30 dB; once the capture is paused no new chunk leaves.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "avengine/RecvClient.h"
#include "avengine/VideoPackage.h"
#include "avengine/kalAVSend.h"
#include "chatroom/media/RoomAVSend.h"
#include "chatroom/media/VideoCompress.h"
#include "platform/codec/PatternFrameSource.h"
#include "support/VideoQuality.h"
#include "tests/avengine/RelayRig.h"
#include "tests/chatroom/media/PanelFeed.h"

namespace kal::room {
namespace {

using test::kHeight;
using test::kWidth;

constexpr std::uint32_t kSinger = 20001;
constexpr std::uint32_t kSingerValue = 31;
constexpr std::uint32_t kWatcherValue = 32;
constexpr std::uint32_t kVideoMask = 1u << 0;

MediaBackends PatternCamera() {
    MediaBackends b;
    b.MakeFrameSource = [](int, const std::string&) {
        return std::make_unique<PatternFrameSource>();
    };
    return b;
}

kal::test::MediaRelayKnobs LossyRoom() {
    kal::test::MediaRelayKnobs knobs;
    knobs.seed = 17;
    knobs.dropFirst = 0.1;
    knobs.roomMembers = {{kSingerValue, kSinger}, {kWatcherValue, 20002}};
    return knobs;
}

// What reached the watcher, keyed by each chunk's own tick: the sender's ticks never repeat
// and count up, so their order is the stream's, whatever order the resends came in.
struct Watcher {
    std::mutex lock;
    std::map<std::uint32_t, std::vector<std::uint8_t>> chunks;

    std::size_t Count() {
        std::lock_guard guard(lock);
        return chunks.size();
    }
    // The frames put back together and decoded as the room's jitter buffer would.
    std::vector<std::vector<std::uint8_t>> Pictures() {
        std::lock_guard guard(lock);
        TVideoCombinPackage combine;
        TVideoDecompress decompress;
        decompress.Open();
        std::vector<std::vector<std::uint8_t>> out;
        for (const auto& [tick, chunk] : chunks) {
            std::size_t frameLen = 0;
            const std::uint8_t* frame = nullptr;
            if (!combine.Combine(chunk.data(), chunk.size(), frameLen, frame)) continue;
            std::size_t pictureLen = 0;
            const std::uint8_t* picture = nullptr;
            if (decompress.Decode(frame, frameLen, pictureLen, picture))
                out.emplace_back(picture, picture + pictureLen);
        }
        return out;
    }
};

// Steps both ends from the test's thread (the window's timers do it in the program) until
// `done`, within a minute.
template <typename Done>
bool RunUntil(TkalAVSend& send, TkalRecvUDP& recv, Done done) {
    return QTest::qWaitFor(
        [&] {
            send.Step();
            recv.Step(SystemClock::Instance().Now());
            return done();
        },
        60000);
}

TEST(RoomVideoLoopback, ThePatternCrossesALossyRelayAsSharpH264PicturesAndStopsWhenPaused) {
    kal::test::RelayRig relay(LossyRoom());
    const auto send = MakeRoomAVSend(PatternCamera());
    Watcher watcher;
    TkalRecvUDP recv;
    recv.OnAVPack = [&watcher](std::uint8_t channel, const std::uint8_t* p, std::size_t size) {
        if (channel != TkalAVSend::kVideoChannel || size < TVideoPackHeader::kSize) return;
        const auto header = TVideoPackHeader::Read(p);
        std::lock_guard guard(watcher.lock);
        watcher.chunks.emplace(header.Tick, std::vector<std::uint8_t>(p, p + size));
    };
    recv.Start(kSinger, relay.Ip(), relay.ControlPort(), kWatcherValue, kVideoMask);
    ASSERT_TRUE(RunUntil(*send, recv, [&] { return !relay->Subscribers().empty(); }));

    // As 11107 does: user 0, the own media value, the camera; capture paused until the own
    // video is switched on.
    send->Start(0, "0", relay.Ip(), relay.ControlPort(), 0, "", kSingerValue);
    send->PauseCapture();
    ASSERT_TRUE(RunUntil(*send, recv, [&] { return send->SendUDP().Registered(); }));
    EXPECT_TRUE(relay->Senders().contains(kSinger)) << "user 0 is known as the member";
    send->ResumeCapture();
    ASSERT_TRUE(RunUntil(*send, recv, [&] {
        return relay->Stats().droppedFirst > 0 && watcher.Pictures().size() >= 16;
    }));

    send->PauseCapture();
    // A frame being cut when the pause came still leaves whole; after it nothing new.
    const auto settled = [&] {
        const int before = relay->Stats().firstCopies;
        QTest::qWait(500);
        return relay->Stats().firstCopies == before;
    };
    ASSERT_TRUE(QTest::qWaitFor(settled, 10000));
    const int firstCopies = relay->Stats().firstCopies;
    QTest::qWait(1000);  // eight frame times of a running camera
    EXPECT_EQ(relay->Stats().firstCopies, firstCopies) << "no new chunk after PauseCapture";
    EXPECT_TRUE(send->Sending()) << "the paused sender stays started";

    const auto stats = relay->Stats();
    EXPECT_GT(stats.resends, 0) << "the sender sent lost chunks again";
    EXPECT_TRUE(relay->Violations().empty()) << relay->Violations().front();
    const auto pictures = watcher.Pictures();
    ASSERT_GE(pictures.size(), 16u);
    for (const auto& picture : pictures) {
        const auto header = TVideoPackHeader::Read(picture.data());
        ASSERT_EQ(header.Width, static_cast<std::uint32_t>(kWidth));
        ASSERT_EQ(header.Height, static_cast<std::uint32_t>(kHeight));
        ASSERT_EQ(picture.size(), TVideoPackHeader::kSize + BgrFrameBytes(kWidth, kHeight));
        const std::uint8_t* bgr = picture.data() + TVideoPackHeader::kSize;
        const auto number = ReadPatternNumber(bgr, kWidth, kHeight);
        ASSERT_TRUE(number) << "frame " << header.FrameNo << " shows a readable number";
        const auto source = PatternFrame(*number, kWidth, kHeight);
        EXPECT_GT(kal::test::Psnr(bgr, source.data(), source.size()), 30.0)
            << "frame " << header.FrameNo << ", pattern " << *number;
    }
    send->Stop();
    recv.Stop();
}

}  // namespace
}  // namespace kal::room
