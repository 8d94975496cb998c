#pragma once

#include <QAudioDevice>
#include <QObject>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/codec/PullAudioSink.h"

class QAudioSink;
class QIODevice;
class QThread;

namespace kal {

// Speakers in pull mode: a QAudioSink with a buffer of deviceBlocks blocks, driven from a
// thread of its own, that reads its PCM from Fill one whole block at a time as room frees up.
// Without an output device Open fails: the caller stays silent, as a player without a wave-out
// device does.
class PullAudioOutput final : public PullAudioSink {
public:
    explicit PullAudioOutput(std::optional<QAudioDevice> device = std::nullopt);
    ~PullAudioOutput() override;

    bool Open(const AudioFormat& format, std::size_t blockBytes, int deviceBlocks) override;
    void Start(Fill fill) override;
    void Close() override;

    // Blocks that Fill gave the device since Open.
    std::uint64_t BlocksPulled() const { return pulled_; }

private:
    class Feed;

    const std::optional<QAudioDevice> chosen_;
    std::unique_ptr<QThread> thread_;
    std::unique_ptr<QObject> context_;  // lives on thread_: where the device is driven
    QAudioSink* sink_ = nullptr;        // on thread_
    Feed* feed_ = nullptr;              // on thread_
    std::size_t blockBytes_ = 0;
    std::atomic<std::uint64_t> pulled_ = 0;
};

}  // namespace kal
