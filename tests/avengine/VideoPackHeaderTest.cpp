/*
 * Pins down the byte layout of TVideoPackHeader, its key frame test and the table that links size
 * indexes to picture sizes. Write and Read are checked against a literal byte array and then
 * against each other, so an error made the same way in both would still show.
 */
#include <gtest/gtest.h>

#include <array>

#include "avengine/VideoPackHeader.h"

namespace kal {
namespace {

// Every field at its offset, little-endian, packed into 37 bytes.
TEST(VideoPackHeader, FieldsSitAtTheirOffsets) {
    TVideoPackHeader h;
    // Four different byte values, so a wrong byte order cannot go unnoticed.
    h.FrameNo = 0x01020304;
    h.SizeIndex = 4;
    h.Width = 640;
    h.Height = 480;
    h.Tick = 0xA0B0C0D0;
    h.Flags = 130;
    h.FrameLen = 0x00012345;
    h.ChunkLen = 1000;
    std::array<std::uint8_t, TVideoPackHeader::kSize> bytes{};
    h.Write(bytes.data());
    // Seven 4-byte fields fill offsets 0 to 27, the single flags byte sits at 28, and the two
    // lengths follow unaligned at 29 and 33, which makes 37. Low bytes come first: 640 is 0x0280
    // and is stored as 80 02.
    const std::array<std::uint8_t, 37> expected = {0x07, 0x27, 0,    0,     // 9991
                                                   0x04, 0x03, 0x02, 0x01,  // frame number
                                                   4,    0,    0,    0,     // size index
                                                   0x80, 0x02, 0,    0,     // width
                                                   0xE0, 0x01, 0,    0,     // height
                                                   24,   0,    0,    0,     // bits per pixel
                                                   0xD0, 0xC0, 0xB0, 0xA0,  // tick
                                                   130,                     // flags
                                                   0x45, 0x23, 0x01, 0,     // whole frame
                                                   0xE8, 0x03, 0,    0};    // this chunk
    EXPECT_EQ(bytes, expected);

    const auto back = TVideoPackHeader::Read(bytes.data());
    EXPECT_EQ(back.Magic, 9991u);
    EXPECT_EQ(back.FrameNo, h.FrameNo);
    EXPECT_EQ(back.SizeIndex, h.SizeIndex);
    EXPECT_EQ(back.Width, h.Width);
    EXPECT_EQ(back.Height, h.Height);
    EXPECT_EQ(back.BitsPerPixel, 24u);
    EXPECT_EQ(back.Tick, h.Tick);
    EXPECT_EQ(back.Flags, h.Flags);
    EXPECT_EQ(back.FrameLen, h.FrameLen);
    EXPECT_EQ(back.ChunkLen, h.ChunkLen);
    EXPECT_TRUE(back.IsKey());
}

TEST(VideoPackHeader, KeyFramesAreFlagsOf128AndAbove) {
    TVideoPackHeader h;
    // 127 has every bit but the top one set and is still no key frame.
    for (auto [flags, key] :
         {std::pair{0, false}, {2, false}, {127, false}, {128, true}, {130, true}, {255, true}}) {
        h.Flags = static_cast<std::uint8_t>(flags);
        EXPECT_EQ(h.IsKey(), key) << flags;
    }
}

TEST(VideoPackHeader, TheSizeTable) {
    // The position in this list is the SizeIndex that headers carry, so the order matters as much
    // as the sizes.
    const std::array<std::pair<int, int>, 5> sizes = {
        std::pair{160, 120}, {176, 144}, {320, 240}, {352, 288}, {640, 480}};
    for (std::uint32_t i = 0; i < sizes.size(); ++i) {
        const auto size = VideoDispSize(i);
        ASSERT_TRUE(size) << i;
        EXPECT_EQ(size->Width, sizes[i].first);
        EXPECT_EQ(size->Height, sizes[i].second);
        EXPECT_EQ(VideoDispModeOf(sizes[i].first, sizes[i].second), static_cast<TVideoDispMode>(i));
    }
    EXPECT_FALSE(VideoDispSize(5));
    // This value would become -1 if the index were turned into a signed int.
    EXPECT_FALSE(VideoDispSize(0xffffffff));
    // Sizes must match exactly; there is no nearest entry.
    EXPECT_FALSE(VideoDispModeOf(480, 360));
}

}  // namespace
}  // namespace kal
