#include <gtest/gtest.h>

#include <vector>

#include "avengine/VideoPackage.h"

namespace kal {
namespace {

std::vector<std::uint8_t> Frame(std::uint32_t number, std::size_t data, std::uint8_t seed = 1) {
    std::vector<std::uint8_t> frame(TVideoPackHeader::kSize + data);
    TVideoPackHeader h;
    h.FrameNo = number;
    h.SizeIndex = 1;
    h.Width = 176;
    h.Height = 144;
    h.Tick = 5000;
    h.Flags = 2;
    h.FrameLen = static_cast<std::uint32_t>(data);
    h.Write(frame.data());
    for (std::size_t i = 0; i < data; ++i)
        frame[TVideoPackHeader::kSize + i] = static_cast<std::uint8_t>(seed + i * 7);
    return frame;
}

std::vector<std::vector<std::uint8_t>> SplitAll(const std::vector<std::uint8_t>& frame) {
    TVideoSplitPackage split;
    std::vector<std::vector<std::uint8_t>> chunks;
    bool more = true;
    for (std::size_t i = 0; more; ++i) {
        std::size_t len = 0;
        const std::uint8_t* chunk = nullptr;
        if (!split.Split(frame.data(), frame.size(), more, len, chunk, i)) break;
        chunks.emplace_back(chunk, chunk + len);
    }
    return chunks;
}

struct SplitCase {
    std::size_t data;
    std::vector<std::uint32_t> chunkData;
};

// How frames of each size are cut; the last chunk is short, and a frame that fills whole
// chunks ends with an empty one.
TEST(VideoPackage, SplitCutsThousandByteChunks) {
    const SplitCase cases[] = {{2500, {1000, 1000, 500}},
                               {2000, {1000, 1000, 0}},
                               {0, {0}},
                               {999, {999}},
                               {1000, {1000, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        const auto frame = Frame(3, c.data);
        const auto chunks = SplitAll(frame);
        ASSERT_EQ(chunks.size(), c.chunkData.size());
        std::size_t offset = 0;
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            const auto h = TVideoPackHeader::Read(chunks[i].data());
            EXPECT_EQ(h.ChunkLen, c.chunkData[i]);
            EXPECT_EQ(chunks[i].size(), TVideoPackHeader::kSize + c.chunkData[i]);
            EXPECT_EQ(h.FrameLen, c.data);
            EXPECT_EQ(h.FrameNo, 3u);
            EXPECT_TRUE(std::equal(chunks[i].begin() + TVideoPackHeader::kSize, chunks[i].end(),
                                   frame.begin() + TVideoPackHeader::kSize + offset));
            offset += c.chunkData[i];
        }
    }
}

TEST(VideoPackage, SplitSaysWhichChunksExist) {
    TVideoSplitPackage split;
    const auto frame = Frame(0, 2500);
    bool more = true;
    std::size_t len = 0;
    const std::uint8_t* chunk = nullptr;
    ASSERT_TRUE(split.Split(frame.data(), frame.size(), more, len, chunk, 2));
    EXPECT_FALSE(more);
    EXPECT_FALSE(split.Split(frame.data(), frame.size(), more, len, chunk, 3));
    EXPECT_FALSE(more);
    EXPECT_FALSE(split.Split(frame.data(), 36, more, len, chunk, 0));  // no header
}

std::optional<std::vector<std::uint8_t>> Feed(TVideoCombinPackage& combine,
                                              const std::vector<std::uint8_t>& chunk) {
    std::size_t len = 0;
    const std::uint8_t* frame = nullptr;
    if (!combine.Combine(chunk.data(), chunk.size(), len, frame)) return std::nullopt;
    return std::vector<std::uint8_t>(frame, frame + len);
}

// Every frame size comes back whole, once: the empty chunk that ends a frame of whole chunks
// does not complete it a second time.
TEST(VideoPackage, CombineGluesChunksBackOnce) {
    for (std::size_t data : {0u, 1u, 999u, 1000u, 2000u, 2500u, 99963u}) {
        SCOPED_TRACE(data);
        const auto frame = Frame(9, data);
        TVideoCombinPackage combine;
        int completed = 0;
        for (const auto& chunk : SplitAll(frame)) {
            if (auto whole = Feed(combine, chunk)) {
                ++completed;
                ASSERT_EQ(whole->size(), frame.size());
                EXPECT_TRUE(std::equal(whole->begin() + TVideoPackHeader::kSize, whole->end(),
                                       frame.begin() + TVideoPackHeader::kSize));
                EXPECT_EQ(TVideoPackHeader::Read(whole->data()).FrameNo, 9u);
            }
        }
        EXPECT_EQ(completed, 1);
    }
}

TEST(VideoPackage, ANewFrameNumberDropsTheUnfinishedFrame) {
    TVideoCombinPackage combine;
    const auto seven = SplitAll(Frame(7, 2500));
    EXPECT_FALSE(Feed(combine, seven[0]));
    EXPECT_FALSE(Feed(combine, seven[1]));
    const auto eight = SplitAll(Frame(8, 1500, 9));
    EXPECT_FALSE(Feed(combine, eight[0]));
    const auto whole = Feed(combine, eight[1]);
    ASSERT_TRUE(whole);
    const auto eightFrame = Frame(8, 1500, 9);
    ASSERT_EQ(whole->size(), eightFrame.size());
    // The first chunk's header is kept, its chunk length as it came.
    EXPECT_EQ(TVideoPackHeader::Read(whole->data()).ChunkLen, 1000u);
    EXPECT_TRUE(std::equal(whole->begin() + TVideoPackHeader::kSize, whole->end(),
                           eightFrame.begin() + TVideoPackHeader::kSize));
    // The rest of frame 7 arriving late starts a frame that never completes.
    EXPECT_FALSE(Feed(combine, seven[2]));
}

// A frame whose first chunk was lost starts from its second and never completes.
TEST(VideoPackage, AFrameMissingItsFirstChunkNeverCompletes) {
    TVideoCombinPackage combine;
    const auto chunks = SplitAll(Frame(4, 2500));
    EXPECT_FALSE(Feed(combine, chunks[1]));
    EXPECT_FALSE(Feed(combine, chunks[2]));
    EXPECT_TRUE(Feed(combine, SplitAll(Frame(5, 10))[0]));
}

// A frame that claims more data than the receive buffer holds is dropped when its chunks
// reach the end of the buffer, and the next frame still comes through.
TEST(VideoPackage, AFrameTooLargeForTheBufferIsDropped) {
    TVideoCombinPackage combine;
    const auto big = SplitAll(Frame(1, 150000));
    for (const auto& chunk : big) EXPECT_FALSE(Feed(combine, chunk));
    EXPECT_TRUE(Feed(combine, SplitAll(Frame(2, 500))[0]));

    // A single chunk too large for the buffer by itself.
    std::vector<std::uint8_t> huge(TVideoCombinPackage::kFrameBuffer + 1);
    TVideoPackHeader h;
    h.FrameNo = 3;
    h.FrameLen = h.ChunkLen = static_cast<std::uint32_t>(huge.size() - TVideoPackHeader::kSize);
    h.Write(huge.data());
    EXPECT_FALSE(Feed(combine, huge));
    EXPECT_TRUE(Feed(combine, SplitAll(Frame(4, 500))[0]));
}

TEST(VideoPackage, ChunksWhoseLengthFieldLiesAreIgnored) {
    TVideoCombinPackage combine;
    auto chunk = SplitAll(Frame(1, 500))[0];
    chunk.pop_back();  // one byte short of its length field
    EXPECT_FALSE(Feed(combine, chunk));
    EXPECT_FALSE(Feed(combine, {1, 2, 3}));
    EXPECT_TRUE(Feed(combine, SplitAll(Frame(1, 500))[0]));
}

}  // namespace
}  // namespace kal
