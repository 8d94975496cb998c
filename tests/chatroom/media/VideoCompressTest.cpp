#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "chatroom/media/VideoCompress.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "tests/support/FakeClock.h"
#include "tests/support/VideoQuality.h"

namespace kal::room {
namespace {

using kal::test::FakeClock;

// A raw captured frame as capture hands it over: the header (frame number 0, no flags) and
// the pattern picture.
std::vector<std::uint8_t> RawFrame(std::uint32_t number, int width, int height) {
    TVideoPackHeader h;
    h.SizeIndex =
        static_cast<std::uint32_t>(VideoDispModeOf(width, height).value_or(TVideoDispMode::vm320));
    h.Width = static_cast<std::uint32_t>(width);
    h.Height = static_cast<std::uint32_t>(height);
    h.FrameLen = static_cast<std::uint32_t>(BgrFrameBytes(width, height));
    std::vector<std::uint8_t> frame(TVideoPackHeader::kSize);
    h.Write(frame.data());
    const auto picture = PatternFrame(number, width, height);
    frame.insert(frame.end(), picture.begin(), picture.end());
    return frame;
}

// A compressor set up as the room's video sender sets it.
struct Sender {
    explicit Sender(std::uint32_t start = 1000) : clock(start), compress(clock) {
        compress.FrameRate = 8;
        compress.KeyInterval = 15;
        compress.CompressFrameRate = 8;
        compress.SetVideoMode(2);
        compress.Start();
    }

    // The compressed frame, or nothing when Compress returned -1.
    std::optional<std::vector<std::uint8_t>> Send(const std::vector<std::uint8_t>& raw) {
        std::size_t len = 0;
        const std::uint8_t* out = nullptr;
        if (compress.Compress(raw.data(), raw.size(), len, out) != 0) return std::nullopt;
        EXPECT_NE(out, nullptr);
        return std::vector<std::uint8_t>(out, out + len);
    }
    std::optional<std::vector<std::uint8_t>> SendPattern(std::uint32_t n, int w = 320,
                                                         int h = 240) {
        return Send(RawFrame(n, w, h));
    }

