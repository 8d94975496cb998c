/*
 * Runs pattern pictures through TVideoCompress and TVideoDecompress, then checks the codec objects
 * TOutputVideoData and TInputVideoData directly. Raw frames go in as header plus picture; the
 * compressor limits their rate by the clock, codes them and writes a new header, and the
 * decompressor turns such a frame back into header plus picture. Both fixtures share one clock and
 * one compressor, so time has to move at least 125 ms between frames that are all meant to come
 * out. The compressor must be started and the decompressor opened before use.
 */
#include <gtest/gtest.h>

#include <vector>

#include "avengine/VideoCompress.h"
#include "platform/codec/PatternFrameSource.h"
#include "tests/support/FakeClock.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

// A raw captured frame as capture hands it over: header (frame number 0, flags 0) + picture.
std::vector<std::uint8_t> RawFrame(std::uint32_t pattern, int width, int height,
                                   std::uint32_t sizeIndex = 2) {
    // Magic and BitsPerPixel keep the header's defaults. The index is not worked out from the
    // size, so a caller with another size than 320 x 240 must pass the matching one, such as 1 for
    // 176 x 144.
    std::vector<std::uint8_t> frame(TVideoPackHeader::kSize + BgrFrameBytes(width, height));
    TVideoPackHeader h;
    h.SizeIndex = sizeIndex;
    h.Width = width;
    h.Height = height;
    h.FrameLen = static_cast<std::uint32_t>(BgrFrameBytes(width, height));
    h.Write(frame.data());
    DrawPatternFrame(pattern, width, height, frame.data() + TVideoPackHeader::kSize);
    return frame;
}

// Takes the bytes out of the coder's output pointer, so a test can hold several frames while the
// coder goes on working.
std::vector<std::uint8_t> Copy(const std::uint8_t* data, std::size_t len) {
    return {data, data + len};
}

// GoogleTest builds a new fixture for each test, so the clock, the frame counter and the codec
// state never carry over from one test to another.
class VideoCompressTest : public ::testing::Test {
protected:
    // Compresses at `now`; the compressed frame, or empty when none came out.
    std::vector<std::uint8_t> CompressAt(std::uint32_t now, const std::vector<std::uint8_t>& raw) {
        // The clock is set first because Compress reads it both for the rate limit and for the
        // tick in the header.
        clock.Set(now);
        std::size_t len = 0;
        const std::uint8_t* out = nullptr;
        // Compress reports success as 0, unlike Decode, which returns true. A throttled frame and
        // a refused one both come back empty, so tests of refusals must rule out throttling by
        // their timing.
        if (compress.Compress(raw.data(), raw.size(), len, out) != 0) return {};
        return Copy(out, len);
    }

    test::FakeClock clock{100000};
    TVideoCompress compress{clock};
};

// With 125 ms required, the frame at 100 ms is too early and the one at 200 passes; the one at 300
// is again only 100 ms after the last accepted. The real output is therefore 5 frames a second,
// not 8.
TEST_F(VideoCompressTest, FramesEvery100msGoOutEverySecondOneAt8PerSecond) {
    compress.Start();
    ASSERT_TRUE(compress.Started());
    const auto raw = RawFrame(0, 320, 240);
    std::vector<bool> out;
    for (int i = 0; i < 10; ++i) out.push_back(!CompressAt(100000 + i * 100, raw).empty());
    EXPECT_EQ(out,
              (std::vector<bool>{true, false, true, false, true, false, true, false, true, false}));
}

// The header of each compressed frame: counted from 0, flags 2 (+128 for a key frame), the
// compression tick, the coded length.
TEST_F(VideoCompressTest, CompressedFramesCarryTheirHeader) {
    compress.KeyInterval = 4;
    compress.Start();
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Steps of exactly 125 ms are the shortest that let every frame through.
        const std::uint32_t now = 100000 + i * 125;
        const auto out = CompressAt(now, RawFrame(i, 320, 240));
        ASSERT_FALSE(out.empty()) << i;
        const auto h = TVideoPackHeader::Read(out.data());
        EXPECT_EQ(h.Magic, 9991u);
        // The raw frames all carry number 0, so this number comes from the compressor's own
        // counter.
        EXPECT_EQ(h.FrameNo, i);
        EXPECT_EQ(h.SizeIndex, 2u);
        EXPECT_EQ(h.Width, 320u);
        EXPECT_EQ(h.Height, 240u);
        EXPECT_EQ(h.BitsPerPixel, 24u);
        EXPECT_EQ(h.Tick, now);
        // With a key interval of 4, frames 0 and 4 are key frames and carry 128 + 2 = 130.
        EXPECT_EQ(h.Flags, i % 4 == 0 ? 130 : 2) << i;
        EXPECT_EQ(h.FrameLen, out.size() - TVideoPackHeader::kSize);
        EXPECT_EQ(h.ChunkLen, 0u);
    }
}

