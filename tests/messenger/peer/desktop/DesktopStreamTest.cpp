#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "messenger/peer/DesktopStream.h"
#include "messenger/peer/PeerRecords.h"
#include "tests/support/FakeClock.h"

namespace kal::desktop {
namespace {

constexpr std::uint32_t kSharer = 7001;
constexpr std::uint32_t kViewer = 8002;

// An encoded frame of `total` bytes: an intra or a predicted VOP start, then counting bytes.
std::vector<std::uint8_t> EncodedFrame(std::size_t total, bool key, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> bytes(total);
    for (std::size_t i = 0; i < total; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    const std::uint8_t start[] = {0, 0, 1, 0xB6, static_cast<std::uint8_t>(key ? 0x00 : 0x40)};
    std::memcpy(bytes.data(), start, std::min(total, sizeof start));
    return bytes;
}

struct Chunk {
    std::array<std::uint8_t, FrameHeader::kSize> header;
    std::vector<std::uint8_t> payload;
    std::uint32_t Index() const { return FrameHeader::Parse(header.data()).index; }
};

// The datagrams of one frame as the sharer's channel sends them: chunks of 1024, then the end
// marker when there are three or more.
std::vector<Chunk> Split(const std::vector<std::uint8_t>& frame, std::uint32_t number) {
    FrameHeader h;
    h.secondId = kSharer;
    h.total = static_cast<std::uint32_t>(frame.size());
    h.count = static_cast<std::uint32_t>((frame.size() + kChunkSize - 1) / kChunkSize);
    h.width = 320;
    h.height = 240;
    h.frame = number;
    std::vector<Chunk> out;
    for (std::uint32_t i = 1; i <= h.count; ++i) {
        const std::size_t offset = (i - 1) * kChunkSize;
        h.index = i;
        h.length = static_cast<std::uint32_t>(std::min(kChunkSize, frame.size() - offset));
        out.push_back({h.Pack(), {frame.begin() + offset, frame.begin() + offset + h.length}});
    }
    if (h.count >= 3) {
        h.length = 0;
        out.push_back({h.Pack(), {}});
    }
    return out;
}

class FrameAssemblerTest : public testing::Test {
protected:
    FrameAssemblerTest()
        : viewer_(kSharer, clock_, [this](const std::uint8_t* h) {
              requests_.push_back(FrameHeader::Parse(h));
              return true;
          }) {
        viewer_.OnFrame = [this](const TFrameAssembler::Frame& f) {
            frames_.push_back({f.data, f.data + f.length});
            numbers_.push_back(f.number);
        };
        viewer_.OnCaption = [this](const std::string& c) { captions_.push_back(c); };
    }
    void Deliver(const Chunk& c) { viewer_.HandleFrameChunk(c.header.data(), c.payload.data()); }
    void DeliverAll(const std::vector<Chunk>& chunks, std::uint32_t skipIndex = 0) {
        for (const auto& c : chunks) {
            if (c.Index() == skipIndex && !c.payload.empty()) continue;
            Deliver(c);
            clock_.Advance(50);
        }
    }

    test::FakeClock clock_{100000};
    std::vector<FrameHeader> requests_;
    std::vector<std::vector<std::uint8_t>> frames_;
    std::vector<std::uint32_t> numbers_;
    std::vector<std::string> captions_;
    TFrameAssembler viewer_;
};

TEST_F(FrameAssemblerTest, AFrameInOrderIsHandedOnOnceAndItsMarkerAsksForTheLastChunk) {
    const auto frame = EncodedFrame(2049, true);
    const auto chunks = Split(frame, 0);
    DeliverAll(chunks);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0], frame);
    // The marker asks for the last chunk, and for nothing else.
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].index, 3u);
    EXPECT_EQ(requests_[0].total, 2049u);
    // The answer, a copy of the last chunk, completes nothing a second time.
    Deliver(chunks[2]);
    EXPECT_EQ(frames_.size(), 1u);
}

