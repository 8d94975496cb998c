/*
 * Builds a top-level window around one black panel and holds its client area to whole multiples of
 * 44 x 36. Each resize event is compared with the size that StepsFor gives for its width. A
 * mismatch leads to a corrective resize, and only a matching size is announced through
 * DisplaySizeChanged. Closing is emitted before the base class handles the close, while the panel
 * still exists for a receiver to move its display out.
 */
#include "avengine/widgets/frmKALBigVideo.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace kal {

namespace {
constexpr int kStartSteps = 4;  // 176 x 144, the size of a common frame
}

TfrmKALBigVideo::TfrmKALBigVideo(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmKALBigVideo");
    setWindowTitle(QStringLiteral("大视频"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    video_ = new QFrame(this);
    video_->setObjectName("pnlVideo");
    video_->setFrameShape(QFrame::NoFrame);
    video_->setAutoFillBackground(true);
    QPalette palette = video_->palette();
    palette.setColor(QPalette::Window, Qt::black);
    video_->setPalette(palette);
    layout->addWidget(video_);
    resize(kStartSteps * kStepWidth, kStartSteps * kStepHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

QWidget* TfrmKALBigVideo::pnlVideo() const { return video_; }

int TfrmKALBigVideo::StepsFor(int clientWidth) {
    // The division rounds down before the limits apply: 200 gives 4, 100 gives 2 and so 3, 1000
    // gives 22 and so 15.
    return std::clamp(clientWidth / kStepWidth, kMinSteps, kMaxSteps);
}

void TfrmKALBigVideo::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int n = StepsFor(event->size().width());
    const QSize snapped(n * kStepWidth, n * kStepHeight);
    if (event->size() != snapped) {
        // The corrective resize can re-enter this method; the flag keeps a nested mismatch from
        // asking again, which would otherwise recurse.
        if (!snapping_) {
            snapping_ = true;
            resize(snapped);
            snapping_ = false;
        }
        return;
    }
    emit DisplaySizeChanged(snapped.width(), snapped.height());
}

void TfrmKALBigVideo::closeEvent(QCloseEvent* event) {
    emit Closing();
    QWidget::closeEvent(event);
}

}  // namespace kal
