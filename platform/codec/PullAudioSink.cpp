/*
 * Drives a push-style sink by pulling: Open sizes one shared block, Start writes the first blocks,
 * and each buffer the sink reports done leads through Refill to another fill and write. Close ends
 * the cycle and allows a new Open.
 */
#include "platform/codec/PullAudioSink.h"

namespace kal {

PulledAudioSink::PulledAudioSink(std::unique_ptr<AudioSink> sink) : sink_(std::move(sink)) {}

PulledAudioSink::~PulledAudioSink() { Close(); }

bool PulledAudioSink::Open(const AudioFormat& format, std::size_t blockBytes, int deviceBlocks) {
    if (open_ || !sink_ || blockBytes == 0 || deviceBlocks <= 0) return false;
    if (!sink_->Open(format)) return false;
    blockBytes_ = blockBytes;
    deviceBlocks_ = deviceBlocks;
    block_.assign(blockBytes, 0);
    open_ = true;
    return true;
}

void PulledAudioSink::Start(Fill fill) {
    if (!open_ || fill_) return;
    fill_ = std::move(fill);
    // Set before the first writes, so that a buffer finishing during them is already answered.
    sink_->OnBufferDone = [this] { Refill(); };
    for (int i = 0; i < deviceBlocks_; ++i) Refill();
}

void PulledAudioSink::Refill() {
    // Tested before locking: the mutex is not recursive, so a nested call on this thread would
    // deadlock.
    if (refilling_.load() == std::this_thread::get_id()) return;  // done from inside our Write
    std::lock_guard guard(fillLock_);
    refilling_ = std::this_thread::get_id();
    fill_(block_.data(), block_.size());
    sink_->Write(block_.data(), block_.size());
    refilling_ = std::thread::id{};
}

void PulledAudioSink::Close() {
    if (!open_) return;
    // The sink joins its done thread on Close; the handler goes only after that.
    sink_->Close();
    sink_->OnBufferDone = nullptr;
    fill_ = nullptr;
    open_ = false;
}

}  // namespace kal
