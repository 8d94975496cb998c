#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/codec/MediaStreams.h"

namespace kal {

// The wizard's video window: 160 × 120, black while no picture has come, each frame of the
// source scaled into it. Frames arrive on the source's thread and reach the window as copies.
class TCameraPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 120;
    static constexpr int kFramesPerSecond = 15;

    explicit TCameraPreview(QWidget* parent = nullptr);
    ~TCameraPreview() override;

    // False (and black) when there is no source or it does not start.
    bool Start(std::unique_ptr<FrameSource> source);
    void Stop();
    bool Running() const { return source_ != nullptr; }
    std::uint64_t FramesShown() const { return shown_; }
    const QImage& Picture() const { return picture_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Show(int run, const QImage& picture);

    std::unique_ptr<FrameSource> source_;
    QImage picture_;
    int run_ = 0;
    std::uint64_t shown_ = 0;
};

}  // namespace kal
