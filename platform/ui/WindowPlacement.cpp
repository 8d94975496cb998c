#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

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

// Once shown, the window's frame is known: a window whose frame passes an edge of the area is
// moved back inside it. Removes itself after its one look.
class KeepInside : public QObject {
public:
    KeepInside(QWidget* window, QRect available) : QObject(window), available_(available) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show) return false;
        auto* window = static_cast<QWidget*>(watched);
        window->removeEventFilter(this);
        QTimer::singleShot(0, window, [window, available = available_] {
            const QRect frame = window->frameGeometry();
            if (!available.contains(frame))
                window->move(CentredWithin(frame.size(), frame, available));
        });
        deleteLater();
        return false;
    }

private:
    QRect available_;
};

}  // namespace

void PlaceOver(QWidget* window, const QWidget* anchor) {
    if (!window) return;
    const QWidget* over = anchor ? anchor->window() : QApplication::activeWindow();
    if (over == window || (over && !over->isVisible())) over = nullptr;
    const QScreen* screen = over ? over->screen() : window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect target = over ? over->frameGeometry() : available;
    window->move(CentredWithin(window->frameGeometry().size(), target, available));
    // Before the first show the frame is not known yet: the client size stood in for it.
    if (!window->isVisible()) new KeepInside(window, available);
}

}  // namespace kal
