/*
 * Turns a raw frame into a painted picture in steps: TakeHeader checks the frame and copies its
 * rows to source_, Compose scales and flips them into shown_, and paintEvent draws shown_.
 * ShowFrame leads to Draw directly on the widget's own thread, or through the slot and DrawPending
 * from another. drawing_ marks a drawing in progress, and a frame that meets it is counted and
 * dropped. The geometry belongs to the box in geometryBox_ and is worked out again once the
 * widget's size differs.
 */
#include "avengine/widgets/VideoDisplay.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QThread>
#include <algorithm>
#include <cstring>

#include "avengine/BmpFile.h"
#include "avengine/VideoPackHeader.h"

namespace kal {

namespace {

constexpr int kStartWidth = 160;
constexpr int kStartHeight = 120;

std::size_t PictureBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
}

// A top-down image of bottom-up BGR rows.
QImage TopDown(const std::uint8_t* bgr, int width, int height) {
    QImage image(width, height, QImage::Format_BGR888);
    const std::size_t row = static_cast<std::size_t>(width) * 3;
    // Rows are copied one by one because QImage pads each to a multiple of 4 bytes: at width 161 a
    // packed row has 483 bytes and the image's row 484.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(height - 1 - y), bgr + static_cast<std::size_t>(y) * row, row);
    return image;
}

}  // namespace

TVideoDisplay::TVideoDisplay(QWidget* parent) : QWidget(parent) {
    // Qt then skips erasing the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    ResizeSurfaces(kStartWidth, kStartHeight);
    hide();
}

TVideoDisplay::~TVideoDisplay() { Uninit(); }

void TVideoDisplay::Init(QWidget* parent) {
    active_ = false;
    pictureDrawn_ = false;
    hasPicture_ = false;
    // The filter moves along with the parent, so that eventFilter hears only the current parent's
    // resizes.
    if (parentWidget()) parentWidget()->removeEventFilter(this);
    setParent(parent);
    if (parent) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
    fixedSize_ = false;
    sizeIndex_ = -1;
    Recompute();
}

void TVideoDisplay::Uninit() {
    active_ = false;
    pictureDrawn_ = false;
    hasPicture_ = false;
    StopRecord();
    hide();
}

void TVideoDisplay::Start() {
    // Size index 0, 160 x 120, until the first frame says otherwise; that frame sets the
    // geometry for the box this display now fills.
    sizeIndex_ = -1;
    ResizeSurfaces(kStartWidth, kStartHeight);
    fixedSize_ = false;
    Recompute();
    show();
    raise();
    active_ = true;
}

void TVideoDisplay::Stop() {
    active_ = false;
    hasPicture_ = false;
    {
        // A call already queued then finds the slot empty and draws nothing. drawQueued_ stays
        // set, as that call is still to come and clears it itself.
        std::lock_guard guard(slotLock_);
        slotFull_ = false;
    }
    hide();
}

void TVideoDisplay::ShowFrame(const std::uint8_t* frame, std::size_t size) {
    if (!active_) return;
    if (QThread::currentThread() == thread()) {
        Draw(frame, size);
        return;
    }
    // Another thread: the frame waits in the slot (a newer one replaces it) and the main
    // thread draws it; while a drawing runs, the frame is dropped.
    if (drawing_.load()) {
        ++framesSkipped_;
        return;
    }
    bool queue = false;
    {
        std::lock_guard guard(slotLock_);
        // An empty slot_ with slotFull_ set is a repaint request; DrawPending turns it back into a
        // null frame.
        if (frame && size > 0) {
            slot_.assign(frame, frame + size);
        } else {
            slot_.clear();
        }
        slotFull_ = true;
        // At most one call waits at a time: if three frames arrive before the main thread gets to
        // it, one call draws the third, and the two replaced ones are not counted as skipped.
        queue = !std::exchange(drawQueued_, true);
    }
    if (queue)
        QMetaObject::invokeMethod(
            this, [this] { DrawPending(); }, Qt::QueuedConnection);
}

void TVideoDisplay::DrawPending() {
    std::vector<std::uint8_t> frame;
    {
        std::lock_guard guard(slotLock_);
        // Cleared in the same locked section that empties the slot, so a frame stored later queues
        // a call of its own.
        drawQueued_ = false;
        if (!slotFull_) return;
        slotFull_ = false;
        frame.swap(slot_);
    }
    if (active_) Draw(frame.empty() ? nullptr : frame.data(), frame.size());
}

// The header's size, checked: a picture of the largest size at most, 24 bits. A new size
// (index, width or height) resizes the surfaces.
bool TVideoDisplay::TakeHeader(const std::uint8_t* frame, std::size_t size) {
    const TVideoPackHeader h = TVideoPackHeader::Read(frame);
    const std::uint64_t picture = std::uint64_t{h.Width} * h.Height * 3;
    // A refused header returns before anything is changed, so the last picture and its geometry
    // stay.
    if (h.Width == 0 || h.Height == 0 || h.BitsPerPixel != 24 ||
        picture > TVideoPackHeader::kMaxFrameData)
        return false;
    const int width = static_cast<int>(h.Width);
    const int height = static_cast<int>(h.Height);
    if (h.SizeIndex != sizeIndex_ || width != srcWidth_ || height != srcHeight_) {
        sizeIndex_ = h.SizeIndex;
        ResizeSurfaces(width, height);
        fixedSize_ = false;
        Recompute();
    }
    // The whole frame's data, but never past the surface or past what arrived.
    const std::size_t bytes =
        std::min<std::size_t>({h.FrameLen, source_.size(), size - TVideoPackHeader::kSize});
    // A short frame overwrites only the start of source_; the rest, the upper rows as the picture
    // is bottom-up, keeps what was there.
    std::memcpy(source_.data(), frame + TVideoPackHeader::kSize, bytes);
    return true;
}

