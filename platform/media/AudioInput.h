#pragma once

#include <QAudioDevice>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/codec/MediaStreams.h"

class QThread;
class QAudioSource;
class QIODevice;

namespace kal {

// The microphone: an audio input (the default one, the system's choice as the wave mapper was,
// unless a device is named) read through Qt Multimedia on a thread of its own, handed on in
// chunks of 100 ms on that thread. Start and Stop from one thread, never from inside OnPcm.
class AudioInput final : public AudioSource {
public:
    explicit AudioInput(std::optional<QAudioDevice> device = std::nullopt);
    ~AudioInput() override;

    // False when there is no input device, the format is not plain PCM or the device refuses it.
    bool Start(const AudioFormat& format, OnPcm onPcm) override;
    void Stop() override;

    // Description of the device in use; empty while stopped.
    QString Device() const;
    std::uint64_t ChunksDelivered() const { return delivered_; }

    // The chat room's MP3 capture: chunks of blockBytes with deviceBlocks of them buffered in
    // the device, in place of 100 ms chunks. Set before Start.
    void SetBlocks(std::size_t blockBytes, int deviceBlocks) {
        blockBytes_ = blockBytes;
        deviceBlocks_ = deviceBlocks;
    }

private:
    bool OpenOnThread(const AudioFormat& format);
    void ReadOnThread();
    void CloseOnThread();

    const std::optional<QAudioDevice> chosen_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;  // lives on thread_: where the device is driven
    QAudioSource* source_ = nullptr;    // on thread_
    QIODevice* io_ = nullptr;
    QString device_;
    OnPcm onPcm_;
    QByteArray pending_;
    std::size_t chunkBytes_ = 0;
    std::atomic<std::uint64_t> delivered_ = 0;
    // The chat room's MP3 capture (SetBlocks).
    std::size_t blockBytes_ = 0;
    int deviceBlocks_ = 0;
};

}  // namespace kal
