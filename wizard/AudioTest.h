#pragma once

#include <QByteArray>
#include <QObject>
#include <cstddef>
#include <memory>

#include "platform/codec/MediaStreams.h"

namespace kal {

// The audio test of the wizard: the microphone plays on the speakers, 8000 Hz, mono, 16 bits,
// in blocks of 160 bytes. Each recorded block goes to the speakers on the recording thread and
// reaches the owner's thread as a copy (BlockRecorded), never as a pointer into the device's
// buffers. Either device may be missing. Start and Stop on the owner's thread.
class TAudioTest : public QObject {
    Q_OBJECT
public:
    static constexpr AudioFormat kFormat{8000, 1, 16};
    static constexpr std::size_t kBlockBytes = 160;

    explicit TAudioTest(QObject* parent = nullptr);
    ~TAudioTest() override;

    // Starts what is given; false when a given device would not start (the other still runs).
    bool Start(std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output);
    void Stop();
    bool Running() const { return input_ || output_; }

signals:
    void BlockRecorded(const QByteArray& block);

private:
    void OnPcm(const std::uint8_t* pcm, std::size_t bytes);  // on the recording thread

    std::unique_ptr<AudioSource> input_;
    std::unique_ptr<AudioSink> output_;
    bool outputOpen_ = false;
    QByteArray pending_;  // the recording thread's part block
    int run_ = 0;         // blocks of an earlier run that arrive late are dropped
};

}  // namespace kal
