/*
 * Turns microphone PCM into numbered MP3 packets. The device's thread enters at Captured, which
 * cuts the bytes into fixed blocks and queues them; the owner's Step takes them off again, encodes
 * them and passes the packets to OnAudioData. Open must succeed before Step does anything, and
 * Close also cleans up after an Open that failed halfway.
 */
#include "chatroom/media/AudioCap.h"

#include <algorithm>

#include "avengine/AudioPackHeader.h"
#include "chatroom/media/CaptureLog.h"
#include "platform/codec/Mp3Codec.h"

namespace kal::room {

std::unique_ptr<AudioSource> MakeCaptureSource(const MediaBackends& backends) {
    if (backends.MakeBlockAudioInput)
        return backends.MakeBlockAudioInput(TAudioCap::kBufferSize, TAudioCap::kBufferCount);
    return backends.MakeAudioInput ? backends.MakeAudioInput() : nullptr;
}

TAudioCap::TAudioCap(const MediaBackends& backends, const Clock& clock)
    : clock_(clock), source_(MakeCaptureSource(backends)) {
    level_.SetLength(kFftLength);
}

TAudioCap::~TAudioCap() { Close(); }

bool TAudioCap::Open() {
    if (open_) return true;
    if (!source_) {
        WriteLog("AudioPlay:无声音输入设备!");
        return false;
    }
    seq_ = 0;
    int unused[3] = {};
    encoder_ = CreateMp3Encoder(kBitRate, kCaptureFormat.SampleRate, 0, &unused[0], &unused[1],
                                &unused[2]);
    if (!encoder_) {
        WriteLog("AudioPlay:创建编码器失败!");
        return false;
    }
    {
        // Close leaves queued blocks behind, so they are dropped before the device starts;
        // otherwise the new session would begin with old sound.
        std::lock_guard guard(lock_);
        queue_.clear();
        hasData_ = false;
    }
    level_.Clear();
    pending_.clear();
    packet_.assign(TAudioPackHeader::kSize + kOutCapacity, 0);
    deviceRunning_ = source_->Start(
        kCaptureFormat,
        [this](const std::uint8_t* pcm, std::size_t bytes) { Captured(pcm, bytes); });
    if (!deviceRunning_) {
        WriteLog("AudioPlay:声音输入设备不能以 22050 Hz 立体声 16 位打开");
        return false;
    }
    encodeTimer_.Start(clock_.Now());
    open_ = true;
    return true;
}

void TAudioCap::Close() {
    encodeTimer_.Stop();
    {
        std::lock_guard guard(lock_);
        hasData_ = false;
    }
    // Joins the device's thread: nothing is captured after this.
    if (deviceRunning_) source_->Stop();
    deviceRunning_ = false;
    if (encoder_) DeleteMp3Encoder(encoder_);
    encoder_ = nullptr;
    open_ = false;
}

void TAudioCap::Captured(const std::uint8_t* pcm, std::size_t bytes) {
    // Devices hand over what they have; the encoder wants whole 2304-byte frames.
    while (bytes > 0) {
        // Whole blocks skip pending_ as long as no partial block waits there. A delivery of 5000
        // bytes gives two blocks directly and leaves 392 bytes pending; the next delivery first
        // adds 1912 to complete that block.
        if (pending_.empty() && bytes >= kBufferSize) {
            BufferFilled(pcm);
            pcm += kBufferSize;
            bytes -= kBufferSize;
            continue;
        }
        const std::size_t take = std::min(bytes, kBufferSize - pending_.size());
        pending_.insert(pending_.end(), pcm, pcm + take);
        pcm += take;
        bytes -= take;
        if (pending_.size() < kBufferSize) return;
        BufferFilled(pending_.data());
        pending_.clear();
    }
}

void TAudioCap::BufferFilled(const std::uint8_t* block) {
    std::lock_guard guard(lock_);
    // A stalled encoder must not grow the queue without limit: the oldest block goes.
    if (queue_.size() >= kMaxQueued) queue_.pop_front();
    level_.Put(block, kBufferSize);
    queue_.emplace_back(block, block + kBufferSize);
    hasData_ = true;
}

void TAudioCap::Step() {
    if (open_ && encodeTimer_.Due(clock_.Now())) EncodeStep();
}

bool TAudioCap::EncodeStep() {
    if (!encoder_) return false;
    std::vector<std::uint8_t> pcm;
    {
        // The lock covers only taking the block out. Encoding runs without it, so a slow encoder
        // does not hold up the device's thread in BufferFilled.
        std::lock_guard guard(lock_);
        if (queue_.empty()) return false;
        pcm = std::move(queue_.front());
        queue_.pop_front();
    }
    // Goes in as the room behind the header and is read back as the encoded size; the clamp below
    // keeps the size given to the header and the handler within packet_.
    int length = kOutCapacity;
    const int result = EncodeMp3Data(encoder_, pcm.data(), static_cast<int>(pcm.size()),
                                     packet_.data() + TAudioPackHeader::kSize, &length);
    length = std::clamp(length, 0, kOutCapacity);
    TAudioPackHeader{TAudioPackHeader::kMagic, seq_, clock_.Now(),
                     static_cast<std::uint32_t>(length)}
        .Write(packet_.data());
    // A block that failed to encode leaves a gap in the numbering.
    ++seq_;
    if (result == 0 && OnAudioData)
        OnAudioData(packet_.data(), TAudioPackHeader::kSize + static_cast<std::size_t>(length));
    // True means that a block left the queue, even if it failed to encode and no packet was handed
    // out.
    return true;
}

std::size_t TAudioCap::Queued() const {
    std::lock_guard guard(lock_);
    return queue_.size();
}

int TAudioCap::Level() const {
    {
        std::lock_guard guard(lock_);
        if (!hasData_) return 0;
    }
    const auto samples = level_.Samples();
    return samples ? AudioLevel(*samples) : 0;
}

}  // namespace kal::room
