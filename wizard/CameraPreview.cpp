/*
 * Shows live camera frames in a small window. The source's callback copies each frame and queues
 * it to Show on the window's thread, which keeps the picture for paintEvent. Start and Stop both
 * advance run_, and every queued frame carries the number of its run, so a late one is dropped.
 */
#include "wizard/CameraPreview.h"

#include <QPainter>
#include <utility>

namespace kal {

TCameraPreview::TCameraPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

TCameraPreview::~TCameraPreview() { Stop(); }

bool TCameraPreview::Start(std::unique_ptr<FrameSource> source) {
    Stop();
    if (!source) return false;
    const int run = ++run_;
    const bool started = source->Start(
        kWidth, kHeight, kFramesPerSecond,
        [this, run](const std::uint8_t* bgr, std::size_t bytes, int width, int height) {
            // A buffer shorter than its stated size is skipped, as QImage would read past its end:
            // 160 × 120 needs 57600 bytes.
            if (bytes < static_cast<std::size_t>(width) * height * 3) return;
            // Bottom-up rows: the copy is turned the right way up on this thread.
            const QImage frame(bgr, width, height, width * 3, QImage::Format_BGR888);
            // frame only borrows the source's buffer; mirrored makes the copy that may outlive
            // this callback.
            const QImage picture = frame.mirrored(false, true);
            QMetaObject::invokeMethod(
                this, [this, run, picture] { Show(run, picture); }, Qt::QueuedConnection);
        });
    if (!started) return false;
    source_ = std::move(source);
    return true;
}

void TCameraPreview::Stop() {
    ++run_;  // frames still on their way belong to the run that ends here
    if (source_) source_->Stop();
    source_.reset();
    picture_ = QImage();
    update();
}

void TCameraPreview::Show(int run, const QImage& picture) {
    if (run != run_) return;
    picture_ = picture;
    ++shown_;
    update();
}

void TCameraPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!picture_.isNull()) painter.drawImage(rect(), picture_);
}

}  // namespace kal