TEST_F(FrameAssemblerTest, OneAndTwoChunkFramesCompleteWithoutAMarker) {
    std::uint32_t number = 0;
    for (std::size_t total : {5u, 1024u, 1025u, 2048u}) {
        const auto chunks = Split(EncodedFrame(total, true), number++);
        EXPECT_EQ(chunks.size(), (total + 1023) / 1024) << total;
        DeliverAll(chunks);
    }
    EXPECT_EQ(frames_.size(), 4u);
    EXPECT_TRUE(requests_.empty());
}

TEST_F(FrameAssemblerTest, AMissingChunkIsAskedForAtMostOncePer100ms) {
    const auto frame = EncodedFrame(5 * 1024, true);
    auto chunks = Split(frame, 3);
    Deliver(chunks[0]);
    clock_.Advance(150);
    Deliver(chunks[2]);  // chunk 2 lost: asked for
    clock_.Advance(50);
    Deliver(chunks[3]);  // 50 ms later: not again
    clock_.Advance(51);
    Deliver(chunks[4]);  // 101 ms after the request: again
    ASSERT_EQ(requests_.size(), 2u);
    for (const auto& r : requests_) {
        EXPECT_EQ(r.firstId, kSharer);
        EXPECT_EQ(r.secondId, 0u);
        EXPECT_EQ(r.index, 2u);
        EXPECT_EQ(r.length, 0u);
        EXPECT_EQ(r.total, 0u);
        EXPECT_EQ(r.frame, 3u);
    }
    EXPECT_TRUE(frames_.empty());
    Deliver(chunks[1]);  // the resent chunk completes the frame
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0], frame);
    Deliver(chunks[5]);  // the marker after completion asks only for the last chunk
    Deliver(chunks[4]);  // whose copy decodes nothing again
    ASSERT_EQ(requests_.size(), 3u);
    EXPECT_EQ(requests_[2].index, 5u);
    EXPECT_EQ(frames_.size(), 1u);
}

TEST_F(FrameAssemblerTest, TheMarkerAsksForALostLastChunkWithTheTotal) {
    const auto frame = EncodedFrame(3000, true);
    const auto chunks = Split(frame, 9);
    DeliverAll(chunks, 3);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].index, 3u);
    EXPECT_EQ(requests_[0].total, 3000u);
    EXPECT_EQ(requests_[0].firstId, kSharer);
    Deliver(chunks[2]);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0], frame);
}

TEST_F(FrameAssemblerTest, AnOlderFramesChunkAfterTheNextFramesFirstIsIgnored) {
    const auto older = Split(EncodedFrame(3000, true, 1), 4);
    const auto newer = Split(EncodedFrame(3000, true, 2), 5);
    Deliver(older[0]);
    Deliver(newer[0]);
    Deliver(older[1]);
    Deliver(older[2]);
    Deliver(older[0]);  // a late first chunk of the older frame does not take it back
    EXPECT_EQ(viewer_.CurrentFrame(), 5u);
    EXPECT_TRUE(frames_.empty());
    Deliver(newer[1]);
    Deliver(newer[2]);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(numbers_[0], 5u);
}

