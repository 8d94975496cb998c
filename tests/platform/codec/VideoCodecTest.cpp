/*
 * Round-trips generated pictures through the video encoder and decoder and checks what comes back,
 * then probes the edges: unknown codes, refused settings, short buffers, missing data and foreign
 * sizes. EncodePattern turns numbered pattern pictures into coded frames with their key flags, and
 * the tests feed those to a decoder in the same order, because a stream has to start at its key
 * frame. Both codec objects are made by code through Create and must be opened before use. Sizes
 * come back as positive byte counts, and failures mostly as -1.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

struct CodedFrame {
    std::vector<std::uint8_t> data;
    bool key = false;
};

// Encodes pictures 0 to frames - 1 with an encoder that is already open. It stops at the first
// failure and returns what it has, so callers compare the size of the result with the count they
// asked for before they index into it.
std::vector<CodedFrame> EncodePattern(VideoEncoder& encoder, int width, int height, int frames) {
    std::vector<CodedFrame> out;
    std::vector<std::uint8_t> buffer(encoder.MaxCodedBytes());
    for (int n = 0; n < frames; ++n) {
        const auto picture = PatternFrame(n, width, height);
        bool key = false;
        const int size = encoder.Encode(picture.data(), buffer.data(), buffer.size(), key);
        EXPECT_GT(size, 0) << "frame " << n;
        if (size <= 0) break;
        // Copies just the bytes of this frame, as buffer is overwritten by the next one.
        out.push_back({{buffer.begin(), buffer.begin() + size}, key});
    }
    return out;
}

struct SizeCase {
    int width, height, bitRate, keyInterval;
};

class VideoCodecRoundTrip : public ::testing::TestWithParam<SizeCase> {};

// Every picture comes back at once, at its size, above 30 dB against its source; key frames
// open the stream and come at least every KeyInterval frames.
TEST_P(VideoCodecRoundTrip, PicturesComeBackFrameByFrame) {
    const SizeCase c = GetParam();
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    auto decoder = VideoDecoder::Create(kVideoCodecDivx);
    ASSERT_TRUE(encoder && decoder);
    ASSERT_TRUE(encoder->Open({c.width, c.height, c.bitRate, c.keyInterval, 8}));
    ASSERT_TRUE(decoder->Open(c.width, c.height));

    // Three whole intervals plus one frame. With an interval of 10 that is 31 frames, 0 to 30, so
    // at least three key frames must follow the opening one.
    const auto coded = EncodePattern(*encoder, c.width, c.height, 3 * c.keyInterval + 1);
    ASSERT_EQ(coded.size(), static_cast<std::size_t>(3 * c.keyInterval + 1));
    int sinceKey = 0;
    // Sized for the largest case in the table and shared by them all; smaller pictures fill just
    // the front of it, which is why the returned size is checked and not the buffer's.
    std::vector<std::uint8_t> picture(BgrFrameBytes(640, 480));
    for (std::size_t n = 0; n < coded.size(); ++n) {
        if (n == 0) {
            EXPECT_TRUE(coded[n].key);
        }
        // Counts the frames since the last key frame. With an interval of 10 it may reach 9; a
        // tenth frame in a row without a key fails.
        sinceKey = coded[n].key ? 0 : sinceKey + 1;
        EXPECT_LT(sinceKey, c.keyInterval) << "frame " << n;

        int w = 0, h = 0;
        const int size = decoder->Decode(coded[n].data.data(), coded[n].data.size(), picture.data(),
                                         picture.size(), w, h);
        // Fatal, because the checks below read a full picture from the buffer.
        ASSERT_EQ(size, static_cast<int>(BgrFrameBytes(c.width, c.height))) << "frame " << n;
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.height);
        const auto source = PatternFrame(n, c.width, c.height);
        // With the usual peak of 255, 30 dB is a mean squared error of about 65.
        EXPECT_GT(test::Psnr(source.data(), picture.data(), source.size()), 30.0) << "frame " << n;
        // The number read back from the picture itself shows that the decoder neither delays nor
        // swaps frames, which a similarity measure could miss between pictures that look alike.
        EXPECT_EQ(ReadPatternNumber(picture.data(), w, h), n);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, VideoCodecRoundTrip,
    ::testing::Values(SizeCase{160, 120, 90000, 10}, SizeCase{176, 144, 256000, 10},
                      SizeCase{320, 240, 256000, 5}, SizeCase{640, 480, 1024000, 10}),
    [](const auto& param) {
        // Gives names such as 160x120. They have to differ within the suite, so a second case of
        // the same size would need the bit rate or interval in its name as well.
        return std::to_string(param.param.width) + "x" + std::to_string(param.param.height);
    });

TEST(VideoCodec, OnlyMpeg4IsKnown) {
    EXPECT_EQ(VideoEncoder::Create(FourCC('H', '2', '6', '4')), nullptr);
    EXPECT_EQ(VideoDecoder::Create(FourCC('L', 'M', 'V', '4')), nullptr);
}

TEST(VideoCodec, EncoderRefusesSizesItCannotCode) {
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    // In turn: no width, an odd width, an odd height, 642 (even, yet still refused), a bit rate of
    // 0 and a key interval of 0. One encoder takes them all, so a refused Open must leave it
    // closed.
    for (auto s : {VideoEncoderSettings{0, 120}, VideoEncoderSettings{161, 120},
                   VideoEncoderSettings{160, 121}, VideoEncoderSettings{642, 480},
                   VideoEncoderSettings{320, 240, 0}, VideoEncoderSettings{320, 240, 256000, 0}}) {
        EXPECT_FALSE(encoder->Open(s)) << s.Width << "x" << s.Height;
        EXPECT_FALSE(encoder->IsOpen());
    }
    std::vector<std::uint8_t> out(1000);
    // Starts as true so that the check below proves that a failing Encode clears the flag. The
    // encoder is still closed here, since each Open above was refused.
    bool key = true;
    const auto picture = PatternFrame(0, 160, 120);
    EXPECT_EQ(encoder->Encode(picture.data(), out.data(), out.size(), key), -1);
    EXPECT_FALSE(key);
}

TEST(VideoCodec, TooSmallACapacityFailsInsteadOfOverrunning) {
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    ASSERT_TRUE(encoder->Open({160, 120}));
    const auto picture = PatternFrame(0, 160, 120);
    std::vector<std::uint8_t> out(16);
    bool key = false;
    EXPECT_EQ(encoder->Encode(picture.data(), out.data(), out.size(), key), -1);

    // The same encoder goes on after the failed call: given MaxCodedBytes of room, the picture
    // must now be coded.
    out.resize(encoder->MaxCodedBytes());
    const int size = encoder->Encode(picture.data(), out.data(), out.size(), key);
    ASSERT_GT(size, 0);
    auto decoder = VideoDecoder::Create(kVideoCodecDivx);
    ASSERT_TRUE(decoder->Open(160, 120));
    // One byte short of a picture: the decoder has to refuse it rather than deliver a cut one.
    std::vector<std::uint8_t> small(BgrFrameBytes(160, 120) - 1);
    int w = 0, h = 0;
    EXPECT_EQ(decoder->Decode(out.data(), size, small.data(), small.size(), w, h), -1);
}

// A frame that the sender left out (no data) shows the last picture again; before any picture
// there is nothing to show.
TEST(VideoCodec, NullFrameRepeatsTheLastPicture) {
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    auto decoder = VideoDecoder::Create(kVideoCodecDivx);
    ASSERT_TRUE(encoder->Open({176, 144}));
    ASSERT_TRUE(decoder->Open(176, 144));
    std::vector<std::uint8_t> picture(BgrFrameBytes(176, 144));
    int w = 0, h = 0;
    EXPECT_EQ(decoder->Decode(nullptr, 0, picture.data(), picture.size(), w, h), -1);

    const auto coded = EncodePattern(*encoder, 176, 144, 1);
    ASSERT_EQ(coded.size(), 1u);
    const int size = decoder->Decode(coded[0].data.data(), coded[0].data.size(), picture.data(),
                                     picture.size(), w, h);
    ASSERT_GT(size, 0);
    std::vector<std::uint8_t> again(picture.size());
    // Cleared so that the values checked below must come from the repeating call and not from the
    // one before it.
    w = h = 0;
    EXPECT_EQ(decoder->Decode(nullptr, 0, again.data(), again.size(), w, h), size);
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 144);
    EXPECT_EQ(again, picture);
}

TEST(VideoCodec, GarbageFailsOrGivesNothingWithoutTouchingTheDecoderState) {
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    auto decoder = VideoDecoder::Create(kVideoCodecDivx);
    ASSERT_TRUE(encoder->Open({160, 120}));
    ASSERT_TRUE(decoder->Open(160, 120));
    std::vector<std::uint8_t> picture(BgrFrameBytes(160, 120));
    int w = 0, h = 0;
    const std::vector<std::uint8_t> garbage(500, 0x5a);
    // Both 0 (no picture) and a negative result (failure) are accepted; what matters is that no
    // picture is reported.
    EXPECT_LE(decoder->Decode(garbage.data(), garbage.size(), picture.data(), picture.size(), w, h),
              0);
    // The stream decodes from its key frame on all the same.
    const auto coded = EncodePattern(*encoder, 160, 120, 2);
    ASSERT_EQ(coded.size(), 2u);
    for (const auto& frame : coded) {
        EXPECT_EQ(decoder->Decode(frame.data.data(), frame.data.size(), picture.data(),
                                  picture.size(), w, h),
                  static_cast<int>(picture.size()));
    }
}

// A picture from a stream of another size comes back at the stream's own size, so that the
// caller can see that it differs from what it announced.
TEST(VideoCodec, DecoderReportsTheStreamsOwnSize) {
    auto encoder = VideoEncoder::Create(kVideoCodecDivx);
    auto decoder = VideoDecoder::Create(kVideoCodecDivx);
    ASSERT_TRUE(encoder->Open({320, 240}));
    ASSERT_TRUE(decoder->Open(160, 120));
    const auto coded = EncodePattern(*encoder, 320, 240, 1);
    ASSERT_EQ(coded.size(), 1u);
    // Roomy enough for the 320x240 stream; a buffer for the announced 160x120 would be too small
    // for it.
    std::vector<std::uint8_t> picture(BgrFrameBytes(640, 480));
    int w = 0, h = 0;
    EXPECT_EQ(decoder->Decode(coded[0].data.data(), coded[0].data.size(), picture.data(),
                              picture.size(), w, h),
              static_cast<int>(BgrFrameBytes(320, 240)));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
}

}  // namespace
}  // namespace kal
