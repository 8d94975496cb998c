// The chat room's MP3 capture and sending on a fake microphone and a fake clock: the block
// queue, the encode step, the tick stamps, the level and the capture log.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "chatroom/media/AudioCap.h"
#include "chatroom/media/CaptureLog.h"
#include "chatroom/media/kalAudioRecv.h"
#include "chatroom/media/kalAudioSend.h"
#include "support/FakeClock.h"
#include "support/WaitFor.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/chatroom/media/RoomAudioFakes.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;
using kal::test::FakeClock;

// One block is 2304 bytes, as the cutting test spells out. At 4 bytes for a 16-bit stereo sample
// that is 576 samples, the length of one MP3 frame at 22050 Hz, or about 26 ms.
constexpr std::size_t kBlock = TAudioCap::kBufferSize;

// Fills a block with one constant sample on both channels, low byte first: 1000 is 0x03E8 and is
// stored as E8 03. The block's peak is therefore known exactly.
std::vector<std::uint8_t> Block(std::int16_t value) {
    std::vector<std::uint8_t> block(kBlock);
    for (std::size_t i = 0; i < kBlock; i += 2) {
        block[i] = static_cast<std::uint8_t>(value);
        // The cast to unsigned before the shift takes the upper byte of a negative value without
        // its sign: -15000 is 0xC568, stored as 68 C5.
        block[i + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
    }
    return block;
}

// A data folder of the test's own for the capture log.
class DataFolder {
public:
    // The process id in the name keeps test programs running side by side apart, and leftovers of
    // an earlier run with the same id are removed first.
    DataFolder()
        : dir_(fs::temp_directory_path() / ("kal-roomaudio-" + std::to_string(::getpid()))) {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        const char* old = std::getenv("KAL_DATA_DIR");
        // Copied into a string because the pointer from getenv may no longer hold after the setenv
        // below.
        if (old) old_ = old;
        ::setenv("KAL_DATA_DIR", dir_.c_str(), 1);
    }
    ~DataFolder() {
        // An empty copy means there was nothing to restore, so the variable is removed and later
        // tests do not inherit the deleted folder.
        if (old_.empty())
            ::unsetenv("KAL_DATA_DIR");
        else
            ::setenv("KAL_DATA_DIR", old_.c_str(), 1);
        fs::remove_all(dir_);
    }
    // Collects the lines of all files in the folder. Files come in no particular order, so only
    // lines of the same file are sure to be in sequence.
    std::vector<std::string> LogLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream all;
            all << in.rdbuf();
            std::string text = all.str();
            // Cuts the text at each CR LF from the front; whatever remains at the end is a line
            // without its ending and fails the check below.
            for (std::size_t at = 0; (at = text.find("\r\n")) != std::string::npos;) {
                lines.push_back(text.substr(0, at));
                text.erase(0, at + 2);
            }
            EXPECT_TRUE(text.empty()) << "every line ends in CR LF";
        }
        return lines;
    }
    const fs::path& Dir() const { return dir_; }

private:
    fs::path dir_;
    std::string old_;
};

// The sender with a fake microphone; the test pushes PCM and steps the clock.
struct AudioSender {
    FakeClock clock{20000};
    kal::test::FakeDevices devices;
    // Built from the devices and the clock, so it has to stay declared after them.
    TkalAudioSend send{devices.Backends(), clock};
    std::vector<std::vector<std::uint8_t>> packets;

    AudioSender() {
        send.OnAudioData = [this](const std::uint8_t* p, std::size_t size) {
            packets.emplace_back(p, p + size);
        };
    }
    // To be called after Start, which opens the microphone that the source stands for.
    void Push(const std::vector<std::uint8_t>& pcm) { devices.source->Push(pcm); }
    // Advances one millisecond at a time with a step after each, because one step encodes one
    // block: Run(3) is enough to empty a queue of three.
    void Run(std::uint32_t ms) {
        for (std::uint32_t i = 0; i < ms; ++i) {
            clock.Advance(1);
            send.Step();
        }
    }
    TAudioPackHeader Header(std::size_t i) const { return *TAudioPackHeader::Parse(packets.at(i)); }
};

