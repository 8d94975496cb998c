#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "messenger/peer/PobbleXvid.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

// A picture with edges, gradients and flat areas, as a desktop has (BGRX, top-down).
std::vector<std::uint8_t> DesktopPicture(int width, int height, int stride, int shift = 0) {
    std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = bgrx.data() + static_cast<std::size_t>(y) * stride + x * 4;
            const int xs = x + shift;
            const bool window = xs % 160 > 20 && xs % 160 < 140 && y % 120 > 15 && y % 120 < 100;
            p[0] = window ? 230 : static_cast<std::uint8_t>(xs * 255 / (width + shift));
            p[1] = window ? 230 : static_cast<std::uint8_t>(y * 255 / height);
            p[2] = window ? static_cast<std::uint8_t>(((xs / 8 + y / 8) % 2) * 200) : 90;
        }
    }
    return bgrx;
}

// Luma-free comparison of the B, G, R samples of two BGRX pictures.
double PicturePsnr(const std::vector<std::uint8_t>& a, int strideA,
                   const std::vector<std::uint8_t>& b, int width, int height) {
    std::vector<std::uint8_t> pa, pb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                pa.push_back(a[static_cast<std::size_t>(y) * strideA + x * 4 + c]);
                pb.push_back(b[static_cast<std::size_t>(y) * width * 4 + x * 4 + c]);
            }
    return test::Psnr(pa.data(), pb.data(), pa.size());
}

TEST(PobbleXvid, MakeVersionPacksOneByteEach) {
    EXPECT_EQ(MakeVersion(1, 0, 0), 65536u);
    EXPECT_EQ(MakeVersion(1, 3, 7), 0x010307u);
    EXPECT_EQ(MakeVersion(0x101, 0x102, 0x103), 0x010203u);
    EXPECT_EQ(TPobbleXVIDReostClass().Version(), 65536u);
}

TEST(PobbleXvid, CloseOfANeverOpenedObjectChangesNothing) {
    TPobbleXVIDReostClass codec;
    codec.Close();
    EXPECT_FALSE(codec.Opened());
    EXPECT_LE(codec.Encode(nullptr, 0, false), 0);
}

TEST(PobbleXvid, AMissingLibraryLeavesTheObjectClosed) {
    TPobbleXVIDReostClass codec("libxvidcore-absent.so.99");
    EXPECT_FALSE(codec.Open(320, 240));
    EXPECT_FALSE(codec.Opened());
    EXPECT_FALSE(codec.ReopenEncoder(320, 240));
    const auto picture = DesktopPicture(320, 240, 1280);
    EXPECT_LE(codec.Encode(picture.data(), 1280, true), 0);
    EXPECT_FALSE(codec.Decode(picture.data(), 100, 320, 240));
}

TEST(PobbleXvid, OpeningTwiceRecreatesBothInstances) {
    TPobbleXVIDReostClass codec;
    ASSERT_TRUE(codec.Open(320, 240));
    ASSERT_TRUE(codec.Open(160, 120));
    EXPECT_TRUE(codec.Opened());
    EXPECT_EQ(codec.Width(), 160);
    ASSERT_TRUE(codec.ReopenEncoder(160, 120));
    const auto picture = DesktopPicture(160, 120, 640);
    EXPECT_GT(codec.Encode(picture.data(), 640, false), 0);
    codec.Close();
    EXPECT_FALSE(codec.Opened());
    EXPECT_FALSE(codec.Open(0, 240));
    EXPECT_FALSE(codec.Open(100000, 240));
}

struct RoundTrip {
    int width;
    int height;
    int stride;
};

class PobbleXvidRoundTrip : public testing::TestWithParam<RoundTrip> {};

// A key frame, then P-frames of a moving picture: each decoded once, each at least 30 dB.
TEST_P(PobbleXvidRoundTrip, DecodedPicturesStayAbove30dB) {
    const auto [width, height, stride] = GetParam();
    TPobbleXVIDReostClass sharer, viewer;
    ASSERT_TRUE(sharer.Open(width, height));
    ASSERT_TRUE(sharer.ReopenEncoder(width, height));
    ASSERT_TRUE(viewer.Open(width, height));
    for (int frame = 0; frame < 4; ++frame) {
        const auto picture = DesktopPicture(width, height, stride, frame * 16);
        const int length = sharer.Encode(picture.data(), stride, frame == 0);
        ASSERT_GT(length, 0);
        ASSERT_TRUE(
            viewer.Decode(sharer.EncodedBuffer(), static_cast<std::size_t>(length), width, height))
            << "frame " << frame;
        int w = 0, h = 0;
        const auto decoded = viewer.Picture(&w, &h);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        EXPECT_GE(PicturePsnr(picture, stride, decoded, width, height), 30.0) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PobbleXvidRoundTrip,
                         testing::Values(RoundTrip{320, 240, 1280}, RoundTrip{1366, 768, 5464},
                                         RoundTrip{322, 240, 1296}));

TEST(PobbleXvid, AStreamOfAnotherSizeIsNotWrittenIntoTheSmallerPicture) {
    TPobbleXVIDReostClass sharer, viewer;
    ASSERT_TRUE(sharer.Open(640, 480));
    ASSERT_TRUE(viewer.Open(320, 240));
    const auto picture = DesktopPicture(640, 480, 2560);
    const int length = sharer.Encode(picture.data(), 2560, true);
    ASSERT_GT(length, 0);
    EXPECT_FALSE(viewer.Decode(sharer.EncodedBuffer(), static_cast<std::size_t>(length), 320, 240));
    EXPECT_TRUE(viewer.Decode(sharer.EncodedBuffer(), static_cast<std::size_t>(length), 640, 480));
}

}  // namespace
}  // namespace kal
