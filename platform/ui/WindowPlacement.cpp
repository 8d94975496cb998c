#include "platform/ui/WindowPlacement.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <array>
#include <optional>

#include "platform/ui/DesktopWindows.h"

namespace kal {

QPoint CentredWithin(QSize size, const QRect& anchor, const QRect& available) {
    QPoint at(anchor.x() + (anchor.width() - size.width()) / 2,
              anchor.y() + (anchor.height() - size.height()) / 2);
    // Right and bottom first, so that a window larger than the area keeps its title bar and
    // its left edge on the screen.
    at.setX(std::min(at.x(), available.x() + available.width() - size.width()));
    at.setY(std::min(at.y(), available.y() + available.height() - size.height()));
    at.setX(std::max(at.x(), available.x()));
    at.setY(std::max(at.y(), available.y()));
    return at;
}

namespace {

QPoint Inside(QSize size, QPoint at, const QRect& available) {
    return CentredWithin(size, QRect(at, size), available);
}

bool Free(const QRect& frame, const QList<QRect>& onTop) {
    return std::none_of(onTop.begin(), onTop.end(),
                        [&](const QRect& r) { return r.intersects(frame); });
}

// The first place beside `obstacle` where the frame stands inside the area and under none of
// the windows on top, trying the sides nearer to `wanted` first; nothing when none has room.
std::optional<QPoint> FreeSide(QSize size, QPoint wanted, const QRect& obstacle,
                               const QRect& available, const QList<QRect>& onTop) {
    const QPoint left(obstacle.x() - size.width(), wanted.y());
    const QPoint right(obstacle.x() + obstacle.width(), wanted.y());
    const QPoint above(wanted.x(), obstacle.y() - size.height());
    const QPoint below(wanted.x(), obstacle.y() + obstacle.height());
    const auto nearer = [&](QPoint a, QPoint b) {
        return (a - wanted).manhattanLength() <= (b - wanted).manhattanLength()
                   ? std::array<QPoint, 2>{a, b}
                   : std::array<QPoint, 2>{b, a};
    };
    const auto sides = nearer(left, right);
    const auto ends = nearer(above, below);
    for (const QPoint& at : {sides[0], sides[1], ends[0], ends[1]}) {
        const QRect frame(Inside(size, at, available), size);
        if (available.contains(frame) && Free(frame, onTop)) return frame.topLeft();
    }
    return std::nullopt;
}

}  // namespace

QPoint BesideWithin(QSize size, QPoint wanted, const QRect& available, const QList<QRect>& onTop) {
    QPoint at = Inside(size, wanted, available);
    for (const QRect& obstacle : onTop) {
        if (!QRect(at, size).intersects(obstacle)) continue;
        if (const auto side = FreeSide(size, at, obstacle, available, onTop)) return *side;
        // No side has room for the whole window: the side with the most room, as little
        // under the obstacle as the area allows.
        const int roomLeft = obstacle.x() - available.x();
        const int roomRight = available.x() + available.width() - obstacle.x() - obstacle.width();
        const QPoint beside = roomLeft >= roomRight
                                  ? QPoint(obstacle.x() - size.width(), at.y())
                                  : QPoint(obstacle.x() + obstacle.width(), at.y());
        return Inside(size, beside, available);
    }
    return at;
}

namespace {

constexpr char kPlacedProperty[] = "kalPlaced";
constexpr char kWatchingProperty[] = "kalPlacementWatching";

bool IsFramed(const QWidget* w) { return !w->windowFlags().testFlag(Qt::FramelessWindowHint); }

bool StaysOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// The frames of the windows that stay above the others (the messaging client's main window),
// which other windows must not open under: the program's own that are shown, framed and of the
// kinds a person moves about, and those of the other programs on the desktop.
QList<QRect> OnTopFrames(const QWidget* window) {
    QList<QRect> frames = OtherProgramsOnTopFrames();
    for (const QWidget* w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || !StaysOnTop(w) || !IsFramed(w)) continue;
        const Qt::WindowType type = w->windowType();
        if (type != Qt::Window && type != Qt::Tool) continue;
        frames << w->frameGeometry();
    }
    return frames;
}

// The margins the window manager puts round a window: the window's own once it is shown,
// else those of another shown window of the program (the same manager draws both).
QMargins FrameMargins(const QWidget* window) {
    const auto of = [](const QWidget* w) {
        const QRect f = w->frameGeometry();
        const QRect g = w->geometry();
        return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(),
                        f.bottom() - g.bottom());
    };
    if (!IsFramed(window) || !of(window).isNull()) return of(window);
    for (const QWidget* w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && IsFramed(w) && !of(w).isNull()) return of(w);
    return {};
}

