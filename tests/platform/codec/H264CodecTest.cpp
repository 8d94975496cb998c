#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

#include "platform/codec/H264Codec.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"
#include "tests/support/VideoQuality.h"

namespace kal {
namespace {

// The compressor's output capacity for data (behind the 37-byte header).
constexpr int kCodedCapacity = 921663;
constexpr int kPictureCapacity = 921664;

struct Encoder {
    explicit Encoder(int w = 320, int h = 240)
        : handle(CreateH264Encoder(0, 8, w, h, 15, 5)), width(w), height(h) {}
    ~Encoder() { DeleteH264Encoder(handle); }

    struct Coded {
        std::vector<std::uint8_t> data;
        bool key = false;
    };
    Coded Encode(std::uint32_t number) {
        const auto picture = PatternFrame(number, width, height);
        std::vector<std::uint8_t> out(kCodedCapacity);
        int length = kCodedCapacity;
        std::uint8_t key = 0xEE;
        const int result = EncodeH264Data(handle, picture.data(), static_cast<int>(picture.size()),
                                          out.data(), &length, &key);
        EXPECT_EQ(result, 0) << "frame " << number;
        if (result != 0) return {};
        out.resize(static_cast<std::size_t>(length));
        return {out, key != 0};
    }

    H264Handle handle;
    int width, height;
};

struct Decoder {
    explicit Decoder(int width = 320, int height = 240)
        : handle(CreateH264Decoder(width, height)) {}
    ~Decoder() { DeleteH264Decoder(handle); }

    // The picture, empty when the call failed.
    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& data,
                                     int capacity = kPictureCapacity) {
        std::vector<std::uint8_t> picture(static_cast<std::size_t>(capacity));
        int length = capacity;
        if (DecodeH264Data(handle, data.data(), static_cast<int>(data.size()), picture.data(),
                           &length, 1) != 0)
            return {};
        picture.resize(static_cast<std::size_t>(length));
        return picture;
    }

    H264Handle handle;
};

// The NAL unit types of an Annex B stream, in order.
std::vector<int> NalTypes(const std::vector<std::uint8_t>& data) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < data.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            types.push_back(data[i + 3] & 0x1F);
            i += 2;
        }
    }
    return types;
}

constexpr int kSps = 7, kPps = 8, kIdr = 5, kSlice = 1;

// 320 x 240 pattern frames at 8 fps: each frame comes out of the encoder as it goes in and out
// of the decoder at once, above 30 dB; key frames come every 15 frames exactly, each an IDR
// with its SPS and PPS in front, and the frames between carry neither.
TEST(H264Codec, PatternFramesRoundTripWithKeyFramesEveryFifteen) {
    Encoder encoder;
    Decoder decoder;
    ASSERT_NE(encoder.handle, nullptr);
    ASSERT_NE(decoder.handle, nullptr);
    const int frames = 46;
    for (int n = 0; n < frames; ++n) {
        const auto coded = encoder.Encode(static_cast<std::uint32_t>(n));
        ASSERT_FALSE(coded.data.empty()) << "frame " << n << " came out at once";
        const bool due = n % 15 == 0;
        EXPECT_EQ(coded.key, due) << "frame " << n;
        const auto types = NalTypes(coded.data);
        if (due) {
            ASSERT_GE(types.size(), 3u) << "frame " << n;
            EXPECT_EQ(types[0], kSps) << "frame " << n;
            EXPECT_EQ(types[1], kPps) << "frame " << n;
            EXPECT_EQ(types.back(), kIdr) << "frame " << n;
        } else {
            EXPECT_EQ(types, std::vector<int>{kSlice}) << "frame " << n;
        }

        const auto picture = decoder.Decode(coded.data);
        ASSERT_EQ(picture.size(), BgrFrameBytes(320, 240)) << "frame " << n;
        int w = 0, h = 0;
        ASSERT_TRUE(H264DecodedSize(decoder.handle, &w, &h));
        EXPECT_EQ(w, 320);
        EXPECT_EQ(h, 240);
        const auto source = PatternFrame(static_cast<std::uint32_t>(n), 320, 240);
        EXPECT_GT(test::Psnr(source.data(), picture.data(), source.size()), 30.0) << "frame " << n;
        EXPECT_EQ(ReadPatternNumber(picture.data(), 320, 240), static_cast<std::uint32_t>(n))
            << "rows are bottom-up as they went in";
    }
}

// The maker's call passes no bit rate: the encoder holds 256 kbit/s, which a picture of noise
// (that no rate would code well) shows once the rate control has settled.
TEST(H264Codec, TheRateControlHolds256KbitPerSecond) {
    H264Handle encoder = CreateH264Encoder(0, 8, 320, 240, 15, 5);
    ASSERT_NE(encoder, nullptr);
    std::mt19937 random(7);
    std::vector<std::uint8_t> picture(BgrFrameBytes(320, 240)), out(kCodedCapacity);
    std::size_t bytes = 0;
    const int settle = 16, frames = 64;
    for (int n = 0; n < frames; ++n) {
        for (auto& b : picture) b = static_cast<std::uint8_t>(random());
        int length = kCodedCapacity;
        std::uint8_t key = 0;
        ASSERT_EQ(EncodeH264Data(encoder, picture.data(), static_cast<int>(picture.size()),
                                 out.data(), &length, &key),
                  0);
        if (n >= settle) bytes += static_cast<std::size_t>(length);
    }
    DeleteH264Encoder(encoder);
    const double bitsPerSecond = static_cast<double>(bytes) * 8 * 8 / (frames - settle);
    EXPECT_GT(bitsPerSecond, kH264BitRate * 0.8);
    EXPECT_LT(bitsPerSecond, kH264BitRate * 1.2);
}

