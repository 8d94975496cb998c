#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/codec/AudioCodec.h"
#include "platform/codec/MediaStreams.h"

namespace kal {
namespace {

constexpr int kSpeechRate = 16000;

// `frames` frames of 100 ms of a sine, 16-bit little-endian mono.
std::vector<std::uint8_t> Sine(double hz, int frames, double amplitude = 12000,
                               int rate = kSpeechRate) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(frames) * (rate / 10) * 2);
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
        const auto s = static_cast<std::int16_t>(
            amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / rate));
        pcm[2 * i] = static_cast<std::uint8_t>(s);
        pcm[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8);
    }
    return pcm;
}

// Energy of one frequency (Goertzel) over 16-bit little-endian samples.
double Power(const std::vector<std::uint8_t>& pcm, std::size_t from, double hz,
             int rate = kSpeechRate) {
    const double coeff = 2 * std::cos(2 * std::numbers::pi * hz / rate);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from / 2; i < pcm.size() / 2; ++i) {
        const auto x = static_cast<std::int16_t>(pcm[2 * i] | pcm[2 * i + 1] << 8);
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

TEST(AudioCodec, OpusPacketsAre400BytesOf100msAndCarryTheTone) {
    auto encoder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Encode);
    auto decoder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Decode);
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(encoder->FrameBytes(), 3200u);
    EXPECT_EQ(encoder->PacketBytes(), 400u);
    const AudioFormat format = encoder->PcmFormat();
    EXPECT_EQ(format.SampleRate, 16000);
    EXPECT_EQ(format.Channels, 1);
    EXPECT_EQ(format.BitsPerSample, 16);

    const auto pcm = Sine(440, 20);
    std::vector<std::uint8_t> decoded;
    for (std::size_t at = 0; at < pcm.size(); at += 3200) {
        std::uint8_t packet[1000];
        ASSERT_EQ(encoder->Encode(pcm.data() + at, 3200, packet, sizeof packet), 400);
        std::uint8_t out[3200];
        ASSERT_EQ(decoder->Decode(packet, 400, out, sizeof out), 3200);
        decoded.insert(decoded.end(), out, out + 3200);
    }
    // Past the codec's start-up, the tone dominates its neighbours by far.
    const double tone = Power(decoded, 3200 * 2, 440);
    for (double other : {220.0, 330.0, 660.0, 880.0, 1000.0})
        EXPECT_GT(tone, 100 * Power(decoded, 3200 * 2, other)) << other;
}

// MPEG Layer-3, the format that an empty format text stands for: 100 ms of 22050 Hz mono in,
// a packet of varying size out, about 4000 bytes a second, and the tone survives the trip.
TEST(AudioCodec, Mp3CodesMono22050At4000BytesASecondAndCarriesTheTone) {
    constexpr int kRate = 22050;
    constexpr std::size_t kFrame = kRate / 10 * 2;
    auto encoder = AudioCodec::Create(AudioCodec::kTagMp3, AudioCodec::Direction::Encode);
    auto decoder = AudioCodec::Create(AudioCodec::kTagMp3, AudioCodec::Direction::Decode);
    ASSERT_TRUE(encoder && decoder);
    EXPECT_EQ(encoder->FormatTag(), 0x0055);
    EXPECT_EQ(encoder->FrameBytes(), kFrame);
    EXPECT_EQ(encoder->PacketBytes(), 0u);
    const AudioFormat format = decoder->PcmFormat();
    EXPECT_EQ(format.SampleRate, kRate);
    EXPECT_EQ(format.Channels, 1);
    EXPECT_EQ(format.BitsPerSample, 16);

    const auto pcm = Sine(440, 30, 12000, kRate);
    std::vector<std::uint8_t> decoded;
    std::size_t coded = 0;
    for (std::size_t at = 0; at < pcm.size(); at += kFrame) {
        std::uint8_t packet[4000];
        const int n = encoder->Encode(pcm.data() + at, kFrame, packet, sizeof packet);
        ASSERT_GE(n, 0);
        coded += static_cast<std::size_t>(n);
        if (n == 0) continue;  // the encoder is still filling its start-up delay
        std::vector<std::uint8_t> out(kFrame * 4);
        const int m = decoder->Decode(packet, static_cast<std::size_t>(n), out.data(), out.size());
        ASSERT_GT(m, 0);
        decoded.insert(decoded.end(), out.begin(), out.begin() + m);
    }
    // 3 s at 4000 bytes a second, give or take the encoder's delay.
    EXPECT_GT(coded, 10000u);
    EXPECT_LT(coded, 13000u);
    ASSERT_GT(decoded.size(), kFrame * 20);
    const double tone = Power(decoded, kFrame * 5, 440, kRate);
    for (double other : {220.0, 330.0, 660.0, 880.0, 1000.0})
        EXPECT_GT(tone, 100 * Power(decoded, kFrame * 5, other, kRate)) << other;
    // Wrong sizes and directions fail as with the other codecs.
    std::uint8_t packet[4000];
    EXPECT_EQ(encoder->Encode(pcm.data(), kFrame - 2, packet, sizeof packet), -1);
    EXPECT_EQ(decoder->Encode(pcm.data(), kFrame, packet, sizeof packet), -1);
    EXPECT_EQ(encoder->Decode(packet, 100, decoded.data(), decoded.size()), -1);
}

