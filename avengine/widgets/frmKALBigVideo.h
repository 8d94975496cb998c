#pragma once

#include <QWidget>

class QFrame;

namespace kal {

// The enlarged video window ("大视频"): a black video panel that the received-video panel moves
// its display into. Resizing snaps it to n x 44 by n x 36 (n in 3..15) of client area and
// tells the panel the new picture size; closing tells the panel to take its display back.
class TfrmKALBigVideo : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStepWidth = 44;
    static constexpr int kStepHeight = 36;
    static constexpr int kMinSteps = 3;
    static constexpr int kMaxSteps = 15;

    explicit TfrmKALBigVideo(QWidget* parent = nullptr);

    QWidget* pnlVideo() const;
    // The steps for a requested client width: (width) div 44, limited to 3..15.
    static int StepsFor(int clientWidth);

signals:
    // The picture's new size (what message 1425 carried).
    void DisplaySizeChanged(int width, int height);
    // The window is closing (message 1426); the display must leave it.
    void Closing();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QFrame* video_ = nullptr;
    bool snapping_ = false;
};

}  // namespace kal