// A first chunk with a number far ahead, sent once by anyone who can reach the channel: the
// sharer's next frames are drawn as before.
TEST_F(FrameAssemblerTest, AFirstChunkFarAheadDoesNotTakeTheStream) {
    struct Row {
        const char* what;
        std::uint32_t current;
        std::uint32_t forged;
        bool during;  // sent between the current frame's chunks, else after it
    };
    const Row rows[] = {
        {"2^30 ahead during frame 0", 0, 1u << 30, true},
        {"2^30 ahead after frame 0", 0, 1u << 30, false},
        {"2^31 - 1 ahead during frame 9", 9, 9 + 0x7FFFFFFFu, true},
        {"one past the window after frame 9", 9, 9 + TFrameAssembler::kMaxFramesAhead + 1, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TFrameAssembler viewer(kSharer, clock_, [](const std::uint8_t*) { return true; });
        std::vector<std::uint32_t> numbers;
        viewer.OnFrame = [&](const TFrameAssembler::Frame& f) { numbers.push_back(f.number); };
        const auto forged = Split(EncodedFrame(3000, true, 9), row.forged);
        const auto current = Split(EncodedFrame(3000, true, 1), row.current);
        for (std::size_t i = 0; i < current.size(); ++i) {
            viewer.HandleFrameChunk(current[i].header.data(), current[i].payload.data());
            if (i == 0 && row.during)
                viewer.HandleFrameChunk(forged[0].header.data(), forged[0].payload.data());
            clock_.Advance(50);
        }
        if (!row.during) viewer.HandleFrameChunk(forged[0].header.data(), forged[0].payload.data());
        for (std::uint32_t next = row.current + 1; next <= row.current + 3; ++next) {
            for (const Chunk& c : Split(EncodedFrame(2500, false, 3), next)) {
                viewer.HandleFrameChunk(c.header.data(), c.payload.data());
                clock_.Advance(50);
            }
        }
        EXPECT_EQ(numbers, (std::vector<std::uint32_t>{row.current, row.current + 1,
                                                       row.current + 2, row.current + 3}));
    }
}

TEST_F(FrameAssemblerTest, NumbersWithinTheWindowAheadStartAFrameAndAStalledFrameGivesWay) {
    DeliverAll(Split(EncodedFrame(3000, true), 5));
    // The sharer's frames in between were lost whole.
    DeliverAll(Split(EncodedFrame(500, false), 5 + TFrameAssembler::kMaxFramesAhead));
    EXPECT_EQ(numbers_, (std::vector<std::uint32_t>{5, 5 + TFrameAssembler::kMaxFramesAhead}));
    // Once a stream has had nothing for longer than the stall limit, as after a sharer that
    // restarted its count, any first chunk starts over.
    clock_.Advance(TFrameAssembler::kStallMs + 1);
    DeliverAll(Split(EncodedFrame(3000, true), 0));
    EXPECT_EQ(numbers_.back(), 0u);
}

TEST_F(FrameAssemblerTest, LosingChunkOneOfFrameZeroShowsNothingUntilTheNextKeyFrame) {
    DeliverAll(Split(EncodedFrame(3000, true), 0), 1);
    EXPECT_FALSE(viewer_.CurrentFrame().has_value());
    EXPECT_TRUE(requests_.empty());
    DeliverAll(Split(EncodedFrame(500, false), 1));  // a P-frame without its reference
    EXPECT_TRUE(frames_.empty());
    DeliverAll(Split(EncodedFrame(2500, true), 2));
    ASSERT_EQ(numbers_, std::vector<std::uint32_t>{2});
    DeliverAll(Split(EncodedFrame(500, false), 3));
    EXPECT_EQ(numbers_, (std::vector<std::uint32_t>{2, 3}));
}

// Hostile headers: each is dropped whole, writing nothing and asking for nothing.
TEST_F(FrameAssemblerTest, MalformedChunksAreDropped) {
    const auto frame = EncodedFrame(3000, true);
    const auto chunks = Split(frame, 1);
    Deliver(chunks[0]);
    struct Case {
        const char* what;
        std::size_t field;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"index over 1024", FrameHeader::kIndex, 1025},
        {"index 0", FrameHeader::kIndex, 0},
        {"index over the count", FrameHeader::kIndex, 4},
        {"a changed count", FrameHeader::kCount, 5},
        {"count over 1024", FrameHeader::kCount, 2000},
        {"offset and length over the total", FrameHeader::kLength, 1000},
        {"length over 1024", FrameHeader::kLength, 1500},
        {"total over 1 MiB", FrameHeader::kTotal, 2000000},
        {"another sender", FrameHeader::kSecondId, 666},
        {"width 0", FrameHeader::kWidth, 0},
        {"height too large", FrameHeader::kHeight, 100000},
    };
    for (const auto& c : cases) {
        Chunk bad = chunks[2];  // the last chunk, 952 bytes
        if (c.field == FrameHeader::kLength && c.value == 1000) bad.payload.resize(1000);
        bad.payload.resize(std::max<std::size_t>(bad.payload.size(), c.value > 2048 ? 0 : c.value));
        peer::WriteU32(bad.header.data(), c.field, c.value);
        Deliver(bad);
        EXPECT_TRUE(frames_.empty()) << c.what;
        EXPECT_TRUE(requests_.empty()) << c.what;
    }
    Deliver(chunks[1]);
    Deliver(chunks[2]);
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0], frame);
}