// Without a restart the third frame would carry number 2. It has to be a key frame, since a
// picture of a new size cannot build on the ones before it.
TEST_F(VideoCompressTest, AnotherSizeRestartsTheCodecAndTheCounter) {
    compress.Start();
    ASSERT_FALSE(CompressAt(100000, RawFrame(0, 320, 240)).empty());
    ASSERT_FALSE(CompressAt(100125, RawFrame(1, 320, 240)).empty());
    const auto out = CompressAt(100250, RawFrame(2, 176, 144, 1));
    ASSERT_FALSE(out.empty());
    const auto h = TVideoPackHeader::Read(out.data());
    EXPECT_EQ(h.FrameNo, 0u);
    EXPECT_EQ(h.SizeIndex, 1u);
    EXPECT_EQ(h.Width, 176u);
    EXPECT_EQ(h.Height, 144u);
    EXPECT_TRUE(h.IsKey());
}

TEST_F(VideoCompressTest, TheRateTableSetsTheCodecsBitRate) {
    // Indexes outside the table are clamped to its ends: -1 gives the rate of entry 0, and 8 that
    // of entry 7.
    const std::pair<int, int> cases[] = {
        {0, 90000}, {3, 256000}, {7, 1024000}, {-1, 90000}, {8, 1024000}};
    for (auto [index, bits] : cases) {
        compress.VideoRate = index;
        // Start is called again for each row with no Stop between, so it has to take up the new
        // VideoRate on a compressor that is already running.
        compress.Start();
        EXPECT_EQ(compress.BitRate(), bits) << index;
    }
}

// Raw frames that do not describe a picture the path takes never reach the codec.
TEST_F(VideoCompressTest, MalformedRawFramesAreRefused) {
    compress.Start();
    struct Case {
        const char* what;
        std::uint32_t width, height, frameLen;
        std::size_t size;
    };
    const std::size_t full = TVideoPackHeader::kSize + BgrFrameBytes(320, 240);
    // In the first row the length 0 does agree with 0 x 240 x 3, so the zero width itself must be
    // refused. The last row leaves 36 bytes, one less than a header.
    const Case cases[] = {
        {"no width", 0, 240, 0, full},
        {"too wide", 642, 240, 642 * 240 * 3, full},
        {"too high", 320, 482, 320 * 482 * 3, full},
        {"length beyond the data", 320, 240, 320 * 240 * 3, full - 1},
        {"length not the picture's", 320, 240, 1000, full},
        {"header cut short", 320, 240, 320 * 240 * 3, 36},
    };
    std::uint32_t now = 100000;
    for (const auto& c : cases) {
        auto raw = RawFrame(0, 320, 240);
        TVideoPackHeader h = TVideoPackHeader::Read(raw.data());
        h.Width = c.width;
        h.Height = c.height;
        h.FrameLen = c.frameLen;
        h.Write(raw.data());
        // The min keeps resize from ever lengthening the frame.
        raw.resize(std::min(raw.size(), c.size));
        // A second between attempts means the rate limit is never the reason for an empty result.
        EXPECT_TRUE(CompressAt(now += 1000, raw).empty()) << c.what;
    }
    // A good frame still passes, so the refusals left the compressor usable.
    EXPECT_FALSE(CompressAt(now += 1000, RawFrame(0, 320, 240)).empty());
}

