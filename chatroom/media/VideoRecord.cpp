/*
 * Writes panel pictures into an AVI file as MPEG-4 video through FFmpeg. Start opens the coder,
 * then the file, and writes the stream header; each frame is then coded into a reused buffer and
 * written at a time taken from its position; Stop adds the trailer and closes the file. One File
 * object owns what a recording holds open, so dropping it also cleans up after a failed start. The
 * picture size outlives it and serves the next Start.
 */
#include "chatroom/media/VideoRecord.h"

#include <algorithm>
#include <vector>

#include "avengine/VideoPackHeader.h"
#include "platform/codec/FfmpegSupport.h"
#include "platform/codec/VideoCodec.h"

namespace kal::room {
namespace {

// The output file must be closed before its context is freed, since avformat_free_context does not
// close it. pb is still null when opening failed.
struct OutputContextFree {
    void operator()(AVFormatContext* f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFree>;

}  // namespace

// What one recording holds open: the coder and the file with its stream.
struct TVideoRecord::File {
    std::unique_ptr<VideoEncoder> coder;
    OutputContextPtr format;
    // Owned by format and freed with it.
    AVStream* stream = nullptr;
    ffmpeg::PacketPtr packet;
    std::vector<std::uint8_t> out;
    AVRational frameTime{1, 10};
};

TVideoRecord::TVideoRecord() = default;

TVideoRecord::~TVideoRecord() { Stop(); }

void TVideoRecord::SetFrameRate(int value) { frameRate_ = std::clamp(value, 1, 60); }

bool TVideoRecord::OpenCoder(int width, int height) {
    VideoEncoderSettings settings;
    settings.Width = width;
    settings.Height = height;
    settings.BitRate = kBitRate;
    settings.KeyInterval = kKeyInterval;
    settings.FramesPerSecond = frameRate_;
    if (!file_->coder->Open(settings)) return false;
    file_->out.resize(file_->coder->MaxCodedBytes());
    return true;
}

bool TVideoRecord::Start(const std::filesystem::path& fileName) {
    Stop();
    file_ = std::make_unique<File>();
    file_->coder = VideoEncoder::Create(kVideoCodecDivx);
    file_->packet.reset(av_packet_alloc());
    // The coder is tried before the file is opened, so a codec failure leaves the named file
    // untouched.
    if (!file_->coder || !file_->packet || !OpenCoder(width_, height_)) {
        file_.reset();
        throw TVideoRecordError(kCodecFailed);
    }
    // From here on a failure is the file's; the coder is closed with it (file_ goes).
    const auto fail = [this] {
        file_.reset();
        throw TVideoRecordError(kFileFailed);
    };
    ffmpeg::QuietLogs();
    AVFormatContext* raw = nullptr;
    const std::string path = fileName.string();
    if (avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str()) < 0 || !raw) fail();
    file_->format.reset(raw);
    if (avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) fail();
    AVStream* stream = avformat_new_stream(raw, nullptr);
    if (!stream) fail();
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = AV_CODEC_ID_MPEG4;
    stream->codecpar->codec_tag = kVideoCodecDivx;
    stream->codecpar->width = width_;
    stream->codecpar->height = height_;
    stream->codecpar->format = AV_PIX_FMT_YUV420P;
    // Kept for the whole recording, so a later SetFrameRate does not shift the frame times.
    file_->frameTime = AVRational{1, frameRate_};
    stream->time_base = file_->frameTime;
    stream->avg_frame_rate = AVRational{frameRate_, 1};
    stream->r_frame_rate = stream->avg_frame_rate;
    // The muxer may change stream->time_base here, which is why AddFrame rescales its times.
    if (avformat_write_header(raw, nullptr) < 0) fail();
    file_->stream = stream;
    // Set last, so that Stop writes a trailer only to a file whose header was written.
    recording_ = true;
    framePosition_ = 0;
    framesWritten_ = 0;
    return true;
}

void TVideoRecord::AddFrame(const std::uint8_t* frame, std::size_t size) {
    // busy_ turns away a call made from within another one; such a frame does not even take a
    // position.
    if (!recording_ || busy_ || !frame || size < TVideoPackHeader::kSize) return;
    busy_ = true;
    const TVideoPackHeader header = TVideoPackHeader::Read(frame);
    bool usable = true;
    const std::uint8_t index = static_cast<std::uint8_t>(header.SizeIndex & 0xFF);
    if (index != sizeIndex_) {
        // A new size for this and the later frames; the stream header keeps the first.
        const auto table = VideoDispSize(index);
        if (table) {
            sizeIndex_ = index;
            width_ = table->Width;
            height_ = table->Height;
            usable = OpenCoder(width_, height_);
        } else {
            usable = false;
        }
    }
    // The bytes needed follow from the table's size, not from the header's FrameLen: 176 x 144
    // takes 176 * 144 * 3 = 76032.
    const std::size_t picture = BgrFrameBytes(width_, height_);
    usable = usable && file_->coder->IsOpen() && size - TVideoPackHeader::kSize >= picture;
    bool key = false;
    const int coded = usable ? file_->coder->Encode(frame + TVideoPackHeader::kSize,
                                                    file_->out.data(), file_->out.size(), key)
                             : -1;
    if (coded > 0) {
        AVPacket* packet = file_->packet.get();
        packet->data = file_->out.data();
        packet->size = coded;
        packet->stream_index = file_->stream->index;
        // At 10 frames a second, position 25 lands at 2.5 s whatever time base the muxer chose.
        packet->pts = av_rescale_q(framePosition_, file_->frameTime, file_->stream->time_base);
        packet->dts = packet->pts;
        packet->duration = av_rescale_q(1, file_->frameTime, file_->stream->time_base);
        // Only what the coder made a key frame is one in the index: a player seeks onto it.
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        if (av_write_frame(file_->format.get(), packet) >= 0) ++framesWritten_;
        // The packet only borrowed out, which a reopened coder may resize, so it must not keep the
        // pointer.
        packet->data = nullptr;
        packet->size = 0;
    }
    ++framePosition_;  // a refused frame leaves its place empty
    busy_ = false;
}

void TVideoRecord::Stop() {
    if (!recording_) return;
    recording_ = false;
    framePosition_ = 0;
    // The trailer needs the file still open, so it precedes the reset that closes it.
    // framesWritten_ stays readable until the next successful Start.
    av_write_trailer(file_->format.get());
    file_.reset();
}

}  // namespace kal::room