// The greatest sample of a packet stream decoded as the receiving side decodes it.
int DecodedPeak(const std::vector<std::vector<std::uint8_t>>& packets) {
    Mp3Handle decoder = CreateMp3Decoder();
    std::vector<std::uint8_t> pcm(176400);
    int peak = 0;
    for (const auto& p : packets) {
        // The first 16 bytes are the packet header; a packet no longer than that carries no MP3
        // data.
        if (p.size() <= 16) continue;
        int extra = 0;
        int length = 0;
        if (DecodeMp3Data(decoder, p.data() + 16, static_cast<int>(p.size() - 16), pcm.data(),
                          static_cast<int>(pcm.size()), &extra, &length) != 0)
            continue;
        for (int i = 0; i + 1 < length; i += 2)
            peak = std::max(
                peak,
                std::abs(static_cast<int>(static_cast<std::int16_t>(pcm[i] | pcm[i + 1] << 8))));
    }
    DeleteMp3Decoder(decoder);
    return peak;
}

TEST(kalAudioSend, TheMicrophoneOpensAt22050HzStereo16Bits) {
    AudioSender s;
    EXPECT_TRUE(s.send.HasAudio());
    s.send.Start(0, 0x0100007F, 8000);
    ASSERT_NE(s.devices.source, nullptr);
    ASSERT_TRUE(s.devices.source->Running());
    EXPECT_EQ(s.devices.source->Format().SampleRate, 22050);
    EXPECT_EQ(s.devices.source->Format().Channels, 2);
    EXPECT_EQ(s.devices.source->Format().BitsPerSample, 16);
    s.send.Stop();
    EXPECT_EQ(s.devices.sourceStops, 1);
}

// The remainder of a push is kept for the next one: 2303 bytes give no block, and one more byte
// completes it. Two pushes of 8820 make 17640 bytes, which is 7 whole blocks with 1512 bytes left
// over. Nothing steps the sender, so the blocks stay countable in the queue.
TEST(kalAudioSend, PcmIsCutInto2304ByteBlocksWhateverTheDeviceHandsOver) {
    struct Row {
        std::vector<std::size_t> chunks;
        std::size_t blocks;
    };
    for (const Row& row : {Row{{2304}, 1}, Row{{2303}, 0}, Row{{2303, 1}, 1},
                           Row{{8820, 8820}, 7},  // two chunks of 100 ms
                           Row{{4608, 100, 2204}, 3}}) {
        AudioSender s;
        s.send.Start(0, 0, 0);
        for (std::size_t n : row.chunks) s.Push(std::vector<std::uint8_t>(n, 1));
        EXPECT_EQ(s.send.Capture()->Queued(), row.blocks);
    }
}

// The loud first block is the marker: it can be heard in the decoded stream only if the queue
// still held it when encoding began.
TEST(kalAudioSend, TheQueueKeeps31BlocksAndThe32ndPushesTheOldestOut) {
    struct Row {
        int pushed;
        std::size_t queued;
        bool loudFirstHeard;  // the first block is loud, the others silent
    };
    for (const Row& row :
         {Row{1, 1, true}, Row{31, 31, true}, Row{32, 31, false}, Row{40, 31, false}}) {
        SCOPED_TRACE(testing::Message() << row.pushed << " blocks");
        AudioSender s;
        s.send.Start(0, 0, 0);
        s.Push(kal::test::StereoTone(1000, 1000, 1, 20000));
        for (int i = 1; i < row.pushed; ++i) s.Push(Block(0));
        EXPECT_EQ(s.send.Capture()->Queued(), row.queued);
        // Silence after the blocks flushes the encoder's delay out.
        s.Run(static_cast<std::uint32_t>(row.queued));
        EXPECT_EQ(s.packets.size(), row.queued) << "one block per 1 ms step";
        for (int i = 0; i < 4; ++i) s.Push(Block(0));
        s.Run(4);
        const int peak = DecodedPeak(s.packets);
        // The two limits lie far apart because MP3 is lossy: the tone need not come back at its
        // exact height, nor silence as exact zeros.
        if (row.loudFirstHeard)
            EXPECT_GT(peak, 8000);
        else
            EXPECT_LT(peak, 500);
    }
}

TEST(kalAudioSend, PacketsAreNumberedFrom0AtEveryStartAndCarryTheSendersTick) {
    AudioSender s;
    for (int start = 0; start < 2; ++start) {
        s.packets.clear();
        s.send.Start(0, 0, 0);
        for (int i = 0; i < 3; ++i) s.Push(Block(1000));
        // Two packets in the same millisecond: the capture stamps both with the clock, the
        // sender's tick never repeats.
        const std::uint32_t now = s.clock.Now();
        // Encoding directly, without moving the clock, is what puts both packets into the same
        // millisecond.
        ASSERT_TRUE(s.send.Capture()->EncodeStep());
        ASSERT_TRUE(s.send.Capture()->EncodeStep());
        ASSERT_EQ(s.packets.size(), 2u);
        EXPECT_EQ(s.Header(0).Seq, 0u);
        EXPECT_EQ(s.Header(1).Seq, 1u);
        EXPECT_EQ(s.Header(0).Magic, 9990u);
        EXPECT_EQ(s.Header(0).Tick, now);
        EXPECT_EQ(s.Header(1).Tick, now + 1) << "the sender's tick, not the capture's";
        s.send.Stop();
        // Moves the clock past the tick already given out, now + 1, so that the second start can
        // again expect its first tick to equal the clock.
        s.clock.Advance(1000);
    }
}