void TVideoDisplay::Draw(const std::uint8_t* frame, std::size_t size) {
    const bool repaint = !frame || size < TVideoPackHeader::kSize;
    if (repaint && !pictureDrawn_) return;
    if (drawing_.exchange(true)) {  // another drawing holds the canvas: skipped, not queued
        ++framesSkipped_;
        return;
    }
    if (!repaint && !TakeHeader(frame, size)) {
        // Every exit after the exchange must clear drawing_, or later frames would all be dropped.
        drawing_ = false;
        return;
    }
    if (QWidget::size() != geometryBox_) Recompute();
    Compose();
    // drawing_ is still set, so a ShowFrame made from this callback is skipped instead of
    // recursing.
    if (OnDrawing) OnDrawing();
    pictureDrawn_ = true;
    drawing_ = false;
    hasPicture_ = true;
    if (!repaint) ++framesShown_;
    update();
    if (recording_ && !repaint &&
        recording_->AddFrame(recordFrames_, source_.data(), srcWidth_, srcHeight_))
        ++recordFrames_;
}

void TVideoDisplay::ResizeSurfaces(int width, int height) {
    srcWidth_ = width;
    srcHeight_ = height;
    source_.assign(PictureBytes(width, height), 0);
}

void TVideoDisplay::Recompute() {
    geometryBox_ = size();
    if (fixedSize_) {
        geometry_ = FixedGeometry(geometry_.DestWidth, geometry_.DestHeight, width(), height());
    } else {
        geometry_ = DisplayGeometry(srcWidth_, srcHeight_, width(), height());
    }
    if (geometry_.Scaled) dest_.assign(PictureBytes(geometry_.DestWidth, geometry_.DestHeight), 0);
}

void TVideoDisplay::Compose() {
    // Without scaling, or with an empty destination, the source is shown at its own size and
    // Overlay isn't run.
    if (geometry_.Scaled && geometry_.DestWidth > 0 && geometry_.DestHeight > 0) {
        ScaleBilinear24(source_.data(), srcWidth_, srcHeight_, dest_.data(), geometry_.DestWidth,
                        geometry_.DestHeight);
        Overlay(dest_.data(), geometry_.DestWidth, geometry_.DestHeight);
        shown_ = TopDown(dest_.data(), geometry_.DestWidth, geometry_.DestHeight);
    } else {
        shown_ = TopDown(source_.data(), srcWidth_, srcHeight_);
    }
}

void TVideoDisplay::SetDisplaySize(int width, int height) {
    fixedSize_ = true;
    geometry_ = FixedGeometry(width, height, this->width(), this->height());
    // Recorded so that the Draw below doesn't run Recompute again. A frame of a new size, or the
    // next Start or Init, ends the fixed size.
    geometryBox_ = QWidget::size();
    dest_.assign(PictureBytes(geometry_.DestWidth, geometry_.DestHeight), 0);
    if (pictureDrawn_) Draw(nullptr, 0);
}

void TVideoDisplay::StopRecord() {
    if (recording_) recording_->Close();
    recording_ = nullptr;
    recordFrames_ = 0;
}

bool TVideoDisplay::SaveToBmp(const std::filesystem::path& file) const {
    try {
        return WriteBmpFile(file, source_.data(), srcWidth_, srcHeight_);
    } catch (const std::exception&) {
        return false;
    }
}

QImage TVideoDisplay::ShownPicture() const { return shown_; }

std::vector<std::uint8_t> TVideoDisplay::SourcePicture(int& width, int& height) const {
    width = srcWidth_;
    height = srcHeight_;
    return source_;
}

void TVideoDisplay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (!hasPicture_ || shown_.isNull()) {
        if (notice_.isEmpty()) return;
        painter.setPen(Qt::white);
        const QString line = painter.fontMetrics().elidedText(notice_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, line);
        return;
    }
    // The offset is the part of the scaled picture that is cut off: an OffsetX of 20 draws it from
    // x = -20, hiding the first 20 columns.
    const QPoint at =
        geometry_.Scaled ? QPoint(-geometry_.OffsetX, -geometry_.OffsetY) : QPoint(0, 0);
    painter.drawImage(at, shown_);
}

bool TVideoDisplay::eventFilter(QObject* watched, QEvent* event) {
    // Only the widget's box follows here; the picture is rescaled at the next Draw, which sees
    // that the size differs from geometryBox_.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void TVideoDisplay::SetNotice(const QString& text) {
    if (notice_ == text) return;
    notice_ = text;
    update();
}

void TVideoDisplay::SetPassMouseToParent(bool on) {
    passMouse_ = on;
    // Moves without a button held reach us only when tracked; the parent's cursor zones
    // need them.
    setMouseTracking(on);
}

bool TVideoDisplay::PassToParent(QMouseEvent* event) {
    QWidget* parent = parentWidget();
    if (!passMouse_ || !parent) return false;
    // The parent needs its own coordinates: with this widget at (10, 5), position (2, 3) arrives
    // as (12, 8). The true below means sent, whether or not the parent accepted it.
    const QPointF at = mapToParent(event->position());
    QMouseEvent passed(event->type(), at, event->globalPosition(), event->button(),
                       event->buttons(), event->modifiers());
    QCoreApplication::sendEvent(parent, &passed);
    return true;
}

void TVideoDisplay::mouseMoveEvent(QMouseEvent* event) {
    if (!PassToParent(event)) QWidget::mouseMoveEvent(event);
}

void TVideoDisplay::mousePressEvent(QMouseEvent* event) {
    if (!PassToParent(event)) QWidget::mousePressEvent(event);
}

}  // namespace kal
