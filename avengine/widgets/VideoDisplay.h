#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "avengine/BmpToAvi.h"
#include "avengine/VideoScale.h"

namespace kal {

// Draws decoded frames (37-byte header + bottom-up 24-bit rows) scaled into itself, the paint
// box that fills its parent; keeps the last picture for repaints and snapshots.
//
// Frames may come from any thread. On the main thread they are drawn at once; from another
// (the capture thread of the own picture) they wait in a latest-frame slot and are drawn by a
// queued call on the main thread. A frame that arrives while one is being drawn is dropped.
class TVideoDisplay : public QWidget {
    Q_OBJECT
public:
    explicit TVideoDisplay(QWidget* parent = nullptr);
    ~TVideoDisplay() override;

    // Onto `parent`, filling it; the surfaces at the current size.
    void Init(QWidget* parent);
    void Uninit();
    void Start();
    void Stop();
    bool Active() const { return active_; }

    // A frame, or null (or a size below the header) to repaint the last picture.
    void ShowFrame(const std::uint8_t* frame, std::size_t size);
    // The source picture as a 24-bit bitmap file; false when it could not be written.
    bool SaveToBmp(const std::filesystem::path& file) const;
    // The destination's size while the picture is shown in the enlarged window.
    void SetDisplaySize(int width, int height);
    void StopRecord();

    // One line shown in the middle while there is no picture (why there is none); empty: none.
    void SetNotice(const QString& text);
    QString Notice() const { return notice_; }

    // What was drawn last (top-down), the source picture (bottom-up BGR) and counters.
    QImage ShownPicture() const;
    std::vector<std::uint8_t> SourcePicture(int& width, int& height) const;
    TDisplayGeometry Geometry() const { return geometry_; }
    int FramesShown() const { return framesShown_; }
    int FramesSkipped() const { return framesSkipped_.load(); }
    bool HasPicture() const { return hasPicture_; }

    // Raised on the main thread while a frame is being drawn (the canvas is held).
    std::function<void()> OnDrawing;

    // The chat-room program's panel: mouse moves and presses on the picture reach the parent
    // as its own (its cursor zones, clicks on the member); an overlay step follows scaling.
    void SetPassMouseToParent(bool on);
    bool PassMouseToParent() const { return passMouse_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Runs on every scaled picture (bottom-up BGR) before it is shown; nothing is drawn over
    // the picture yet.
    virtual void Overlay(std::uint8_t* picture, int width, int height) {}

private:
    bool TakeHeader(const std::uint8_t* frame, std::size_t size);
    void Draw(const std::uint8_t* frame, std::size_t size);
    void DrawPending();
    void ResizeSurfaces(int width, int height);
    void Recompute();
    void Compose();

    bool active_ = false;
    QString notice_;
    bool pictureDrawn_ = false;
    bool hasPicture_ = false;

    // The source picture and its size index; the destination of the scaler.
    std::int64_t sizeIndex_ = -1;
    int srcWidth_ = 160;
    int srcHeight_ = 120;
    std::vector<std::uint8_t> source_;
    std::vector<std::uint8_t> dest_;
    TDisplayGeometry geometry_;
    QSize geometryBox_;
    bool fixedSize_ = false;
    QImage shown_;
    int framesShown_ = 0;

    // The latest-frame slot for frames from other threads.
    std::mutex slotLock_;
    std::vector<std::uint8_t> slot_;
    bool slotFull_ = false;
    bool drawQueued_ = false;
    std::atomic<bool> drawing_{false};
    std::atomic<int> framesSkipped_{0};

    TBmpToAvi* recording_ = nullptr;
    std::int32_t recordFrames_ = 0;

    // The chat-room program's mouse passing.
    bool PassToParent(QMouseEvent* event);
    bool passMouse_ = false;
};

}  // namespace kal