// The Length field counts only the MP3 bytes behind the 16-byte header. It is 0 while the encoder
// still holds its first samples back, yet the packet goes out and uses up a number.
TEST(kalAudioSend, AnEncoderCallWithoutOutputStillGivesA16BytePacket) {
    AudioSender s;
    s.send.Start(0, 0, 0);
    s.Push(Block(1000));
    s.Run(1);
    ASSERT_EQ(s.packets.size(), 1u);
    EXPECT_EQ(s.packets[0].size(), 16u) << "the encoder's start-up delay";
    EXPECT_EQ(s.Header(0).Length, 0u);
    for (int i = 0; i < 5; ++i) s.Push(Block(1000));
    s.Run(5);
    EXPECT_GT(s.packets.back().size(), 16u);
    EXPECT_EQ(s.Header(s.packets.size() - 1).Length, s.packets.back().size() - 16);
}

// Switching off gates the way to the owner, not the capture. Packets 0 to 2 arrive, 3 to 5 are
// numbered but dropped, and the next one to arrive is number 6.
TEST(kalAudioSend, EnableAudioOffDropsThePacketsButTheNumberingGoesOn) {
    AudioSender s;
    TkalAudioRecv own(MediaBackends{}, s.clock);
    std::vector<int> levels;
    own.OnVolumeChange = [&](TkalAudioRecv&, int volume) { levels.push_back(volume); };
    s.send.AddLevelReceiver(own);
    s.send.Start(0, 0, 0);

    for (int i = 0; i < 3; ++i) s.Push(Block(1500));
    // Three blocks are encoded within these 100 ms but only one level is reported, so reports
    // follow the time and not the packets.
    s.Run(100);
    ASSERT_EQ(s.packets.size(), 3u);
    EXPECT_EQ(levels, std::vector<int>{10}) << "1500 * 100 / 15000";

    s.send.SetEnableAudio(false);
    for (int i = 0; i < 3; ++i) s.Push(Block(3000));
    s.Run(300);
    EXPECT_EQ(s.packets.size(), 3u) << "nothing reaches the owner";
    EXPECT_EQ(levels.size(), 1u) << "and the level is not reported";

    s.send.SetEnableAudio(true);
    s.Push(Block(3000));
    s.Run(100);
    ASSERT_EQ(s.packets.size(), 4u);
    EXPECT_EQ(s.Header(3).Seq, 6u) << "the capture kept numbering";
    EXPECT_EQ(levels.back(), 20);
}

// The level is the absolute peak times 100 divided by 15000, rounded down: 150 gives 1, 20000
// gives 133. It may pass 100, and -32768 gives 218 although its absolute value does not fit into
// 16 bits.
TEST(kalAudioSend, TheLevelIsThePeakOfTheLatestBlockUncapped) {
    struct Row {
        std::int16_t sample;
        int level;
    };
    for (const Row& row : {Row{0, 0}, Row{150, 1}, Row{15000, 100}, Row{-15000, 100},
                           Row{20000, 133}, Row{32767, 218}, Row{-32768, 218}}) {
        SCOPED_TRACE(row.sample);
        AudioSender s;
        TkalAudioRecv own(MediaBackends{}, s.clock);
        std::vector<int> levels;
        own.OnVolumeChange = [&](TkalAudioRecv&, int volume) { levels.push_back(volume); };
        EXPECT_EQ(s.send.AddLevelReceiver(own), 0);
        EXPECT_EQ(s.send.AddLevelReceiver(own), 0) << "added once";
        s.send.Start(0, 0, 0);
        EXPECT_EQ(s.send.Capture()->Level(), 0) << "nothing captured yet";
        // Time alone yields no report; the first one needs a packet that has gone out.
        s.Run(100);
        EXPECT_TRUE(levels.empty()) << "no level before a packet went out";
        s.Push(Block(row.sample));
        s.Run(100);
        EXPECT_EQ(levels, std::vector<int>{row.level});
        s.send.RemoveLevelReceiver(own);
        s.Run(100);
        EXPECT_EQ(levels.size(), 1u);
    }
}

