#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>
#include <stdexcept>

namespace kal {

// Where a docked window sits.
enum class TDockPos { dpNone, dpTop, dpLeft, dpRight };
using TDockEvent = std::function<void(TDockPos nDockPos)>;

// A screen rectangle as the docking rules see it: right and bottom are exclusive, so
// Right - Left is the width and a window flush with the right edge has Right == screen width.
struct DockRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool Contains(QPoint p) const {
        return p.x() >= Left && p.x() < Right && p.y() >= Top && p.y() < Bottom;
    }
    static DockRect FromQRect(const QRect& r) {
        return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    }
    bool operator==(const DockRect&) const = default;
};

struct DockStepResult {
    DockRect Rect;
    TDockPos Pos = TDockPos::dpNone;
};

// One drag step: the proposed rectangle snaps to the top, left or right edge when it comes
// within validSpace of it while moving towards it (saved = the previous step's rectangle).
DockStepResult DockStep(DockRect proposed, const DockRect& saved, int validSpace, int screenWidth);

// Lets a top-level window dock to the top, left or right screen edge while the user drags it,
// slide out of sight but for EdgeSpace pixels when the mouse leaves it, and slide back when
// the mouse touches that strip. It can also keep the window above the others without a
// task-bar button.
class TZnHideForm : public QObject {
    Q_OBJECT
public:
    // The managed window is the first window met climbing from owner through its parents;
    // throws std::runtime_error("未找到主窗体") when there is none.
    explicit TZnHideForm(QObject* owner);
    ~TZnHideForm() override;

    TDockPos DockPos() const { return dockPos_; }
    bool Hidden() const { return hidden_; }
    QWidget* Form() const { return form_; }
    const DockRect& SavedRect() const { return saved_; }

    bool AutoDock() const { return autoDock_; }
    void SetAutoDock(bool on);
    bool AlwaysTop() const { return alwaysTop_; }
    void SetAlwaysTop(bool on);
    // 1..50; throws std::out_of_range("请填写1-50以内的数字") and keeps the value otherwise.
    int EdgeSpace() const { return edgeSpace_; }
    void SetEdgeSpace(int value);
    // 5..50; throws std::out_of_range("请填写5-50以内的数字") and keeps the value otherwise.
    int ValidSpace() const { return validSpace_; }
    void SetValidSpace(int value);

    // Raised when a drag step ends docked.
    TDockEvent DockEvent;
    // When set, these replace the built-in moves out of sight and back.
    TDockEvent OnHideForm;
    TDockEvent OnShowForm;
    // Width of the primary screen; tests may put their own.
    std::function<int()> ScreenWidth;
    // Whether a window manager frames the window (on X11); tests may put their own.
    std::function<bool()> WindowManaged;

    // What the window's events lead to (public so that the rules can be driven directly).
    // A drag step: `r` is the proposed frame rectangle, changed in place when it snaps.
    void Moving(DockRect& r);
    void MouseEntered();
    void MouseLeft(QPoint cursor);
    void HideForm();
    void ShowForm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnWindowMoved();
    void OnWindowShown();
    bool FramingMove(const QRect& frame);
    void MoveForm(int left, int top);
    int CurrentScreenWidth() const;
    bool Managed() const;

    QPointer<QWidget> form_;
    TDockPos dockPos_ = TDockPos::dpNone;
    bool autoDock_ = false;
    bool alwaysTop_ = false;
    int edgeSpace_ = 3;
    int validSpace_ = 10;
    bool hidden_ = false;
    DockRect saved_;
    // Our own moves raise move events too; they are not drag steps. The window system may put
    // the window this far from where it was asked to.
    static constexpr int kSettleSlack = 4;
    bool movingSelf_ = false;
    std::optional<QPoint> expectedPos_;
    // From a show until the window manager has framed the window where it was shown, the moves
    // are the manager's (reparenting reports the window inside its new frame for a moment, at
    // the screen's corner), not the user's; never longer than kFramingMs.
    static constexpr int kFramingMs = 10000;
    std::optional<QPoint> framingAt_;
    QElapsedTimer framing_;
};

}  // namespace kal