// Inherits the compressor so that the decompressor is fed real coded frames instead of stored
// ones.
class VideoDecompressTest : public VideoCompressTest {
protected:
    // Compressed frames of the pattern, frame i at 125 ms steps.
    std::vector<std::vector<std::uint8_t>> Stream(int frames, int width, int height,
                                                  std::uint32_t sizeIndex) {
        std::vector<std::vector<std::uint8_t>> out;
        for (int i = 0; i < frames; ++i) {
            // The time advances before use and is kept in start_, so a second Stream call carries
            // on 125 ms after the first one ended and none of its frames is throttled.
            out.push_back(CompressAt(start_ += 125, RawFrame(i, width, height, sizeIndex)));
            EXPECT_FALSE(out.back().empty());
        }
        return out;
    }

    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& frame) {
        std::size_t len = 0;
        const std::uint8_t* out = nullptr;
        if (!decompress.Decode(frame.data(), frame.size(), len, out)) return {};
        return Copy(out, len);
    }

    std::uint32_t start_ = 100000;
    TVideoDecompress decompress;
};

TEST_F(VideoDecompressTest, PicturesComeBackWithTheirHeaderAcrossASizeChange) {
    compress.Start();
    decompress.Open();
    auto stream = Stream(3, 176, 144, 1);
    for (const auto& f : Stream(3, 320, 240, 2)) stream.push_back(f);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        const auto picture = Decode(stream[i]);
        ASSERT_FALSE(picture.empty()) << i;
        const auto in = TVideoPackHeader::Read(stream[i].data());
        const auto h = TVideoPackHeader::Read(picture.data());
        EXPECT_EQ(h.FrameNo, in.FrameNo);
        EXPECT_EQ(h.Flags, in.Flags);
        EXPECT_EQ(h.Width, in.Width);
        // The length now describes the decoded picture, 76,032 bytes at 176 x 144, and no longer
        // the coded data.
        EXPECT_EQ(h.FrameLen, BgrFrameBytes(in.Width, in.Height));
        ASSERT_EQ(picture.size(), TVideoPackHeader::kSize + h.FrameLen);
        // Each Stream call starts again at pattern 0, so frame 3 of the joined stream is compared
        // with pattern 0.
        const auto source = PatternFrame(i % 3, in.Width, in.Height);
        // The codec loses detail, so pictures are compared by signal-to-noise ratio and not byte
        // by byte.
        EXPECT_GT(
            test::Psnr(source.data(), picture.data() + TVideoPackHeader::kSize, source.size()),
            30.0)
            << i;
    }
}

// A compressed frame of no data is the sender's "nothing changed": the last picture again.
TEST_F(VideoDecompressTest, AFrameOfNoDataShowsTheLastPictureAgain) {
    compress.Start();
    decompress.Open();
    const auto stream = Stream(1, 176, 144, 1);
    const auto first = Decode(stream[0]);
    ASSERT_FALSE(first.empty());
    auto empty = stream[0];
    empty.resize(TVideoPackHeader::kSize);
    TVideoPackHeader h = TVideoPackHeader::Read(empty.data());
    // The rest of the header stays that of the first frame, so the size still matches; flags 2 has
    // no key bit.
    h.FrameNo = 1;
    h.Flags = 2;
    h.FrameLen = 0;
    h.Write(empty.data());
    const auto again = Decode(empty);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_TRUE(std::equal(again.begin() + TVideoPackHeader::kSize, again.end(),
                           first.begin() + TVideoPackHeader::kSize));
    EXPECT_EQ(TVideoPackHeader::Read(again.data()).FrameNo, 1u);
}

// Only frames whose header names a size the path takes and whose length fits reach the codec;
// a picture that decodes to another size than its header says is dropped.
TEST_F(VideoDecompressTest, MalformedFramesAndMismatchedPicturesAreDropped) {
    compress.Start();
    decompress.Open();
    const auto frame = Stream(1, 176, 144, 1)[0];
    struct Case {
        const char* what;
        std::uint32_t width, height, frameLen;
        std::size_t size;
    };
    const std::uint32_t len = static_cast<std::uint32_t>(frame.size() - TVideoPackHeader::kSize);
    // The last row passes the header checks, as 320 x 240 is an accepted size and the length fits.
    // It is dropped only after decoding, when the picture turns out to be 176 x 144.
    const Case cases[] = {
        {"no height", 176, 0, len, frame.size()},
        {"too wide", 700, 144, len, frame.size()},
        {"too high", 176, 500, len, frame.size()},
        {"length beyond the data", 176, 144, len + 1, frame.size()},
        {"header cut short", 176, 144, len, 20},
        {"decodes to another size", 320, 240, len, frame.size()},
    };
    for (const auto& c : cases) {
        auto bad = frame;
        TVideoPackHeader h = TVideoPackHeader::Read(bad.data());
        h.Width = c.width;
        h.Height = c.height;
        h.FrameLen = c.frameLen;
        h.Write(bad.data());
        bad.resize(c.size);
        EXPECT_TRUE(Decode(bad).empty()) << c.what;
    }
    EXPECT_FALSE(Decode(frame).empty());
}

