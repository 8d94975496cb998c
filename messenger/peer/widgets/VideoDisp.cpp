/*
 * Holds one frame and paints it at a size worked out beforehand. The view's size, the picture's
 * size and the two scale flags all feed Layout, which stores the result in dest_ and schedules a
 * repaint, so a change to one of them has to end there. Painting only reads dest_ and frame_.
 */
#include "messenger/peer/widgets/VideoDisp.h"

#include <QPainter>
#include <cmath>

namespace kal {

QSize VideoDispLayout(bool scaleToWindow, bool scaleProportional, QSize view, QSize picture) {
    if (!scaleToWindow) return picture;
    // An empty picture or view leaves here, before the ratios below divide by a height.
    if (!scaleProportional || picture.isEmpty() || view.isEmpty()) return view;
    const double a = static_cast<double>(picture.width()) / picture.height();
    const double r = static_cast<double>(view.width()) / view.height();
    // Halves round to even, as the drawing sizes always have.
    if (a >= r) return {view.width(), static_cast<int>(std::nearbyint(view.width() / a))};
    // A 1024 by 768 picture in a 426 by 233 view has ratio 1.33 against 1.83, so height limits it:
    // 233 * 1.333 = 310.67, drawn 311 by 233.
    return {static_cast<int>(std::nearbyint(view.height() * a)), view.height()};
}

TVideoDisp::TVideoDisp(QWidget* parent) : QWidget(parent) {
    resize(100, 75);
    setAutoFillBackground(true);
    Layout();
}

void TVideoDisp::SetBitmapInfo(QSize picture) {
    picture_ = picture;
    Layout();
}

void TVideoDisp::DrawFrame(const QImage& frame, bool /*keyFrame*/) {
    // A frame of another size is ignored and the one already held stays on show.
    if (picture_.isEmpty() || frame.size() != picture_) return;
    frame_ = frame;
    update();
}

void TVideoDisp::SetScaleToWindow(bool on) {
    if (on == scaleToWindow_) return;
    scaleToWindow_ = on;
    Layout();
}

void TVideoDisp::SetScaleProportional(bool on) {
    if (on == scaleProportional_) return;
    scaleProportional_ = on;
    Layout();
}

void TVideoDisp::Layout() {
    dest_ = VideoDispLayout(scaleToWindow_, scaleProportional_, size(), picture_);
    update();
}

void TVideoDisp::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TVideoDisp::paintEvent(QPaintEvent*) {
    if (picture_.isEmpty() || frame_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), dest_), frame_);
}

}  // namespace kal
