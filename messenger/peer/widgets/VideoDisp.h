#pragma once

#include <QImage>
#include <QSize>
#include <QWidget>

namespace kal {

// The drawing size of a picture of w × h in a view of W × H: its own size unless scaled to
// the view; scaled proportionally it fills the view's width or height, from the top left.
QSize VideoDispLayout(bool scaleToWindow, bool scaleProportional, QSize view, QSize picture);

// The frame view of the desktop viewer: draws the last picture handed to it at the size the
// layout gives, from the top-left corner, on its own colour.
class TVideoDisp : public QWidget {
    Q_OBJECT
public:
    explicit TVideoDisp(QWidget* parent = nullptr);

    // The pictures' size; before it is set (or with an empty size) nothing is drawn.
    void SetBitmapInfo(QSize picture);
    QSize BitmapInfo() const { return picture_; }
    // A decoded picture (32-bit, top-down) of the bitmap information's size; other sizes are
    // not drawn. KeyFrame has no effect on the drawing.
    void DrawFrame(const QImage& frame, bool keyFrame = true);

    bool ScaleToWindow() const { return scaleToWindow_; }
    void SetScaleToWindow(bool on);
    bool ScaleProportional() const { return scaleProportional_; }
    void SetScaleProportional(bool on);
    // Kept for the form's settings; it does not change the drawing.
    int StreamRate() const { return streamRate_; }
    void SetStreamRate(int rate) { streamRate_ = rate; }

    int DestWidth() const { return dest_.width(); }
    int DestHeight() const { return dest_.height(); }
    const QImage& Frame() const { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Layout();

    QSize picture_;
    QSize dest_;
    QImage frame_;
    int streamRate_ = 66667;
    bool scaleToWindow_ = false;
    bool scaleProportional_ = false;
};

}  // namespace kal