// Table of calls that must fail rather than read or write out of bounds.
TEST(AudioCodec, WrongSizesAndDirectionsFail) {
    auto encoder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Encode);
    auto decoder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Decode);
    const auto pcm = Sine(440, 1);
    std::uint8_t packet[400];
    std::uint8_t out[3200];
    EXPECT_EQ(encoder->Encode(pcm.data(), 3198, packet, sizeof packet), -1);  // not a frame
    EXPECT_EQ(encoder->Encode(pcm.data(), 3200, packet, 399), -1);            // no room
    EXPECT_EQ(encoder->Decode(packet, 400, out, sizeof out), -1);             // wrong way
    EXPECT_EQ(decoder->Encode(pcm.data(), 3200, packet, sizeof packet), -1);  // wrong way
    ASSERT_EQ(encoder->Encode(pcm.data(), 3200, packet, sizeof packet), 400);
    EXPECT_EQ(decoder->Decode(packet, 400, out, 3000), -1);  // 100 ms does not fit
    EXPECT_EQ(decoder->Decode(packet, 400, out, 0), -1);
}

// A packet lost for good (no data) decodes as 100 ms of concealment.
TEST(AudioCodec, OpusConcealsALostPacket) {
    auto decoder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Decode);
    std::uint8_t out[3200];
    EXPECT_EQ(decoder->Decode(nullptr, 0, out, sizeof out), 3200);
}

TEST(AudioCodec, OpusDecoderSurvivesGarbage) {
    auto decoder = AudioCodec::Create(AudioCodec::kTagOpus, AudioCodec::Direction::Decode);
    std::uint8_t out[3840];
    for (int seed = 0; seed < 64; ++seed) {
        std::vector<std::uint8_t> data(1 + seed * 7);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(seed * 31 + i * 17);
        const int n = decoder->Decode(data.data(), data.size(), out, sizeof out);
        EXPECT_TRUE(n == -1 || (n >= 0 && n <= static_cast<int>(sizeof out)));
    }
}

TEST(AudioCodec, PcmPassesThrough) {
    auto codec = AudioCodec::Create(AudioCodec::kTagPcm, AudioCodec::Direction::Encode);
    ASSERT_TRUE(codec);
    EXPECT_EQ(codec->FormatTag(), AudioCodec::kTagPcm);
    const auto pcm = Sine(1000, 1);
    std::vector<std::uint8_t> out(3200);
    ASSERT_EQ(codec->Encode(pcm.data(), pcm.size(), out.data(), out.size()), 3200);
    EXPECT_EQ(out, pcm);
    EXPECT_EQ(codec->Decode(pcm.data(), pcm.size(), out.data(), 3000), -1);
}

TEST(AudioCodec, UnknownTagsHaveNoCodec) {
    for (std::uint16_t tag : {0x0000, 0x0054, 0x0402, 0xffff})
        EXPECT_EQ(AudioCodec::Create(tag, AudioCodec::Direction::Decode), nullptr) << tag;
}

}  // namespace
}  // namespace kal
