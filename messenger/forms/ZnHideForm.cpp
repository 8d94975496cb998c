#include "messenger/forms/ZnHideForm.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include "platform/ui/DesktopWindows.h"

namespace kal {

DockStepResult DockStep(DockRect r, const DockRect& saved, int validSpace, int screenWidth) {
    // A window snaps only while it moves towards an edge (or holds still along that axis), so
    // that dragging it away releases it; top wins over left, left over right.
    if (r.Top < validSpace && r.Top <= saved.Top) {
        r.Bottom -= r.Top;
        r.Top = 0;
    } else if (r.Left < validSpace && r.Left <= saved.Left) {
        r.Right -= r.Left;
        r.Left = 0;
    } else if (screenWidth - r.Right < validSpace && r.Left >= saved.Left) {
        r.Left = screenWidth - r.Width();
        r.Right = screenWidth;
    }
    TDockPos pos = TDockPos::dpNone;
    if (r.Top == 0) {
        pos = TDockPos::dpTop;
    } else if (r.Left == 0) {
        pos = TDockPos::dpLeft;
    } else if (r.Right == screenWidth) {
        pos = TDockPos::dpRight;
    }
    return {r, pos};
}

namespace {

QWidget* FindForm(QObject* owner) {
    for (QObject* o = owner; o; o = o->parent()) {
        auto* widget = qobject_cast<QWidget*>(o);
        if (widget && widget->isWindow()) return widget;
    }
    return nullptr;
}

}  // namespace

TZnHideForm::TZnHideForm(QObject* owner) : QObject(owner), form_(FindForm(owner)) {
    if (!form_) throw std::runtime_error("未找到主窗体");
}

TZnHideForm::~TZnHideForm() { SetAutoDock(false); }

void TZnHideForm::SetEdgeSpace(int value) {
    if (value < 1 || value > 50) throw std::out_of_range("请填写1-50以内的数字");
    edgeSpace_ = value;
}

void TZnHideForm::SetValidSpace(int value) {
    if (value < 5 || value > 50) throw std::out_of_range("请填写5-50以内的数字");
    validSpace_ = value;
}

void TZnHideForm::SetAutoDock(bool on) {
    if (on == autoDock_) return;
    autoDock_ = on;
    if (!form_) return;
    if (on) {
        saved_ = DockRect::FromQRect(form_->frameGeometry());
        // Installing a filter that is installed already only moves it to the front, so
        // switching on twice never stacks two handlers.
        form_->installEventFilter(this);
    } else {
        form_->removeEventFilter(this);
        dockPos_ = TDockPos::dpNone;
    }
}

void TZnHideForm::SetAlwaysTop(bool on) {
    if (on == alwaysTop_) return;
    alwaysTop_ = on;
    if (!form_) return;
    const bool wasVisible = form_->isVisible();
    Qt::WindowFlags flags = form_->windowFlags() & ~Qt::WindowType_Mask;
    // A tool window keeps the program off the task bar.
    flags |= on ? Qt::Tool : Qt::Window;
    flags.setFlag(Qt::WindowStaysOnTopHint, on);
    form_->setWindowFlags(flags);
    // Changing the flags of a shown window hides it; it stays where it was otherwise.
    if (wasVisible) form_->show();
}

bool TZnHideForm::Managed() const {
    if (WindowManaged) return WindowManaged();
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

int TZnHideForm::CurrentScreenWidth() const {
    if (ScreenWidth) return ScreenWidth();
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().width() : 0;
}

void TZnHideForm::Moving(DockRect& r) {
    const DockStepResult step = DockStep(r, saved_, validSpace_, CurrentScreenWidth());
    r = step.Rect;
    dockPos_ = step.Pos;
    saved_ = r;
    if (dockPos_ != TDockPos::dpNone && DockEvent) DockEvent(dockPos_);
}

void TZnHideForm::MouseEntered() {
    if (hidden_) ShowForm();
}

void TZnHideForm::MouseLeft(QPoint cursor) {
    if (dockPos_ == TDockPos::dpNone) return;
    // Leaving onto one of the window's own controls is no leaving.
    if (saved_.Contains(cursor)) return;
    HideForm();
}

void TZnHideForm::HideForm() {
    hidden_ = true;
    if (OnHideForm) {
        OnHideForm(dockPos_);
        return;
    }
    if (!form_) return;
    const QRect frame = form_->frameGeometry();
    switch (dockPos_) {
        case TDockPos::dpTop:
            MoveForm(frame.left(), edgeSpace_ - frame.height());
            break;
        case TDockPos::dpLeft:
            MoveForm(edgeSpace_ - frame.width(), frame.top());
            break;
        case TDockPos::dpRight:
            MoveForm(CurrentScreenWidth() - edgeSpace_, frame.top());
            break;
        case TDockPos::dpNone:
            break;
    }
}

void TZnHideForm::ShowForm() {
    hidden_ = false;
    if (OnShowForm) {
        OnShowForm(dockPos_);
        return;
    }
    if (!form_) return;
    const QRect frame = form_->frameGeometry();
    switch (dockPos_) {
        case TDockPos::dpTop:
            MoveForm(frame.left(), 0);
            break;
        case TDockPos::dpLeft:
            MoveForm(0, frame.top());
            break;
        case TDockPos::dpRight:
            MoveForm(CurrentScreenWidth() - frame.width(), frame.top());
            break;
        case TDockPos::dpNone:
            break;
    }
}

// Sliding in and out is not a drag: the saved rectangle keeps the docked place.
void TZnHideForm::MoveForm(int left, int top) {
    movingSelf_ = true;
    expectedPos_ = QPoint(left, top);
    form_->move(left, top);
    movingSelf_ = false;
}

void TZnHideForm::OnWindowShown() {
    framingAt_.reset();
    if (!Managed()) return;
    framingAt_ = form_->frameGeometry().topLeft();
    framing_.start();
}

// Whether the move belongs to the window manager's framing of a window just shown; the first
// move that shows the window framed where it was shown ends the framing.
bool TZnHideForm::FramingMove(const QRect& frame) {
    if (!framingAt_) return false;
    if (framing_.hasExpired(kFramingMs)) {
        framingAt_.reset();
        return false;
    }
    const bool framed = frame != form_->geometry();
    if (framed && (frame.topLeft() - *framingAt_).manhattanLength() <= kSettleSlack) {
        framingAt_.reset();
        // The saved rectangle is the window's place as it now stands, frame and all.
        saved_ = DockRect::FromQRect(frame);
    }
    return true;
}

void TZnHideForm::OnWindowMoved() {
    if (movingSelf_) return;
    // A window slid out of sight is not being dragged.
    if (hidden_) return;
    const QRect frame = form_->frameGeometry();
    if (FramingMove(frame)) return;
    // The window system confirms our own moves later, sometimes a frame's width off; those are
    // not drag steps either.
    if (expectedPos_ && (frame.topLeft() - *expectedPos_).manhattanLength() <= kSettleSlack) return;
    expectedPos_.reset();
    DockRect r = DockRect::FromQRect(frame);
    // Only the user's drag docks: the window manager framing and placing the window at its
    // show reports passing positions (its frame's corner at the screen's top left, on a busy
    // machine), which would dock the window and slide it away at once.
    if (!LeftButtonHeld()) {
        saved_ = r;
        return;
    }
    const DockRect proposed = r;
    Moving(r);
    if (r != proposed) MoveForm(r.Left, r.Top);
}

bool TZnHideForm::eventFilter(QObject* watched, QEvent* event) {
    if (!autoDock_ || watched != form_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Show:
            OnWindowShown();
            break;
        case QEvent::Move:
            OnWindowMoved();
            break;
        case QEvent::Enter:
            MouseEntered();
            break;
        case QEvent::Leave:
            MouseLeft(QCursor::pos());
            break;
        default:
            break;
    }
    // The window handles every event as it would without docking.
    return false;
}

}  // namespace kal