// A receiver that joins at a later key frame decodes from there: the parameter sets come
// with every IDR. Before it, delta frames give nothing.
TEST(H264Codec, AReceiverJoiningAtAKeyFrameDecodesFromThere) {
    Encoder encoder;
    std::vector<Encoder::Coded> coded;
    for (int n = 0; n < 20; ++n) coded.push_back(encoder.Encode(static_cast<std::uint32_t>(n)));
    Decoder late;
    EXPECT_TRUE(late.Decode(coded[14].data).empty()) << "a delta frame without its key frame";
    for (int n = 15; n < 20; ++n) {
        const auto picture = late.Decode(coded[static_cast<std::size_t>(n)].data);
        ASSERT_EQ(picture.size(), BgrFrameBytes(320, 240)) << "frame " << n;
        const auto source = PatternFrame(static_cast<std::uint32_t>(n), 320, 240);
        EXPECT_GT(test::Psnr(source.data(), picture.data(), source.size()), 30.0);
    }
}

// The bitstream, not the size the decoder was made with, decides the picture: a decoder made
// for 160 x 120 writes the 352 x 288 picture it receives and says so.
TEST(H264Codec, TheBitstreamDecidesThePictureSize) {
    Encoder encoder(352, 288);
    ASSERT_NE(encoder.handle, nullptr);
    Decoder decoder(160, 120);
    int w = 0, h = 0;
    EXPECT_FALSE(H264DecodedSize(decoder.handle, &w, &h)) << "nothing decoded yet";
    const auto picture = decoder.Decode(encoder.Encode(0).data);
    EXPECT_EQ(picture.size(), BgrFrameBytes(352, 288));
    ASSERT_TRUE(H264DecodedSize(decoder.handle, &w, &h));
    EXPECT_EQ(w, 352);
    EXPECT_EQ(h, 288);
}

TEST(H264Codec, EncodersAreMadeOnlyForSizesAndRatesTheyTake) {
    struct Case {
        int frameRate, width, height, keyInterval;
        bool made;
    };
    const Case cases[] = {
        {8, 160, 120, 15, true},  {8, 176, 144, 15, true},  {8, 640, 480, 15, true},
        {8, 642, 480, 15, false}, {8, 640, 482, 15, false}, {8, 321, 240, 15, false},
        {8, 0, 240, 15, false},   {0, 320, 240, 15, false}, {8, 320, 240, 0, false},
    };
    for (const auto& c : cases) {
        H264Handle h = CreateH264Encoder(0, c.frameRate, c.width, c.height, c.keyInterval, 5);
        EXPECT_EQ(h != nullptr, c.made) << c.width << "x" << c.height << " at " << c.frameRate
                                        << " fps, key every " << c.keyInterval;
        DeleteH264Encoder(h);
    }
    for (auto [w, h, made] : {std::tuple{640, 480, true}, std::tuple{641, 480, false},
                              std::tuple{640, 481, false}, std::tuple{0, 120, false}}) {
        H264Handle d = CreateH264Decoder(w, h);
        EXPECT_EQ(d != nullptr, made) << w << "x" << h;
        DeleteH264Decoder(d);
    }
}

// Wrong input, too small a capacity or damaged data: the call fails and writes nothing past
// the caller's buffer; the codec goes on afterwards.
TEST(H264Codec, CallsRefuseWhatTheyCannotDo) {
    Encoder encoder;
    const auto picture = PatternFrame(0, 320, 240);
    std::vector<std::uint8_t> out(kCodedCapacity);
    struct EncodeCase {
        const char* what;
        H264Handle handle;
        int pixelBytes;
        int capacity;
    };
    const EncodeCase refused[] = {
        {"no encoder", nullptr, static_cast<int>(picture.size()), kCodedCapacity},
        {"a picture of another size", encoder.handle, static_cast<int>(picture.size()) - 3,
         kCodedCapacity},
        {"too small a capacity", encoder.handle, static_cast<int>(picture.size()), 16},
    };
    for (const auto& c : refused) {
        int length = c.capacity;
        std::uint8_t key = 0;
        EXPECT_NE(EncodeH264Data(c.handle, picture.data(), c.pixelBytes, out.data(), &length, &key),
                  0)
            << c.what;
    }

    Decoder decoder;
    const std::vector<std::uint8_t> noise = {0, 0, 0, 1, 0x65, 0x12, 0x34, 0x56, 0x78, 0x9A};
    EXPECT_TRUE(decoder.Decode(noise).empty()) << "a slice without parameter sets";
    EXPECT_TRUE(decoder.Decode({}).empty()) << "no data";
    Encoder fresh;
    const auto key = fresh.Encode(0);
    EXPECT_TRUE(decoder.Decode(key.data, static_cast<int>(BgrFrameBytes(320, 240)) - 1).empty())
        << "a picture larger than the capacity";
    EXPECT_EQ(decoder.Decode(fresh.Encode(1).data).size(), BgrFrameBytes(320, 240))
        << "the decoder goes on";
}

}  // namespace
}  // namespace kal
