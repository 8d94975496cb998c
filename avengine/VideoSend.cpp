/*
 * Runs the sending side of a video stream: captured frames are compressed, given to local
 * listeners, then cut into chunks that go out through OnVideoData. Start copies the settings into
 * the compressor and capture before running them, and Stop takes everything down in an order the
 * capture thread can survive. Frame does the per-picture work on that thread, using the splitter
 * and tick source that Start created. Only the listener list has a lock here.
 */
#include "avengine/VideoSend.h"

#include <algorithm>
#include <cstring>

#include "avengine/SendClient.h"

namespace kal {
namespace {

// The messaging client's compressor: the engine's MPEG-4 pair. A compress frame rate set
// while it runs holds from its next start, as every setting of this sender does.
class TEngineVideoCompressor final : public TSendVideoCompressor {
public:
    explicit TEngineVideoCompressor(const Clock& clock) : compress_(clock) {}

    // Has to come before Start, where TVideoCompress reads the key interval and the rate.
    void Configure(int keyInterval, int compressFrameRate, int videoRate) override {
        compress_.KeyInterval = keyInterval;
        compress_.CompressFrameRate = compressFrameRate;
        compress_.VideoRate = videoRate;
    }
    // TVideoCompress reads its frame rate on every Compress call, so passing the value on here
    // would change a running stream at once.
    void SetCompressFrameRate(int) override {}
    void Start() override { compress_.Start(); }
    void Stop() override { compress_.Stop(); }
    int Compress(const std::uint8_t* frame, std::size_t size, std::size_t& outLen,
                 const std::uint8_t*& outFrame) override {
        return compress_.Compress(frame, size, outLen, outFrame);
    }

private:
    TVideoCompress compress_;
};

}  // namespace

TkalVideoSend::TkalVideoSend(MediaBackends backends, const Clock& clock)
    : TkalVideoSend(nullptr, std::move(backends), clock) {}

// A null compressor selects the engine's own; the shorter constructor relies on this.
TkalVideoSend::TkalVideoSend(std::unique_ptr<TSendVideoCompressor> compressor,
                             MediaBackends backends, const Clock& clock)
    : clock_(clock),
      capture_(std::move(backends), clock),
      compress_(compressor ? std::move(compressor)
                           : std::make_unique<TEngineVideoCompressor>(clock)) {
    // The callback holds this, so capture must be stopped before the object goes away; the
    // destructor sees to that.
    capture_.SetOnFrame(
        [this](const std::uint8_t* frame, std::size_t size) { Frame(frame, size); });
}

// The stored value reaches the compressor through Configure at the next Start; the direct call
// lets a compressor take it earlier if it supports that.
void TkalVideoSend::SetCompressFrameRate(int value) {
    compressFrameRate_ = value;
    compress_->SetCompressFrameRate(value);
}

// The qualified name makes plain that this class's Stop runs, as virtual calls in a destructor do
// not reach a derived class.
TkalVideoSend::~TkalVideoSend() { TkalVideoSend::Stop(); }

// A second Start first stops the running stream, so the splitter and tick source are not replaced
// while the capture thread uses them.
void TkalVideoSend::Start(std::uint32_t userId, const std::string& nickName, std::uint32_t ip,
                          std::uint16_t port, int captureIndex, const std::string& mediaFile) {
    if (active_) TkalVideoSend::Stop();
    userId_ = userId;
    nickName_ = nickName;
    ip_ = ip;
    port_ = port;
    split_ = std::make_unique<TVideoSplitPackage>();
    tick_ = std::make_unique<TGetTick>(clock_);
    compress_->Configure(keyInterval_, compressFrameRate_, videoRate_);
    compress_->Start();
    capture_.VideoMode = videoMode_;
    capture_.CaptureFrameRate = captureFrameRate_;
    capture_.DeviceIndex = captureIndex;
    capture_.MediaFile = mediaFile;
    active_ = true;  // before the capture runs, so that its first frame is not lost
    capture_.StartCapture();
}

void TkalVideoSend::Start(std::uint32_t userId, std::uint32_t ip, std::uint16_t port,
                          int captureIndex, const std::string& mediaFile) {
    Start(userId, std::string(), ip, port, captureIndex, mediaFile);
}

void TkalVideoSend::Stop() {
    // Cleared first, so that frames arriving while capture shuts down return at once. One already
    // past that check still finds split_ and tick_ until the join.
    active_ = false;
    capture_.StopCapture();  // joins the capture thread before its tools go
    split_.reset();
    tick_.reset();
    compress_->Stop();
}

// Adding a listener twice has no effect, so each gets a picture once.
void TkalVideoSend::AddListener(TAVLocalReceiver& listener) {
    std::lock_guard guard(listenersLock_);
    if (std::find(listeners_.begin(), listeners_.end(), &listener) == listeners_.end())
        listeners_.push_back(&listener);
}

void TkalVideoSend::RemoveListener(TAVLocalReceiver& listener) {
    std::lock_guard guard(listenersLock_);
    std::erase(listeners_, &listener);
}

// Returns a copy, which the caller can walk without the lock; the pointers in it are not kept
// alive by it.
std::vector<TAVLocalReceiver*> TkalVideoSend::Listeners() const {
    std::lock_guard guard(listenersLock_);
    return listeners_;
}

// The capture thread: compress, show the own picture, cut and stamp each chunk.
void TkalVideoSend::Frame(const std::uint8_t* frame, std::size_t size) {
    if (!active_) return;
    std::size_t compressedLen = 0;
    const std::uint8_t* compressed = nullptr;
    if (compress_->Compress(frame, size, compressedLen, compressed) != 0) return;
    {
        // Held across the AddLocal calls, so RemoveListener on another thread returns only once a
        // delivery in progress is over.
        std::lock_guard guard(listenersLock_);
        for (TAVLocalReceiver* listener : listeners_) listener->AddLocal(compressed, compressedLen);
    }
    bool more = true;
    // Split sets more on each pass: 2500 data bytes make chunks of 1000, 1000 and 500, and 2000
    // make 1000, 1000 and an empty one.
    for (std::size_t index = 0; more; ++index) {
        std::size_t chunkLen = 0;
        const std::uint8_t* chunk = nullptr;
        if (!split_->Split(compressed, compressedLen, more, chunkLen, chunk, index)) break;
        // The splitter's buffer is read-only here, so the tick is patched into a copy.
        std::memcpy(chunk_.data(), chunk, chunkLen);
        // Each chunk gets its own tick in place of the compressor's, which all chunks of the frame
        // would otherwise share; the receiver orders chunks by it.
        video_header::Put32(chunk_.data() + video_header::kTick, tick_->Next());
        if (OnVideoData) OnVideoData(chunk_.data(), chunkLen);
    }
}

}  // namespace kal
