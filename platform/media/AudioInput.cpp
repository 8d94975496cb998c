/*
 * Captures PCM from an audio input and passes it to a callback in pieces of one fixed size. Start
 * launches the worker thread and has OpenOnThread create the source there; each readyRead then
 * runs ReadOnThread, which gathers bytes in pending_ and delivers full chunks. Stop closes the
 * source on that same thread before ending it. A non-null thread_ marks the input as running.
 */
#include "platform/media/AudioInput.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>
#include <utility>

#include "platform/codec/AudioFormats.h"
#include "platform/media/QtAudioFormat.h"

namespace kal {

AudioInput::AudioInput(std::optional<QAudioDevice> device) : chosen_(std::move(device)) {}

AudioInput::~AudioInput() { Stop(); }

bool AudioInput::Start(const AudioFormat& format, OnPcm onPcm) {
    if (thread_ || !onPcm || !IsPlainPcm(format)) return false;
    onPcm_ = std::move(onPcm);
    // Without SetBlocks the size follows the format: 8000 Hz, 16-bit mono gives 1600 bytes for 100
    // ms.
    chunkBytes_ = blockBytes_ > 0 ? blockBytes_ : PcmBytes(format, kAudioChunkMs);
    thread_ = std::make_unique<QThread>();
    thread_->setObjectName("audio input");
    context_ = std::make_unique<QObject>();
    context_->moveToThread(thread_.get());
    thread_->start();
    bool opened = false;
    // The lambda borrows format and opened from this stack frame, so Start must wait until it has
    // run.
    QMetaObject::invokeMethod(
        context_.get(), [&] { opened = OpenOnThread(format); }, Qt::BlockingQueuedConnection);
    if (!opened) Stop();
    return opened;
}

void AudioInput::Stop() {
    if (!thread_) return;
    QMetaObject::invokeMethod(
        context_.get(), [this] { CloseOnThread(); }, Qt::BlockingQueuedConnection);
    thread_->quit();
    thread_->wait();
    // context_ belongs to the worker thread, so it may be deleted from here only once that thread
    // has ended.
    context_.reset();
    thread_.reset();
    onPcm_ = nullptr;
    device_.clear();
}

QString AudioInput::Device() const { return device_; }

bool AudioInput::OpenOnThread(const AudioFormat& format) {
    const QAudioDevice device = chosen_ ? *chosen_ : QMediaDevices::defaultAudioInput();
    const QAudioFormat qtFormat = ToQtAudioFormat(format);
    if (device.isNull() || !device.isFormatSupported(qtFormat)) return false;
    source_ = new QAudioSource(device, qtFormat, context_.get());
    // Two chunks of room: the device never waits on us, and a chunk is never late by more.
    // Block capture keeps the room that its owner asked for.
    const int bufferChunks = deviceBlocks_ > 0 ? deviceBlocks_ : 2;
    source_->setBufferSize(static_cast<qsizetype>(bufferChunks * chunkBytes_));
    io_ = source_->start();
    if (!io_ || source_->error() != QAudio::NoError) {
        CloseOnThread();
        return false;
    }
    QObject::connect(io_, &QIODevice::readyRead, context_.get(), [this] { ReadOnThread(); });
    device_ = device.description();
    return true;
}

void AudioInput::ReadOnThread() {
    if (!io_) return;
    pending_.append(io_->readAll());
    const auto chunk = static_cast<qsizetype>(chunkBytes_);
    qsizetype used = 0;
    // With 1600-byte chunks, 1000 pending bytes and 1000 new ones give one delivery; the other 400
    // stay for the next read.
    for (; pending_.size() - used >= chunk; used += chunk) {
        onPcm_(reinterpret_cast<const std::uint8_t*>(pending_.constData() + used), chunkBytes_);
        ++delivered_;
    }
    pending_.remove(0, used);
}

void AudioInput::CloseOnThread() {
    if (source_) {
        source_->stop();
        delete source_;
    }
    source_ = nullptr;
    io_ = nullptr;
    pending_.clear();
}

}  // namespace kal