QSize FrameSize(const QWidget* window) {
    const QMargins m = FrameMargins(window);
    return window->size().grownBy(m);
}

// Down and right from every window of the same kind that stands where this one would, so
// that a second one never hides the first.
QPoint ClearOfItsKind(const QWidget* window, QPoint at, QSize size, const QRect& available,
                      const QList<QRect>& onTop) {
    const char* kind = window->metaObject()->className();
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (int step = 0; step < 16; ++step) {
        const bool taken = std::any_of(windows.begin(), windows.end(), [&](const QWidget* w) {
            return w != window && w->isVisible() &&
                   qstrcmp(w->metaObject()->className(), kind) == 0 &&
                   (w->frameGeometry().topLeft() - at).manhattanLength() < kCascadeStep;
        });
        if (!taken) return at;
        QPoint next = at + QPoint(kCascadeStep, kCascadeStep);
        // At the area's bottom right the cascade starts again at its top left.
        if (!available.contains(QRect(next, size)))
            next = available.topLeft() + QPoint(kCascadeStep, kCascadeStep) * (step % 4);
        at = BesideWithin(size, next, available, onTop);
    }
    return at;
}

const QScreen* ScreenOf(const QWidget* window, const QWidget* over) {
    const QScreen* screen = over ? over->screen() : window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen;
}

// Moves the window's frame out of the way: inside the area, beside the windows on top (unless
// it stays on top itself) and, when `cascade`, clear of its kind.
void Settle(QWidget* window, QPoint wanted, const QRect& available, bool cascade) {
    const QSize size = FrameSize(window);
    const QList<QRect> onTop = OnTopFrames(window);
    QPoint at = BesideWithin(size, wanted, available, onTop);
    if (cascade) at = ClearOfItsKind(window, at, size, available, onTop);
    if (at != window->pos()) window->move(at);
}

// Once shown, the window's frame is known: the rules are applied again to the real frame.
// Under a window manager the frame arrives some time after the window is shown (later on a
// busy machine), and the manager's frame moves nothing of the window itself, so no event tells
// of it: the window is looked at on each move, resize or exposure and every tick until it
// stands framed where it belongs (never longer than kWatchMs). Without a manager (offscreen)
// the frame never differs from the window, and the first look is the last.
class KeepPlaced : public QObject {
public:
    static constexpr int kTickMs = 100;
    static constexpr int kWatchMs = 10000;

    KeepPlaced(QWidget* window, QRect available, bool cascade)
        : QObject(window), window_(window), available_(available), cascade_(cascade) {
        window->setProperty(kWatchingProperty, true);
        window->installEventFilter(this);
        connect(&tick_, &QTimer::timeout, this, &KeepPlaced::Look);
        tick_.start(kTickMs);
        watch_.start();
    }

    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize ||
            type == QEvent::Expose)
            QTimer::singleShot(0, this, &KeepPlaced::Look);
        return false;
    }