TEST_F(VideoDecompressTest, NothingDecodesWhileClosed) {
    compress.Start();
    // The first frame of a stream is a key frame, so it can be decoded right after Open with
    // nothing before it.
    const auto frame = Stream(1, 176, 144, 1)[0];
    EXPECT_TRUE(Decode(frame).empty());
    decompress.Open();
    EXPECT_FALSE(Decode(frame).empty());
    decompress.Close();
    EXPECT_TRUE(Decode(frame).empty());
}

// The activation rules of the codec layer, each refusal with its message.
TEST(VideoCodecLayer, ActivationNeedsAFormatAndAHandler) {
    TOutputVideoData noFormat;
    noFormat.SetFormat({});
    EXPECT_THROW(noFormat.SetActive(true), TVideoCodecError);
    // The argument 0 leaves the object without a handler, so a valid format alone is not enough to
    // activate it.
    TOutputVideoData noHandler(0);
    noHandler.SetFormat({160, 120, 24});
    EXPECT_THROW(noHandler.SetActive(true), TVideoCodecError);

    TOutputVideoData output;
    int formats = 0;
    // Adds 1 only when the reported width is 176, so a count of 1 shows that the callback ran with
    // the new format.
    output.OnFormat = [&](const TVideoFormat& f) { formats += f.Width == 176; };
    output.SetFormat({176, 144, 24});
    EXPECT_EQ(formats, 1);
    EXPECT_EQ(output.FrameSize(), 176u * 144 * 3);
    EXPECT_TRUE(output.Start());
    // The format is locked while the object is active: the call throws and the old width stays.
    // Stop has to come before another SetFormat.
    EXPECT_THROW(output.SetFormat({320, 240, 24}), TVideoCodecError);
    EXPECT_EQ(output.Width(), 176);
    output.Stop();
    EXPECT_FALSE(output.Active());

    // A codec that cannot open leaves the object inactive.
    output.SetFormat({175, 144, 24});
    // Start reports a failed open by returning false, where SetActive throws for a missing format
    // or handler.
    EXPECT_FALSE(output.Start());

    TInputVideoData input;
    EXPECT_THROW(input.SetActive(true), TVideoCodecError);
    TInputVideoData inputNoHandler(0);
    inputNoHandler.SetFormat({160, 120, 24, kVideoHandler});
    EXPECT_THROW(inputNoHandler.SetActive(true), TVideoCodecError);
    input.SetFormat({160, 120, 24, kVideoHandler});
    EXPECT_TRUE(input.Start());
    // A failed Reopen does not fall back to the format that was running; the object ends up
    // inactive.
    EXPECT_FALSE(input.Reopen(0, 0, 0));
    EXPECT_FALSE(input.Active());
}

TEST(VideoCodecLayer, OnlyFramesOfTheFormatsSizeAreCompressed) {
    TOutputVideoData output;
    output.SetFormat({160, 120, 24});
    ASSERT_TRUE(output.Start());
    const auto picture = PatternFrame(0, 160, 120);
    std::size_t size = 0;
    const std::uint8_t* data = nullptr;
    bool key = false;
    // Three bytes are one pixel at 24 bits, so even a picture one pixel short is refused. The
    // refusal does not disturb the codec: the next whole picture is coded as the first, a key
    // frame.
    EXPECT_FALSE(output.Compress(picture.data(), picture.size() - 3, size, data, key));
    ASSERT_TRUE(output.Compress(picture.data(), picture.size(), size, data, key));
    EXPECT_GT(size, 0u);
    EXPECT_TRUE(key);
}

}  // namespace
}  // namespace kal
