/*
 * Records numbered pattern pictures into AVI files and reads those files back with libavformat and
 * libavcodec, so the checks rest on what a player would find as well as on the recorder's own
 * counters. The fixture tests drive a recorder directly: start, offer raw frames, stop, then read
 * the file. The last test goes through the member panel instead, feeding it coded chunks under a
 * fake clock and recording what its display shows. A file is read only after the recording has
 * stopped.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chatroom/media/VideoRecord.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "avengine/widgets/VideoDisplay.h"
#include "chatroom/media/kalAVRecv.h"
#include "tests/avengine/MediaFakes.h"
#include "tests/chatroom/media/PanelFeed.h"

namespace kal::room {
namespace {

namespace fs = std::filesystem;
using test::RawPatternFrame;
using test::TempFolder;

// What a player finds in a recording: libavformat opens it and libavcodec decodes every
// packet of its one video stream.
struct AviContents {
    // Set once the container has opened and its stream info was found; it says nothing about a
    // decoder having opened, so tests look at the packet lists as well.
    bool opened = false;
    unsigned streams = 0;
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0;  // the stream header's rectangle
    int height = 0;
    AVRational frameRate{0, 1};
    std::vector<bool> keyFlags;     // per packet, as the index says
    std::vector<bool> keyPictures;  // per packet: the decoder made an intra picture of it
    // Holds decoded pictures only, so it is shorter than the two key lists when a packet fails to
    // decode.
    std::vector<QSize> pictureSizes;
    int undecodable = 0;
};

// Returns early with whatever is filled in so far, so a missing or unreadable file gives `opened`
// false and empty lists instead of an exception. A file with more or fewer than one stream reports
// its stream count but no codec, size or packets.
AviContents ReadAvi(const fs::path& file) {
    AviContents out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return out;
    // Owns the context from here on, so each later return closes the file.
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> owner(
        format, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format, nullptr) < 0) return out;
    out.opened = true;
    out.streams = format->nb_streams;
    if (out.streams != 1) return out;
    const AVStream* stream = format->streams[0];
    out.codec = stream->codecpar->codec_id;
    out.width = stream->codecpar->width;
    out.height = stream->codecpar->height;
    out.frameRate = stream->avg_frame_rate;
    const AVCodec* codec = avcodec_find_decoder(out.codec);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(ctx.get(), stream->codecpar);
    // The loop below expects a picture straight after each packet. Frame threading would hold the
    // first pictures back, and their packets would be counted as undecodable.
    ctx->thread_count = 1;
    if (!codec || avcodec_open2(ctx.get(), codec, nullptr) < 0) return out;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        // Packets without data carry no picture and are left out, so the lists count coded
        // pictures, not places in the stream.
        if (packet->size > 0) {
            out.keyFlags.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
            bool decoded = avcodec_send_packet(ctx.get(), packet) >= 0 &&
                           avcodec_receive_frame(ctx.get(), picture) >= 0;
            if (decoded) {
                out.keyPictures.push_back(picture->pict_type == AV_PICTURE_TYPE_I);
                out.pictureSizes.emplace_back(picture->width, picture->height);
            } else {
                // Keeps both key lists the same length, so entry n of each is about the same
                // packet and the lists can be compared whole.
                out.keyPictures.push_back(false);
                ++out.undecodable;
            }
        }
        av_packet_unref(packet);
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    return out;
}

// Gives each test its own folder and a recorder that has not started. Members are destroyed in
// reverse order, so the recorder goes before the folder its file lies in.
class VideoRecorder : public ::testing::Test {
protected:
    // Offers the patterns numbered `from` to `from` + `frames` - 1; a second call passes `from` to
    // carry on the numbering, as 3 after three frames gives 3, 4, 5.
    void Offer(int frames, int width, int height, int from = 0) {
        for (int n = from; n < from + frames; ++n) {
            const auto raw = RawPatternFrame(static_cast<std::uint32_t>(n), width, height);
            recorder_.AddFrame(raw.data(), raw.size());
        }
    }
    fs::path File(const char* name) const { return folder_.Path() / name; }

    TempFolder folder_{"kal-record"};
    TVideoRecord recorder_;
};

TEST_F(VideoRecorder, OnlyTheFramesTheCoderMadeKeyFramesAreFlaggedAsSuch) {
    recorder_.SetFrameRate(8);
    ASSERT_TRUE(recorder_.Start(File("keys.avi")));
    Offer(25, 176, 144);
    recorder_.Stop();
    const AviContents avi = ReadAvi(File("keys.avi"));
    ASSERT_TRUE(avi.opened);
    ASSERT_EQ(avi.keyFlags.size(), 25u);
    EXPECT_EQ(avi.undecodable, 0);
    EXPECT_EQ(avi.keyFlags, avi.keyPictures) << "the index says what the pictures are";
    std::vector<bool> every10(25, false);
    // Of frames 0 to 24 these are the multiples of 10; the last group is cut short at five frames.
    every10[0] = every10[10] = every10[20] = true;
    EXPECT_EQ(avi.keyFlags, every10) << "a key frame every 10";
    EXPECT_EQ(avi.frameRate.num, 8);
    EXPECT_EQ(avi.frameRate.den, 1);
}

TEST_F(VideoRecorder, AnotherSizeChangesTheCodingButNotTheStreamHeader) {
    ASSERT_TRUE(recorder_.Start(File("sizes.avi")));
    EXPECT_EQ(recorder_.SizeIndex(), 1);
    Offer(3, 176, 144);
    Offer(3, 320, 240, 3);
    EXPECT_EQ(recorder_.SizeIndex(), 2);
    recorder_.Stop();
    const AviContents avi = ReadAvi(File("sizes.avi"));
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.width, 176) << "the rectangle of Start";
    EXPECT_EQ(avi.height, 144);
    const std::vector<QSize> want = {{176, 144}, {176, 144}, {176, 144},
                                     {320, 240}, {320, 240}, {320, 240}};
    EXPECT_EQ(avi.pictureSizes, want);
    // Packet 3 is the first at 320 x 240. It is no multiple of 10, so the change of size, not the
    // regular interval, made it a key frame.
    EXPECT_TRUE(avi.keyFlags[3]) << "the new size starts with a key frame";
}

TEST_F(VideoRecorder, ARefusedFrameKeepsItsPlaceAndFramesOutsideARecordingAreIgnored) {
    Offer(2, 176, 144);  // not recording
    EXPECT_EQ(recorder_.FramePosition(), 0);
    ASSERT_TRUE(recorder_.Start(File("gap.avi")));
    Offer(1, 176, 144);
    auto shortFrame = RawPatternFrame(1, 176, 144);
    shortFrame.resize(shortFrame.size() / 2);  // less than its picture
    recorder_.AddFrame(shortFrame.data(), shortFrame.size());
    recorder_.AddFrame(nullptr, 0);
    Offer(1, 176, 144, 2);
    // One good frame, the short one and one more good one make 3 places; the null frame takes
    // none, and only the two good ones are written.
    EXPECT_EQ(recorder_.FramePosition(), 3) << "the refused frame is counted, nothing is not";
    EXPECT_EQ(recorder_.FramesWritten(), 2);
    recorder_.Stop();
    EXPECT_EQ(ReadAvi(File("gap.avi")).keyFlags.size(), 2u);
}

TEST_F(VideoRecorder, StoppingWhatDidNotStartDoesNothing) {
    recorder_.Stop();
    EXPECT_FALSE(recorder_.Recording());
    ASSERT_TRUE(recorder_.Start(File("twice.avi")));
    Offer(2, 176, 144);
    recorder_.Stop();
    // Taken after the first stop, so anything a second stop appended or rewrote at another length
    // would show.
    const auto size = fs::file_size(File("twice.avi"));
    recorder_.Stop();
    EXPECT_FALSE(recorder_.Recording());
    EXPECT_EQ(fs::file_size(File("twice.avi")), size);
    // The frame rate written meanwhile counts from the next start.
    recorder_.SetFrameRate(5);
    ASSERT_TRUE(recorder_.Start(File("again.avi")));
    Offer(2, 176, 144);
    recorder_.Stop();
    EXPECT_EQ(ReadAvi(File("again.avi")).frameRate.num, 5);
}

TEST_F(VideoRecorder, AFileThatCannotBeCreatedFailsTheStartWithTheUsersText) {
    // A regular file stands where the path needs a folder, so creating the recording fails
    // whatever rights the test runs with. The temporary stream closes at the end of this
    // statement, so the file exists before the start.
    std::ofstream(File("plain")) << "x";
    try {
        recorder_.Start(File("plain") / "x.avi");
        FAIL() << "started without a file";
    } catch (const TVideoRecordError& e) {
        EXPECT_STREQ(e.what(), "创建文件失败!");
    }
    EXPECT_FALSE(recorder_.Recording());
    // After the failed start the recorder behaves as if it had not been started: the frame is
    // ignored and takes no place.
    Offer(1, 176, 144);
    EXPECT_EQ(recorder_.FramePosition(), 0);
    // The coder was closed with the failure: the next start works from scratch.
    ASSERT_TRUE(recorder_.Start(File("after.avi")));
    recorder_.Stop();
}

// The panel records what it shows: 5 s of a member's 8 pictures a second.
TEST(PanelRecording, FiveSecondsOfTheShownPicturesBecomeAPlayableFile) {
    TempFolder data("kal-data");
    ::setenv("KAL_DATA_DIR", data.Path().c_str(), 1);
    kal::test::FakeClock clock(1000);
    kal::test::FakeDevices devices;
    TkalAVRecv panel(nullptr, devices.Backends(), clock);
    panel.Init("Picture/", 1);
    panel.SetRecordVideoRate(8);
    std::string started;
    // Keeps the path only when recording turns on, so the notice that it ended cannot overwrite
    // it.
    panel.OnRecordAV = [&](TRoomMicPanel&, std::uint32_t, const std::string& file, bool on) {
        if (on) started = file;
    };
    panel.Start({1001, "alice"}, false, 55, 9100, 0x0100007F);
    panel.RecvUDP().Stop();  // the member's stream comes from the test, not from a relay

    test::PatternSender sender(clock);
    std::uint32_t pattern = 0;
    // Feeds one picture per 125 ms, which is 8 a second, then moves the clock on in 25 steps of 5
    // ms so the panel can show it at its due time. `run(1500)` sends 12 pictures and `run(5000)`
    // sends 40; `pattern` counts on across calls.
    const auto run = [&](int ms) {
        for (int t = 0; t < ms; t += 125) {
            for (const auto& chunk : sender.Frame(pattern++, 320, 240))
                panel.AddVideoData(chunk.data(), chunk.size());
            for (int step = 0; step < 125; step += 5) {
                clock.Advance(5);
                panel.StepVideo();
            }
        }
    };
    run(1500);  // the picture is running when the recording starts
    ASSERT_TRUE(panel.Display()->HasPicture());
    // The pictures shown during the warm-up are not in the recording, so they are subtracted from
    // the count below.
    const int before = panel.Display()->FramesShown();
    panel.StartRecord();
    ASSERT_TRUE(panel.Recording());
    run(5000);
    const int offered = panel.Display()->FramesShown() - before;
    panel.StopRecord();
    ::unsetenv("KAL_DATA_DIR");

    EXPECT_EQ(offered, 40);
    ASSERT_FALSE(started.empty());
    EXPECT_EQ(fs::path(started), data.Path() / "Picture" / "alice001.avi");
    const AviContents avi = ReadAvi(started);
    ASSERT_TRUE(avi.opened);
    EXPECT_EQ(avi.streams, 1u);
    EXPECT_EQ(avi.codec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(avi.frameRate.num, 8);
    EXPECT_EQ(avi.frameRate.den, 1);
    EXPECT_EQ(static_cast<int>(avi.keyFlags.size()), offered);
    EXPECT_EQ(avi.undecodable, 0);
    EXPECT_EQ(avi.keyFlags, avi.keyPictures);
    // With a key frame every 10, the 40 recorded pictures have them at 0, 10, 20 and 30.
    EXPECT_EQ(std::count(avi.keyFlags.begin(), avi.keyFlags.end(), true), 4);
    EXPECT_EQ(avi.pictureSizes.back(), QSize(320, 240));
}

}  // namespace
}  // namespace kal::room
