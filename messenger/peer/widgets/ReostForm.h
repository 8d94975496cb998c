#pragma once

#include <QImage>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

#include "messenger/peer/widgets/VideoDisp.h"

namespace kal {

// The scroll maxima that a mouse move over the picture recomputes; nullopt leaves the bar's
// maximum as it is.
std::optional<int> ReostVerticalMaximum(int panelHeight, int vBarHeight, int hBarHeight);
std::optional<int> ReostHorizontalMaximum(int panelWidth, int hBarWidth, int vBarWidth);

// The desktop viewer window "远程协助": the sharer's screen at its own size inside Panel2,
// moved by two skinned scroll bars; Timer1 redraws the last decoded picture twice a second.
// A top-level window of its own (no parent). Closing it raises OnClosed, which the chat
// window turns into the stop of its session; nothing travels back to the sharer's desktop.
class TReostForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarThickness = 19;
    static constexpr int kTimerMs = 500;

    explicit TReostForm(std::uint32_t chatWindow);

    std::uint32_t ChatWindow() const { return chatWindow_; }
    // The sharer's screen size: VideoDisp takes it and Panel2 grows with it.
    void SetScreenSize(QSize size);
    // Moves the vertical bar one step on, which re-runs its change handler.
    void StepVerticalBar();

    // Where Timer1 takes the last decoded picture from (the codec's picture buffer).
    std::function<QImage()> PictureSource;
    // Raised once when the window closes, whoever closed it.
    std::function<void(std::uint32_t chatWindow)> OnClosed;

    QWidget* Panel2 = nullptr;
    TVideoDisp* VideoDisp = nullptr;
    QScrollBar* ScrollBar1 = nullptr;  // horizontal, bottom
    QScrollBar* ScrollBar2 = nullptr;  // vertical, right
    QTimer* Timer1 = nullptr;

    void Timer1Timer();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void VideoDispMouseMove();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LayOut();

    const std::uint32_t chatWindow_;
    bool closed_ = false;
};

}  // namespace kal
