#include "messenger/peer/ReostThread.h"

#include <chrono>

namespace kal {

TReostThread::TReostThread(Setup setup) : setup_(std::move(setup)) {
    thread_ = std::jthread([this](std::stop_token stop) { Execute(stop); });
}

TReostThread::~TReostThread() { Stop(); }

void TReostThread::Stop() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    wake_.notify_all();
    thread_.join();
}

void TReostThread::Wait(std::stop_token stop, std::uint32_t ms) {
    std::unique_lock lock(waitLock_);
    wake_.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
}

void TReostThread::Execute(std::stop_token stop) {
    if (setup_.codec == nullptr || setup_.saved == nullptr || !setup_.send) return;
    std::unique_ptr<DesktopScreen> screen = std::move(setup_.screen);
    if (!screen && setup_.openScreen) screen = setup_.openScreen();
    if (!screen) return;
    while (!stop.stop_requested()) {
        if (!CaptureOnce(*screen, stop)) Wait(stop, kCodecWaitMs);
    }
}

bool TReostThread::CaptureOnce(DesktopScreen& screen, std::stop_token stop) {
    if (!setup_.codec->Opened()) return false;  // no codec library: the loop waits
    if (!screen.Grab()) return false;
    const int width = screen.Width();
    const int height = screen.Height();
    if (width != setup_.codec->Width() || height != setup_.codec->Height()) return false;
    const int length = setup_.codec->Encode(screen.Bits(), screen.BytesPerLine(), forceKey_);
    // Nothing produced: nothing to send, and the next pass tries again.
    if (length <= 0) return false;
    if (static_cast<std::uint32_t>(length) > desktop::kMaxFrameBytes) {
        // More than 1024 chunks cannot be reassembled: this one is dropped and the viewer
        // gets a fresh key frame next, since its P-frames would refer to the dropped one.
        forceKey_ = true;
        return true;
    }
    forceKey_ = false;
    desktop::FrameHeader h;
    h.secondId = setup_.ownId;
    h.total = static_cast<std::uint32_t>(length);
    h.width = static_cast<std::uint32_t>(width);
    h.height = static_cast<std::uint32_t>(height);
    h.frame = frameNumber_;
    const std::uint8_t* bytes = setup_.codec->EncodedBuffer();
    setup_.saved->Save(bytes, static_cast<std::size_t>(length), frameNumber_);
    const auto header = h.Pack();
    if (setup_.send(header.data(), bytes, static_cast<std::size_t>(length), stop)) ++sent_;
    ++frameNumber_;
    return true;
}

}  // namespace kal