// A frame whose headers all claim a chunk count other than its total needs (3000 bytes: three
// chunks of 1024) is no frame: too few claimed would hand on a frame with its end missing, too
// many would wait for and ask after a chunk that does not exist.
TEST_F(FrameAssemblerTest, AChunkCountThatDisagreesWithTheFrameTotalIsRefused) {
    const auto frame = EncodedFrame(3000, true);
    for (const std::uint32_t claimed : {2u, 4u}) {
        SCOPED_TRACE(claimed);
        auto chunks = Split(frame, claimed);  // a frame number of its own for each claim
        for (Chunk& c : chunks) peer::WriteU32(c.header.data(), FrameHeader::kCount, claimed);
        for (std::uint32_t i = 0; i < chunks.size() && i < claimed; ++i) Deliver(chunks[i]);
        if (claimed > chunks.size()) {  // the end marker the sharer would send for that count
            Chunk marker = chunks.back();
            peer::WriteU32(marker.header.data(), FrameHeader::kIndex, claimed);
            peer::WriteU32(marker.header.data(), FrameHeader::kLength, 0);
            marker.payload.clear();
            Deliver(marker);
        }
        EXPECT_TRUE(frames_.empty());
        EXPECT_TRUE(requests_.empty());
    }
    // The frame with its true count is taken.
    DeliverAll(Split(frame, 5));
    ASSERT_EQ(frames_.size(), 1u);
    EXPECT_EQ(frames_[0], frame);
}

TEST_F(FrameAssemblerTest, TheCaptionCountsChunksAndBytesPerSecond) {
    // The first chunk shows a caption at once (the statistics start at tick 0).
    Deliver(Split(EncodedFrame(1000, true), 0)[0]);
    ASSERT_EQ(captions_.size(), 1u);
    // 30 chunks of 1000 bytes in 1.5 s.
    for (int i = 0; i < 30; ++i) {
        clock_.Advance(50);
        Deliver(Split(EncodedFrame(1000, false), static_cast<std::uint32_t>(i + 1))[0]);
    }
    ASSERT_EQ(captions_.size(), 2u);
    EXPECT_EQ(captions_[1], "20FPS，19K/S");
}

TEST(DesktopCaption, SlowRatesRead1K) {
    EXPECT_EQ(CaptionText(30, 30000, 1500), "20FPS，19K/S");
    EXPECT_EQ(CaptionText(1, 1024, 1000), "1FPS，1K/S");
    EXPECT_EQ(CaptionText(2, 1025, 1000), "2FPS，1K/S");
    EXPECT_EQ(CaptionText(3, 2048 * 3, 1001), "2FPS，5K/S");
    EXPECT_EQ(CaptionText(0, 0, 2000), "0FPS，1K/S");
}

// ---- the sharer's resend handler ----