// A start without a microphone still makes the sender active; it sends nothing and leaves one log
// line. The data folder is set up before the sender so that those lines land in it.
TEST(kalAudioSend, WithoutAMicrophoneEveryStartLogsOneLine) {
    DataFolder data;
    AudioSender s;
    s.devices.microphone = false;
    EXPECT_FALSE(s.send.HasAudio());
    for (int i = 0; i < 3; ++i) {
        s.send.Start(0, 0, 0);
        EXPECT_TRUE(s.send.Active());
        EXPECT_FALSE(s.send.HasAudio());
        s.Run(50);
        s.send.Stop();
    }
    EXPECT_TRUE(s.packets.empty());
    const auto lines = data.LogLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        // The time stamp ends with "] ", and only the text behind it is compared, since the real
        // time varies.
        const auto close = line.find("] ");
        ASSERT_NE(close, std::string::npos);
        EXPECT_EQ(line.substr(close + 2), "AudioPlay:无声音输入设备!");
    }
    // The file is named after the day, so a run across midnight may have written to yesterday's
    // name; the time one minute earlier covers that.
    EXPECT_TRUE(fs::exists(data.Dir() / CaptureLogName(std::time(nullptr))) ||
                fs::exists(data.Dir() / CaptureLogName(std::time(nullptr) - 60)));
}

// In the program nobody calls Step: the sender and the receiver run their timers from the
// event loop of the thread that started them.
TEST(kalAudioSend, WithAnEventLoopSenderAndReceiverStepThemselves) {
    kal::test::FakeDevices devices;
    TkalAudioSend send(devices.Backends());
    int packets = 0;
    send.OnAudioData = [&](const std::uint8_t*, std::size_t) { ++packets; };
    TkalAudioRecv recv;
    int levels = 0;
    recv.OnVolumeChange = [&](TkalAudioRecv&, int) { ++levels; };
    send.Start(0, 0, 0);
    recv.Start(1, false, 0, 0);
    for (int i = 0; i < 3; ++i) devices.source->Push(Block(100));
    // Runs the pending Qt events before each look at the condition, because the timers of sender
    // and receiver fire only from there.
    auto spin = [](auto done) {
        return kal::test::WaitFor([&] {
            QCoreApplication::processEvents();
            return done();
        });
    };
    EXPECT_TRUE(spin([&] { return packets == 3; }));
    EXPECT_TRUE(spin([&] { return levels >= 2; })) << "the remote slot reports its level";
    send.Stop();
    recv.Stop();
}

// Builds the time from local calendar fields, so the expected texts hold in any time zone. tm
// counts years from 1900 and months from 0, and -1 leaves it to mktime to decide on daylight
// saving.
std::time_t Local(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Month, day and hour are written without a leading zero, minutes and seconds with two digits:
// 9:03:07, and midnight as 0:00:00.
TEST(CaptureLog, NamesTheFileByMonthAndDayAndStampsEachLine) {
    struct Row {
        std::time_t when;
        const char* name;
        const char* line;
    };
    for (const Row& row : {
             Row{Local(2026, 1, 5, 9, 3, 7), "1-5.log", "[2026/1/5 9:03:07] x\r\n"},
             Row{Local(2026, 12, 17, 23, 59, 59), "12-17.log", "[2026/12/17 23:59:59] x\r\n"},
             Row{Local(2027, 10, 1, 0, 0, 0), "10-1.log", "[2027/10/1 0:00:00] x\r\n"},
         }) {
        EXPECT_EQ(CaptureLogName(row.when), row.name);
        EXPECT_EQ(CaptureLogLine(row.when, "x"), row.line);
    }
}

// Both writes fall on the same day and so end up in 3-9.log, the second behind the first. A folder
// that does not exist is not created, and the line is dropped without an error.
TEST(CaptureLog, AppendsToTheDaysFileAndSwallowsFailures) {
    DataFolder data;
    const std::time_t when = Local(2026, 3, 9, 12, 0, 0);
    WriteLog(data.Dir(), when, "AudioPlay:a");
    WriteLog(data.Dir(), when, "AudioPlay:b");
    std::ifstream in(data.Dir() / "3-9.log", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    EXPECT_EQ(all.str(), "[2026/3/9 12:00:00] AudioPlay:a\r\n[2026/3/9 12:00:00] AudioPlay:b\r\n");
    WriteLog(data.Dir() / "missing" / "folder", when, "lost");  // no throw, nothing made
    EXPECT_FALSE(fs::exists(data.Dir() / "missing"));
}

}  // namespace
}  // namespace kal::room
