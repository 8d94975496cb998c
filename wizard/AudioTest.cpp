/*
 * Loops recorded sound back to the speakers while handing copies of it to the owner's thread.
 * Start opens the output before the input, so the first block already has somewhere to go. The
 * device may deliver chunks of any size; OnPcm collects them in pending_ and cuts off whole
 * blocks.
 */
#include "wizard/AudioTest.h"

#include <utility>

namespace kal {

TAudioTest::TAudioTest(QObject* parent) : QObject(parent) {}

TAudioTest::~TAudioTest() { Stop(); }

bool TAudioTest::Start(std::unique_ptr<AudioSource> input, std::unique_ptr<AudioSink> output) {
    Stop();
    ++run_;
    bool ok = true;
    output_ = std::move(output);
    if (output_) {
        outputOpen_ = output_->Open(kFormat);
        ok = outputOpen_;
    }
    input_ = std::move(input);
    if (input_) {
        pending_.clear();
        const bool started = input_->Start(
            kFormat, [this](const std::uint8_t* pcm, std::size_t bytes) { OnPcm(pcm, bytes); });
        if (!started) input_.reset();
        ok = ok && started;
    }
    return ok;
}

void TAudioTest::Stop() {
    // The input must end before the output closes, or OnPcm could still write to a closed sink.
    if (input_) input_->Stop();  // joins the recording thread: OnPcm is over after this
    input_.reset();
    if (output_ && outputOpen_) output_->Close();
    output_.reset();
    outputOpen_ = false;
}

void TAudioTest::OnPcm(const std::uint8_t* pcm, std::size_t bytes) {
    pending_.append(reinterpret_cast<const char*>(pcm), static_cast<qsizetype>(bytes));
    const auto block = static_cast<qsizetype>(kBlockBytes);
    qsizetype used = 0;
    // A part block waits for the next call: 350 bytes give two blocks of 160 and leave 30 in
    // pending_.
    for (; pending_.size() - used >= block; used += block) {
        const QByteArray copy = pending_.mid(used, block);
        if (outputOpen_)
            output_->Write(reinterpret_cast<const std::uint8_t*>(copy.constData()), kBlockBytes);
        QMetaObject::invokeMethod(
            this,
            [this, copy, run = run_] {
                if (run == run_ && input_) emit BlockRecorded(copy);
            },
            Qt::QueuedConnection);
    }
    pending_.remove(0, used);
}

}  // namespace kal