class SavedFrameTest : public testing::Test {
protected:
    void SetUp() override {
        frame_ = EncodedFrame(2500, true);
        saved_.Save(frame_.data(), frame_.size(), 12);
    }
    void Ask(std::uint32_t index, std::uint32_t frameNumber, std::uint32_t first = kSharer) {
        FrameHeader h;
        h.firstId = first;
        h.index = index;
        h.count = 3;
        h.frame = frameNumber;
        h.width = 320;
        h.height = 240;
        const auto bytes = h.Pack();
        saved_.HandleResendRequest(bytes.data(), kSharer,
                                   [this](const std::uint8_t* header, const std::uint8_t* data) {
                                       const auto h = FrameHeader::Parse(header);
                                       sent_.push_back({h, {data, data + h.length}});
                                       return true;
                                   });
    }
    std::vector<std::uint8_t> frame_;
    TSavedFrame saved_;
    std::vector<std::pair<FrameHeader, std::vector<std::uint8_t>>> sent_;
};

TEST_F(SavedFrameTest, ARequestForTheSavedFrameGetsItsChunk) {
    Ask(2, 12);
    ASSERT_EQ(sent_.size(), 1u);
    const auto& [h, bytes] = sent_[0];
    EXPECT_EQ(h.firstId, 0u);
    EXPECT_EQ(h.secondId, kSharer);
    EXPECT_EQ(h.index, 2u);
    EXPECT_EQ(h.length, 1024u);
    EXPECT_EQ(h.total, 2500u);
    EXPECT_EQ(h.frame, 12u);
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(frame_.begin() + 1024, frame_.begin() + 2048));
}

TEST_F(SavedFrameTest, TheLastChunkResendsOnlyTheRest) {
    Ask(3, 12);
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(sent_[0].first.length, 452u);
    EXPECT_EQ(sent_[0].second, std::vector<std::uint8_t>(frame_.begin() + 2048, frame_.end()));
}

TEST_F(SavedFrameTest, OtherFramesIndexesBeyondTheEndAndOtherTargetsAreIgnored) {
    Ask(1, 11);
    Ask(4, 12);
    Ask(0, 12);
    Ask(5000000, 12);
    Ask(1, 12, kViewer);
    EXPECT_TRUE(sent_.empty());
}

// A viewer asking a sharer: the resent chunks complete the frame byte for byte.
TEST(DesktopStream, ARequestAndItsAnswerCompleteTheFrame) {
    test::FakeClock clock(5000);
    TSavedFrame saved;
    std::vector<std::uint8_t> got;
    TFrameAssembler* viewerPtr = nullptr;
    TFrameAssembler viewer(kSharer, clock, [&](const std::uint8_t* header) {
        saved.HandleResendRequest(header, kSharer,
                                  [&](const std::uint8_t* h, const std::uint8_t* d) {
                                      viewerPtr->HandleFrameChunk(h, d);
                                      return true;
                                  });
        return true;
    });
    viewerPtr = &viewer;
    viewer.OnFrame = [&](const TFrameAssembler::Frame& f) {
        got.assign(f.data, f.data + f.length);
    };
    const auto frame = EncodedFrame(4500, true);
    saved.Save(frame.data(), frame.size(), 0);
    const auto chunks = Split(frame, 0);
    for (const auto& c : chunks) {
        clock.Advance(50);
        if (c.Index() == 2 || (c.Index() == 5 && !c.payload.empty())) continue;
        viewer.HandleFrameChunk(c.header.data(), c.payload.data());
    }
    EXPECT_EQ(got, frame);
}

TEST(DesktopStream, KeyFramesAreToldByTheirVopType) {
    const std::uint8_t intra[] = {0, 0, 1, 0xB0, 0xF5, 0, 0, 1, 0xB6, 0x10};
    const std::uint8_t predicted[] = {0, 0, 1, 0xB6, 0x50, 0x00};
    EXPECT_TRUE(IsKeyFrame(intra, sizeof intra));
    EXPECT_FALSE(IsKeyFrame(predicted, sizeof predicted));
    EXPECT_FALSE(IsKeyFrame(intra, 4));
    EXPECT_FALSE(IsKeyFrame(nullptr, 0));
}

}  // namespace
}  // namespace kal::desktop
