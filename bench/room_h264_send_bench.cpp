// The processor time of the room's H.264 sender path at 8 frames a second, 320 x 240: a
// camera picture taken by the capture (header and copy), compressed by the room's H.264
// compressor (conversion to YUV and x264), cut into chunks and stamped as the video sender does
// before it sends. Against it, in the same run: bare x264, with the same settings, coding the
// same pictures already in its own YUV form. Reported: the path's time over bare x264 ("x bare";
// 1.00 would mean the path adds nothing to the coding) and each one's share of one core at
// 8 frames a second. Times are the calling thread's processor time.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "avengine/VideoPackage.h"
#include "chatroom/media/VideoCompress.h"
#include "platform/codec/FfmpegSupport.h"
#include "platform/codec/H264Codec.h"
#include "platform/codec/H264Params.h"
#include "platform/codec/PatternFrameSource.h"
#include "platform/codec/VideoCodec.h"

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFps = 8;
constexpr int kKeyInterval = 15;
constexpr int kFrames = 96;  // 12 s of video
constexpr int kRounds = 5;

double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class ManualClock final : public kal::Clock {
public:
    std::uint32_t Now() const override { return now_; }
    void Advance(std::uint32_t ms) { now_ += ms; }

private:
    std::uint32_t now_ = 1000;
};

std::vector<std::vector<std::uint8_t>> Pictures() {
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int i = 0; i < kFrames; ++i)
        pictures.push_back(kal::PatternFrame(static_cast<std::uint32_t>(i), kWidth, kHeight));
    return pictures;
}

// The same pictures in x264's input form, converted before the clock starts.
std::vector<kal::ffmpeg::FramePtr> YuvPictures(const std::vector<std::vector<std::uint8_t>>& bgr) {
    std::vector<kal::ffmpeg::FramePtr> out;
    kal::ffmpeg::Scaler scaler;
    for (const auto& picture : bgr) {
        kal::ffmpeg::FramePtr frame(av_frame_alloc());
        frame->width = kWidth;
        frame->height = kHeight;
        frame->format = AV_PIX_FMT_YUV420P;
        if (av_frame_get_buffer(frame.get(), 0) < 0 || !scaler.FromBgr(picture.data(), *frame))
            return {};
        out.push_back(std::move(frame));
    }
    return out;
}

// Bytes coded, or -1.
double BareX264(const std::vector<kal::ffmpeg::FramePtr>& yuv, std::size_t& bytes) {
    x264_param_t params;
    if (!kal::FillH264Params(params, kFps, kWidth, kHeight, kKeyInterval)) return -1;
    x264_t* encoder = x264_encoder_open(&params);
    if (!encoder) return -1;
    bytes = 0;
    const double start = ThreadSeconds();
    std::int64_t pts = 0;
    for (const auto& frame : yuv) {
        x264_picture_t in;
        x264_picture_init(&in);
        in.img.i_csp = X264_CSP_I420;
        in.img.i_plane = 3;
        for (int i = 0; i < 3; ++i) {
            in.img.plane[i] = frame->data[i];
            in.img.i_stride[i] = frame->linesize[i];
        }
        in.i_pts = pts++;
        x264_picture_t out;
        x264_nal_t* nals = nullptr;
        int count = 0;
        const int size = x264_encoder_encode(encoder, &nals, &count, &in, &out);
        if (size > 0) bytes += static_cast<std::size_t>(size);
    }
    const double spent = ThreadSeconds() - start;
    x264_encoder_close(encoder);
    return spent;
}

// Capture's raw frame: the header and a copy of the picture, as the capture callback builds it.
void TakePicture(const std::vector<std::uint8_t>& picture, std::vector<std::uint8_t>& raw) {
    kal::TVideoPackHeader h;
    h.SizeIndex = static_cast<std::uint32_t>(kal::TVideoDispMode::vm320);
    h.Width = kWidth;
    h.Height = kHeight;
    h.FrameLen = static_cast<std::uint32_t>(picture.size());
    h.Write(raw.data());
    std::memcpy(raw.data() + kal::TVideoPackHeader::kSize, picture.data(), picture.size());
}

double SenderPath(const std::vector<std::vector<std::uint8_t>>& pictures, std::size_t& bytes,
                  int& chunks) {
    ManualClock clock;
    kal::room::TVideoCompress compress(clock);
    compress.FrameRate = kFps;
    compress.KeyInterval = kKeyInterval;
    compress.CompressFrameRate = kFps;
    compress.SetVideoMode(static_cast<std::uint8_t>(kal::TVideoDispMode::vm320));
    compress.Start();
    kal::TVideoSplitPackage split;
    std::vector<std::uint8_t> raw(kal::TVideoPackHeader::kSize +
                                  kal::BgrFrameBytes(kWidth, kHeight));
    std::vector<std::uint8_t> out(kal::TVideoSplitPackage::kMaxChunk);
    bytes = 0;
    chunks = 0;
    volatile std::uint8_t sink = 0;
    const double start = ThreadSeconds();
    for (const auto& picture : pictures) {
        clock.Advance(1000 / kFps);
        TakePicture(picture, raw);
        std::size_t len = 0;
        const std::uint8_t* frame = nullptr;
        if (compress.Compress(raw.data(), raw.size(), len, frame) != 0) continue;
        bytes += len - kal::TVideoPackHeader::kSize;
        bool more = true;
        for (std::size_t i = 0; more; ++i) {
            std::size_t chunkLen = 0;
            const std::uint8_t* chunk = nullptr;
            if (!split.Split(frame, len, more, chunkLen, chunk, i)) break;
            // The sender copies each chunk out and stamps it with its tick before it goes out.
            std::memcpy(out.data(), chunk, chunkLen);
            kal::video_header::Put32(out.data() + kal::video_header::kTick, clock.Now());
            sink = sink + out[chunkLen - 1];
            ++chunks;
        }
    }
    return ThreadSeconds() - start;
}

}  // namespace

int main() {
    const auto pictures = Pictures();
    const auto yuv = YuvPictures(pictures);
    if (yuv.size() != pictures.size()) {
        std::printf("the pictures could not be converted\n");
        return 1;
    }
    double bare = 1e9, path = 1e9;
    std::size_t bareBytes = 0, pathBytes = 0;
    int chunks = 0;
    for (int round = 0; round < kRounds; ++round) {
        bare = std::min(bare, BareX264(yuv, bareBytes));
        path = std::min(path, SenderPath(pictures, pathBytes, chunks));
    }
    if (bare <= 0 || path <= 0 || chunks == 0) {
        std::printf("the coder did not start\n");
        return 1;
    }
    const double videoSeconds = static_cast<double>(kFrames) / kFps;
    std::printf("%d pictures of %d x %d at %d fps (%.0f s of video); best of %d rounds\n", kFrames,
                kWidth, kHeight, kFps, videoSeconds, kRounds);
    std::printf("bare x264 (YUV in)            %7.1f ms  %.4f of a core  %zu bytes\n", bare * 1000,
                bare / videoSeconds, bareBytes);
    std::printf(
        "H.264 sender path (BGR in)    %7.1f ms  %.4f of a core  x bare %.2f  %zu bytes in %d "
        "chunks\n",
        path * 1000, path / videoSeconds, path / bare, pathBytes, chunks);
    return 0;
}