private:
    void Look() {
        if (stopped_) return;
        if (watch_.hasExpired(kWatchMs)) return Stop();
        if (!window_->isVisible()) return;
        const QRect frame = window_->frameGeometry();
        const QList<QRect> onTop = OnTopFrames(window_);
        QPoint at = BesideWithin(frame.size(), frame.topLeft(), available_, onTop);
        if (cascade_) at = ClearOfItsKind(window_, at, frame.size(), available_, onTop);
        const bool settled = at == frame.topLeft();
        if (!settled) window_->move(at);
        const bool framed = frame != window_->geometry();
        const bool managed = QGuiApplication::platformName() == QLatin1String("xcb");
        // The manager may still change the frame a pixel or so after the first framed look
        // (its border arrives apart from its title bar): the watch ends once two looks in a row
        // find the window framed where it belongs.
        calmLooks_ = settled && framed && frame == lastFrame_ ? calmLooks_ + 1 : 0;
        lastFrame_ = frame;
        if (calmLooks_ >= 1 || !managed || watch_.hasExpired(kWatchMs)) Stop();
    }

    void Stop() {
        stopped_ = true;
        window_->setProperty(kWatchingProperty, false);
        tick_.stop();
        window_->removeEventFilter(this);
        deleteLater();
    }

    QWidget* window_;
    QRect available_;
    bool cascade_;
    QTimer tick_;
    QElapsedTimer watch_;
    QRect lastFrame_;
    int calmLooks_ = 0;
    bool stopped_ = false;
};

void Watch(QWidget* window, const QRect& available) {
    window->setProperty(kPlacedProperty, true);
    if (!window->isVisible()) new KeepPlaced(window, available, true);
}

}  // namespace

bool PlacementWatching(const QWidget* window) {
    return window && window->property(kWatchingProperty).toBool();
}

void PlaceOver(QWidget* window, const QWidget* anchor) {
    if (!window) return;
    const QWidget* over = anchor ? anchor->window() : QApplication::activeWindow();
    if (over == window || (over && !over->isVisible())) over = nullptr;
    const QScreen* screen = ScreenOf(window, over);
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect target = over ? over->frameGeometry() : available;
    Settle(window, CentredWithin(FrameSize(window), target, available), available, true);
    // Before the first show the frame is not known yet: it was estimated.
    Watch(window, available);
}

void PlaceAfterGrowing(QWidget* window) {
    if (!window || !window->isVisible()) return;
    const QScreen* screen = ScreenOf(window, nullptr);
    if (!screen) return;
    Settle(window, window->pos(), screen->availableGeometry(), false);
}

namespace {

// Places each top-level window at its first show (see InstallWindowPlacement).
class PlaceAtFirstShow : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window->property(kPlacedProperty).toBool()) return false;
        window->setProperty(kPlacedProperty, true);
        const Qt::WindowType type = window->windowType();
        if (type != Qt::Window && type != Qt::Dialog) return false;
        const bool chosen = window->testAttribute(Qt::WA_Moved);
        if (!chosen) {
            PlaceOver(window, window->parentWidget());
        } else if (const QScreen* screen = ScreenOf(window, nullptr)) {
            // The code chose the place: only the screen's edges and the windows on top move it.
            Settle(window, window->pos(), screen->availableGeometry(), false);
        }
        if (const QScreen* screen = ScreenOf(window, nullptr))
            new KeepPlaced(window, screen->availableGeometry(), !chosen);
        return false;
    }
};

}  // namespace

void InstallWindowPlacement() {
    if (!qApp) return;
    static PlaceAtFirstShow* filter = nullptr;
    if (filter) return;
    filter = new PlaceAtFirstShow(qApp);
    qApp->installEventFilter(filter);
}

namespace {
int& OwnSlot() {
    static int slot = 0;
    return slot;
}
}  // namespace

void SetOwnInstanceSlot(int slot) { OwnSlot() = std::max(0, slot); }

int OwnInstanceSlot() { return OwnSlot(); }

int TakeInstanceSlot(const QString& program) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    for (int slot = 0; slot < 64; ++slot) {
        const QByteArray path =
            QDir(folder)
                .filePath(QStringLiteral("%1-instance-%2.lock").arg(program).arg(slot))
                .toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        // The lock is the process's until it ends (the descriptor stays open); the system
        // drops it with the process, however it ends.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return slot;
        ::close(fd);
    }
    return -1;
}

}  // namespace kal
