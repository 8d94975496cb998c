#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "platform/codec/Mp3Codec.h"
#include "tests/support/ToneAnalysis.h"

namespace kal {
namespace {

constexpr int kRate = 22050;
// What the capture side passes for the coded output, and the playback side for the PCM.
constexpr int kEncodeCapacity = 176500;
constexpr int kDecodeCapacity = 176400;

// Interleaved 16-bit stereo: 440 Hz on the left, 660 Hz on the right.
std::vector<std::uint8_t> TwoTones(int blocks) {
    std::vector<std::uint8_t> pcm(static_cast<std::size_t>(blocks) * kMp3BlockBytes);
    for (std::size_t i = 0; i < pcm.size() / 4; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const auto left =
            static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 440 * t));
        const auto right =
            static_cast<std::int16_t>(9000 * std::sin(2 * std::numbers::pi * 660 * t));
        pcm[i * 4] = static_cast<std::uint8_t>(left);
        pcm[i * 4 + 1] = static_cast<std::uint8_t>(left >> 8);
        pcm[i * 4 + 2] = static_cast<std::uint8_t>(right);
        pcm[i * 4 + 3] = static_cast<std::uint8_t>(right >> 8);
    }
    return pcm;
}

struct Mp3Encoder {
    int o1 = -1, o2 = -1, o3 = -1;
    Mp3Handle handle = CreateMp3Encoder(48, kRate, 0, &o1, &o2, &o3);
    ~Mp3Encoder() { DeleteMp3Encoder(handle); }
};

struct Mp3Decoder {
    Mp3Handle handle = CreateMp3Decoder();
    ~Mp3Decoder() { DeleteMp3Decoder(handle); }

    // The PCM of one packet; empty when the call failed.
    std::vector<std::uint8_t> Decode(const std::vector<std::uint8_t>& packet,
                                     int capacity = kDecodeCapacity) {
        std::vector<std::uint8_t> pcm(static_cast<std::size_t>(capacity));
        int extra = -1, length = -1;
        const int result = DecodeMp3Data(handle, packet.data(), static_cast<int>(packet.size()),
                                         pcm.data(), capacity, &extra, &length);
        if (result != 0) {
            EXPECT_EQ(length, 0);
            return {};
        }
        pcm.resize(static_cast<std::size_t>(length));
        return pcm;
    }
};

// One packet for each 2304-byte block, as the capture side produces them.
std::vector<std::vector<std::uint8_t>> EncodeBlocks(Mp3Encoder& encoder,
                                                    const std::vector<std::uint8_t>& pcm) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<std::uint8_t> out(kEncodeCapacity);
    for (std::size_t at = 0; at + kMp3BlockBytes <= pcm.size(); at += kMp3BlockBytes) {
        int length = kEncodeCapacity;
        EXPECT_EQ(
            EncodeMp3Data(encoder.handle, pcm.data() + at, kMp3BlockBytes, out.data(), &length), 0);
        packets.emplace_back(out.begin(), out.begin() + length);
    }
    return packets;
}

std::vector<std::uint8_t> Channel(const std::vector<std::uint8_t>& stereo, int channel) {
    std::vector<std::uint8_t> mono;
    for (std::size_t i = static_cast<std::size_t>(channel) * 2; i + 1 < stereo.size(); i += 4) {
        mono.push_back(stereo[i]);
        mono.push_back(stereo[i + 1]);
    }
    return mono;
}

// Blocks of the two tones go out one packet a block: the first packets are empty while the
// encoder fills its delay, every later one holds whole frames that decode to whole 2304-byte
// blocks at once, and the PCM that comes back carries 440 Hz left and 660 Hz right.
TEST(Mp3Codec, BlocksOfTwoTonesDecodeBackToBlocksCarryingTheTones) {
    Mp3Encoder encoder;
    ASSERT_NE(encoder.handle, nullptr);
    EXPECT_EQ(encoder.o1, 576);
    const int blocks = 80;
    const auto packets = EncodeBlocks(encoder, TwoTones(blocks));
    ASSERT_EQ(packets.size(), static_cast<std::size_t>(blocks));
    EXPECT_TRUE(packets[0].empty()) << "the start-up delay gives an empty packet";

    Mp3Decoder decoder;
    ASSERT_NE(decoder.handle, nullptr);
    std::vector<std::uint8_t> played;
    int nonEmpty = 0, frames = 0;
    for (const auto& packet : packets) {
        if (packet.empty()) continue;  // the receiving side ignores header-only packets
        ++nonEmpty;
        const auto pcm = decoder.Decode(packet);
        ASSERT_FALSE(pcm.empty()) << "packet " << nonEmpty;
        ASSERT_EQ(pcm.size() % kMp3BlockBytes, 0u) << "packet " << nonEmpty;
        frames += static_cast<int>(pcm.size() / kMp3BlockBytes);
        played.insert(played.end(), pcm.begin(), pcm.end());
    }
    // Nothing is held back: all but the encoder's delay came out, frame for frame.
    EXPECT_GE(frames, blocks - 3);
    EXPECT_LE(frames, blocks);

    // Past the first blocks (the encoder's delay and its fade-in).
    const std::vector<std::uint8_t> steady(played.begin() + 4 * kMp3BlockBytes, played.end());
    const auto left = test::Samples16(Channel(steady, 0));
    const auto right = test::Samples16(Channel(steady, 1));
    EXPECT_TRUE(test::Dominant(left, kRate, 440));  // and not 660: the channels stay apart
    EXPECT_TRUE(test::Dominant(right, kRate, 660, {220, 330, 440, 550, 880, 1000, 1760}));
}

