/*
 * Plays audio that the device asks for: instead of being written to, the sink reads from a Feed,
 * which calls fill_ for block after block. Open prepares a worker thread and the sink without
 * playing anything; Start hands over the callback and sets the sink reading; Close stops the sink,
 * then ends the thread. A second Start is ignored until the output has been closed and opened
 * again.
 */
#include "platform/media/PullAudioOutput.h"

#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codec/AudioFormats.h"
#include "platform/media/QtAudioFormat.h"

namespace kal {

// What the device reads from: every read is served in whole blocks from Fill; a read that
// ends inside a block keeps the block's rest for the next one, so each Fill stands for exactly
// one block played.
class PullAudioOutput::Feed final : public QIODevice {
public:
    Feed(std::size_t blockBytes, Fill fill, std::atomic<std::uint64_t>& pulled, QObject* parent)
        : QIODevice(parent), fill_(std::move(fill)), pulled_(pulled), block_(blockBytes) {}

    bool isSequential() const override { return true; }
    // A further block can always be produced, so at least one block's size is reported even when
    // rest_ is 0.
    qint64 bytesAvailable() const override {
        return static_cast<qint64>(block_.size()) + QIODevice::bytesAvailable();
    }

protected:
    // With 1000-byte blocks, a read of 2500 takes two blocks directly, pulls a third into block_,
    // copies its first 500 bytes and leaves rest_ at 500. The next read starts with those.
    qint64 readData(char* data, qint64 maxSize) override {
        auto* out = reinterpret_cast<std::uint8_t*>(data);
        auto left = static_cast<std::size_t>(std::max<qint64>(maxSize, 0));
        const std::size_t total = left;
        while (left > 0) {
            if (rest_ == 0) {
                if (left >= block_.size()) {  // straight into the device's memory
                    Pull(out);
                    out += block_.size();
                    left -= block_.size();
                    continue;
                }
                Pull(block_.data());
                rest_ = block_.size();
            }
            const std::size_t take = std::min(left, rest_);
            std::memcpy(out, block_.data() + (block_.size() - rest_), take);
            rest_ -= take;
            out += take;
            left -= take;
        }
        return static_cast<qint64>(total);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void Pull(std::uint8_t* to) {
        // There is no way to report a short block here: fill_ has to write all of it, and each
        // call counts as one block.
        fill_(to, block_.size());
        ++pulled_;
    }

    Fill fill_;
    std::atomic<std::uint64_t>& pulled_;
    std::vector<std::uint8_t> block_;
    std::size_t rest_ = 0;  // unread bytes at the end of block_
};

PullAudioOutput::PullAudioOutput(std::optional<QAudioDevice> device) : chosen_(std::move(device)) {}

PullAudioOutput::~PullAudioOutput() { Close(); }

bool PullAudioOutput::Open(const AudioFormat& format, std::size_t blockBytes, int deviceBlocks) {
    // A block size of zero would keep readData looping forever, as left would never shrink.
    if (thread_ || !IsPlainPcm(format) || blockBytes == 0 || deviceBlocks <= 0) return false;
    const QAudioDevice device = chosen_ ? *chosen_ : QMediaDevices::defaultAudioOutput();
    const QAudioFormat qtFormat = ToQtAudioFormat(format);
    if (device.isNull() || !device.isFormatSupported(qtFormat)) return false;
    blockBytes_ = blockBytes;
    pulled_ = 0;
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("audio pull output");
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start();
    QMetaObject::invokeMethod(
        context_.get(),
        [&] {
            sink_ = new QAudioSink(device, qtFormat, context_.get());
            sink_->setBufferSize(static_cast<qsizetype>(blockBytes * deviceBlocks));
        },
        Qt::BlockingQueuedConnection);
    return true;
}

void PullAudioOutput::Start(Fill fill) {
    if (!thread_ || feed_) return;
    QMetaObject::invokeMethod(
        context_.get(),
        [&] {
            feed_ = new Feed(blockBytes_, std::move(fill), pulled_, context_.get());
            // The sink reads through the QIODevice interface, which yields no data until the
            // device is open.
            feed_->open(QIODevice::ReadOnly);
            sink_->start(feed_);
        },
        Qt::BlockingQueuedConnection);
}

void PullAudioOutput::Close() {
    if (!thread_) return;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            // The sink must stop before feed_ is deleted, since it reads from it.
            if (sink_) sink_->stop();
            delete sink_;
            delete feed_;
            sink_ = nullptr;
            feed_ = nullptr;
        },
        Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    context_.reset();
    thread_.reset();
}

}  // namespace kal