    FakeClock clock;
    TVideoCompress compress;
};

// The picture frame, or nothing when Decode returned false.
std::optional<std::vector<std::uint8_t>> Receive(TVideoDecompress& decompress,
                                                 const std::vector<std::uint8_t>& frame) {
    std::size_t len = 0;
    const std::uint8_t* out = nullptr;
    if (!decompress.Decode(frame.data(), frame.size(), len, out)) return std::nullopt;
    return std::vector<std::uint8_t>(out, out + len);
}

TVideoPackHeader HeaderOf(const std::vector<std::uint8_t>& frame) {
    return TVideoPackHeader::Read(frame.data());
}

// A copy of the frame with header fields changed.
std::vector<std::uint8_t> Rewritten(std::vector<std::uint8_t> frame, std::uint32_t width,
                                    std::uint32_t height) {
    auto h = HeaderOf(frame);
    h.Width = width;
    h.Height = height;
    h.Write(frame.data());
    return frame;
}

// A test name from a case's description.
std::string CaseName(const char* what) {
    std::string name;
    for (const char* c = what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// --- TVideoCompress ---

// The frames that leave carry the header as the sender and the jitter buffer read it: tag,
// frame number counted from 0, the size, 24 bits, tick 0, flags 2 (+128 on key frames, every
// 15th), the coded length; and they decode back above 30 dB with the header passed through.
TEST(RoomVideoCompress, FramesRoundTripBehindTheirHeader) {
    Sender sender;
    TVideoDecompress decompress;
    decompress.Open();
    for (std::uint32_t n = 0; n < 31; ++n) {
        const auto coded = sender.SendPattern(n);
        ASSERT_TRUE(coded) << "frame " << n;
        const auto h = HeaderOf(*coded);
        EXPECT_EQ(h.Magic, 9991u);
        EXPECT_EQ(h.FrameNo, n);
        EXPECT_EQ(h.SizeIndex, 2u);
        EXPECT_EQ(h.Width, 320u);
        EXPECT_EQ(h.Height, 240u);
        EXPECT_EQ(h.BitsPerPixel, 24u);
        EXPECT_EQ(h.Tick, 0u);
        EXPECT_EQ(h.Flags, n % 15 == 0 ? 130 : 2) << "frame " << n;
        EXPECT_EQ(h.FrameLen, coded->size() - TVideoPackHeader::kSize);
        EXPECT_EQ(h.ChunkLen, 0u);

        const auto picture = Receive(decompress, *coded);
        ASSERT_TRUE(picture) << "frame " << n;
        const auto p = HeaderOf(*picture);
        EXPECT_EQ(p.FrameNo, n);
        EXPECT_EQ(p.Flags, h.Flags);
        EXPECT_EQ(p.SizeIndex, 2u);
        EXPECT_EQ(p.FrameLen, BgrFrameBytes(320, 240));
        ASSERT_EQ(picture->size(), TVideoPackHeader::kSize + BgrFrameBytes(320, 240));
        const auto source = PatternFrame(n, 320, 240);
        EXPECT_GT(kal::test::Psnr(source.data(), picture->data() + TVideoPackHeader::kSize,
                                  source.size()),
                  30.0)
            << "frame " << n;
        sender.clock.Advance(125);
    }
}

// The rate limit: raw frames every `gap` ms at a compress frame rate; which of ten go out.
struct RateCase {
    const char* what;
    int compressFrameRate;
    std::uint32_t gap;
    std::vector<bool> out;
    friend void PrintTo(const RateCase& c, std::ostream* os) { *os << c.what; }
};

class RoomVideoCompressRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(RoomVideoCompressRate, LetsFramesThroughAtMostAtItsRate) {
    const RateCase c = GetParam();
    Sender sender;
    sender.compress.CompressFrameRate = c.compressFrameRate;
    std::vector<bool> out;
    for (std::uint32_t n = 0; n < c.out.size(); ++n) {
        out.push_back(sender.SendPattern(n).has_value());
        sender.clock.Advance(c.gap);
    }
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(sender.compress.FrameCounter(),
              static_cast<std::uint32_t>(std::count(c.out.begin(), c.out.end(), true)))
        << "dropped frames take no number";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVideoCompressRate,
    ::testing::Values(
        // 1000 div 8 = 125 ms: frames every 100 ms go out every second time.
        RateCase{"8 fps, frames every 100 ms", 8, 100, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
        RateCase{"8 fps, frames every 125 ms", 8, 125, {1, 1, 1, 1, 1, 1}},
        RateCase{"8 fps, frames every 124 ms", 8, 124, {1, 0, 1, 0, 1, 0}},
        RateCase{"4 fps, frames every 100 ms", 4, 100, {1, 0, 0, 1, 0, 0, 1, 0, 0}},
        // A rate of 0 would divide by zero: it limits as 1 fps.
        RateCase{"0 fps, frames every 500 ms", 0, 500, {1, 0, 1, 0, 1}}),
    [](const auto& param) { return CaseName(param.param.what); });

// Changing the compress frame rate takes effect with the next frame; the encoder keeps the
// frame rate it was made with until it is restarted.
TEST(RoomVideoCompress, TheRateLimitChangesAtOnceTheEncodersRateAtRestart) {
    Sender sender;
    ASSERT_TRUE(sender.SendPattern(0));
    sender.clock.Advance(60);
    EXPECT_FALSE(sender.SendPattern(1)) << "60 ms after a frame at 8 fps";
    sender.compress.CompressFrameRate = 16;  // 62 ms
    sender.clock.Advance(2);
    EXPECT_TRUE(sender.SendPattern(2)) << "62 ms after a frame at 16 fps";

    // A frame rate no encoder can be made with shows whether the running one was touched.
    sender.compress.FrameRate = 0;
    sender.clock.Advance(100);
    EXPECT_TRUE(sender.SendPattern(3)) << "the running encoder keeps its rate";
    sender.compress.Start();
    sender.clock.Advance(100);
    EXPECT_FALSE(sender.SendPattern(4)) << "restarted with the new rate";
    EXPECT_TRUE(sender.compress.Started());
}

// A raw frame of another size restarts the encoder: the next frame out is a key frame of the
// new size with frame number 0. The mode set before Start only picks the first encoder's size.
TEST(RoomVideoCompress, AnotherSizeRestartsTheEncoderAndTheNumbering) {
    Sender sender;
    for (std::uint32_t n = 0; n < 3; ++n) {
        ASSERT_TRUE(sender.SendPattern(n));
        sender.clock.Advance(125);
    }
    const auto coded = sender.SendPattern(3, 176, 144);
    ASSERT_TRUE(coded);
    const auto h = HeaderOf(*coded);
    EXPECT_EQ(h.FrameNo, 0u);
    EXPECT_EQ(h.SizeIndex, 1u);
    EXPECT_EQ(h.Width, 176u);
    EXPECT_EQ(h.Height, 144u);
    EXPECT_TRUE(h.IsKey());
    EXPECT_EQ(sender.compress.Width(), 176);

    // A new mode only changes what the next frame is compared with: a frame of another size
    // than the mode's restarts the encoder again.
    sender.compress.SetVideoMode(4);
    EXPECT_TRUE(sender.compress.Started());
    sender.clock.Advance(125);
    const auto next = sender.SendPattern(4, 176, 144);
    ASSERT_TRUE(next);
    EXPECT_EQ(HeaderOf(*next).FrameNo, 0u);
    EXPECT_EQ(HeaderOf(*next).SizeIndex, 1u);
}

// Raw frames whose header does not describe the bytes behind it never reach the encoder and
// leave it as it was.
TEST(RoomVideoCompress, RefusesFramesTheirHeaderDoesNotDescribe) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> frame;
    };
    auto raw = RawFrame(0, 320, 240);
    auto lengthOff = raw;
    {
        auto h = HeaderOf(lengthOff);
        h.FrameLen -= 3;
        h.Write(lengthOff.data());
    }
    const Case cases[] = {
        {"shorter than a header", {raw.begin(), raw.begin() + 36}},
        {"picture cut short", {raw.begin(), raw.end() - 1}},
        {"length not the size's", lengthOff},
        {"wider than 640", Rewritten(raw, 642, 120)},
        {"no width", Rewritten(raw, 0, 240)},
    };
    for (const auto& c : cases) {
        Sender sender;
        EXPECT_FALSE(sender.Send(c.frame)) << c.what;
        EXPECT_EQ(sender.compress.Width(), 320) << c.what;
        EXPECT_TRUE(sender.SendPattern(0)) << c.what << ": the encoder goes on";
    }
}

TEST(RoomVideoCompress, StoppedItCompressesNothing) {
    Sender sender;
    sender.compress.Stop();
    EXPECT_FALSE(sender.compress.Started());
    EXPECT_FALSE(sender.SendPattern(0));
}

// --- TVideoDecompress ---

// Coded frames of one size and of another, and a header that lies about them.
struct Streams {
    Streams() {
        Sender a, b;
        for (std::uint32_t n = 0; n < 3; ++n) {
            big.push_back(*a.SendPattern(n, 320, 240));
            small.push_back(*b.SendPattern(n, 176, 144));
            a.clock.Advance(125);
            b.clock.Advance(125);
        }
    }
    std::vector<std::vector<std::uint8_t>> big, small;
};

// What Decode gives for a frame, after a decompressor has decoded big[0]: the mend drops
// headers above 640 x 480 and pictures whose size is not the header's, without reopening.
struct DecodeCase {
    const char* what;
    std::vector<std::uint8_t> (*frame)(const Streams&);
    bool picture;
    bool nextDecodes;  // whether the big stream's next delta frame still decodes afterwards
    friend void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.what; }
};

class RoomVideoDecompressCases : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RoomVideoDecompressCases, DecodesOnlyWhatItsHeaderDescribes) {
    const DecodeCase c = GetParam();
    static const Streams streams;
    TVideoDecompress decompress;
    decompress.Open();
    ASSERT_TRUE(Receive(decompress, streams.big[0]));
    const auto frame = c.frame(streams);
    const auto out = Receive(decompress, frame);
    EXPECT_EQ(out.has_value(), c.picture) << c.what;
    if (out) {
        const auto h = HeaderOf(*out);
        EXPECT_EQ(h.FrameLen, BgrFrameBytes(static_cast<int>(h.Width), static_cast<int>(h.Height)));
        EXPECT_EQ(out->size(), TVideoPackHeader::kSize + h.FrameLen);
    }
    // A decoder that was neither reopened nor fed another stream goes on with the big one.
    const auto& next = frame == streams.big[1] ? streams.big[2] : streams.big[1];
    EXPECT_EQ(Receive(decompress, next).has_value(), c.nextDecodes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RoomVideoDecompressCases,
    ::testing::Values(
        DecodeCase{"the next frame", [](const Streams& s) { return s.big[1]; }, true, true},
        // Another size reopens the decoder before decoding: its key frame decodes.
        DecodeCase{"another size's key frame", [](const Streams& s) { return s.small[0]; }, true,
                   false},
        DecodeCase{"a header wider than 640",
                   [](const Streams& s) { return Rewritten(s.big[1], 704, 240); }, false, true},
        DecodeCase{"a header taller than 480",
                   [](const Streams& s) { return Rewritten(s.big[1], 320, 576); }, false, true},
        DecodeCase{"a header of no size",
                   [](const Streams& s) { return Rewritten(s.big[1], 0, 0); }, false, true},
        // 176 x 144 coded, 320 x 240 claimed: same size as the decoder's, so no reopen; the
        // picture disagrees with the header and is dropped (its parameter sets replaced the big
        // stream's in the decoder).
        DecodeCase{"a picture bigger than its header says",
                   [](const Streams& s) { return Rewritten(s.small[0], 320, 240); }, false, false},
        DecodeCase{"a picture smaller than its header says",
                   [](const Streams& s) { return Rewritten(s.big[0], 352, 288); }, false, false},
        DecodeCase{"a length beyond the bytes",
                   [](const Streams& s) {
                       return std::vector<std::uint8_t>(s.big[1].begin(), s.big[1].end() - 1);
                   },
                   false, true},
        DecodeCase{"a header alone",
                   [](const Streams& s) {
                       return std::vector<std::uint8_t>(s.big[1].begin(),
                                                        s.big[1].begin() + TVideoPackHeader::kSize);
                   },
                   false, true}),
    [](const auto& param) { return CaseName(param.param.what); });

TEST(RoomVideoDecompress, DecodesOnlyWhileOpen) {
    const Streams streams;
    TVideoDecompress decompress;
    EXPECT_FALSE(decompress.Active());
    EXPECT_FALSE(Receive(decompress, streams.big[0])) << "before Open";
    decompress.Open();
    EXPECT_TRUE(decompress.Active());
    EXPECT_TRUE(Receive(decompress, streams.big[0]));
    decompress.Close();
    EXPECT_FALSE(decompress.Active());
    EXPECT_FALSE(Receive(decompress, streams.big[1])) << "after Close";
}

}  // namespace
}  // namespace kal::room