// 48 kbit/s constant: at 22050 Hz a frame of 576 samples takes 156 or 157 bytes.
TEST(Mp3Codec, EveryFrameHasTheConstantRatesSize) {
    Mp3Encoder encoder;
    ASSERT_NE(encoder.handle, nullptr);
    const auto packets = EncodeBlocks(encoder, TwoTones(40));
    Mp3Decoder decoder;
    std::size_t bytes = 0;
    int frames = 0;
    for (const auto& packet : packets) {
        if (packet.empty()) continue;
        bytes += packet.size();
        frames += static_cast<int>(decoder.Decode(packet).size() / kMp3BlockBytes);
    }
    ASSERT_GT(frames, 30);
    const double perFrame = static_cast<double>(bytes) / frames;
    EXPECT_GE(perFrame, 156.0);
    EXPECT_LE(perFrame, 157.0);
}

// No frame borrows bits from an earlier one: a receiver that lost packets, or joined late,
// decodes each packet it does get to its full frames.
TEST(Mp3Codec, APacketDecodesWithoutThoseBeforeIt) {
    Mp3Encoder encoder;
    ASSERT_NE(encoder.handle, nullptr);
    const auto packets = EncodeBlocks(encoder, TwoTones(40));
    Mp3Decoder decoder;
    int decoded = 0;
    for (std::size_t i = 10; i < packets.size(); i += 3) {  // two of every three lost
        if (packets[i].empty()) continue;
        const auto pcm = decoder.Decode(packets[i]);
        ASSERT_FALSE(pcm.empty()) << "packet " << i;
        EXPECT_EQ(pcm.size() % kMp3BlockBytes, 0u);
        ++decoded;
    }
    EXPECT_GE(decoded, 8);
}

// The calls refuse what they cannot do, and write no more than the caller's capacity.
TEST(Mp3Codec, CallsRefuseWhatTheyCannotDo) {
    EXPECT_EQ(CreateMp3Encoder(48, kRate, 1, nullptr, nullptr, nullptr), nullptr) << "mode";
    EXPECT_EQ(CreateMp3Encoder(0, kRate, 0, nullptr, nullptr, nullptr), nullptr) << "rate";
    EXPECT_EQ(CreateMp3Encoder(48, 0, 0, nullptr, nullptr, nullptr), nullptr) << "sample rate";

    Mp3Encoder encoder;
    ASSERT_NE(encoder.handle, nullptr);
    const auto pcm = TwoTones(8);
    std::vector<std::uint8_t> out(kEncodeCapacity);
    struct EncodeCase {
        const char* what;
        Mp3Handle handle;
        int pcmLength;
        int capacity;
    };
    const EncodeCase refused[] = {
        {"no encoder", nullptr, kMp3BlockBytes, kEncodeCapacity},
        {"half a stereo sample", encoder.handle, kMp3BlockBytes - 2, kEncodeCapacity},
        {"no PCM", encoder.handle, 0, kEncodeCapacity},
        {"negative capacity", encoder.handle, kMp3BlockBytes, -1},
    };
    for (const auto& c : refused) {
        int length = c.capacity;
        EXPECT_NE(EncodeMp3Data(c.handle, pcm.data(), c.pcmLength, out.data(), &length), 0)
            << c.what;
    }
    // Past the start-up delay a frame comes out; a capacity below it is refused, not overrun.
    int produced = 0;
    for (int block = 0; block < 8 && produced == 0; ++block) {
        int length = kEncodeCapacity;
        ASSERT_EQ(EncodeMp3Data(encoder.handle, pcm.data() + block * kMp3BlockBytes, kMp3BlockBytes,
                                out.data(), &length),
                  0);
        produced = length;
    }
    ASSERT_GT(produced, 0);
    std::vector<std::uint8_t> tight(8, 0xAB);
    int length = static_cast<int>(tight.size());
    EXPECT_NE(EncodeMp3Data(encoder.handle, pcm.data(), kMp3BlockBytes, tight.data(), &length), 0);

    Mp3Decoder decoder;
    ASSERT_NE(decoder.handle, nullptr);
    const std::vector<std::uint8_t> noise = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0,
                                             0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    EXPECT_TRUE(decoder.Decode(noise).empty()) << "not MP3";
    EXPECT_TRUE(decoder.Decode({}).empty()) << "no data";

    const auto packets = EncodeBlocks(encoder, TwoTones(8));
    const auto& frame = packets.back();
    ASSERT_FALSE(frame.empty());
    EXPECT_TRUE(decoder.Decode(frame, kMp3BlockBytes - 1).empty()) << "capacity below a frame";
    EXPECT_EQ(decoder.Decode(frame).size() % kMp3BlockBytes, 0u) << "the decoder goes on";
}

}  // namespace
}  // namespace kal
